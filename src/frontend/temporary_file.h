#pragma once
// The R128 passes' private temporary file: created with a unique name, removed
// when its owner goes away, and also when a stop signal ends the program at
// once while it exists (frontend/stop_request.h).

#include <string>

namespace kalvora {

class TemporaryFile {
 public:
  TemporaryFile() = default;
  ~TemporaryFile();
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  // Creates "<directory>/<prefix>XXXXXX" for reading and writing. False when
  // no file could be made. One temporary file exists at a time.
  bool create(const std::string& directory, const std::string& prefix);

  // Closes and removes the file; does nothing when there is none.
  void remove();
  // Closes the file and leaves it in place (it holds the only copy of
  // something); path() still names it.
  void keep();

  int fd() const { return fd_; }
  const std::string& path() const { return path_; }

 private:
  int fd_ = -1;
  std::string path_;
};

}  // namespace kalvora
