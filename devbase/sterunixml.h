// The data file STER_UNI.XML: its reader and the goods and item lists that the plug-ins read.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "devbase/convert.h"
#include "devbase/goodsindex.h"
#include "devbase/goodsstore.h"
#include "devbase/recordpool.h"
#include "devbase/records.h"

enum SortType : int { SortNone = 0, SortKP = 1, SortKK = 2 };

// A stop asked of the run (the driver's, when its host aborts): from then on the iteration of a goods list ends at
// the goods it has reached, so the plug-in finishes its work and reports what the device took. A document's items
// are never cut short. Safe to call from a signal handler.
void requestGoodsStop();
enum UniType : int { UniRemoveChars = 0 };

class CSterUniXml {
public:
  CSterUniXml();
  CSterUniXml(const CSterUniXml& other);
  CSterUniXml& operator=(const CSterUniXml& other);
  virtual ~CSterUniXml();

  // Parses STER_UNI.XML of the current directory (the data folder); the error number, 0 for success.
  int readHeader(const std::filesystem::path& folder = {});
  // Parses an already opened data file (the name is used in messages). The error number.
  int readFrom(std::FILE* file);

  const std::string& GetOperacja() const { return m_operacja; }
  const std::string& GetIdModelu() const { return m_idModelu; }
  const std::string& GetIdTowaru() const { return m_idTowaru; }
  const std::string& GetIdOpakowania() const { return m_idOpakowania; }
  const std::string& GetExePath() const { return m_exePath; }
  const CDateTime& GetDataOd() const { return m_dataOd; }
  const CDateTime& GetDataDo() const { return m_dataDo; }
  const CDokument& GetDokument() const { return m_dokument; }
  bool IsDokument() const { return m_drukarka; }
  uint32_t IleTow() const { return m_ileTow; }
  uint32_t IleOpk() const { return m_ileOpk; }

  // Goods and item lists.
  void DodajTowar(const CTowar& towar);
  void DodajTowarDF(const CTowarDF& pozycja);
  void SetSortType(SortType type) { m_sortType = type; }
  void SetSortTypeTwType(char sequence);
  void TwIterReset();
  void TwIterReset(SortType type, char sequence);
  bool TwIterEmpty() const;
  const CTowar& TwIterGetNext();
  const CTowarDF& TwIterGetNextDF();
  CTowar* TwIterGetReadWrite(const CTowar& towar);
  const CTowar* SearchTowar(const CTowar& towar) const;
  void TwIterDelete();
  void SetUnikNazwRule(UniType type, const std::string& characters);
  int SprawdzUnikNazw(const std::string& name, uint32_t id) const;

protected:
  std::string UniNameRule(const std::string& name) const;
  int TwCompare(const CTowar* a, const CTowar* b) const;
  void TwIterReset_NextTwTyp();

private:
  friend class SterUniParser;

  bool passesFilter(uint32_t ordinal) const {
    return m_currentType == ' ' || m_goods.type(ordinal) == m_currentType;
  }
  // The record the sorted iteration visits after one with the key (the first when null): under the greatest key
  // below it, the first record in list order that passes the type filter.
  uint32_t sortedBelow(const CTowar* after) const;
  // The indexes behind the sorted iteration, SearchTowar and SprawdzUnikNazw: each built at its first question,
  // kept up to date as records are added, dropped when the list or the name rule changes; records handed out
  // for writing are filed again before the next question.
  void refreshIndexes() const;
  void dropIndexes();
  uint32_t nameKey(const std::string& name) const;
  const GoodsIndex<uint32_t>& byName() const;
  const GoodsIndex<uint32_t>& byKP() const;
  const GoodsIndex<std::string>& byKK() const;
  uint32_t firstToVisit() const;
  uint32_t nextToVisit(const CTowar& after, uint32_t ordinal) const;
  uint32_t nextOfType(uint32_t from) const;
  void copySettings(const CSterUniXml& other);

  std::string m_operacja;
  std::string m_idModelu;
  std::string m_idTowaru;
  std::string m_idOpakowania;
  std::string m_exePath;
  CDateTime m_dataOd;
  CDateTime m_dataDo;
  mutable GoodsStore m_goods;
  RecordPool<CTowarDF> m_itemPool;
  uint32_t m_current = GoodsStore::kNone;
  CTowarDF* m_firstDF = nullptr;
  CTowarDF* m_lastDF = nullptr;
  const CTowarDF* m_currentDF = nullptr;
  bool m_drukarka = false;
  CDokument m_dokument;
  SortType m_sortType = SortNone;
  char m_currentType = ' ';
  std::string m_typeSequence = " ";
  uint32_t m_ileOpk = 0;
  uint32_t m_ileTow = 0;
  std::string m_uniChars;
  UniType m_uniType = UniRemoveChars;
  mutable std::optional<GoodsIndex<uint32_t>> m_byName;  // by a hash of the name after the rule
  mutable std::optional<GoodsIndex<uint32_t>> m_byKP;
  mutable std::optional<GoodsIndex<std::string>> m_byKK;
  mutable std::vector<uint32_t> m_written;  // handed out for writing since the indexes were refreshed
};

// Data file name, as the device program asks for it (looked up without regard to case).
inline constexpr const char* kSterUniFile = "STER_UNI.XML";
