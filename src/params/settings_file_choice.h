#pragma once
// Which file a settings load reads for a name. The reader and the front end's
// check of the audio output both take this one answer, so the file the run
// reads and the file that check protects cannot differ.

#include <sys/types.h>

#include <string>

#include "params/settings_file_contents.h"

namespace kalvora {

struct SettingsFileChoice {
  // The name asked for; empty: no file is read.
  std::string name;
  // The name read: `name` or its ".bak" copy; `name` when neither could be.
  std::string path;
  FileReadResult result = FileReadResult::kUnreadable;
  // The whole file, when it was read.
  std::string bytes;
  // Where the file read stands (links followed), when it could be looked at.
  bool located = false;
  dev_t device = 0;
  ino_t inode = 0;
  // Only a regular file keeps what is written to it: a device or a FIFO
  // holds no settings that a write could replace.
  bool regular_file = false;

  bool read() const { return result == FileReadResult::kRead; }
};

// Reads the settings file for `name`: the file itself, else its ".bak" copy
// when the file gives no bytes at all (it cannot be opened, is a directory,
// or a read fails). The choice is made by reading, since a read error is one
// of the reasons to take the copy. A file larger than the limit is chosen
// all the same: it is refused, not stood in for by its copy. With
// `stop_asked`, a stop ends the wait for a FIFO's writer, or keeps it from
// beginning; nothing is then read, nor the copy tried.
SettingsFileChoice choose_settings_file(const std::string& name, bool (*stop_asked)() = nullptr);

}  // namespace kalvora
