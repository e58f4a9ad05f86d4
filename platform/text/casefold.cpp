#include "platform/text/casefold.h"

#include <algorithm>
#include <array>

namespace dob::text {
namespace {

struct CasePair {
  unsigned char upper;
  unsigned char lower;
};

// Case pairs of code page 1250 outside ASCII and outside the block 0xC0..0xFE,
// where lower = upper + 0x20 except for the multiplication/division signs.
constexpr std::array<CasePair, 10> kScatteredPairs = {{
    {0x8A, 0x9A},  // S caron
    {0x8C, 0x9C},  // S acute (Polish)
    {0x8D, 0x9D},  // T caron
    {0x8E, 0x9E},  // Z caron
    {0x8F, 0x9F},  // Z acute (Polish)
    {0xA3, 0xB3},  // L stroke (Polish)
    {0xA5, 0xB9},  // A ogonek (Polish)
    {0xAA, 0xBA},  // S cedilla
    {0xAF, 0xBF},  // Z dot above (Polish)
    {0xBC, 0xBE},  // L caron
}};

constexpr unsigned char kMultiplicationSign = 0xD7;
constexpr unsigned char kDivisionSign = 0xF7;

struct CaseTables {
  std::array<unsigned char, 256> upper{};
  std::array<unsigned char, 256> lower{};
};

constexpr CaseTables buildCaseTables() {
  CaseTables t;
  for (int b = 0; b < 256; ++b) {
    t.upper[b] = static_cast<unsigned char>(b);
    t.lower[b] = static_cast<unsigned char>(b);
  }
  auto pair = [&t](int upper, int lower) {
    t.upper[lower] = static_cast<unsigned char>(upper);
    t.lower[upper] = static_cast<unsigned char>(lower);
  };
  for (int b = 'A'; b <= 'Z'; ++b) pair(b, b + 0x20);
  for (int b = 0xC0; b <= 0xDE; ++b) {
    if (b != kMultiplicationSign) pair(b, b + 0x20);
  }
  for (const CasePair& p : kScatteredPairs) pair(p.upper, p.lower);
  return t;
}

constexpr CaseTables kCase = buildCaseTables();
static_assert(kCase.upper[kDivisionSign] == kDivisionSign);
static_assert(kCase.upper[0xDF] == 0xDF, "sharp s has no capital in code page 1250");

unsigned char byteOf(char c) { return static_cast<unsigned char>(c); }

}  // namespace

char toUpper1250(char c) { return static_cast<char>(kCase.upper[byteOf(c)]); }

char toLower1250(char c) { return static_cast<char>(kCase.lower[byteOf(c)]); }

std::string upper1250(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), toUpper1250);
  return out;
}

std::string lower1250(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), toLower1250);
  return out;
}

int compareNoCase1250(std::string_view a, std::string_view b) {
  const std::size_t common = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < common; ++i) {
    const int la = kCase.lower[byteOf(a[i])];
    const int lb = kCase.lower[byteOf(b[i])];
    if (la != lb) return la - lb;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

bool equalsNoCase1250(std::string_view a, std::string_view b) {
  return a.size() == b.size() && compareNoCase1250(a, b) == 0;
}

}  // namespace dob::text
