#pragma once
// One row of the built-in preset catalogue.

#include <cstdint>
#include <string>

namespace kalvora {

struct PresetEntry {
  PresetEntry(int32_t id, const char* text) : command_id(id), title(text) {}

  // 0 for separators and headings; the AM rows carry their own positions.
  int32_t command_id = 0;
  // Code page 1252 bytes (0xB5 is the micro sign, 0xFC u-umlaut).
  std::string title;

  bool is_separator() const { return title.empty(); }
  bool is_heading() const { return !title.empty() && title[0] == '@'; }
  bool is_preset() const { return !is_separator() && !is_heading(); }
};

}  // namespace kalvora
