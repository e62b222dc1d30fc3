/*
 * Builds the interface items that carry captions, messages or status text, each tagging itself
 * with its own type_ after the Parameter constructor has run. Only the message box has behaviour
 * here: show sets its visibility, raise_event marks an answer and take_event collects it.
 */
#include "params/interface_items.h"

namespace kalvora {

ActionButton::ActionButton(ViewTextArea& area, int32_t id, const CaptionSet& captions)
    : Parameter(area, id, "", "", "", captions) {
  type_ = kTypeActionButton;
}

MessageItem::MessageItem(ViewTextArea& area, int32_t id, bool dont_show_again, bool b1, bool b2, int32_t width,
                         int32_t height, std::string_view title, std::string_view text, bool option)
    : Parameter(area, id, "", "", "", CaptionSet()),
      message_option_(option),
      message_b1_(b1),
      dont_show_choice_(dont_show_again),
      box_width_(width),
      box_height_(height),
      title_(title),
      text_(text),
      message_b2_(b2) {
  type_ = kTypeMessageItem;
  layout_width_ = 0;
  // Called last, when dont_show_choice_ is set, because show copies it.
  show(false);
}

// Takes a snapshot of the choice on hiding as well as showing, so shown_choice() keeps it through
// later set_dont_show_again calls.
void MessageItem::show(bool flag) {
  set_visible(flag);
  shown_choice_ = dont_show_choice_;
}

// Reading clears the event, so one answer is reported once; several raised before a read count as
// one.
bool MessageItem::take_event() {
  const bool event = event_;
  event_ = false;
  return event;
}

StatusTextItem::StatusTextItem(ViewTextArea& area, int32_t id, const CaptionSet& captions, bool flag)
    : Parameter(area, id, "", "", "", captions), status_flag_(flag) {
  type_ = kTypeStatusTextItem;
  translatable_ = false;
}

PlainTextItem::PlainTextItem(ViewTextArea& area, int32_t id, const CaptionSet& captions)
    : Parameter(area, id, "", "", "", captions) {
  type_ = kTypePlainTextItem;
}

// The id comes from the class constant, so a second instance would share it.
RangeTextItem::RangeTextItem(ViewTextArea& area, const CaptionSet& captions)
    : Parameter(area, kId, "", "", "", captions) {
  type_ = kTypeRangeTextItem;
}

NameTextItem::NameTextItem(ViewTextArea& area, const CaptionSet& captions)
    : Parameter(area, kId, "", "", "", captions) {
  type_ = kTypeNameTextItem;
}

NumberTextItem::NumberTextItem(ViewTextArea& area, const CaptionSet& captions)
    : Parameter(area, kId, "", "", "", captions) {
  type_ = kTypeNumberTextItem;
}

}  // namespace kalvora
