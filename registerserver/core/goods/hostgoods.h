// The walk over the host's goods of one kind (DobUFPLUExport), or over all of them: moving to the first or next
// record the goods producer accepts, reporting the ones it refuses, and the end and count.
#pragma once

#include <cstdint>
#include <optional>

#include "framework/engine/ufstatus.h"
#include "interfaces/idobuf.h"
#include "platform/com/remote/readahead.h"
#include "registerserver/core/goods/goodsproducer.h"

// The "kind" of the walk over all goods, whatever their kind (the list's own cursor).
inline constexpr unsigned char kWszystkieTowary = 0;

class CHostGoods {
 public:
  CHostGoods(DobUFPLUExport& host, CPipelineProducer& producer, CUfStatusBase& status)
      : host_(host), producer_(producer), status_(status) {}

  // Whether the host's current record of the kind is past its last one.
  bool atEnd(unsigned char kind);
  int32_t count(unsigned char kind);
  // Moves to the first (or next) record of the kind the rules accept; false when the host closed the status
  // or asked to abort. At the end of the kind true: the caller sees the end through atEnd.
  bool valid(unsigned char kind, bool first);

 private:
  DobUFPLUExport& host_;
  CPipelineProducer& producer_;
  CUfStatusBase& status_;
  // The calls of the current record sent ahead (valid).
  std::optional<dob::com::remote::ReadAhead> ahead_;
};
