// Which plug-in serves a device model: a fixed table of the models the plug-ins serve, extended
// by the map file "models.map" beside the device program (lines "model id=plug-in name", '#'
// starts a comment). Later lines and the map file override earlier entries.
#pragma once

#include <filesystem>
#include <istream>
#include <map>
#include <string>

class ModelTable {
public:
  ModelTable();  // the fixed entries
  // Adds the entries of a map file; lines that are not "id=name" with a plug-in name of
  // [A-Za-z0-9_] are skipped. False when the file cannot be read.
  bool addMapFile(const std::filesystem::path& file);
  void addMap(std::istream& lines);
  // The plug-in name for a model id; empty when no plug-in serves the model.
  std::string pluginFor(const std::string& modelId) const;

private:
  std::map<std::string, std::string> m_plugins;
};

inline constexpr const char* kModelMapFile = "models.map";
