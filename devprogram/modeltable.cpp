/*
 * Maps a device model id to the name of the plug-in library that serves it. The constructor loads
 * a fixed table. addMap merges "model=plugin" lines from a stream over it, and addMapFile does the
 * same from a file. pluginFor is then a plain lookup. Entries are stored in one std::map, so any
 * later entry for the same model replaces the earlier one.
 */
#include "devprogram/modeltable.h"

#include <fstream>

#include "platform/os/dynlib.h"

namespace {

struct FixedEntry {
  const char* model;
  const char* plugin;
};

// Several models share one plug-in, for example the Elcom models and plugelcom.
constexpr FixedEntry kFixed[] = {
    {"devbase_TEST", "plugtest"},
    {"devbase_DSP585", "plugdsp585"},
    {"devbase_ALEXIA", "plugdsp585"},
    {"devbase_Medesa_Proxima", "plugmedesa"},
    {"devbase_Medesa_EcoLabel", "plugmedesa"},
    {"devbase_Elcom_Euro500T2", "plugelcom"},
    {"devbase_Elcom_Euro500T10", "plugelcom"},
    {"devbase_Elcom_Euro500TX2", "plugelcom"},
    {"devbase_Elcom_Euro500TX10", "plugelcom"},
    {"devbase_Elcom_Euro2100TX8", "plugelcom"},
    {"devbase_Elcom_Euro2100TX27", "plugelcom"},
    {"devbase_Elcom_EuroSmart", "plugelcom"},
    {"devbase_NEO", "plugposnet"},
    {"devbase_POSNET", "plugposnet"},
    {"devbase_PS3000", "plugnovitus"},
    {"devbase_PosnetMobile", "plugposnetmobile"},
    {"devbase_ERA227P", "plugsharp"},
    {"devbase_Elemis_Giga", "plugelemis"},
    {"devbase_DSA100S", "plugdsa100"},
    {"devbase_Elzab", "plugelzab"},
};

std::string trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t\r\n");
  // A line of only spaces, tabs, CR or LF trims to empty. Trimming CR lets CRLF map files work.
  if (first == std::string::npos) return {};
  const size_t last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

}  // namespace

ModelTable::ModelTable() {
  for (const FixedEntry& e : kFixed) m_plugins[e.model] = e.plugin;
}

void ModelTable::addMap(std::istream& lines) {
  for (std::string line; std::getline(lines, line);) {
    // The comment is cut before the split, so a '#' anywhere, even after the '=', ends the line
    // there.
    if (const size_t hash = line.find('#'); hash != std::string::npos) line.erase(hash);
    // Only the first '=' splits the line, so a model id cannot contain '='.
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string model = trimmed(line.substr(0, eq));
    const std::string plugin = trimmed(line.substr(eq + 1));
    // A plug-in name that fails the library-name check, such as "../../tmp/x" or "plug x", drops
    // the whole line and keeps any earlier entry for that model.
    if (!model.empty() && dob::os::isSafeLibraryName(plugin)) m_plugins[model] = plugin;
  }
}

bool ModelTable::addMapFile(const std::filesystem::path& file) {
  std::ifstream stream(file);
  // False only when the file cannot be opened. Lines that are skipped inside a readable file still
  // give true.
  if (!stream) return false;
  addMap(stream);
  return true;
}

std::string ModelTable::pluginFor(const std::string& modelId) const {
  const auto it = m_plugins.find(modelId);
  // An unknown model gives an empty name, which main passes on to devbase_run unchanged.
  return it == m_plugins.end() ? std::string() : it->second;
}
