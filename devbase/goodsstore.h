// The records of a goods list: each kept in a compact form in a RecordFile, with only its place and its type in
// memory. A record asked for (by the iteration or a lookup) is decoded into one of a few records kept at hand, the
// least recently asked for taken first; a record handed out for writing stays in memory, at the same address, for
// as long as the list does, and is from then on the record itself.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "devbase/recordfile.h"
#include "devbase/records.h"

// The compact form of a goods record: every field's value and presence flag, read back exactly.
struct CTowarBytes {
  static void encode(const CTowar& record, std::string& out);
  static void decode(std::string_view bytes, CTowar& record);
  // The fields of fixed place, in their order, for the writer and the reader alike (Record: const or not).
  template <class Io, class Record>
  static void fixedFields(Io& io, Record& record);
  template <class Io, class Extras>
  static void extraFields(Io& io, Extras& extras);
};

class GoodsStore {
public:
  // Records at hand for the iteration and the lookups: a handed-out record stays valid while fewer than this many
  // other records have been asked for since.
  static constexpr size_t kAtHand = 64;
  static constexpr uint32_t kNone = UINT32_MAX;

  GoodsStore();
  GoodsStore(const GoodsStore&) = delete;
  GoodsStore& operator=(const GoodsStore&) = delete;

  void setFolder(std::filesystem::path folder) { m_file.setFolder(std::move(folder)); }
  uint32_t size() const { return static_cast<uint32_t>(m_offsets.size()); }
  // Appends a copy of the record; its ordinal.
  uint32_t append(const CTowar& record);
  // Gives back what the list's growth left unused.
  void shrink();
  void clear();

  // The record's type as it is now.
  char type(uint32_t ordinal) const;
  // The record to hand out; its Next() is the record after it in the list.
  CTowar& handOut(uint32_t ordinal);
  // The ordinal of a handed-out record; kNone for any other.
  uint32_t ordinalOf(const CTowar* record) const;
  // Keeps a handed-out record in memory for good; false for one not handed out.
  bool keep(const CTowar* record);
  bool kept(uint32_t ordinal) const { return m_kept.count(ordinal) != 0; }
  // The record as it is now, for a look only: valid until the next look.
  const CTowar& peek(uint32_t ordinal);
  // The record as it was appended.
  const CTowar& appended(uint32_t ordinal);

private:
  CTowar& atHand(uint32_t ordinal);
  void decode(uint32_t ordinal, CTowar& into);

  RecordFile m_file;
  std::vector<uint64_t> m_offsets;
  std::vector<char> m_types;
  std::string m_bytes;
  std::array<std::unique_ptr<CTowar>, kAtHand> m_atHand;
  std::array<uint32_t, kAtHand> m_atHandOrdinal;
  std::array<uint64_t, kAtHand> m_atHandUse{};
  uint64_t m_uses = 0;
  std::unordered_map<uint32_t, std::unique_ptr<CTowar>> m_kept;
  std::unordered_map<const CTowar*, uint32_t> m_keptOrdinal;
  CTowar m_look;
};
