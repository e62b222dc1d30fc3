#pragma once
// Replacing a settings file so that an interrupted save leaves the old file or
// its ".bak" copy readable: the new text goes to "<path>.NEW", the old file
// moves to "<path>.bak", the new file takes its place, and the ".bak" copy is
// deleted.

#include <string>
#include <string_view>

namespace kalvora {

// True when `path` holds `text` afterwards. On false the old file is still at
// `path`; the new text may remain in "<path>.NEW" when the file could not be
// moved aside or replaced. A path that exists but is no regular file is never
// moved aside. "<path>.NEW" is created exclusively: when anything already
// stands under that name (a link, a directory, a file of an interrupted save)
// the save fails and leaves it alone. The new file keeps the old one's mode.
bool replace_file_contents(const std::string& path, std::string_view text);

}  // namespace kalvora
