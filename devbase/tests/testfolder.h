// A temporary folder for one test, removed afterwards, and small file helpers.
#pragma once

#include <filesystem>
#include <string>

class TestFolder {
public:
  TestFolder();
  ~TestFolder();
  TestFolder(const TestFolder&) = delete;
  TestFolder& operator=(const TestFolder&) = delete;

  const std::filesystem::path& path() const { return m_path; }
  std::filesystem::path operator/(const std::string& name) const { return m_path / name; }
  void write(const std::string& name, const std::string& bytes) const;
  std::string read(const std::string& name) const;  // empty when missing
  bool exists(const std::string& name) const { return std::filesystem::exists(m_path / name); }

private:
  std::filesystem::path m_path;
};

// Reads a whole file (empty when missing).
std::string readFileBytes(const std::filesystem::path& file);

#include <memory>
#include <vector>

class CRaportXml;

// A report in a temporary folder registered with the error functions for the lifetime of the
// object; the error state is cleared at the start.
class ReportCapture {
public:
  ReportCapture();
  ~ReportCapture();
  CRaportXml& raport() { return *m_raport; }
  // Closes the report; the texts of its Komunikat elements in order (code page 1250).
  std::vector<std::string> messages();
  // Closes the report; the whole file.
  std::string file();

private:
  TestFolder m_folder;
  std::unique_ptr<CRaportXml> m_raport;
};

// The texts between <tag> and </tag>, in order, with the five entities resolved.
std::vector<std::string> elementTexts(const std::string& xml, const std::string& tag);
