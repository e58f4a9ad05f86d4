// Lists of goods an operation names in one message with their ids, once it knows the list holds any.
//
// A list of goods an operation left out for one reason, written as one warning (type "W", setting the
// report's status).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "devbase/devbase.h"

namespace dob::plugin {

class SkippedGoods {
public:
  explicit SkippedGoods(const char* text) : m_message("W", text, 0, true) {}
  void add(uint32_t id) { m_message.DodajTowar(id); }
  // Writes the message when it holds ids.
  void write() const {
    if (m_message.IleTowarow() > 0 && raport != nullptr) raport->DodajKomunikat(m_message);
  }

private:
  CKomunikat m_message;
};

// Goods a deletion finds the device does not hold: there is nothing to delete, and nothing refused them. Each is
// confirmed (the device holds none of them, which is what the deletion asks) and named in one information message
// (type "I") with their ids. The message becomes the run's status only while that is "OK": a warning or an error of
// the run stays what the run ends with.
inline constexpr const char* kGoodsNotHeldText = "Nie ma takiego towaru w kasie - nie by\xb3o czego usuwa\xe6";
inline constexpr const char* kPackageNotHeldText = "Nie ma takiego opakowania w kasie - nie by\xb3o czego usuwa\xe6";
// The warning of a deletion whose data file names no goods.
inline constexpr const char* kNothingToDeleteText = "Brak towar\xf3w do usuni\xea" "cia";

class GoodsNotHeld {
public:
  explicit GoodsNotHeld(const char* text) : m_text(text) {}
  void add(uint32_t id) {
    if (progKom != nullptr && progKom->IsOpen()) progKom->DodajTowar(id);
    m_ids.push_back(id);
  }
  // Writes the message when it holds ids.
  void write() const {
    if (m_ids.empty() || raport == nullptr) return;
    CKomunikat message("I", m_text, 0, std::string(raport->GetStatusTyp()) == "OK");
    for (const uint32_t id : m_ids) message.DodajTowar(id);
    raport->DodajKomunikat(message);
  }

private:
  const char* m_text;
  std::vector<uint32_t> m_ids;
};

}  // namespace dob::plugin
