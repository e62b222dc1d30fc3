#pragma once
// The built-in preset catalogue as data: five categories in their fixed order,
// each with its rows (command id, title). Names and titles are code page 1252
// bytes: "\xB5" is the micro sign, "\xFC" u-umlaut.

#include <cstddef>
#include <cstdint>
#include <span>

namespace kalvora {

struct CatalogueRow {
  int32_t command_id;
  const char* title;
};

struct CatalogueCategory {
  const char* name;
  std::span<const CatalogueRow> rows;
};

// Positions of the categories in the catalogue.
inline constexpr int kGenericCategory = 0;
inline constexpr int kWebCategory = 1;
inline constexpr int kFmEuropeCategory = 2;
inline constexpr int kFmUsCategory = 3;
inline constexpr int kAmCategory = 4;
inline constexpr int kCategoryCount = 5;

std::span<const CatalogueCategory> preset_catalogue();

}  // namespace kalvora
