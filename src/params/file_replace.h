#pragma once
// Replacing a settings file so that an interrupted save leaves the old file or
// its ".bak" copy readable: the new text goes to "<path>.NEW", the old file
// moves to "<path>.bak", the new file takes its place, and the ".bak" copy is
// deleted.

#include <string>
#include <string_view>

namespace kalvora {

// The step of a replacement that failed.
enum class ReplaceStep {
  // The name itself: it cannot be looked at, it is a directory or a kind of
  // file never replaced, or a stream that is written in place failed.
  kFile,
  // "<path>.NEW" could not be created.
  kCreateNew,
  // The text could not be written to "<path>.NEW" (nor stored or closed).
  kWriteNew,
  // The old file could not be renamed to "<path>.bak".
  kMoveAside,
  // "<path>.NEW" could not be renamed to "<path>".
  kPutInPlace,
};

// How long a file that is written in place (a terminal, a FIFO, a pipe) may
// wait for its reader. Without a limit it waits for as long as the reader
// likes; once `stop_asked` says so, a FIFO with no reader yet is given up at
// once, and writing is given up once `writing_given_up` says so.
struct ReaderWait {
  bool (*stop_asked)() = nullptr;
  bool (*writing_given_up)() = nullptr;

  bool gives_up_writing() const { return writing_given_up != nullptr && writing_given_up(); }
};

struct ReplaceFailure {
  // The file being replaced: the name given, or the file a link leads to.
  std::string path;
  ReplaceStep step = ReplaceStep::kFile;
  // The failing call's errno; 0 for a kind of file that is never replaced,
  // and for a stream given up at a stop.
  int error = 0;
  // After a failed kPutInPlace the old file could not be put back either: it
  // is under "<path>.bak", which the reader falls back to.
  bool old_file_in_backup = false;
  // A stream written in place was left because the run was asked to stop
  // (the ReaderWait gave up): no fault of the file's, whatever `error` says.
  bool stopped = false;

  std::string new_path() const { return path + ".NEW"; }
  std::string backup_path() const { return path + ".bak"; }
};

// True when `path` holds `text` afterwards. On false the old file is still at
// `path` (or, in the rare case `old_file_in_backup` tells, at "<path>.bak")
// and nothing the save made is left (no "<path>.NEW"); `failure` (when
// given) tells which step failed on which file, and why (errno too).
//
// A symbolic link stays a link: the file it leads to is replaced (its ".NEW"
// and ".bak" names beside it), or created when the link dangles. A character
// device or a FIFO (a terminal, /dev/stdout, a pipe) is written directly,
// without renaming, waiting for its reader as `wait` (when given) allows. A directory is
// refused with EISDIR; other kinds of file are refused as they stand. A
// regular file is always written whole, whatever `wait` says.
//
// A file or link already under "<path>.NEW" (left by an interrupted save) is
// removed first, never what a link points to; the name is then created
// exclusively, so a directory there makes the save fail (EISDIR) and stays as
// it is.
// The new file keeps the old one's mode. A ".bak" file is kept when there was
// no file to replace: it may be the only copy of earlier settings.
bool replace_file_contents(const std::string& path, std::string_view text, ReplaceFailure* failure = nullptr,
                           const ReaderWait* wait = nullptr);

}  // namespace kalvora
