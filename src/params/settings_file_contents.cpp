#include "params/settings_file_contents.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <utility>

#include "platform/stoppable_open.h"

namespace kalvora {

namespace {

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";

// Enough of a line to show it, and to show that it goes on.
constexpr size_t kNotedTextBytes = 64;

using NoteKind = SettingsLineNote::Kind;

// Notes in the order found, at most kKeptLineNotes of each kind; the others
// are only counted, so that a file of a million stray lines costs no memory.
class BoundedNotes {
 public:
  template <class Make>
  void add(NoteKind kind, Make&& make) {
    size_t& kept = kept_[static_cast<size_t>(kind)];
    if (kept == kKeptLineNotes) {
      ++unkept_;
      return;
    }
    ++kept;
    notes_.push_back(make());
  }

  // Hands the first kKeptLineNotes of all, in line order, to `notes`.
  void finish(SettingsTextNotes& notes) {
    std::stable_sort(notes_.begin(), notes_.end(),
                     [](const SettingsLineNote& a, const SettingsLineNote& b) { return a.line < b.line; });
    notes.unkept_lines = unkept_;
    if (notes_.size() > kKeptLineNotes) {
      notes.unkept_lines += notes_.size() - kKeptLineNotes;
      notes_.resize(kKeptLineNotes);
    }
    notes.lines = std::move(notes_);
  }

 private:
  std::vector<SettingsLineNote> notes_;
  std::array<size_t, SettingsLineNote::kKinds> kept_{};
  size_t unkept_ = 0;
};

SettingsLineNote line_note(NoteKind kind, size_t line, std::string_view section, std::string_view text) {
  SettingsLineNote note;
  note.kind = kind;
  note.line = line;
  note.section = section;
  note.text = text;
  return note;
}

// A header line: the section it opens (the text up to the first "]", or the
// empty name when there is none) and the text after that "]".
struct HeaderLine {
  std::string_view name;
  std::string_view rest;
};

std::optional<HeaderLine> header_line(std::string_view line) {
  if (line.empty() || line.front() != '[') return std::nullopt;
  const size_t close = line.find(']');
  if (close == std::string_view::npos) return HeaderLine{};
  return HeaderLine{line.substr(1, close - 1), line.substr(close + 1)};
}

bool only_blanks(std::string_view line) { return line.find_first_not_of(" \t") == std::string_view::npos; }

// Blank lines and comments hold nothing and need no word.
bool is_blank_or_comment(std::string_view line) {
  const size_t first = line.find_first_not_of(" \t");
  return first == std::string_view::npos || line[first] == ';' || line[first] == '#';
}

// A CR with something after it that is not another CR: a line end of old Mac
// text, where the text has no LF at all.
bool has_cr_inside(std::string_view bytes) {
  const size_t last_text = bytes.find_last_not_of('\r');
  return last_text != std::string_view::npos && bytes.find('\r') < last_text;
}

bool by_second_line(const RepeatedName& a, const RepeatedName& b) { return a.lines.second() < b.lines.second(); }

// The keys of named sections given more than once. Every key's first line
// is listed as it comes, which costs little; the list is matched to the
// repeats only when some key came again, as few files have them.
class KeyRepeats {
 public:
  using Entry = SettingsFileContents::Section::value_type;

  void given_first(const Entry* entry, size_t line) { first_lines_.emplace_back(entry, line); }
  void given_again(const Entry* entry, const std::string* section, size_t line) {
    const auto [it, added] = index_.try_emplace(entry, repeats_.size());
    if (added) {
      // The first line is filled in by take.
      repeats_.push_back({section, &entry->first, GivenLines()});
      repeats_.back().lines.add(0);
    }
    repeats_[it->second].lines.add(line);
  }

  // Hands the repeats over, with their first lines.
  std::vector<RepeatedName> take() {
    if (repeats_.empty()) return {};
    for (const auto& [entry, line] : first_lines_) {
      if (const auto it = index_.find(entry); it != index_.end()) repeats_[it->second].lines.set_first(line);
    }
    return std::move(repeats_);
  }

