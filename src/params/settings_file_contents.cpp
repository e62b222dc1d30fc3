#include "params/settings_file_contents.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <iterator>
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

  // Merges `other` in and hands the first kKeptLineNotes of all, in line
  // order, to `notes`.
  void finish(BoundedNotes&& other, SettingsTextNotes& notes) {
    notes_.insert(notes_.end(), std::make_move_iterator(other.notes_.begin()),
                  std::make_move_iterator(other.notes_.end()));
    std::stable_sort(notes_.begin(), notes_.end(),
                     [](const SettingsLineNote& a, const SettingsLineNote& b) { return a.line < b.line; });
    notes.unkept_lines = unkept_ + other.unkept_;
    if (notes_.size() > kKeptLineNotes) {
      notes.unkept_lines += notes_.size() - kKeptLineNotes;
      notes_.resize(kKeptLineNotes);
    }
    notes.lines = std::move(notes_);
  }

 private:
  std::vector<SettingsLineNote> notes_;
  std::array<size_t, static_cast<size_t>(NoteKind::kNoLineEnd) + 1> kept_{};
  size_t unkept_ = 0;
};

// The section a header line opens: the text up to the first "]", or the
// empty name when there is none. None for a line that is no header.
std::optional<std::string_view> header_name(std::string_view line) {
  if (line.empty() || line.front() != '[') return std::nullopt;
  const size_t close = line.find(']');
  return close == std::string_view::npos ? std::string_view() : line.substr(1, close - 1);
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

// The second look, made only when some key of a named section came twice:
// each repeat with the line of the one before it.
BoundedNotes repeated_key_notes(std::string_view bytes) {
  BoundedNotes notes;
  std::map<std::pair<std::string_view, std::string_view>, size_t> last_line;
  std::string_view section;
  size_t line_number = 0;
  for_each_text_line(bytes, [&](std::string_view line) {
    ++line_number;
    if (const std::optional<std::string_view> name = header_name(line)) {
      section = *name;
      return;
    }
    const size_t equals = line.find('=');
    if (equals == std::string_view::npos || section.empty()) return;
    const std::string_view key = line.substr(0, equals);
    const auto added = last_line.try_emplace({section, key}, line_number);
    if (added.second) return;
    size_t& earlier = added.first->second;
    notes.add(NoteKind::kRepeatedKey, [&] {
      return SettingsLineNote{NoteKind::kRepeatedKey, line_number, earlier, std::string(section), std::string(key)};
    });
    earlier = line_number;
  });
  return notes;
}

}  // namespace

void SettingsFileContents::parse(std::string_view bytes) {
  if (bytes.starts_with(kUtf8Mark)) bytes.remove_prefix(kUtf8Mark.size());
  notes_.byte_count = bytes.size();
  notes_.only_nul_bytes = !bytes.empty() && bytes.find_first_not_of('\0') == std::string_view::npos;
  notes_.cr_line_ends_only = bytes.find('\n') == std::string_view::npos && has_cr_inside(bytes);
  // Where a file cut short lost its line end, that line says so, once.
  const bool unended = !bytes.empty() && bytes.back() != '\n';
  const char* const last_line = bytes.data() + (bytes.rfind('\n') + 1);

  BoundedNotes notes;
  std::map<std::string_view, size_t, std::less<>> header_lines;
  bool repeated_keys = false;
  std::string_view section_name;
  Section* current = &sections_[std::string()];
  size_t line_number = 0;
  for_each_text_line(bytes, [&](std::string_view line) {
    ++line_number;
    if (const std::optional<std::string_view> name = header_name(line)) {
      if (!name->empty()) {
        const auto added = header_lines.try_emplace(*name, line_number);
        if (!added.second) {
          size_t& earlier = added.first->second;
          notes.add(NoteKind::kRepeatedSection, [&] {
            return SettingsLineNote{NoteKind::kRepeatedSection, line_number, earlier, std::string(*name), {}};
          });
          earlier = line_number;
        }
      }
      auto it = sections_.find(*name);
      if (it == sections_.end()) it = sections_.emplace(std::string(*name), Section()).first;
      current = &it->second;
      section_name = *name;
      return;
    }
    const size_t equals = line.find('=');
    if (equals == std::string_view::npos) {
      if (is_blank_or_comment(line) || (unended && line.data() == last_line)) return;
      notes.add(NoteKind::kNotASetting, [&] {
        return SettingsLineNote{NoteKind::kNotASetting, line_number, 0, std::string(section_name),
                                std::string(line.substr(0, kNotedTextBytes))};
      });
      return;
    }
    const bool added =
        current->insert_or_assign(std::string(line.substr(0, equals)), std::string(line.substr(equals + 1))).second;
    if (!added && !section_name.empty()) repeated_keys = true;
  });
  const std::string_view last(last_line, static_cast<size_t>(bytes.data() + bytes.size() - last_line));
  if (unended && !notes_.only_nul_bytes && !notes_.cr_line_ends_only && !only_blanks(last)) {
    notes.add(NoteKind::kNoLineEnd, [&] {
      return SettingsLineNote{NoteKind::kNoLineEnd, line_number, 0, std::string(section_name),
                              std::string(last.substr(0, kNotedTextBytes))};
    });
  }
  notes.finish(repeated_keys ? repeated_key_notes(bytes) : BoundedNotes(), notes_);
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
  const auto starts = [&](std::string_view mark) { return bytes.starts_with(mark); };
  using namespace std::string_view_literals;
  if (starts("\xFF\xFE\0\0"sv) || starts("\0\0\xFE\xFF"sv)) return "UTF-32";
  if (starts("\xFF\xFE"sv) || starts("\xFE\xFF"sv)) return "UTF-16";
  // Without a mark: a settings file starts with an ASCII character ("[",
  // a letter), which takes one byte and zero bytes beside it.
  if (bytes.size() < 4) return {};
  const auto zero = [&](size_t i) { return bytes[i] == '\0'; };
  if (!zero(0) && zero(1) && zero(2) && zero(3)) return "UTF-32";
  if (zero(0) && zero(1) && zero(2) && !zero(3)) return "UTF-32";
  if ((!zero(0) && zero(1) && !zero(2) && zero(3)) || (zero(0) && !zero(1) && zero(2) && !zero(3))) return "UTF-16";
  return {};
}

bool read_file_bytes(const std::string& path, std::string& bytes) {
  return read_file_bytes_bounded(path, bytes, kMaxSettingsFileBytes) == FileReadResult::kRead;
}

}  // namespace kalvora
