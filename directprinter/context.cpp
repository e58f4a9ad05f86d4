/*
 * Keeps the job's status proxy, progress proxy, character table and configuration in context slots
 * tagged with PrinterJob, and converts text through a table. Each byte is looked up in the table's
 * source half and replaced by the byte at the same position in its target half.
 */
#include "directprinter/context.h"

#include <algorithm>

#include "framework/engine/contextslot.h"

namespace {

// Only declared; it serves as the tag of all four slots below.
struct PrinterJob;
auto& statusSlot() { return contextSlot<CUfStatusBase, PrinterJob>(); }
auto& progressSlot() { return contextSlot<CUfPasekPostepuBase, PrinterJob>(); }
auto& charTableSlot() { return contextSlot<const CTablicaZnakow, PrinterJob>(); }
auto& configSlot() { return contextSlot<thermal::CConfigThermal, PrinterJob>(); }

}  // namespace

const std::array<uint8_t, CTablicaZnakow::kLetters> CTablicaZnakow::kPolishLetters = {
    0xA5, 0xC6, 0xCA, 0xA3, 0xD1, 0xD3, 0x8C, 0xAF, 0x8F, 0xB9, 0xE6, 0xEA, 0xB3, 0xF1, 0xF3, 0x9C, 0xBF, 0x9F};
const std::array<uint8_t, CTablicaZnakow::kLetters> CTablicaZnakow::kMazovia = {
    0x8F, 0x95, 0x90, 0x9C, 0xA5, 0xA3, 0x98, 0xA1, 0xA0, 0x86, 0x8D, 0x91, 0x92, 0xA4, 0xA2, 0x9E, 0xA7, 0xA6};

// Both halves start equal, so every conversion returns its input until ustawMazovia or ustawCele
// changes the target.
CTablicaZnakow::CTablicaZnakow() : m_source(kPolishLetters), m_target(kPolishLetters) {}

char convertChar(const CTablicaZnakow* table, char character) {
  if (table == nullptr) return character;
  const auto& source = table->source();
  // A byte at source position 3 becomes target[3]; std::find stops at the first match.
  const auto found = std::find(source.begin(), source.end(), static_cast<uint8_t>(character));
  // Any byte outside the source half passes through unchanged.
  if (found == source.end()) return character;
  return static_cast<char>(table->target()[static_cast<std::size_t>(found - source.begin())]);
}

void convertText(const CTablicaZnakow* table, std::string& text) {
  for (char& c : text) c = convertChar(table, c);
}

CUfStatusBase* getCurrentStatus() { return statusSlot().get(); }
CUfPasekPostepuBase* getCurrentProgress() { return progressSlot().get(); }
const CTablicaZnakow* getCurrentCharTable() { return charTableSlot().get(); }

void setCurrentStatus(CUfStatusBase* status) { statusSlot().set(status); }
void setCurrentProgress(CUfPasekPostepuBase* progress) { progressSlot().set(progress); }
void setCurrentCharTable(const CTablicaZnakow* table) { charTableSlot().set(table); }

thermal::CConfigThermal* thermal::getCurrentConfig() { return configSlot().get(); }
void thermal::setCurrentConfig(CConfigThermal* config) { configSlot().set(config); }
