#include "params/settings_file_choice.h"

#include <sys/stat.h>

#include <string>

#include "params/settings_file_contents.h"

namespace kalvora {

SettingsFileChoice choose_settings_file(const std::string& name, bool (*stop_asked)()) {
  SettingsFileChoice choice;
  choice.name = name;
  if (name.empty()) return choice;
  for (const std::string& path : {name, name + ".bak"}) {
    choice.path = path;
    choice.result = read_file_bytes_bounded(path, choice.bytes, kMaxSettingsFileBytes, stop_asked);
    if (choice.result != FileReadResult::kUnreadable) break;
  }
  if (choice.result == FileReadResult::kUnreadable || choice.result == FileReadResult::kGivenUp) {
    choice.path = name;
    choice.bytes.clear();
    return choice;
  }
  // Looked at after the read: a file put in its place meanwhile is the one
  // an output of that name would now reach, which is what the identity is for.
  struct stat info {};
  if (::stat(choice.path.c_str(), &info) == 0) {
    choice.located = true;
    choice.device = info.st_dev;
    choice.inode = info.st_ino;
    choice.regular_file = S_ISREG(info.st_mode);
  }
  return choice;
}

}  // namespace kalvora
