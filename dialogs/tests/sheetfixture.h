// What the sheet and page tests share: a configuration whose host side is a recorder, computer names the test
// chooses, and a script of prompts.
#pragma once

#include <gmock/gmock.h>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "dialogs/tests/fixture.h"
#include "dialogs/universal/basicpage.h"
#include "framework/config/czconfiguni.h"
#include "framework/config/modeleunilist.h"
#include "platform/text/codepage.h"

namespace dialogs_test {

// A text the test writes in UTF-8, in the code page the dialogs show.
inline std::string cp1250(const char* utf8) { return dob::text::utf8ToCp1250(utf8); }

// The configuration object of the dialogs with the host's answers in fields: names taken by other devices,
// the result of a save, the computer the host holds after a reload, the goods identifications.
class RecordingConfig : public CCzConfigUni {
public:
  RecordingConfig() : CCzConfigUni(testLibrary().about(), std::make_unique<CModeleUniList>()) {}

  bool CzyPoprawnaNazwa(const std::string& name) override {
    asked.push_back(name);
    return taken.count(name) == 0;
  }
  int32_t Zapisz(int32_t flags) override {
    events.push_back("save " + std::to_string(flags) + " " + Komputer());
    return saveResult;
  }
  bool Wczytaj(int32_t flags) override {
    events.push_back("load " + std::to_string(flags));
    if (hostComputer) Komputer() = *hostComputer;
    return true;
  }
  int32_t IdentyfikatoryTowaru(uint8_t kind) override { return allowed[kind]; }
  int32_t IdentyfikatorTowaru(uint8_t kind) override { return identification[kind]; }
  void UstawIdentyfikatorTowaru(uint8_t kind, uint8_t value) override { identification[kind] = value; }

  std::set<std::string> taken;
  int32_t saveResult = 1;
  std::optional<std::string> hostComputer;
  std::map<uint8_t, int32_t> allowed;
  std::map<uint8_t, int32_t> identification;
  std::vector<std::string> asked;
  std::vector<std::string> events;
};

// Installs computer names for a test and puts the previous ones back.
class ComputerNamesScope {
public:
  explicit ComputerNamesScope(std::string local, std::vector<std::string> network = {})
      : m_previous(dob::dialogs::setComputerNames(
            {[local] { return local; },
             [network](std::vector<std::string>& out) {
               out = network;
               return true;
             }})) {}
  ~ComputerNamesScope() { dob::dialogs::setComputerNames(std::move(m_previous)); }

private:
  dob::dialogs::ComputerNames m_previous;
};

// A position list {id, name} for maps and host sets.
inline CListaPozycji positions(const std::vector<std::pair<int32_t, std::string>>& items) {
  CListaPozycji list;
  if (items.empty()) return list;
  list.Create(static_cast<int32_t>(items.size()));
  for (std::size_t i = 0; i < items.size(); ++i) list.SetItemText(static_cast<int32_t>(i), items[i].first, items[i].second);
  return list;
}

}  // namespace dialogs_test
