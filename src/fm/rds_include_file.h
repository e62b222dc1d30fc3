#pragma once
// The files that the RDS text escapes read (\R"...") or include (\F"...").
// Only a regular file is read, and never waited for: a FIFO without a writer
// would hold the run, and /dev/stdin with the audio piped in would take
// 64 kB of the audio as text. An include that cannot be read is told once
// per name, through the front end.

#include <cstddef>
#include <string>

namespace kalvora {

// The reason a name that is no regular file cannot be read (not an errno).
inline constexpr int kIncludeNotRegular = -1;

// Reads up to `max_bytes` of the regular file `name` into `bytes`. Returns 0,
// an errno, or kIncludeNotRegular.
int read_include_file(const std::string& name, size_t max_bytes, std::string& bytes);

// An include that could not be read, for the front end to tell.
struct UnreadableInclude {
  std::string name;
  int error = 0;
  // Something was read of it before: that text stays on air.
  bool read_before = false;
};

// Notes a failed read; a name already noted is not noted again.
void note_unreadable_include(const std::string& name, int error, bool read_before);
// The oldest note not yet taken; false when there is none. Any thread.
bool take_unreadable_include(UnreadableInclude& include);
// The words of a reason: the system's text of an errno, or "not a regular
// file".
std::string include_error_text(int error);

}  // namespace kalvora
