/*
 * Parses one item at a time from working_, a copy of the template text, up to the next separator:
 * the timing prefix, the scroll and split counts, and the text with its escapes expanded. Included
 * files are spliced into working_, so position_ refers to that copy and not to text_. restart()
 * copies text_ afresh, which drops the spliced text and makes the next round read the files again.
 * A failed read falls back on the last bytes remembered for that name.
 */
#include "fm/rds_text_template.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "fm/rds_include_file.h"

namespace kalvora {

namespace {

constexpr char kTrackInfoMessage[] =
    "ERROR: CURRENT TRACK INFO IS ONLY AVAILABLE IN THE PLUGIN VERSION OF VORKEL KALVORA";

// Accents become apostrophes and the euro sign an E: RDS receivers show
// neither.
void put_mapped(std::string& out, char c) {
  const unsigned char u = static_cast<unsigned char>(c);
  if (u == 0x60 || u == 0xB4) c = '\'';
  else if (u == 0x80) c = 'E';
  out.push_back(c);
}

char rds_upper_ascii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool same_letters(char a1, char a2, const char* pair) {
  return rds_upper_ascii(a1) == rds_upper_ascii(pair[0]) && rds_upper_ascii(a2) == rds_upper_ascii(pair[1]);
}

}  // namespace

RdsTextTemplate::RdsTextTemplate(bool rtplus_enabled) : rtplus_enabled_(rtplus_enabled ? 1 : 0) {
  working_.reserve(1024);
  restart();
}

void RdsTextTemplate::set_text(std::string_view text) {
  text = text.substr(0, text.find('\0'));
  // A single blank replaces an empty text, so that the rotation still has an item to give.
  text_.assign(text.empty() ? std::string_view(" ") : text);
  // In the middle of a rotation the new text waits in text_ until the next restart; a template
  // that is fresh or at its start takes it at once.
  if (fresh_ || position_ == 0) {
    fresh_ = 0;
    restart();
  }
}

void RdsTextTemplate::restart() {
  working_ = text_;
  position_ = 0;
  ended_by_separator_ = 0;
}

bool RdsTextTemplate::next_item(std::string& prefix, std::string& text, int32_t& scroll, int32_t& split,
                                const RdsClock& clock) {
  scroll = 0;
  split = 0;
  const int64_t now = clock.now();
  std::tm local{};
  const bool have_local = clock.local(now, &local);
  if (position_ < 0) position_ = 0;
  if (static_cast<size_t>(position_) >= working_.size()) return false;

  // Stays true only for an item that starts the text, uses no file or track escape and, as tested
  // at the end, reaches the end of working_.
  bool single = position_ == 0;
  prefix.clear();
  text.clear();
  tags_seen_ = 0;
  if (rtplus_enabled_) {
    for (RtPlusTagSlot& slot : tags_) {
      // A tag seen in the previous item keeps its position and text, so close_tag can tell whether
      // it changed. One missing there is emptied and counts as changed when it returns.
      if (slot.seen) {
        slot.seen = 0;
        slot.changed = 0;
      } else {
        slot.start = -1;
        slot.length = -1;
      }
    }
  }
  open_tag_ = -1;
  bool prefix_done = false;
  int includes = 0;
  size_t pos = static_cast<size_t>(position_);
  while (pos < working_.size()) {
    const char c = working_[pos++];
    if (c == kFrameSeparator) {
      ended_by_separator_ = 1;
      break;
    }
    switch (c) {
      case ':':
        // The first colon moves everything read so far into the prefix, and later plain colons are
        // dropped: "12:30" gives prefix "12" and text "30". A colon meant as text needs a
        // backslash.
        if (!prefix_done) {
          prefix_done = true;
          prefix = text;
          text.clear();
        }
        continue;
      case '<':
        ++scroll;
        continue;
      case '>':
        --scroll;
        continue;
      case '|':
        ++split;
        continue;
      case '\\':
        // Only the backslash leaves the switch and reaches the escape handling below; the other
        // cases continue the loop.
        break;
      default:
        put_mapped(text, c);
        continue;
    }
    if (pos >= working_.size()) break;  // a trailing backslash is dropped
    const char letter = working_[pos++];
    if (rtplus_enabled_ && open_tag_ < 0 && letter == '+') {
      char c1 = '\0';
      char c2 = '\0';
      if (pos < working_.size()) c1 = working_[pos++];
      if (pos < working_.size()) c2 = working_[pos++];
      // Two digits give their number, as 528 is 10 * 48 + 48: "04" is 480 + 52 - 528 = 4. Both
      // characters are consumed even when the code is out of range and no tag opens.
      int32_t code = 10 * static_cast<int32_t>(c1) + static_cast<int32_t>(c2) - 528;
      if (same_letters(c1, c2, "ti")) code = 1;
      else if (same_letters(c1, c2, "ar")) code = 4;
      else if (same_letters(c1, c2, "ur") || same_letters(c1, c2, "ww")) code = 29;
      if (code >= 0 && code < kTagSlots) {
        open_tag_ = code;
        open_tag_start_ = static_cast<int32_t>(text.size());
      }
    } else if (open_tag_ >= 0 && letter == '-') {
      close_tag(text);
    } else if (letter == 'D' || letter == 'd' || letter == 'T' || letter == 't') {
      date_time_escape(letter, pos, text, have_local, local);
    } else if (letter == 'F' || letter == 'f' || letter == 'R' || letter == 'r' || letter == 'W' || letter == 'w') {
      // File text can differ from round to round, so the item must not count as single, which
      // would set its default display time to 0.
      single = false;
      file_escape(letter, pos, text, includes);
    } else {
      put_mapped(text, letter);
    }
  }
  if (prefix.size() > kMaxPrefix) prefix.resize(kMaxPrefix);
  if (text.size() > kMaxText) text.resize(kMaxText);
  // After an include, pos counts in the new working_, so both have to be kept together.
  position_ = static_cast<int32_t>(pos);
  single_item_ = single && pos == working_.size();
  return true;
}

void RdsTextTemplate::close_tag(const std::string& out) {
  const int32_t type = open_tag_;
  open_tag_ = -1;
  // A tag opened before the timing prefix ended points past the text: drop it.
  if (open_tag_start_ > static_cast<int32_t>(out.size())) return;
  const int32_t start = open_tag_start_;
  const int32_t length = std::min(static_cast<int32_t>(out.size()) - start, 64);
  RtPlusTagSlot& slot = tags_[type];
  const char* tagged = out.data() + start;
  // A tag counts as unchanged only if position, length and bytes all match the slot.
  const bool same = slot.start == start && slot.length == length &&
                    std::memcmp(slot.tag_text, tagged, static_cast<size_t>(length)) == 0;
  if (!same) {
    slot.start = start;
    slot.length = length;
    std::memset(slot.tag_text, 0, sizeof(slot.tag_text));
    std::memcpy(slot.tag_text, tagged, static_cast<size_t>(length));
    slot.changed = 1;
  }
  slot.seen = 1;
  tags_seen_ = 1;
}

// Reads an optional 0 for zero padding, an optional width and a field letter. With "02H" after the
// kind, hour 7 is printed as "07". If the text ends before the field letter, nothing is added.
void RdsTextTemplate::date_time_escape(char kind, size_t& pos, std::string& out, bool have_local,
                                       const std::tm& local) {
  bool zeros = false;
  if (pos < working_.size() && working_[pos] == '0') {
    zeros = true;
    ++pos;
  }
  int32_t width = 0;
  while (pos < working_.size() && working_[pos] >= '0' && working_[pos] <= '9') {
    // The cap keeps a long row of digits from overflowing the width.
    width = std::min(width * 10 + (working_[pos] - '0'), 1000);
    ++pos;
  }
  if (pos >= working_.size()) return;
  const char field = working_[pos++];
  const bool date = kind == 'D' || kind == 'd';
  int64_t value = -1;
  if (have_local) {
    if (date) {
      if (field == 'D' || field == 'd') value = local.tm_mday;
      else if (field == 'M' || field == 'm') value = local.tm_mon + 1;
      else if (field == 'Y' || field == 'y') value = local.tm_year + 1900;
    } else {
      if (field == 'H' || field == 'h') value = local.tm_hour;
      else if (field == 'M' || field == 'm') value = local.tm_min;
      else if (field == 'S' || field == 's') value = local.tm_sec;
      else if (field == 'U' || field == 'u') value = local.tm_hour % 12 == 0 ? 12 : local.tm_hour % 12;
      else if (field == 'A') {
        out.push_back(local.tm_hour < 12 ? 'A' : 'P');
        return;
      } else if (field == 'a') {
        out.push_back(local.tm_hour < 12 ? 'a' : 'p');
        return;
      }
    }
  }
  // Without a local time, or with an unknown field letter, a dash is shown.
  if (value < 0) {
    out.push_back('-');
    return;
  }
  const int32_t shown = std::min(width, 64);
  if (width >= 1) {
    // Keeps only the last digits that fit the width: year 2005 with width 2 becomes 2005 % 100 =
    // 5, shown as "05" because zeros is set. At most 18 factors of ten keep limit within 64 bits.
    int64_t limit = 1;
    for (int32_t i = 0; i < std::min(width, 18); ++i) limit *= 10;
    if (value >= limit) {
      value %= limit;
      zeros = true;
    }
  }
  char format[16];
  std::snprintf(format, sizeof(format), "%%%s%dd", zeros ? "0" : "", shown);
  char printed[80];
  std::snprintf(printed, sizeof(printed), format, static_cast<int>(value));
  for (const char* p = printed; *p; ++p) put_mapped(out, *p);
}

// Expects a quoted name after the letter. R adds the file's characters as plain text, while F has
// them parsed as template text; a capital letter converts the result to upper case.
void RdsTextTemplate::file_escape(char kind, size_t& pos, std::string& out, int& includes) {
  const bool file = kind == 'F' || kind == 'f';
  const bool read = kind == 'R' || kind == 'r';
  if ((file || read) && pos < working_.size() && working_[pos] == 'D') ++pos;
  if (pos >= working_.size()) return;
  if (working_[pos++] != '"') return;
  const size_t close = working_.find('"', pos);
  if (close == std::string::npos) {
    // Without a closing quote the rest of working_ is skipped, which also ends the rotation's
    // round.
    pos = working_.size();  // abandoned
    return;
  }
  const std::string name = working_.substr(pos, close - pos);
  pos = close + 1;
  if (kind == 'W' || kind == 'w') {
    for (const char* p = kTrackInfoMessage; *p; ++p) put_mapped(out, kind == 'W' ? rds_upper_ascii(*p) : *p);
    return;
  }
  // The count runs per item and stops a file that includes itself from expanding forever.
  if (file && includes >= kMaxIncludes) return;
  const bool upper = kind == 'F' || kind == 'R';
  if (!read_file_text(name)) return;  // nothing for a file never read
  file_buffer_.clear();
  for (const char c : file_bytes_) {
    // Line breaks and other control bytes are dropped, so the lines of a file run together.
    if (static_cast<unsigned char>(c) < 0x20) continue;
    file_buffer_.push_back(upper ? rds_upper_ascii(c) : c);
  }
  if (read) {
    for (char c : file_buffer_) put_mapped(out, c);
    return;
  }
  ++includes;
  // The file's text goes in front of the unread rest and parsing resumes at 0, so its colons,
  // separators and escapes take effect. What was before the escape has already been parsed and is
  // not kept.
  file_buffer_.append(working_, pos, std::string::npos);
  working_.swap(file_buffer_);
  pos = 0;
}

bool RdsTextTemplate::read_file_text(const std::string& name) {
  const auto last = std::find_if(last_read_.begin(), last_read_.end(),
                                 [&name](const IncludedFile& file) { return file.name == name; });
  const int error = read_include_file(name, kMaxFileBytes, file_bytes_);
  if (error == 0) {
    if (last != last_read_.end()) {
      last->bytes = file_bytes_;
    } else if (last_read_.size() < kMaxRememberedFiles) {
      last_read_.push_back(IncludedFile{name, file_bytes_});
    }
    return true;
  }
  const bool read_before = last != last_read_.end();
  note_unreadable_include(name, error, read_before);
  if (!read_before) return false;
  // Replaces whatever a failed read left in the buffer with the last good copy.
  file_bytes_ = last->bytes;
  return true;
}

}  // namespace kalvora
