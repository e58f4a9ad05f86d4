// A list of goods an operation left out for one reason, written as one warning (type "W", setting the
// report's status) with their ids once the operation knows it holds any.
#pragma once

#include <cstdint>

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

}  // namespace dob::plugin
