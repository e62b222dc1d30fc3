#pragma once
// Replacing a settings file so that an interrupted save leaves the old file or
// its ".bak" copy readable: the new text goes to "<path>.NEW", the old file
// moves to "<path>.bak", the new file takes its place, and the ".bak" copy is
// deleted.

#include <string>
#include <string_view>

namespace kalvora {

// True when `path` holds `text` afterwards. On false the old file is still at
// `path` and nothing the save made is left (no "<path>.NEW"), errno tells
// why, and `failed_path` (when given) gets the name the failure was on:
// "<path>.NEW" or "<path>.bak" where something else holds that name,
// otherwise `path` or the file a link leads to.
//
// A symbolic link stays a link: the file it leads to is replaced (its ".NEW"
// and ".bak" names beside it), or created when the link dangles. A character
// device or a FIFO (a terminal, /dev/stdout, a pipe) is written directly,
// without renaming. A directory is refused with errno EISDIR; other kinds of
// file are refused as they stand.
//
// A file or link already under "<path>.NEW" (left by an interrupted save) is
// removed first, never what a link points to; the name is then created
// exclusively, so a directory there makes the save fail (EISDIR) and stays as
// it is.
// The new file keeps the old one's mode. A ".bak" file is kept when there was
// no file to replace: it may be the only copy of earlier settings.
bool replace_file_contents(const std::string& path, std::string_view text, std::string* failed_path = nullptr);

}  // namespace kalvora
