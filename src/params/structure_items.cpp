/*
 * Builds the items that shape the settings layout. The constructors hand id and captions to
 * Parameter, then set the type tag and the layout or persistence fields that differ from the base.
 * Beyond that, only visibility and caption text are overridden here.
 */
#include "params/structure_items.h"

namespace kalvora {

LayoutBreak::LayoutBreak(ViewTextArea& area) : Parameter(area, -1, "", "", "", CaptionSet("")) {
  type_ = kTypeLayoutBreak;
}

ParameterGroup::ParameterGroup(ViewTextArea& area, int32_t id, int32_t level, const CaptionSet& captions)
    : Parameter(area, id, "", "", "", captions), level_(level) {
  type_ = kTypeGroup;
}

// A deprecated group shows only with keep_shown_ set, and even then visible_ and available_ must
// both hold.
bool ParameterGroup::is_shown() const { return visible_ && available_ && (!deprecated_ || keep_shown_); }

ParameterLabel::ParameterLabel(ViewTextArea& area, int32_t id, std::string_view caption, int32_t, int32_t a,
                               int32_t b, int32_t c)
    : Parameter(area, id, "", "", "", CaptionSet(caption)), label_a_(a), label_b_(b), label_c_(c) {
  type_ = kTypeLabel;
  persisted_ = false;
}

bool ParameterLabel::is_shown() const { return visible_ && available_ && (!deprecated_ || keep_shown_); }

std::optional<std::string_view> ParameterLabel::caption_text(int32_t view, int32_t variant) {
  // Both indices are checked before use; a variant equal to the count already gives none.
  if (!valid_view(view) || variant < 0 || variant >= display_captions_.count) return std::nullopt;
  std::string& buffer = caption_buffer(view);
  // The result points into this view's buffer, so a later write to the buffer changes what an
  // earlier caller sees. The caption "Gain" comes out as "Gain|".
  buffer = display_captions_.variants[variant] + "|";
  return buffer;
}

ParameterSeparator::ParameterSeparator(ViewTextArea& area, int32_t, bool b1, bool b2, int32_t count)
    : Parameter(area, -1, "", "", "", CaptionSet()), separator_a_(b1), separator_b_(b2) {
  type_ = kTypeSeparator;
  persisted_ = false;
  // The count goes to the base's layout field; the unnamed second argument is ignored.
  layout_count_ = count;
}

std::optional<std::string_view> ParameterSeparator::caption_text(int32_t, int32_t) { return std::nullopt; }

ScopeMarker::ScopeMarker(ViewTextArea& area, int32_t id, std::string_view name)
    : Parameter(area, id, "", "", "", CaptionSet(name)) {
  type_ = kTypeScopeMarker;
  persisted_ = false;
}

ParameterReference::ParameterReference(ViewTextArea& area, int32_t id, bool option, bool mark, int32_t width,
                                       int32_t height, int32_t extra)
    : Parameter(area, id, "", "", "", CaptionSet()) {
  type_ = kTypeReference;
  layout_option_ = option;
  layout_mark_ = mark;
  layout_width_ = width;
  layout_height_ = height;
  layout_extra_ = extra;
  // Offset and switch are fixed for every reference; the constructor's arguments do not reach
  // them.
  layout_offset_ = 0;
  layout_switch_ = true;
}

PanelSpacer::PanelSpacer(ViewTextArea& area, int32_t id) : Parameter(area, id, "", "", "", CaptionSet()) {
  type_ = kTypePanelSpacer;
  layout_width_ = 30;
  layout_height_ = 50;
}

}  // namespace kalvora
