// A file written piece by piece under a hidden name beside its own ("." + name + ".XXXXXX") and renamed to its
// own name when complete, so that a reader never sees half a file and the writer never holds the whole of it.
// The first failure of a write is kept and given by Finish; an unfinished file is deleted with the object.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace dob::unicore {

class StreamedFile {
 public:
  StreamedFile() = default;
  StreamedFile(const StreamedFile&) = delete;
  StreamedFile& operator=(const StreamedFile&) = delete;
  ~StreamedFile() { Discard(); }

  // Creates the hidden file (mode 0600, closed on exec); false with `error` set when it cannot.
  bool Open(const std::filesystem::path& path, std::error_code& error);
  bool IsOpen() const { return m_fd >= 0; }
  // Appends bytes; after a failure nothing more is written.
  void Append(std::string_view bytes);
  // Makes the bytes reach the disk, renames the file over its own name (refused when that name is anything
  // but a regular file) and syncs the folder. False with the first failure in `error`; the hidden file is gone
  // either way.
  bool Finish(std::error_code& error);
  // Deletes an unfinished file.
  void Discard();

  // Deletes the hidden files of `name` that an earlier writer left in `folder` (one that died while writing);
  // a file a live writer still holds is kept.
  static void DeleteLeftovers(const std::filesystem::path& folder, const std::string& name);

 private:
  std::filesystem::path m_path;
  std::string m_hidden;
  int m_fd = -1;
  std::error_code m_error;
};

}  // namespace dob::unicore
