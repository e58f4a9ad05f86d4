// The identifying text of each goods record written into the data file, by the record's id, so that the device
// program's results can be reported per goods with its text. Kept compact for transmissions of many goods: one
// (id, place) pair a record and the texts one after another in one block, each after its length; about a tenth of
// what a map of strings takes a record.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace dob::unicore {

class TekstyTowarow {
 public:
  void Dodaj(int32_t id, std::string_view text);
  // The text of the first record written with the id (empty when there is none). The first look-up after records
  // were added out of id order sorts the pairs once.
  std::string_view Znajdz(int32_t id);
  // Forgets every record and gives its memory back.
  void Wyczysc();
  // The records added (a record written twice counts twice).
  size_t Liczba() const { return m_wpisy.size(); }
  bool Pusty() const { return m_wpisy.empty(); }

 private:
  struct Wpis {
    int32_t id;
    uint32_t miejsce;  // where the text's length starts in m_teksty
  };
  std::vector<Wpis> m_wpisy;
  std::string m_teksty;
  bool m_uporzadkowane = true;  // m_wpisy in id order, equal ids in the order they were added
};

}  // namespace dob::unicore
