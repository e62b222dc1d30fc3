#include "params/file_replace.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

namespace kalvora {

namespace {

bool write_whole_file(const std::string& path, std::string_view text) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  bool good = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  good = std::fflush(file) == 0 && good;
  // On disk before the rename, so a crash cannot leave an empty file in place.
  good = fsync(fileno(file)) == 0 && good;
  good = std::fclose(file) == 0 && good;
  return good;
}

}  // namespace

bool replace_file_contents(const std::string& path, std::string_view text) {
  const std::string new_path = path + ".NEW";
  const std::string backup_path = path + ".bak";
  if (!write_whole_file(new_path, text)) {
    std::remove(new_path.c_str());
    return false;
  }
  struct stat status;
  const bool exists = ::stat(path.c_str(), &status) == 0;
  if (exists) {
    if (!S_ISREG(status.st_mode)) {
      std::remove(new_path.c_str());
      return false;
    }
    std::remove(backup_path.c_str());
    if (std::rename(path.c_str(), backup_path.c_str()) != 0) return false;
  }
  if (std::rename(new_path.c_str(), path.c_str()) != 0) {
    // Put the old file back under its own name.
    if (exists) std::rename(backup_path.c_str(), path.c_str());
    return false;
  }
  std::remove(backup_path.c_str());
  return true;
}

}  // namespace kalvora
