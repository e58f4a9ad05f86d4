// The vtable of every generated interface against the golden slot table written from the library's tables:
// each method of its own sits at the slot the library gives it, with the kind it gives.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "interfaces/mocks/foreach.h"

namespace {

using Row = std::tuple<std::string, long, std::string, std::string>;  // interface, slot, method, kind

std::vector<Row> readGolden() {
  std::ifstream in(DOB_GOLDEN_SLOTS);
  std::vector<Row> rows;
  std::string line;
  std::getline(in, line);  // header
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    std::stringstream fields(line);
    std::string iface, slot, method, kind;
    std::getline(fields, iface, ',');
    std::getline(fields, slot, ',');
    std::getline(fields, method, ',');
    std::getline(fields, kind, ',');
    rows.emplace_back(iface, std::stol(slot), method, kind);
  }
  return rows;
}

// The vtable index of a virtual member function, read from its pointer-to-member representation under the
// Itanium C++ ABI used on x86: the pointer holds 1 + the entry's byte offset in the vtable.
template <class MemberFunction>
long vtableIndex(MemberFunction function) {
  static_assert(sizeof(function) == 2 * sizeof(std::uintptr_t));
  std::uintptr_t words[2];
  std::memcpy(words, &function, sizeof(words));
  if ((words[0] & 1u) == 0) return -1;  // not a virtual function
  return static_cast<long>((words[0] - 1) / sizeof(void*));
}

TEST(SlotTable, GoldenTableHasTheLibrarysSize) {
  const auto golden = readGolden();
  std::map<std::string, int> perInterface;
  for (const auto& row : golden) ++perInterface[std::get<0>(row)];
  EXPECT_EQ(golden.size(), 483u);
  EXPECT_EQ(perInterface.size(), 59u);  // DobUFPLU, DobUFDokumentFiskalny, DobUFObrot, DobWEWlasnosci have none
}

TEST(SlotTable, VtablesMatchTheGoldenTable) {
#if !(defined(__x86_64__) || defined(__i386__))
  GTEST_SKIP() << "reads the x86 Itanium ABI's pointers to virtual members";
#else
  // Each row: the vtable index of the generated method, and the slot the generator numbered it with.
  std::vector<Row> generated;
  std::vector<long> numbered;
#define DOB_VTABLE_ROW(Interface, member, slot, name, kind)                        \
  generated.emplace_back(#Interface, vtableIndex(&Interface::member), name, kind); \
  numbered.push_back(slot);
  DOB_FOR_EACH_METHOD(DOB_VTABLE_ROW)
#undef DOB_VTABLE_ROW
  for (size_t i = 0; i < generated.size(); ++i) EXPECT_EQ(std::get<1>(generated[i]), numbered[i]) << "row " << i + 2;
  const auto golden = readGolden();
  ASSERT_EQ(generated.size(), golden.size());
  for (size_t i = 0; i < golden.size(); ++i) EXPECT_EQ(generated[i], golden[i]) << "row " << i + 2;
  // IUnknown's three come first in every vtable.
  EXPECT_EQ(vtableIndex(static_cast<HRESULT (IUnknown::*)(REFIID, void**)>(&IUnknown::QueryInterface)), 0);
  EXPECT_EQ(vtableIndex(&IUnknown::Release), 2);
#endif
}

}  // namespace
