#include "fm/rds_text_template.h"

namespace kalvora {

RdsTextTemplate::RdsTextTemplate() = default;

void RdsTextTemplate::set_text(std::string_view text) {
  text = text.substr(0, text.find('\0'));
  template_text_ = text.empty() ? std::string(" ") : std::string(text);
  if (restart_pending_ != 0 || read_position_ == 0) {
    restart_pending_ = 0;
    restart();
  }
}

void RdsTextTemplate::restart() {
  working_copy_ = template_text_;
  read_position_ = 0;
  passed_separator_ = 0;
}

char RdsTextTemplate::read_next() {
  if (read_position_ >= static_cast<int32_t>(working_copy_.size())) return '\0';
  const char c = working_copy_[static_cast<size_t>(read_position_++)];
  if (c == kFrameSeparator) passed_separator_ = 1;
  return c;
}

bool RdsTextTemplate::differs_from_running() const { return template_text_ != working_copy_; }

}  // namespace kalvora
