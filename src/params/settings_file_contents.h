#pragma once
// The parsed form of a KVX settings file: section -> key -> value, all texts
// compared byte for byte. Lines are "[section]" headers (anything after the
// first "]" ignored; no "]" means the empty section), "key=value" settings
// (key up to the first "="), and anything else, which is ignored.

#include <cstddef>
#include <map>
#include <string>
#include <string_view>

namespace kalvora {

class SettingsFileContents {
 public:
  using Section = std::map<std::string, std::string, std::less<>>;
  using Sections = std::map<std::string, Section, std::less<>>;

  // Adds the lines of a file's bytes (LF or CR LF line ends; a later key of a
  // section replaces an earlier one).
  void parse(std::string_view bytes);

  // The value under key in section, or none.
  const std::string* find(std::string_view section, std::string_view key) const;
  // The entry, created empty when missing.
  std::string& entry(std::string_view section, std::string_view key);

  // Sections in byte order of their names, keys in byte order, CR LF line
  // ends, the last line included.
  std::string print() const;

  const Sections& sections() const { return sections_; }

 private:
  Sections sections_;
};

// The value stored under key in section when both exist, else `fallback`.
std::string_view get_setting_value(const SettingsFileContents& contents, std::string_view section,
                                   std::string_view key, std::string_view fallback);

// Calls fn for every line of text, with the CR and LF characters at its end
// removed. A line is never split, however long it is.
template <class Fn>
void for_each_text_line(std::string_view text, Fn&& fn) {
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    const size_t next = end == std::string_view::npos ? text.size() : end + 1;
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
    fn(line);
    start = next;
  }
}

// Settings and language files larger than this are refused (a device such as
// /dev/zero would otherwise be read until memory runs out).
inline constexpr size_t kMaxSettingsFileBytes = size_t{64} << 20;

enum class FileReadResult { kRead, kUnreadable, kTooLarge };

// Reads a whole file of at most `max_bytes`.
FileReadResult read_file_bytes_bounded(const std::string& path, std::string& bytes, size_t max_bytes);

// Reads a whole file of at most kMaxSettingsFileBytes; false when it cannot be
// opened or read, or is larger.
bool read_file_bytes(const std::string& path, std::string& bytes);

}  // namespace kalvora
