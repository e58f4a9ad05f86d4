/*
 * Counts record end marks in the exchange file found by findExchangeFile while another program
 * writes it. Each call reads only the bytes past the saved offset and keeps a short tail, so a
 * mark split between reads is counted exactly once. Until the file exists, the previous count is
 * returned.
 */
#include "registerserver/core/resultswatch.h"

#include <algorithm>
#include <fstream>

#include "framework/util/textpath.h"
#include "registerserver/core/exchangefiles.h"

namespace dob::unicore {

namespace {
constexpr std::string_view kRecordEnd = "</Towar>";
constexpr size_t kBlock = 65536;
}  // namespace

int32_t ResultsWatch::count() {
  if (file_.empty()) {
    const std::optional<std::string> found = findExchangeFile(folder_, kProgKomXml);
    if (!found) return records_;
    file_ = dob::util::toFileSystemPath(*found);
  }
  std::ifstream in(file_, std::ios::binary);
  // A failed open or seek returns the previous count; file_ stays set, so the next call tries the
  // same path again.
  if (!in || !in.seekg(static_cast<std::streamoff>(offset_))) return records_;
  char block[kBlock];
  while (in.read(block, sizeof block) || in.gcount() > 0) {
    const auto read = static_cast<size_t>(in.gcount());
    offset_ += read;
    tail_.append(block, read);
    size_t at = 0;
    for (size_t found; (found = tail_.find(kRecordEnd, at)) != std::string::npos; at = found + kRecordEnd.size())
      ++records_;
    // Keep what could still begin an end mark.
    const size_t keep = std::min(tail_.size() - at, kRecordEnd.size() - 1);
    tail_.erase(0, tail_.size() - keep);
  }
  return records_;
}

}  // namespace dob::unicore