 private:
  std::vector<std::pair<const Entry*, size_t>> first_lines_;
  std::map<const Entry*, size_t> index_;
  std::vector<RepeatedName> repeats_;
};

enum class ByteOrder { kLittleEndian, kBigEndian };

using namespace std::string_view_literals;

// A wide encoding as a file holds it.
struct WideEncoding {
  std::string_view name;
  size_t unit_bytes;
  ByteOrder order;
  std::string_view mark;
};

// UTF-32 before UTF-16: the little-endian UTF-32 mark starts with UTF-16's,
// and UTF-32 text read as UTF-16 with its NULs set aside is text as well.
constexpr WideEncoding kWideEncodings[] = {
    {"UTF-32", 4, ByteOrder::kLittleEndian, "\xFF\xFE\0\0"sv},
    {"UTF-32", 4, ByteOrder::kBigEndian, "\0\0\xFE\xFF"sv},
    {"UTF-16", 2, ByteOrder::kLittleEndian, "\xFF\xFE"sv},
    {"UTF-16", 2, ByteOrder::kBigEndian, "\xFE\xFF"sv},
};

constexpr char32_t kLastCharacter = 0x10FFFF;

// The whole units of a text in a wide encoding; a unit cut off at the end
// is left out, as a cut file ends so.
class WideUnits {
 public:
  WideUnits(std::string_view text, const WideEncoding& encoding)
      : text_(text), width_(encoding.unit_bytes), little_endian_(encoding.order == ByteOrder::kLittleEndian) {}

  size_t size() const { return text_.size() / width_; }
  char32_t operator[](size_t index) const {
    const auto* unit = reinterpret_cast<const unsigned char*>(text_.data()) + index * width_;
    if (width_ == 2) return little_endian_ ? unit[0] | unit[1] << 8 : unit[0] << 8 | unit[1];
    return little_endian_ ? unit[0] | unit[1] << 8 | unit[2] << 16 | char32_t{unit[3]} << 24
                          : char32_t{unit[0]} << 24 | unit[1] << 16 | unit[2] << 8 | unit[3];
  }

 private:
  std::string_view text_;
  size_t width_;
  bool little_endian_;
};

// Without a mark, a settings file starts as the writer starts it, or as a
// person does: "[", a key's first letter, a comment's ";". Zeros in front
// are what a crash left.
bool starts_with_ascii(const WideUnits& units) {
  for (size_t i = 0; i < units.size(); ++i) {
    if (units[i] != 0) return units[i] < 0x80;
  }
  return false;
}

bool is_name_character(char32_t c) { return c >= 0x20 && c < 0x7F; }

// Whether the characters, read one after another, hold a settings line:
// "[", a name and "]" at a line's start, or a key and "=".
class SettingsLineSpotter {
 public:
  // True once a settings line is seen.
  bool add(char32_t c) {
    if (c == '\r' || c == '\n') {
      state_ = State::kLineStart;
      return false;
    }
    switch (state_) {
      case State::kLineStart:
        if (c == '[') {
          state_ = State::kHeaderStart;
        } else {
          state_ = c != '=' && c != ' ' && is_name_character(c) ? State::kKey : State::kNeither;
        }
        return false;
      case State::kHeaderStart:
        // "[]" names no section.
        state_ = c != ']' && is_name_character(c) ? State::kHeader : State::kNeither;
        return false;
      case State::kHeader:
        if (c == ']') return true;
        if (!is_name_character(c)) state_ = State::kNeither;
        return false;
      case State::kKey:
        if (c == '=') return true;
        if (!is_name_character(c)) state_ = State::kNeither;
        return false;
      case State::kNeither:
        return false;
    }
    return false;
  }

