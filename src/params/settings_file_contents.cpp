#include "params/settings_file_contents.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <utility>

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

// The settings in a header's text after "]": its pieces between CRs that
// hold an "=" and are no header themselves.
size_t settings_after_header(std::string_view rest) {
  size_t count = 0;
  for (size_t start = 0; start <= rest.size();) {
    const size_t end = std::min(rest.find('\r', start), rest.size());
    const std::string_view piece = rest.substr(start, end - start);
    if (piece.find('=') != std::string_view::npos && !piece.starts_with('[')) ++count;
    start = end + 1;
  }
  return count;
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

// The lines a key or a header is given in: how often, the first few and the
// last.
class GivenLines {
 public:
  void add(size_t line) {
    if (times_ < first_.size()) first_[times_] = line;
    ++times_;
    last_ = line;
  }
  void set_first(size_t line) { first_[0] = line; }

  size_t times() const { return times_; }
  size_t second() const { return first_[1]; }
  // The first few lines, then the last when it is not among them.
  std::vector<size_t> named() const {
    const size_t kept = std::min(times_, first_.size());
    std::vector<size_t> lines(first_.begin(), first_.begin() + static_cast<std::ptrdiff_t>(kept));
    if (times_ > first_.size()) lines.push_back(last_);
    return lines;
  }

 private:
  std::array<size_t, kNamedGivenLines - 1> first_{};
  size_t times_ = 0;
  size_t last_ = 0;
};

// A name given more than once: a section (no key) or a key of a section.
struct Repeated {
  std::string_view section;
  std::string_view key;
  const GivenLines* lines;
};

// The notes of repeats, in the order of their second lines, so that the
// notes kept are the first ones.
void add_repeat_notes(NoteKind kind, std::vector<Repeated> repeated, BoundedNotes& notes) {
  std::sort(repeated.begin(), repeated.end(),
            [](const Repeated& a, const Repeated& b) { return a.lines->second() < b.lines->second(); });
  for (const Repeated& r : repeated) {
    notes.add(kind, [&] {
      SettingsLineNote note = line_note(kind, r.lines->second(), r.section, r.key);
      note.count = r.lines->times();
      note.given_lines = r.lines->named();
      return note;
    });
  }
}

void add_section_repeat_notes(const std::map<std::string_view, GivenLines, std::less<>>& headers,
                              BoundedNotes& notes) {
  std::vector<Repeated> repeated;
  for (const auto& [name, lines] : headers) {
    if (lines.times() > 1) repeated.push_back({name, {}, &lines});
  }
  add_repeat_notes(NoteKind::kRepeatedSection, std::move(repeated), notes);
}

// The keys of named sections given more than once. Every key's first line
// is listed as it comes, which costs little; the list is matched to the
// repeats only when some key came again, as few files have them.
class KeyRepeats {
 public:
  using Entry = SettingsFileContents::Section::value_type;

  void given_first(const Entry* entry, size_t line) { first_lines_.emplace_back(entry, line); }
  void given_again(const Entry* entry, std::string_view section, size_t line) {
    const auto [it, added] = repeats_.try_emplace(entry);
    if (added) {
      it->second.section = section;
      // The first line is filled in by add_notes.
      it->second.lines.add(0);
    }
    it->second.lines.add(line);
  }

  void add_notes(BoundedNotes& notes) {
    if (repeats_.empty()) return;
    for (const auto& [entry, line] : first_lines_) {
      if (const auto it = repeats_.find(entry); it != repeats_.end()) it->second.lines.set_first(line);
    }
    std::vector<Repeated> repeated;
    repeated.reserve(repeats_.size());
    for (const auto& [entry, repeat] : repeats_) repeated.push_back({repeat.section, entry->first, &repeat.lines});
    add_repeat_notes(NoteKind::kRepeatedKey, std::move(repeated), notes);
  }

 private:
  struct Repeat {
    std::string_view section;
    GivenLines lines;
  };
  std::vector<std::pair<const Entry*, size_t>> first_lines_;
  std::map<const Entry*, Repeat> repeats_;
};

enum class ByteOrder { kLittleEndian, kBigEndian };

// Whether every whole unit of `width` bytes is a character other than NUL:
// for UTF-32 one up to U+10FFFF. A unit cut off at the end is left out, as a
// cut file ends so.
bool reads_as_wide_text(std::string_view text, size_t width, ByteOrder order) {
  for (size_t at = 0; at + width <= text.size(); at += width) {
    uint32_t unit = 0;
    for (size_t i = 0; i < width; ++i) {
      const size_t byte = order == ByteOrder::kLittleEndian ? at + width - 1 - i : at + i;
      unit = unit << 8 | static_cast<unsigned char>(text[byte]);
    }
    if (unit == 0 || unit > 0x10FFFF) return false;
  }
  return true;
}

using namespace std::string_view_literals;

// A wide encoding: its byte-order mark, and which of the first unit's bytes
// are zero when that unit is an ASCII character (bit i: byte i).
struct WideForm {
  std::string_view name;
  size_t width;
  ByteOrder order;
  std::string_view mark;
  unsigned zero_bytes;
};

// UTF-32 before UTF-16: the UTF-32 little-endian mark starts with UTF-16's.
constexpr WideForm kWideForms[] = {
    {"UTF-32", 4, ByteOrder::kLittleEndian, "\xFF\xFE\0\0"sv, 0b1110},
    {"UTF-32", 4, ByteOrder::kBigEndian, "\0\0\xFE\xFF"sv, 0b0111},
    {"UTF-16", 2, ByteOrder::kLittleEndian, "\xFF\xFE"sv, 0b1010},
    {"UTF-16", 2, ByteOrder::kBigEndian, "\xFE\xFF"sv, 0b0101},
};

// Whether the first four bytes are zero exactly where `form` puts the zero
// bytes of an ASCII character.
bool starts_with_ascii_unit(std::string_view bytes, const WideForm& form) {
  if (bytes.size() < 4) return false;
  for (size_t i = 0; i < 4; ++i) {
    if ((bytes[i] == '\0') != ((form.zero_bytes >> i & 1u) != 0)) return false;
  }
  return true;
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
  std::map<std::string_view, GivenLines, std::less<>> header_lines;
  KeyRepeats key_repeats;
  std::string_view section_name;
  Section* current = &sections_[std::string()];
  size_t line_number = 0;
  for_each_text_line(bytes, [&](std::string_view line) {
    ++line_number;
    if (const std::optional<HeaderLine> header = header_line(line)) {
      section_name = header->name;
      if (!section_name.empty()) header_lines[section_name].add(line_number);
      // A file with no LF at all has its own line for that.
      if (header->rest.find_first_of("\r=") != std::string_view::npos && !notes_.cr_line_ends_only) {
        notes.add(NoteKind::kTextAfterHeader, [&] {
          SettingsLineNote note = line_note(NoteKind::kTextAfterHeader, line_number, section_name,
                                            header->rest.substr(0, kNotedTextBytes));
          note.count = settings_after_header(header->rest);
          note.cr_inside = header->rest.find('\r') != std::string_view::npos;
          return note;
        });
      }
      auto it = sections_.find(section_name);
      if (it == sections_.end()) it = sections_.emplace(std::string(section_name), Section()).first;
      current = &it->second;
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
    const auto [entry, added] =
        current->insert_or_assign(std::string(line.substr(0, equals)), std::string(line.substr(equals + 1)));
    // Keys outside any section have a line of their own.
    if (section_name.empty()) return;
    if (added) {
      key_repeats.given_first(&*entry, line_number);
    } else {
      key_repeats.given_again(&*entry, section_name, line_number);
    }
  });
  const std::string_view last(last_line, static_cast<size_t>(bytes.data() + bytes.size() - last_line));
  if (unended && !notes_.mostly_nul_bytes() && !notes_.cr_line_ends_only && !only_blanks(last)) {
    notes.add(NoteKind::kNoLineEnd, [&] {
      return line_note(NoteKind::kNoLineEnd, line_number, section_name, last.substr(0, kNotedTextBytes));
    });
  }
  add_section_repeat_notes(header_lines, notes);
  key_repeats.add_notes(notes);
  notes.finish(notes_);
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

FileReadResult read_file_bytes_bounded(const std::string& path, std::string& bytes, size_t max_bytes) {
  const std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
  if (!file) return FileReadResult::kUnreadable;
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

std::string_view wide_text_encoding(std::string_view bytes) {
  // Marked forms first; without a mark a settings file starts with an ASCII
  // character ("[", a letter), which takes one byte and zero bytes beside it.
  for (const bool marked : {true, false}) {
    for (const WideForm& form : kWideForms) {
      const bool starts = marked ? bytes.starts_with(form.mark) : starts_with_ascii_unit(bytes, form);
      if (!starts) continue;
      const std::string_view text = marked ? bytes.substr(form.mark.size()) : bytes;
      if (reads_as_wide_text(text, form.width, form.order)) return form.name;
    }
  }
  return {};
}

bool read_file_bytes(const std::string& path, std::string& bytes) {
  return read_file_bytes_bounded(path, bytes, kMaxSettingsFileBytes) == FileReadResult::kRead;
}

}  // namespace kalvora
