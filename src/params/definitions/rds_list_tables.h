/*
 * Everything here is worked out at compile time. Each region's frequency texts are first written
 * into a constexpr array, and the list rows are then built from that array, so the text arrays
 * have to be defined ahead of the row arrays that refer to them. The programme type rows are built
 * in the same way from a name table per region and one table of file texts common to both. In all
 * four finished lists a row's index equals its value, so code that inserts or reorders entries
 * changes what a stored value means.
 */
#pragma once
// Rows of the RDS lists: the programme types (European and North American
// names of codes 0..31) and the alternative frequencies (row value = row
// number: 0 empty, 1..204 FM 87.6..107.9 MHz, 205..219 LF 153..279 kHz,
// 220..339 MF in the region's raster). The file texts are the same in both
// regions except for the MF rows.

#include <array>
#include <cstdint>

#include "params/list_parameter.h"

namespace kalvora {

// Bound of the code table and of both name tables. An initialiser with more entries fails to
// compile, while one with fewer would leave null pointers at the end.
inline constexpr int32_t kProgrammeTypeRows = 32;
// The last row is 339, and row 0 counts as well, which makes 340. The MF part therefore has 120
// rows, 220 to 339.
inline constexpr int32_t kAlternativeFrequencyRows = 340;

inline constexpr int32_t kFirstLfRow = 205;
// Also the exclusive end of the LF rows: row 219 gives 153 + 9 x 14 = 279 kHz.
inline constexpr int32_t kFirstMfRow = 220;

// Frequency text of one alternative-frequency row.
struct FrequencyText {
  // The longest text is five characters, as in "107.9". The array starts zeroed, so the bytes
  // after the text already end the string.
  char text[8] = {};
};

// Splits the row into a whole part and an optional tenth, then writes both as characters by hand
// so that the result can be a constant expression. The text carries no unit: FM rows are in MHz,
// LF and MF rows in kHz. Row 1 gives 876 tenths and so "87.6". There is no upper check, and a row
// above 339 would simply continue the MF raster.
constexpr FrequencyText frequency_text(int32_t row, bool north_american) {
  FrequencyText out{};
  int32_t whole = 0;
  // -1 means that no decimal is written. Zero can't serve for that, because row 5 gives 880 tenths
  // and has to read "88.0".
  int32_t tenth = -1;
  // Row 0 and negative rows end up as the text "0".
  if (row <= 0) {
    whole = 0;
  } else if (row < kFirstLfRow) {
    const int32_t tenths = 875 + row;  // 87.5 MHz + row x 0.1 MHz
    // Counting in whole tenths keeps the split exact, with no floating-point rounding.
    whole = tenths / 10;
    tenth = tenths % 10;
  } else if (row < kFirstMfRow) {
    whole = 153 + 9 * (row - kFirstLfRow);
  } else {
    // Row 220 gives 530 or 531 kHz, and row 339 gives 530 + 1190 = 1720 or 531 + 1071 = 1602 kHz.
    whole = north_american ? 530 + 10 * (row - kFirstMfRow) : 531 + 9 * (row - kFirstMfRow);
  }
  char digits[8] = {};
  int32_t n = 0;
  // The digits come out lowest first, so 107 is stored as 7, 0, 1. The loop tests at its end so
  // that a whole part of 0 still produces one digit.
  do {
    digits[n++] = static_cast<char>('0' + whole % 10);
    whole /= 10;
  } while (whole > 0);
  // Copying from the back of the buffer restores the reading order. Afterwards k stands just
  // behind the last digit, which is where the decimal point goes.
  int32_t k = 0;
  while (n > 0) out.text[k++] = digits[--n];
  if (tenth >= 0) {
    out.text[k++] = '.';
    out.text[k++] = static_cast<char>('0' + tenth);
  }
  return out;
}

// Index r holds the text of row r, which frequency_rows relies on when it pairs the two.
constexpr std::array<FrequencyText, kAlternativeFrequencyRows> frequency_texts(bool north_american) {
  std::array<FrequencyText, kAlternativeFrequencyRows> texts{};
  for (int32_t r = 0; r < kAlternativeFrequencyRows; ++r) texts[r] = frequency_text(r, north_american);
  return texts;
}

// These arrays have static storage, so the texts that the rows below refer to exist for the whole
// run of the program.
inline constexpr auto kEuropeanFrequencyTexts = frequency_texts(false);
inline constexpr auto kNorthAmericanFrequencyTexts = frequency_texts(true);

// The texts are taken by reference so that the addresses used for the rows are those of the
// caller's array and not of a parameter copy that ends with the call.
constexpr std::array<ListRow, kAlternativeFrequencyRows> frequency_rows(
    const std::array<FrequencyText, kAlternativeFrequencyRows>& texts) {
  std::array<ListRow, kAlternativeFrequencyRows> rows{};
  for (int32_t r = 0; r < kAlternativeFrequencyRows; ++r) {
    // Only row 0 has two different texts, "0" for the file and "--.-" for display. Row 1, for
    // example, has "87.6" in both places.
    rows[r] = {r, texts[r].text, r == 0 ? "--.-" : texts[r].text, 0};
  }
  return rows;
}

// Rows 0 to 219 carry the same texts in both regional lists, since the region flag is read only in
// the MF branch.
inline constexpr auto kEuropeanFrequencyRows = frequency_rows(kEuropeanFrequencyTexts);
inline constexpr auto kNorthAmericanFrequencyRows = frequency_rows(kNorthAmericanFrequencyTexts);

// File texts "0".."31", shared by both regions.
inline constexpr const char* kProgrammeTypeCodes[kProgrammeTypeRows] = {
    "0",  "1",  "2",  "3",  "4",  "5",  "6",  "7",  "8",  "9",  "10", "11", "12", "13", "14", "15",
    "16", "17", "18", "19", "20", "21", "22", "23", "24", "25", "26", "27", "28", "29", "30", "31"};

// The position is the programme type code, so the order is fixed. The same code can mean different
// things in the two regions: code 10 is "Pop Music (Pop M)" here and "Country" in the North
// American table.
inline constexpr const char* kEuropeanProgrammeTypes[kProgrammeTypeRows] = {
    "None",
    "News",
    "Current Affairs (Affairs)",
    "Information (Info)",
    "Sport",
    "Education (Educate)",
    "Drama",
    "Cultures (Culture)",
    "Science",
    "Varied Speech (Varied)",
    "Pop Music (Pop M)",
    "Rock Music (Rock M)",
    "Easy Listening (Easy M)",
    "Light Classics M (Light M)",
    "Serious Classical (Classics)",
    "Other Music (Other M)",
    "Weather & Metr (Weather)",
    "Finance",
    "Children's Progs (Children)",
    "Social Affairs (Social)",
    "Religion",
    "Phone In",
    "Travel & Touring (Travel)",
    "Leasure & Hobby (Leasure)",
    "Jazz Music (Jazz)",
    "Country Music (Country)",
    "National Music (Nation M)",
    "Oldies Music (Oldies)",
    "Folk Music (Folk M)",
    "Documentary (Document)",
    "Alarm Test (TEST)",
    "Alarm - Alarm ! (Alarm !)",
};

// The two "Unassigned" entries hold places 27 and 28, which keeps "Weather", "Emergency test" and
// "Emergency" at codes 29 to 31.
inline constexpr const char* kNorthAmericanProgrammeTypes[kProgrammeTypeRows] = {
    "None",
    "News",
    "Information",
    "Sports",
    "Talk",
    "Rock",
    "Classic Rock",
    "Adult Hits",
    "Soft rock",
    "Top 40",
    "Country",
    "Oldies",
    "Soft",
    "Nostalgia",
    "Jazz",
    "Classical",
    "Rhythm and blues",
    "Soft rhythm and blues",
    "Language",
    "Religious music",
    "Religious talk",
    "Personality",
    "Public",
    "College",
    "Spanish Talk",
    "Spanish Music",
    "Hip Hop",
    "Unassigned (27)",
    "Unassigned (28)",
    "Weather",
    "Emergency test",
    "Emergency",
};

// The parameter is a reference to an array of exactly kProgrammeTypeRows names, so a table of
// another size is rejected by the compiler.
constexpr std::array<ListRow, kProgrammeTypeRows> programme_type_rows(const char* const (&names)[kProgrammeTypeRows]) {
  std::array<ListRow, kProgrammeTypeRows> rows{};
  // The file text comes from the common code table and only the name depends on the region, so
  // value 10 is "10" in the file for both.
  for (int32_t v = 0; v < kProgrammeTypeRows; ++v) rows[v] = {v, kProgrammeTypeCodes[v], names[v], 0};
  return rows;
}

inline constexpr auto kEuropeanProgrammeTypeRows = programme_type_rows(kEuropeanProgrammeTypes);
inline constexpr auto kNorthAmericanProgrammeTypeRows = programme_type_rows(kNorthAmericanProgrammeTypes);

}  // namespace kalvora
