#pragma once
// A rotation text of the RDS encoder (PS or RadioText) as its template and the
// running working copy that the interpreter reads. A new template waits until
// the running copy has been read to its end, unless nothing of it was read
// yet.

#include <cstdint>
#include <string>
#include <string_view>

namespace kalvora {

class RdsTextTemplate {
 public:
  // Frame separator of the template language.
  static constexpr char kFrameSeparator = '/';

  RdsTextTemplate();

  // Replaces the template; an empty text becomes one space. Restarts at once
  // when a restart is pending or nothing of the running copy was read.
  void set_text(std::string_view text);
  // Fresh working copy of the template, read from its start.
  void restart();
  // Next character of the running copy ('\0' at its end); passing the frame
  // separator is remembered until the next restart.
  char read_next();

  bool differs_from_running() const;
  bool passed_separator() const { return passed_separator_ != 0; }
  bool restart_pending() const { return restart_pending_ != 0; }
  int32_t read_position() const { return read_position_; }
  const std::string& text() const { return template_text_; }
  const std::string& running() const { return working_copy_; }

 private:
  std::string template_text_ = " ";
  std::string working_copy_;
  int32_t read_position_ = 0;
  uint8_t restart_pending_ = 1;
  uint8_t passed_separator_ = 0;
};

}  // namespace kalvora