 private:
  enum class State { kLineStart, kHeaderStart, kHeader, kKey, kNeither };
  State state_ = State::kLineStart;
};

// NUL characters, and UTF-32 units that are no character, are set aside:
// what a crash zeroed, or a unit it damaged.
bool is_character(char32_t unit) { return unit != 0 && unit <= kLastCharacter; }

bool holds_settings_line(const WideUnits& units) {
  SettingsLineSpotter spotter;
  for (size_t i = 0; i < units.size(); ++i) {
    const char32_t unit = units[i];
    if (is_character(unit) && spotter.add(unit)) return true;
  }
  return false;
}

struct UnitCounts {
  size_t characters = 0;
  // UTF-32 units beyond U+10FFFF.
  size_t beyond_last = 0;
};

UnitCounts count_units(const WideUnits& units) {
  UnitCounts counts;
  for (size_t i = 0; i < units.size(); ++i) {
    const char32_t unit = units[i];
    counts.characters += is_character(unit) ? 1 : 0;
    counts.beyond_last += unit > kLastCharacter ? 1 : 0;
  }
  return counts;
}

constexpr std::string_view kUtf16LittleEndianMark = "\xFF\xFE";

// Bytes that open with a byte-order mark are that encoding's text once a
// character follows the mark, whatever the text says; zeros alone after it
// are what a crash left. FF FE 00 00 is UTF-32's mark, or UTF-16's with a
// NUL first character: read as UTF-32, UTF-16 text is mostly units beyond
// U+10FFFF, and then it is UTF-16.
const WideEncoding* marked_encoding(std::string_view bytes) {
  for (const WideEncoding& encoding : kWideEncodings) {
    if (!bytes.starts_with(encoding.mark)) continue;
    const UnitCounts counts = count_units(WideUnits(bytes.substr(encoding.mark.size()), encoding));
    if (counts.characters == 0) continue;
    const bool utf16_mark_too = encoding.unit_bytes == 4 && bytes.starts_with(kUtf16LittleEndianMark);
    if (utf16_mark_too && counts.beyond_last > counts.characters) continue;
    return &encoding;
  }
  return nullptr;
}

// The first encoding whose reading holds a settings line: after its mark,
// or, without one, from a first character other than NUL that is ASCII.
const WideEncoding* encoding_of_settings_text(std::string_view bytes) {
  for (const WideEncoding& encoding : kWideEncodings) {
    const bool marked = bytes.starts_with(encoding.mark);
    const WideUnits units(marked ? bytes.substr(encoding.mark.size()) : bytes, encoding);
    if (!marked && !starts_with_ascii(units)) continue;
    if (holds_settings_line(units)) return &encoding;
  }
  return nullptr;
}

}  // namespace

void SettingsFileContents::parse(std::string_view bytes) {
  if (bytes.starts_with(kUtf8Mark)) bytes.remove_prefix(kUtf8Mark.size());
  notes_.byte_count = bytes.size();
  notes_.nul_byte_count = static_cast<size_t>(std::count(bytes.begin(), bytes.end(), '\0'));
  notes_.cr_line_ends_only = bytes.find('\n') == std::string_view::npos && has_cr_inside(bytes);
  // Where a file cut short lost its line end, that line says so, once.
  const bool unended = !bytes.empty() && bytes.back() != '\n';
  const char* const last_line = bytes.data() + (bytes.rfind('\n') + 1);

  BoundedNotes notes;
  // Keyed by the contents' own names.
  std::map<const std::string*, GivenLines> header_lines;
  KeyRepeats key_repeats;
  std::string_view section_name;
  auto current = sections_.try_emplace(std::string()).first;
  size_t line_number = 0;
  for_each_text_line(bytes, [&](std::string_view line) {
    ++line_number;
    if (const std::optional<HeaderLine> header = header_line(line)) {
      section_name = header->name;
      current = sections_.find(section_name);
      if (current == sections_.end()) current = sections_.emplace(std::string(section_name), Section()).first;
      if (!section_name.empty()) header_lines[&current->first].add(line_number);
      // A file with no LF at all has its own line for that.
      if (header->rest.find_first_of("\r=") != std::string_view::npos && !notes_.cr_line_ends_only) {
        notes.add(NoteKind::kTextAfterHeader, [&] {
          SettingsLineNote note = line_note(NoteKind::kTextAfterHeader, line_number, section_name,
                                            header->rest.substr(0, kNotedTextBytes));
          note.count = settings_in_cr_pieces(header->rest);
          note.cr_inside = header->rest.find('\r') != std::string_view::npos;
          return note;
        });
      }
      return;
    }
    const size_t equals = line.find('=');
    if (equals == std::string_view::npos) {
      if (is_blank_or_comment(line) || (unended && line.data() == last_line)) return;
      notes.add(NoteKind::kNotASetting, [&] {
        return line_note(NoteKind::kNotASetting, line_number, section_name, line.substr(0, kNotedTextBytes));
      });
      return;
    }
    const auto [entry, added] = current->second.insert_or_assign(std::string(line.substr(0, equals)),
                                                                 std::string(line.substr(equals + 1)));
    // Keys outside any section have a line of their own.
    if (section_name.empty()) return;
    if (added) {
      key_repeats.given_first(&*entry, line_number);
    } else {
      key_repeats.given_again(&*entry, &current->first, line_number);
    }
  });
  const std::string_view last(last_line, static_cast<size_t>(bytes.data() + bytes.size() - last_line));
  if (unended && !notes_.mostly_nul_bytes() && !notes_.cr_line_ends_only && !only_blanks(last)) {
    notes.add(NoteKind::kNoLineEnd, [&] {
      return line_note(NoteKind::kNoLineEnd, line_number, section_name, last.substr(0, kNotedTextBytes));
    });
  }
  notes.finish(notes_);
  notes_.repeats = key_repeats.take();
  for (const auto& [name, lines] : header_lines) {
    if (lines.times() > 1) notes_.repeats.push_back({name, nullptr, lines});
  }
  std::sort(notes_.repeats.begin(), notes_.repeats.end(), by_second_line);
}

const std::string* SettingsFileContents::find(std::string_view section, std::string_view key) const {
  const auto s = sections_.find(section);
  if (s == sections_.end()) return nullptr;
  const auto k = s->second.find(key);
  return k == s->second.end() ? nullptr : &k->second;
}

std::string& SettingsFileContents::entry(std::string_view section, std::string_view key) {
  auto s = sections_.find(section);
  if (s == sections_.end()) s = sections_.emplace(std::string(section), Section()).first;
  auto k = s->second.find(key);
  if (k == s->second.end()) k = s->second.emplace(std::string(key), std::string()).first;
  return k->second;
}

std::string SettingsFileContents::print() const {
  size_t length = 0;
  for (const auto& [name, section] : sections_) {
    if (section.empty()) continue;
    length += name.size() + 4;
    for (const auto& [key, value] : section) length += key.size() + value.size() + 3;
  }
  std::string text;
  text.reserve(length);
  for (const auto& [name, section] : sections_) {
    // A section that only a lookup created has nothing to print.
    if (section.empty()) continue;
    text.append("[").append(name).append("]\r\n");
    for (const auto& [key, value] : section) text.append(key).append("=").append(value).append("\r\n");
  }
  return text;
}

std::string_view get_setting_value(const SettingsFileContents& contents, std::string_view section,
                                   std::string_view key, std::string_view fallback) {
  const std::string* value = contents.find(section, key);
  return value == nullptr ? fallback : std::string_view(*value);
}

FileReadResult read_file_bytes_bounded(const std::string& path, std::string& bytes, size_t max_bytes,
                                       bool (*stop_asked)()) {
  const StoppableOpen opened = open_unless_stopped(path.c_str(), O_RDONLY | O_CLOEXEC, 0, stop_asked);
  if (opened.given_up) return FileReadResult::kGivenUp;
  if (opened.fd < 0) return FileReadResult::kUnreadable;
  const std::unique_ptr<FILE, int (*)(FILE*)> file(::fdopen(opened.fd, "rb"), &std::fclose);
  if (!file) {
    ::close(opened.fd);
    return FileReadResult::kUnreadable;
  }
  bytes.clear();
  char buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) {
    if (n > max_bytes - bytes.size()) {
      bytes.clear();
      return FileReadResult::kTooLarge;
    }
    bytes.append(buffer, n);
  }
  // A directory opens on some systems but cannot be read.
  return std::ferror(file.get()) == 0 ? FileReadResult::kRead : FileReadResult::kUnreadable;
}

