#pragma once
// Sibling preset bodies kept as one table. Each record names the bodies of the
// family that run it: the values the siblings share are written once, and
// where a sibling differs its own record stands beside the others', in the
// order that sibling sets its items. Each body is drawn from the table when
// the program is compiled.

#include <array>
#include <cstddef>
#include <cstdint>

#include "presets/preset_body.h"

namespace kalvora {

struct FamilyRecord {
  RecordKind kind;
  int32_t id;
  int32_t element;
  char text[kBodyValueCapacity];
  // One bit per body of the family; every body unless the record says.
  uint8_t bodies = 0xFF;
};

// How many records of `family` the body with bit `body` runs.
template <size_t N>
constexpr size_t family_body_size(const FamilyRecord (&family)[N], uint8_t body) {
  size_t size = 0;
  for (const FamilyRecord& record : family) size += (record.bodies & body) != 0 ? 1 : 0;
  return size;
}

// The records of `family` that the body with bit `body` runs, in table order.
// `Size` is family_body_size(family, body).
template <size_t Size, size_t N>
constexpr std::array<BodyRecord, Size> family_body(const FamilyRecord (&family)[N], uint8_t body) {
  std::array<BodyRecord, Size> records{};
  size_t next = 0;
  for (const FamilyRecord& record : family) {
    if ((record.bodies & body) == 0) continue;
    BodyRecord& out = records[next++];
    out.kind = record.kind;
    out.id = record.id;
    out.element = record.element;
    for (size_t i = 0; i < kBodyValueCapacity; ++i) out.text[i] = record.text[i];
  }
  return records;
}

}  // namespace kalvora
