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

// How many records of `family` (an array of FamilyRecord) the body with bit
// `body` runs.
template <typename Family>
constexpr size_t family_body_size(const Family& family, uint8_t body) {
  size_t size = 0;
  for (const FamilyRecord& record : family) size += (record.bodies & body) != 0 ? 1 : 0;
  return size;
}

constexpr void copy_record(const FamilyRecord& from, BodyRecord& to) {
  to.kind = from.kind;
  to.id = from.id;
  to.element = from.element;
  for (size_t i = 0; i < kBodyValueCapacity; ++i) to.text[i] = from.text[i];
}

constexpr void copy_record(const FamilyRecord& from, FamilyRecord& to) { to = from; }

// The records of `family` that the body with bit `body` runs, in table order.
// `Size` is family_body_size(family, body).
template <size_t Size, typename Family>
constexpr std::array<BodyRecord, Size> family_body(const Family& family, uint8_t body) {
  std::array<BodyRecord, Size> records{};
  size_t next = 0;
  for (const FamilyRecord& record : family) {
    if ((record.bodies & body) == 0) continue;
    copy_record(record, records[next++]);
  }
  return records;
}

// `head`, then `run`, then `tail`: a run of records that several bodies make
// alike is written once and joined into each of them (a plain body or a
// family table), every record of the run standing for every body.
template <typename Record, size_t A, size_t B, size_t C>
constexpr std::array<Record, A + B + C> joined_records(const Record (&head)[A], const FamilyRecord (&run)[B],
                                                       const Record (&tail)[C]) {
  std::array<Record, A + B + C> records{};
  size_t next = 0;
  for (const Record& record : head) records[next++] = record;
  for (const FamilyRecord& record : run) copy_record(record, records[next++]);
  for (const Record& record : tail) records[next++] = record;
  return records;
}

}  // namespace kalvora
