#pragma once
// Buttons and texts of the graphical edition. They hold no setting; they exist
// so that the registry's declaration order and ids are complete.

#include "params/parameter.h"

namespace kalvora {

class ActionButton : public Parameter {
 public:
  ActionButton(ViewTextArea& area, int32_t id, const CaptionSet& captions);
};

// Message box with a choice not to show it again; starts hidden.
class MessageItem : public Parameter {
 public:
  MessageItem(ViewTextArea& area, int32_t id, bool dont_show_again, bool b1, bool b2, int32_t width, int32_t height,
              std::string_view title, std::string_view text, bool option);

  bool dont_show_again() const { return dont_show_choice_; }
  void set_dont_show_again(bool flag) { dont_show_choice_ = flag; }
  void show(bool flag);
  // The graphical edition raises the event when the box was answered.
  void raise_event() { event_ = true; }
  bool take_event();
  const std::string& title() const { return title_; }
  const std::string& text() const { return text_; }
  bool shown_choice() const { return shown_choice_; }

 protected:
  bool message_option_;
  bool message_b1_;
  bool dont_show_choice_;
  bool shown_choice_ = false;
  int32_t box_width_;
  int32_t box_height_;
  std::string title_;
  std::string text_;
  bool event_ = false;
  bool message_b2_;
};

// Status-bar text; never translated.
class StatusTextItem : public Parameter {
 public:
  static constexpr size_t kStatusLength = 1024;

  StatusTextItem(ViewTextArea& area, int32_t id, const CaptionSet& captions, bool flag);

  void set_status_text(std::string_view text) { status_text_ = cut_text(text, kStatusLength); }
  const std::string& status_text() const { return status_text_; }
  bool status_flag() const { return status_flag_; }

 private:
  bool status_flag_;
  std::string status_text_;
};

// Caption-only texts; the three numbered ones have fixed ids.
class PlainTextItem : public Parameter {
 public:
  PlainTextItem(ViewTextArea& area, int32_t id, const CaptionSet& captions);
};

class RangeTextItem : public Parameter {
 public:
  static constexpr int32_t kId = 10419;
  RangeTextItem(ViewTextArea& area, const CaptionSet& captions);
};

class NameTextItem : public Parameter {
 public:
  static constexpr int32_t kId = 10420;
  NameTextItem(ViewTextArea& area, const CaptionSet& captions);
};

class NumberTextItem : public Parameter {
 public:
  static constexpr int32_t kId = 10421;
  NumberTextItem(ViewTextArea& area, const CaptionSet& captions);
};

}  // namespace kalvora
