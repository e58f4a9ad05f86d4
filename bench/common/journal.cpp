#include "bench/common/journal.h"

#include <fstream>
#include <string_view>

namespace dob::bench {

namespace fs = std::filesystem;

namespace {

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Appends the bytes of " AA BB .." to `bytes`; false when the text is not that.
bool appendHexBytes(std::string_view text, std::vector<std::uint8_t>& bytes) {
  if (text.size() % 3 != 0) return false;
  for (std::size_t i = 0; i < text.size(); i += 3) {
    const int high = hexDigit(text[i + 1]);
    const int low = hexDigit(text[i + 2]);
    if (text[i] != ' ' || high < 0 || low < 0) return false;
    bytes.push_back(static_cast<std::uint8_t>(high << 4 | low));
  }
  return true;
}

// Counts a transfer of `count` bytes into its exchange: bytes received after an answer start the next exchange,
// a transfer in the same direction as the one before joins its turn.
void addTransfer(bool received, std::size_t count, std::vector<Exchange>& exchanges) {
  if (count == 0) return;
  if (exchanges.empty() || (received && exchanges.back().sent > 0)) exchanges.emplace_back();
  (received ? exchanges.back().received : exchanges.back().sent) += count;
}

// One journal line; an empty line is skipped.
bool addLine(std::string_view line, Transfers& transfers) {
  if (line.empty()) return true;
  if (line[0] != '>' && line[0] != '<') return false;
  const std::size_t before = transfers.bytes.size();
  if (!appendHexBytes(line.substr(1), transfers.bytes)) return false;
  addTransfer(line[0] == '>', transfers.bytes.size() - before, transfers.exchanges);
  return true;
}

bool readWholeFile(const fs::path& file, std::size_t maxSize, std::string& text, std::string& error) {
  std::error_code code;
  const std::uintmax_t size = fs::file_size(file, code);
  if (code) {
    error = file.string() + ": " + code.message();
    return false;
  }
  if (size > maxSize) {
    error = file.string() + ": larger than " + std::to_string(maxSize) + " bytes";
    return false;
  }
  text.assign(static_cast<std::size_t>(size), '\0');
  std::ifstream in(file, std::ios::binary);
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  if (static_cast<std::uintmax_t>(in.gcount()) != size) {
    error = file.string() + ": cannot be read";
    return false;
  }
  return true;
}

}  // namespace

bool readJournal(const fs::path& journal, std::size_t maxBytes, Transfers& transfers, std::string& error) {
  std::string text;
  // A line of n bytes takes 3n + 2 characters: at most 5 a byte.
  if (!readWholeFile(journal, 5 * maxBytes, text, error)) return false;
  transfers = {};
  transfers.bytes.reserve(text.size() / 3);
  std::size_t lineNumber = 0;
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    ++lineNumber;
    if (!addLine(std::string_view(text).substr(start, end - start), transfers)) {
      error = journal.string() + ": line " + std::to_string(lineNumber) + " is not a transfer";
      return false;
    }
    start = end + 1;
  }
  if (transfers.bytes.size() > maxBytes) {
    error = journal.string() + ": more than " + std::to_string(maxBytes) + " bytes";
    return false;
  }
  return true;
}

}  // namespace dob::bench
