#pragma once
// Items that give the settings their structure: group headers (which delimit
// group scopes), scope markers, labels, separators, layout breaks, second
// appearances of items and empty panel cells. None holds a value.

#include "params/parameter.h"

namespace kalvora {

// Break between per-band blocks of a group (id -1).
class LayoutBreak : public Parameter {
 public:
  explicit LayoutBreak(ViewTextArea& area);
};

// Group header; `level` is the nesting depth that bounds a group scope.
class ParameterGroup : public Parameter {
 public:
  ParameterGroup(ViewTextArea& area, int32_t id, int32_t level, const CaptionSet& captions);

  bool is_shown() const override;
  int32_t level() const { return level_; }

 private:
  int32_t level_;
};

// Caption line inside a group; never saved.
class ParameterLabel : public Parameter {
 public:
  ParameterLabel(ViewTextArea& area, int32_t id, std::string_view caption, int32_t reserved, int32_t a, int32_t b,
                 int32_t c);

  bool is_shown() const override;
  std::optional<std::string_view> caption_text(int32_t view, int32_t variant) override;

 protected:
  bool label_flag_ = true;
  int32_t label_a_;
  int32_t label_b_;
  int32_t label_c_;
};

// Spacer (id -1), without caption; never saved.
class ParameterSeparator : public Parameter {
 public:
  ParameterSeparator(ViewTextArea& area, int32_t reserved, bool b1, bool b2, int32_t count);

  std::optional<std::string_view> caption_text(int32_t view, int32_t variant) override;

 protected:
  bool separator_a_;
  bool separator_b_;
};

// Named scope boundary ("---AUDIO START---" ...); its name is its only caption.
class ScopeMarker : public Parameter {
 public:
  ScopeMarker(ViewTextArea& area, int32_t id, std::string_view name);
};

// Second appearance of another item's id; never entered in the id map.
class ParameterReference : public Parameter {
 public:
  ParameterReference(ViewTextArea& area, int32_t id, bool option, bool mark, int32_t width, int32_t height,
                     int32_t extra);
};

// Empty panel cell.
class PanelSpacer : public Parameter {
 public:
  PanelSpacer(ViewTextArea& area, int32_t id);
};

}  // namespace kalvora