std::optional<WideText> wide_text(std::string_view bytes) {
  // A settings line decides first: for the two readings of FF FE 00 00, the
  // one that holds it.
  const WideEncoding* encoding = encoding_of_settings_text(bytes);
  if (encoding == nullptr) encoding = marked_encoding(bytes);
  if (encoding == nullptr) return std::nullopt;
  const bool marked = bytes.starts_with(encoding->mark);
  const WideUnits units(marked ? bytes.substr(encoding->mark.size()) : bytes, *encoding);
  WideText wide{encoding->name, units.size(), 0};
  for (size_t i = 0; i < units.size(); ++i) wide.nul_characters += units[i] == 0 ? 1 : 0;
  return wide;
}

size_t settings_in_cr_pieces(std::string_view text) {
  size_t count = 0;
  for (size_t start = 0; start <= text.size();) {
    const size_t end = std::min(text.find('\r', start), text.size());
    const std::string_view piece = text.substr(start, end - start);
    if (piece.find('=') != std::string_view::npos && !piece.starts_with('[')) ++count;
    start = end + 1;
  }
  return count;
}

void GivenLines::add(size_t line) {
  if (times_ < first_.size()) first_[times_] = line;
  ++times_;
  last_ = line;
}

std::vector<size_t> GivenLines::named() const {
  const size_t kept = std::min(times_, first_.size());
  std::vector<size_t> lines(first_.begin(), first_.begin() + static_cast<std::ptrdiff_t>(kept));
  if (times_ > first_.size()) lines.push_back(last_);
  return lines;
}

bool read_file_bytes(const std::string& path, std::string& bytes) {
  return read_file_bytes_bounded(path, bytes, kMaxSettingsFileBytes) == FileReadResult::kRead;
}

}  // namespace kalvora
