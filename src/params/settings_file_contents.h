#pragma once
// The parsed form of a KVX settings file: section -> key -> value, all texts
// compared byte for byte. Lines are "[section]" headers (anything after the
// first "]" ignored; no "]" means the empty section), "key=value" settings
// (key up to the first "="), and anything else, which is ignored. A UTF-8
// mark at the start of the text is not part of its first line.

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kalvora {

// A line the reader takes in a way its writer may not have meant, for the
// reader's warnings.
struct SettingsLineNote {
  enum class Kind : uint8_t {
    // Neither a setting nor a header, nor blank, nor a comment (";", "#").
    kNotASetting,
    // A header whose text after "]" holds a CR or an "=": settings pasted
    // with CR line ends, or written on the header line, are part of the
    // header and so ignored.
    kTextAfterHeader,
    // The last line, without a line end: a file cut short ends so.
    kNoLineEnd,
  };
  static constexpr size_t kKinds = static_cast<size_t>(Kind::kNoLineEnd) + 1;

  Kind kind = Kind::kNotASetting;
  // Counted from 1.
  size_t line = 0;
  // The section the line stands in.
  std::string section;
  // The text after a header's "]", or the start of the line's text (enough
  // bytes to show that it was cut).
  std::string text;
  // For text after a header: the settings in it.
  size_t count = 0;
  // For text after a header: it holds a CR, the line end of old Mac text.
  bool cr_inside = false;
};

// Notes of each kind kept in full; the others are only counted.
inline constexpr size_t kKeptLineNotes = 10;

// The lines of a repeat a note names: the first ones and the last.
inline constexpr size_t kNamedGivenLines = 5;

// The lines a key or a header is given in, counted from 1: how often, the
// first few and the last.
class GivenLines {
 public:
  void add(size_t line);
  void set_first(size_t line) { first_[0] = line; }

  size_t times() const { return times_; }
  size_t second() const { return first_[1]; }
  // The first lines, then the last when it is not among them: at most
  // kNamedGivenLines.
  std::vector<size_t> named() const;

 private:
  std::array<size_t, kNamedGivenLines - 1> first_{};
  size_t times_ = 0;
  size_t last_ = 0;
};

// A header, or a key of a named section, given more than once. The names
// are the contents' own, so they live as long as it does.
struct RepeatedName {
  const std::string* section = nullptr;
  // None for a header.
  const std::string* key = nullptr;
  GivenLines lines;
};

// What a parse saw of the text as a whole.
struct SettingsTextNotes {
  // Bytes after a UTF-8 mark.
  size_t byte_count = 0;
  size_t nul_byte_count = 0;
  // CR characters but no LF: lines as old Mac text ends them, which are one
  // line here.
  bool cr_line_ends_only = false;
  // In line order: the first kKeptLineNotes of all notes but repeats.
  std::vector<SettingsLineNote> lines;
  // Notes beyond those.
  size_t unkept_lines = 0;
  // Every repeat, in the order of the lines that give it the second time;
  // whether a repeat matters depends on whether its name is read.
  std::vector<RepeatedName> repeats;

  bool only_nul_bytes() const { return byte_count > 0 && nul_byte_count == byte_count; }
  // Nine in ten bytes or more are NUL, as a crash may leave a file: what
  // text there is, is no more than a remnant.
  bool mostly_nul_bytes() const { return byte_count > 0 && nul_byte_count >= 9 * (byte_count - nul_byte_count); }
};

class SettingsFileContents {
 public:
  SettingsFileContents() = default;
  // The notes point into the contents' own names.
  SettingsFileContents(const SettingsFileContents&) = delete;
  SettingsFileContents& operator=(const SettingsFileContents&) = delete;

  using Section = std::map<std::string, std::string, std::less<>>;
  using Sections = std::map<std::string, Section, std::less<>>;

  // Reads the lines of a file's bytes (LF or CR LF line ends; a later key of
  // a section replaces an earlier one) into a contents that is still empty.
  void parse(std::string_view bytes);

  // The value under key in section, or none.
  const std::string* find(std::string_view section, std::string_view key) const;
  // The entry, created empty when missing.
  std::string& entry(std::string_view section, std::string_view key);

  // Sections in byte order of their names, keys in byte order, CR LF line
  // ends, the last line included.
  std::string print() const;

  const Sections& sections() const { return sections_; }
  // What the parse noted of the text.
  const SettingsTextNotes& notes() const { return notes_; }

 private:
  Sections sections_;
  SettingsTextNotes notes_;
};

// A text in a wide encoding.
struct WideText {
  // "UTF-16" or "UTF-32".
  std::string_view encoding;
  // Whole characters after the byte-order mark, and how many of them are
  // NUL.
  size_t characters = 0;
  size_t nul_characters = 0;
};

// The wide encoding `bytes` are in: UTF-32 or UTF-16, in either byte order.
// With its byte-order mark, a text is one when any character but NUL
// follows the mark (a UTF-32 unit beyond U+10FFFF is none); a mark and zeros
// are what a crash left of a file. Without one, its first character other
// than NUL is an ASCII one, and it counts only when, read so with its NUL
// characters (and UTF-32 units beyond U+10FFFF) set aside, it holds a
// settings line ("[section]", or "key=value", names in ASCII): a file a
// crash zeroed in part still is one, a file of zeros with a few other bytes
// is none. None for any other text.
std::optional<WideText> wide_text(std::string_view bytes);

// The settings in `text`'s pieces between CRs that hold an "=" and are no
// header, the first piece included: what was pasted there with CR line ends
// (or written on a header line, for the text after its "]").
size_t settings_in_cr_pieces(std::string_view text);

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

enum class FileReadResult {
  kRead,
  kUnreadable,
  kTooLarge,
  // A stop gave up the wait for a FIFO's writer: nothing was read.
  kGivenUp,
};

// Reads a whole file of at most `max_bytes`. With `stop_asked`, a FIFO's
// open that waits for its writer goes on after a signal until a stop is
// asked, and is not begun after one (open_unless_stopped).
FileReadResult read_file_bytes_bounded(const std::string& path, std::string& bytes, size_t max_bytes,
                                       bool (*stop_asked)() = nullptr);

// Reads a whole file of at most kMaxSettingsFileBytes; false when it cannot be
// opened or read, or is larger.
bool read_file_bytes(const std::string& path, std::string& bytes);

}  // namespace kalvora
