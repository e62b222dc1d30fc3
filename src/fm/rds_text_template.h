#pragma once
// A rotation text of the RDS encoder (PS or RadioText): the template as set
// and the working copy being interpreted, one item per call. Items are
// separated by "/", may start with a timing prefix ended by ":", and may hold
// escapes for the date and time, file contents and RadioText Plus tags. A new
// template waits until the running rotation restarts, unless nothing of it
// was read yet.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fm/rds_clock.h"

namespace kalvora {

// One RadioText Plus content type's tag in the latest item.
struct RtPlusTagSlot {
  int32_t start = -1;   // first tagged character of the item's text; -1 none
  int32_t length = -1;  // at most 64; -1 none
  uint8_t changed = 0;  // start, length or text differ from the item before
  uint8_t seen = 0;     // closed in the latest item
  char tag_text[66] = {};
};

class RdsTextTemplate {
 public:
  static constexpr char kFrameSeparator = '/';
  static constexpr int kTagSlots = 64;
  // Files spliced into one item at most (a file that includes itself stops
  // here) and bytes read of one file.
  static constexpr int kMaxIncludes = 8;
  static constexpr size_t kMaxFileBytes = 65536;
  // Files whose text as last read is kept, to stay on air while a later read
  // fails (a file being replaced).
  static constexpr size_t kMaxRememberedFiles = 16;
  static constexpr size_t kMaxPrefix = 255;
  static constexpr size_t kMaxText = 8191;

  explicit RdsTextTemplate(bool rtplus_enabled = false);

  // Replaces the template; an empty text becomes one blank. Starts at once
  // when never set before or nothing of the working copy was read.
  void set_text(std::string_view text);
  // Fresh working copy of the template, read from its start.
  void restart();
  // Interprets the next item. False when the rotation is used up (scroll and
  // split are then 0 and the texts untouched).
  bool next_item(std::string& prefix, std::string& text, int32_t& scroll, int32_t& split, const RdsClock& clock);

  // The tag slots when a tag was closed in the latest item, else null.
  const RtPlusTagSlot* rtplus_tags() const { return tags_seen_ ? tags_ : nullptr; }
  const RtPlusTagSlot& tag_slot(int index) const { return tags_[index]; }
  bool pending_change() const { return working_ != text_; }
  bool ended_by_separator() const { return ended_by_separator_ != 0; }
  bool single_item() const { return single_item_ != 0; }
  int32_t position() const { return position_; }
  const std::string& text() const { return text_; }
  const std::string& working() const { return working_; }

 private:
  void date_time_escape(char kind, size_t& pos, std::string& out, bool have_local, const std::tm& local);
  void file_escape(char kind, size_t& pos, std::string& out, int& includes);
  // The bytes of file `name` into file_bytes_: as read now, or as last read
  // when that fails (which is noted for the front end). False when it was
  // never read.
  bool read_file_text(const std::string& name);
  void close_tag(const std::string& out);

  std::string text_ = " ";
  uint8_t single_item_ = 0;
  std::string working_;
  int32_t position_ = 0;
  uint8_t fresh_ = 1;
  uint8_t ended_by_separator_ = 0;
  uint8_t rtplus_enabled_ = 0;
  RtPlusTagSlot tags_[kTagSlots];
  uint8_t tags_seen_ = 0;
  int32_t open_tag_ = -1;
  int32_t open_tag_start_ = 0;
  std::string file_buffer_;
  std::string file_bytes_;
  struct IncludedFile {
    std::string name;
    std::string bytes;
  };
  std::vector<IncludedFile> last_read_;
};

}  // namespace kalvora
