// How far a running device program has got: the goods records it has confirmed in its result file so far. The
// program appends one element a record; the watch reads on from where it stopped each time it is asked, so a
// long transmission shows its goods as they go rather than nothing until the program ends.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace dob::unicore {

class ResultsWatch {
 public:
  // The result file of the data folder (code page 1250, as the exchange object names it; the file may not exist
  // yet).
  explicit ResultsWatch(std::string dataFolder) : folder_(std::move(dataFolder)) {}
  // The records complete in the file so far.
  int32_t count();

 private:
  std::string folder_;
  std::filesystem::path file_;
  uintmax_t offset_ = 0;
  std::string tail_;  // the bytes after the last record end, which may begin the next one's end mark
  int32_t records_ = 0;
};

}  // namespace dob::unicore
