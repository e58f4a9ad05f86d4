/*
 * Test helpers for one temporary folder and its files, and for capturing what the error functions
 * report. A TestFolder owns a fresh temporary directory that is deleted with it. ReportCapture
 * builds on one: it registers a CRaportXml in its folder as the current report and reads the
 * finished file back. elementTexts and unescaped pull element texts out of that XML.
 */
#include "devbase/tests/testfolder.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

#include <stdlib.h>

TestFolder::TestFolder() {
  // mkdtemp fills in the trailing six X's of the pattern in place, which is why a writable
  // std::string buffer is passed.
  std::string pattern = (std::filesystem::temp_directory_path() / "devbase-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  m_path = pattern;
}

TestFolder::~TestFolder() {
  // The error_code overload keeps remove_all from throwing out of the destructor; any failure to
  // delete is ignored.
  std::error_code ignored;
  std::filesystem::remove_all(m_path, ignored);
}

void TestFolder::write(const std::string& name, const std::string& bytes) const {
  // trunc replaces any earlier content, so writing a shorter text twice leaves no trailing bytes.
  std::ofstream out(m_path / name, std::ios::binary | std::ios::trunc);
  out << bytes;
}

std::string TestFolder::read(const std::string& name) const { return readFileBytes(m_path / name); }

std::string readFileBytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

#include "devbase/errors.h"
#include "devbase/raportxml.h"

ReportCapture::ReportCapture() {
  // Any report already registered is detached before the error state is cleared and the new report
  // is created, so the capture starts from no message and owns the only registered report.
  ErrorSetRaport(nullptr);
  ClearError("");
  m_raport = std::make_unique<CRaportXml>(m_folder.path());
  ErrorSetRaport(m_raport.get());
}

ReportCapture::~ReportCapture() { ErrorSetRaport(nullptr); }

std::string ReportCapture::file() {
  // The report is unregistered and then destroyed before the file is read, so the read sees the
  // report as its destructor leaves it and the error functions never hold the destroyed object.
  ErrorSetRaport(nullptr);
  m_raport.reset();
  return m_folder.read("raport.xml");
}

std::vector<std::string> ReportCapture::messages() {
  const std::string xml = file();
  // Only the part before the first Status is searched, so the status's own text is not counted as
  // a message.
  const size_t status = xml.find("<Status>");
  return elementTexts(xml.substr(0, status), "Tre\x9c\xe6");
}

namespace {

// A single left-to-right pass, so "&amp;lt;" becomes "&lt;" rather than "<": after "&amp;" is
// replaced, scanning continues at "lt;", which matches no entity.
std::string unescaped(const std::string& text) {
  static const std::pair<const char*, char> kEntities[] = {
      {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}, {"&amp;", '&'}};
  std::string out;
  for (size_t i = 0; i < text.size();) {
    bool replaced = false;
    for (const auto& [entity, character] : kEntities) {
      const std::string e(entity);
      if (text.compare(i, e.size(), e) == 0) {
        out.push_back(character);
        i += e.size();
        replaced = true;
        break;
      }
    }
    if (!replaced) out.push_back(text[i++]);
  }
  return out;
}

}  // namespace

std::vector<std::string> elementTexts(const std::string& xml, const std::string& tag) {
  std::vector<std::string> texts;
  const std::string open = "<" + tag + ">";
  const std::string close = "</" + tag + ">";
  // The next search starts one past the last match. An opening tag with no closing tag ends the
  // scan, so "<a>x</a><a>y" gives only "x".
  for (size_t pos = xml.find(open); pos != std::string::npos; pos = xml.find(open, pos + 1)) {
    const size_t start = pos + open.size();
    const size_t end = xml.find(close, start);
    if (end == std::string::npos) break;
    texts.push_back(unescaped(xml.substr(start, end - start)));
  }
  return texts;
}
