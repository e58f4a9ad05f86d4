// The operations of the DSP-585 and Alexia plug-in on the scale's link: sending goods (with their direct-access
// keys), deleting listed goods, deleting all goods, importing the goods, the connection test. They read the data
// file through devbase's sterUni and write results and messages through progKom and raport; each returns the
// error number it ends with.
//
// Scale commands: "100" a goods record, "000" a direct-access key, "120" deletes a PLU, "101" asks for the first
// goods at or above a PLU, "730" the scale's status with the number of goods stored.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "devbase/records.h"
#include "plugins/dataprocess/protocol.h"
#include "plugins/dataprocess/scalerecord.h"

namespace plugdataprocess {

// Reply buffers: sending, importing and deleting all goods; deleting listed goods; the status query.
inline constexpr uint32_t kScaleGoodsReply = 1024;
inline constexpr uint32_t kScaleDeleteReply = 256;
inline constexpr uint32_t kScaleStatusReply = 32;
inline constexpr uint32_t kHighestScalePlu = 9999999;
// A walk over a scale that answers "101" only for the PLU asked (the import, deleting all goods) ends after this
// many PLU numbers in a row without goods: asking for every PLU up to 9,999,999 would take days at 9600 bit/s.
inline constexpr uint32_t kImportMissesInARow = 10000;

// What a walk over the scale's memory ("101" from PLU 1 on) does with each reply, read after its command echo.
struct ScaleWalk {
  // The reply saying the scale holds no goods at the PLU asked (a scale answering only for that PLU).
  const char* noGoodsHere;
  // Reads the PLU of the record returned; false when the record is malformed.
  std::function<bool(ReplyReader&, uint32_t&)> read;
  // Takes the record with this PLU; `done` ends the walk.
  std::function<int(uint32_t, bool&)> take;
  // After each PLU without goods; `done` ends the walk.
  std::function<int(bool&)> missed;
};

// How a walk ended: `cutShort` when the misses in a row reached the bound or the last PLU was passed (not by the
// scale's "nothing further" nor by the walk's own end); then `misses` in a row up to `lastAsked`.
struct ScaleWalkEnd {
  bool cutShort = false;
  uint32_t misses = 0;
  uint32_t lastAsked = 0;
};

class ScaleOperations {
public:
  ScaleOperations(DataprocessLink& link, uint32_t scaleNumber, bool keepPlu1And2,
                  uint32_t importMissesInARow = kImportMissesInARow)
      : m_link(link),
        m_scaleNumber(scaleNumber),
        m_keepPlu1And2(keepPlu1And2),
        m_importMissesInARow(importMissesInARow) {}

  int sprawdzeniePolaczenia();
  int przesylanieTowarow();
  int usuwanieTowarow();
  int usuwanieWszystkichTowarow();
  int importTowarow();

  // The number of goods stored, as the last status query reported it.
  uint32_t goodsStored() const { return m_goodsStored; }

private:
  // Sends a command with its data to this scale.
  int send(const std::string& commandAndData);
  // Reads a reply; with `expected`, it must be exactly STX, sequence, 'V', scale number, the command, check, ETX.
  int receive(DataprocessFrame& reply, const char* expected = nullptr);
  int exchange(const std::string& commandAndData, const char* expected, uint32_t replyCapacity);
  int queryScaleStatus();
  // "101" for PLU `plu`: the reply read and its head checked, the reader after the command echo.
  int askFromPlu(uint32_t plu, DataprocessFrame& reply);
  // Visits the records of the goods list in order; a protected one gets its message instead. The first error
  // of a visit ends it.
  int forEachUnprotected(const std::function<int(const CTowar&)>& visit);
  bool isProtected(uint32_t plu) const { return m_keepPlu1And2 && (plu == 1 || plu == 2); }
  void reportProtected(uint32_t id) const;
  // A warning naming the goods, the field its record cannot hold and its highest value; the goods is not sent.
  void reportRefused(const CTowar& towar, const ScaleFieldTooWide& refusal) const;
  // Walks the scale's memory from PLU 1 on until the scale has nothing further, `walk` ends it, the last PLU was
  // passed or m_importMissesInARow PLU numbers in a row held none. A record below the PLU asked is malformed.
  int walkScale(const ScaleWalk& walk, ScaleWalkEnd& end);
  // The import's walk: the goods from PLU 1 on into the data file, until the status's count is met, the scale has
  // nothing further, or the walk was cut short (then a warning names the counts).
  int walkImport();
  // A walk cut short: a warning naming the misses, the last PLU asked, the goods the scale counts and those met.
  void reportCutShort(const char* text, const ScaleWalkEnd& end, uint32_t met) const;

  DataprocessLink& m_link;
  uint32_t m_scaleNumber;
  bool m_keepPlu1And2;
  uint32_t m_importMissesInARow;
  uint32_t m_goodsStored = 0;
};

}  // namespace plugdataprocess
