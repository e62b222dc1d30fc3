// The five BS412 rows of FM Europe. Each switches the FM transmitter on with
// 50 us pre-emphasis and sets the BS412 limiter; three end by deriving the
// bass fallback clipping level from the strict clipping level just set.
//
// Only the values these presets are known for are listed; every other item
// keeps the preset default that the reset before the list gave it.
#include "presets/bodies/preset_bodies.h"

namespace kalvora {

namespace {

using enum RecordKind;

// The longest of the five tables, and the only one with kPoint records. In those the third field
// is the index of a point; in the other records here it is 0. Items 1548, 1275, 1004 and 565 each
// list indices 0 to 255 once, all "0", which makes 1024 of the 1093 records. Leaving a point out
// would not make it zero: it would keep the preset default. Item 546 is the literal "1" here and
// is not derived from 311; half of one plus 0.91 would be 0.955, so swapping in the derived form
// would change the preset.
constexpr BodyRecord kMassivePassiveFmBs412[] = {
    // FM Transmitter
    {kFlag, 109, 0, "1"},
    {kFlag, 110, 0, "1"},
    {kText, 111, 0, "50"},
    {kFlag, 114, 0, "0"},
    {kNumber, 116, 0, "6.9"},
    {kNumber, 159, 0, "1.05"},
    {kText, 161, 0, "Always"},
    // BS412
    {kFlag, 422, 0, "1"},
    {kNumber, 424, 0, "0.7"},
    {kNumber, 425, 0, "0"},
    {kNumber, 454, 0, "75"},
    {kNumber, 426, 0, "2.75"},
    {kNumber, 430, 0, "3"},
    {kNumber, 427, 0, "1"},
    {kNumber, 428, 0, "1"},
    {kNumber, 429, 0, "0"},
    {kNumber, 453, 0, "0.03"},
    // Declipper
    {kFlag, 351, 0, "1"},
    {kFlag, 356, 0, "1"},
    {kFlag, 1546, 0, "1"},
    {kText, 371, 0, "3"},
    // Noise Gate
    {kFlag, 11, 0, "1"},
    // FM Hiss
    {kFlag, 313, 0, "0"},
    // Common
    {kNumber, 6, 0, "10.2"},
    {kNumber, 7, 0, "1"},
    {kFlag, 540, 0, "1"},
    // Phase Rotator
    {kFlag, 257, 0, "1"},
    // Pre Compressor
    {kFlag, 25, 0, "1"},
    {kNumber, 27, 0, "35000"},
    {kFlag, 431, 0, "1"},
    {kPoint, 1548, 0, "0"}, {kPoint, 1548, 1, "0"}, {kPoint, 1548, 2, "0"}, {kPoint, 1548, 3, "0"}, {kPoint, 1548, 4, "0"}, {kPoint, 1548, 5, "0"}, {kPoint, 1548, 6, "0"}, {kPoint, 1548, 7, "0"},
    {kPoint, 1548, 8, "0"}, {kPoint, 1548, 9, "0"}, {kPoint, 1548, 10, "0"}, {kPoint, 1548, 11, "0"}, {kPoint, 1548, 12, "0"}, {kPoint, 1548, 13, "0"}, {kPoint, 1548, 14, "0"}, {kPoint, 1548, 15, "0"},
    {kPoint, 1548, 16, "0"}, {kPoint, 1548, 17, "0"}, {kPoint, 1548, 18, "0"}, {kPoint, 1548, 19, "0"}, {kPoint, 1548, 20, "0"}, {kPoint, 1548, 21, "0"}, {kPoint, 1548, 22, "0"}, {kPoint, 1548, 23, "0"},
    {kPoint, 1548, 24, "0"}, {kPoint, 1548, 25, "0"}, {kPoint, 1548, 26, "0"}, {kPoint, 1548, 27, "0"}, {kPoint, 1548, 28, "0"}, {kPoint, 1548, 29, "0"}, {kPoint, 1548, 30, "0"}, {kPoint, 1548, 31, "0"},
    {kPoint, 1548, 32, "0"}, {kPoint, 1548, 33, "0"}, {kPoint, 1548, 34, "0"}, {kPoint, 1548, 35, "0"}, {kPoint, 1548, 36, "0"}, {kPoint, 1548, 37, "0"}, {kPoint, 1548, 38, "0"}, {kPoint, 1548, 39, "0"},
    {kPoint, 1548, 40, "0"}, {kPoint, 1548, 41, "0"}, {kPoint, 1548, 42, "0"}, {kPoint, 1548, 43, "0"}, {kPoint, 1548, 44, "0"}, {kPoint, 1548, 45, "0"}, {kPoint, 1548, 46, "0"}, {kPoint, 1548, 47, "0"},
    {kPoint, 1548, 48, "0"}, {kPoint, 1548, 49, "0"}, {kPoint, 1548, 50, "0"}, {kPoint, 1548, 51, "0"}, {kPoint, 1548, 52, "0"}, {kPoint, 1548, 53, "0"}, {kPoint, 1548, 54, "0"}, {kPoint, 1548, 55, "0"},
    {kPoint, 1548, 56, "0"}, {kPoint, 1548, 57, "0"}, {kPoint, 1548, 58, "0"}, {kPoint, 1548, 59, "0"}, {kPoint, 1548, 60, "0"}, {kPoint, 1548, 61, "0"}, {kPoint, 1548, 62, "0"}, {kPoint, 1548, 63, "0"},
    {kPoint, 1548, 64, "0"}, {kPoint, 1548, 65, "0"}, {kPoint, 1548, 66, "0"}, {kPoint, 1548, 67, "0"}, {kPoint, 1548, 68, "0"}, {kPoint, 1548, 69, "0"}, {kPoint, 1548, 70, "0"}, {kPoint, 1548, 71, "0"},
    {kPoint, 1548, 72, "0"}, {kPoint, 1548, 73, "0"}, {kPoint, 1548, 74, "0"}, {kPoint, 1548, 75, "0"}, {kPoint, 1548, 76, "0"}, {kPoint, 1548, 77, "0"}, {kPoint, 1548, 78, "0"}, {kPoint, 1548, 79, "0"},
    {kPoint, 1548, 80, "0"}, {kPoint, 1548, 81, "0"}, {kPoint, 1548, 82, "0"}, {kPoint, 1548, 83, "0"}, {kPoint, 1548, 84, "0"}, {kPoint, 1548, 85, "0"}, {kPoint, 1548, 86, "0"}, {kPoint, 1548, 87, "0"},
    {kPoint, 1548, 88, "0"}, {kPoint, 1548, 89, "0"}, {kPoint, 1548, 90, "0"}, {kPoint, 1548, 91, "0"}, {kPoint, 1548, 92, "0"}, {kPoint, 1548, 93, "0"}, {kPoint, 1548, 94, "0"}, {kPoint, 1548, 95, "0"},
    {kPoint, 1548, 96, "0"}, {kPoint, 1548, 97, "0"}, {kPoint, 1548, 98, "0"}, {kPoint, 1548, 99, "0"}, {kPoint, 1548, 100, "0"}, {kPoint, 1548, 101, "0"}, {kPoint, 1548, 102, "0"}, {kPoint, 1548, 103, "0"},
    {kPoint, 1548, 104, "0"}, {kPoint, 1548, 105, "0"}, {kPoint, 1548, 106, "0"}, {kPoint, 1548, 107, "0"}, {kPoint, 1548, 108, "0"}, {kPoint, 1548, 109, "0"}, {kPoint, 1548, 110, "0"}, {kPoint, 1548, 111, "0"},
    {kPoint, 1548, 112, "0"}, {kPoint, 1548, 113, "0"}, {kPoint, 1548, 114, "0"}, {kPoint, 1548, 115, "0"}, {kPoint, 1548, 116, "0"}, {kPoint, 1548, 117, "0"}, {kPoint, 1548, 118, "0"}, {kPoint, 1548, 119, "0"},
    {kPoint, 1548, 120, "0"}, {kPoint, 1548, 121, "0"}, {kPoint, 1548, 122, "0"}, {kPoint, 1548, 123, "0"}, {kPoint, 1548, 124, "0"}, {kPoint, 1548, 125, "0"}, {kPoint, 1548, 126, "0"}, {kPoint, 1548, 127, "0"},
    {kPoint, 1548, 128, "0"}, {kPoint, 1548, 129, "0"}, {kPoint, 1548, 130, "0"}, {kPoint, 1548, 131, "0"}, {kPoint, 1548, 132, "0"}, {kPoint, 1548, 133, "0"}, {kPoint, 1548, 134, "0"}, {kPoint, 1548, 135, "0"},
    {kPoint, 1548, 136, "0"}, {kPoint, 1548, 137, "0"}, {kPoint, 1548, 138, "0"}, {kPoint, 1548, 139, "0"}, {kPoint, 1548, 140, "0"}, {kPoint, 1548, 141, "0"}, {kPoint, 1548, 142, "0"}, {kPoint, 1548, 143, "0"},
    {kPoint, 1548, 144, "0"}, {kPoint, 1548, 145, "0"}, {kPoint, 1548, 146, "0"}, {kPoint, 1548, 147, "0"}, {kPoint, 1548, 148, "0"}, {kPoint, 1548, 149, "0"}, {kPoint, 1548, 150, "0"}, {kPoint, 1548, 151, "0"},
    {kPoint, 1548, 152, "0"}, {kPoint, 1548, 153, "0"}, {kPoint, 1548, 154, "0"}, {kPoint, 1548, 155, "0"}, {kPoint, 1548, 156, "0"}, {kPoint, 1548, 157, "0"}, {kPoint, 1548, 158, "0"}, {kPoint, 1548, 159, "0"},
    {kPoint, 1548, 160, "0"}, {kPoint, 1548, 161, "0"}, {kPoint, 1548, 162, "0"}, {kPoint, 1548, 163, "0"}, {kPoint, 1548, 164, "0"}, {kPoint, 1548, 165, "0"}, {kPoint, 1548, 166, "0"}, {kPoint, 1548, 167, "0"},
    {kPoint, 1548, 168, "0"}, {kPoint, 1548, 169, "0"}, {kPoint, 1548, 170, "0"}, {kPoint, 1548, 171, "0"}, {kPoint, 1548, 172, "0"}, {kPoint, 1548, 173, "0"}, {kPoint, 1548, 174, "0"}, {kPoint, 1548, 175, "0"},
    {kPoint, 1548, 176, "0"}, {kPoint, 1548, 177, "0"}, {kPoint, 1548, 178, "0"}, {kPoint, 1548, 179, "0"}, {kPoint, 1548, 180, "0"}, {kPoint, 1548, 181, "0"}, {kPoint, 1548, 182, "0"}, {kPoint, 1548, 183, "0"},
    {kPoint, 1548, 184, "0"}, {kPoint, 1548, 185, "0"}, {kPoint, 1548, 186, "0"}, {kPoint, 1548, 187, "0"}, {kPoint, 1548, 188, "0"}, {kPoint, 1548, 189, "0"}, {kPoint, 1548, 190, "0"}, {kPoint, 1548, 191, "0"},
    {kPoint, 1548, 192, "0"}, {kPoint, 1548, 193, "0"}, {kPoint, 1548, 194, "0"}, {kPoint, 1548, 195, "0"}, {kPoint, 1548, 196, "0"}, {kPoint, 1548, 197, "0"}, {kPoint, 1548, 198, "0"}, {kPoint, 1548, 199, "0"},
    {kPoint, 1548, 200, "0"}, {kPoint, 1548, 201, "0"}, {kPoint, 1548, 202, "0"}, {kPoint, 1548, 203, "0"}, {kPoint, 1548, 204, "0"}, {kPoint, 1548, 205, "0"}, {kPoint, 1548, 206, "0"}, {kPoint, 1548, 207, "0"},
    {kPoint, 1548, 208, "0"}, {kPoint, 1548, 209, "0"}, {kPoint, 1548, 210, "0"}, {kPoint, 1548, 211, "0"}, {kPoint, 1548, 212, "0"}, {kPoint, 1548, 213, "0"}, {kPoint, 1548, 214, "0"}, {kPoint, 1548, 215, "0"},
    {kPoint, 1548, 216, "0"}, {kPoint, 1548, 217, "0"}, {kPoint, 1548, 218, "0"}, {kPoint, 1548, 219, "0"}, {kPoint, 1548, 220, "0"}, {kPoint, 1548, 221, "0"}, {kPoint, 1548, 222, "0"}, {kPoint, 1548, 223, "0"},
    {kPoint, 1548, 224, "0"}, {kPoint, 1548, 225, "0"}, {kPoint, 1548, 226, "0"}, {kPoint, 1548, 227, "0"}, {kPoint, 1548, 228, "0"}, {kPoint, 1548, 229, "0"}, {kPoint, 1548, 230, "0"}, {kPoint, 1548, 231, "0"},
    {kPoint, 1548, 232, "0"}, {kPoint, 1548, 233, "0"}, {kPoint, 1548, 234, "0"}, {kPoint, 1548, 235, "0"}, {kPoint, 1548, 236, "0"}, {kPoint, 1548, 237, "0"}, {kPoint, 1548, 238, "0"}, {kPoint, 1548, 239, "0"},
    {kPoint, 1548, 240, "0"}, {kPoint, 1548, 241, "0"}, {kPoint, 1548, 242, "0"}, {kPoint, 1548, 243, "0"}, {kPoint, 1548, 244, "0"}, {kPoint, 1548, 245, "0"}, {kPoint, 1548, 246, "0"}, {kPoint, 1548, 247, "0"},
    {kPoint, 1548, 248, "0"}, {kPoint, 1548, 249, "0"}, {kPoint, 1548, 250, "0"}, {kPoint, 1548, 251, "0"}, {kPoint, 1548, 252, "0"}, {kPoint, 1548, 253, "0"}, {kPoint, 1548, 254, "0"}, {kPoint, 1548, 255, "0"},
    // Pre Compressor Bass
    {kFlag, 340, 0, "0"},
    // Post Agc Compressor
    {kFlag, 1260, 0, "0"},
    {kText, 1532, 0, "RMS"},
    {kPoint, 1275, 0, "0"}, {kPoint, 1275, 1, "0"}, {kPoint, 1275, 2, "0"}, {kPoint, 1275, 3, "0"}, {kPoint, 1275, 4, "0"}, {kPoint, 1275, 5, "0"}, {kPoint, 1275, 6, "0"}, {kPoint, 1275, 7, "0"},
    {kPoint, 1275, 8, "0"}, {kPoint, 1275, 9, "0"}, {kPoint, 1275, 10, "0"}, {kPoint, 1275, 11, "0"}, {kPoint, 1275, 12, "0"}, {kPoint, 1275, 13, "0"}, {kPoint, 1275, 14, "0"}, {kPoint, 1275, 15, "0"},
    {kPoint, 1275, 16, "0"}, {kPoint, 1275, 17, "0"}, {kPoint, 1275, 18, "0"}, {kPoint, 1275, 19, "0"}, {kPoint, 1275, 20, "0"}, {kPoint, 1275, 21, "0"}, {kPoint, 1275, 22, "0"}, {kPoint, 1275, 23, "0"},
    {kPoint, 1275, 24, "0"}, {kPoint, 1275, 25, "0"}, {kPoint, 1275, 26, "0"}, {kPoint, 1275, 27, "0"}, {kPoint, 1275, 28, "0"}, {kPoint, 1275, 29, "0"}, {kPoint, 1275, 30, "0"}, {kPoint, 1275, 31, "0"},
    {kPoint, 1275, 32, "0"}, {kPoint, 1275, 33, "0"}, {kPoint, 1275, 34, "0"}, {kPoint, 1275, 35, "0"}, {kPoint, 1275, 36, "0"}, {kPoint, 1275, 37, "0"}, {kPoint, 1275, 38, "0"}, {kPoint, 1275, 39, "0"},
    {kPoint, 1275, 40, "0"}, {kPoint, 1275, 41, "0"}, {kPoint, 1275, 42, "0"}, {kPoint, 1275, 43, "0"}, {kPoint, 1275, 44, "0"}, {kPoint, 1275, 45, "0"}, {kPoint, 1275, 46, "0"}, {kPoint, 1275, 47, "0"},
    {kPoint, 1275, 48, "0"}, {kPoint, 1275, 49, "0"}, {kPoint, 1275, 50, "0"}, {kPoint, 1275, 51, "0"}, {kPoint, 1275, 52, "0"}, {kPoint, 1275, 53, "0"}, {kPoint, 1275, 54, "0"}, {kPoint, 1275, 55, "0"},
    {kPoint, 1275, 56, "0"}, {kPoint, 1275, 57, "0"}, {kPoint, 1275, 58, "0"}, {kPoint, 1275, 59, "0"}, {kPoint, 1275, 60, "0"}, {kPoint, 1275, 61, "0"}, {kPoint, 1275, 62, "0"}, {kPoint, 1275, 63, "0"},
    {kPoint, 1275, 64, "0"}, {kPoint, 1275, 65, "0"}, {kPoint, 1275, 66, "0"}, {kPoint, 1275, 67, "0"}, {kPoint, 1275, 68, "0"}, {kPoint, 1275, 69, "0"}, {kPoint, 1275, 70, "0"}, {kPoint, 1275, 71, "0"},
    {kPoint, 1275, 72, "0"}, {kPoint, 1275, 73, "0"}, {kPoint, 1275, 74, "0"}, {kPoint, 1275, 75, "0"}, {kPoint, 1275, 76, "0"}, {kPoint, 1275, 77, "0"}, {kPoint, 1275, 78, "0"}, {kPoint, 1275, 79, "0"},
    {kPoint, 1275, 80, "0"}, {kPoint, 1275, 81, "0"}, {kPoint, 1275, 82, "0"}, {kPoint, 1275, 83, "0"}, {kPoint, 1275, 84, "0"}, {kPoint, 1275, 85, "0"}, {kPoint, 1275, 86, "0"}, {kPoint, 1275, 87, "0"},
    {kPoint, 1275, 88, "0"}, {kPoint, 1275, 89, "0"}, {kPoint, 1275, 90, "0"}, {kPoint, 1275, 91, "0"}, {kPoint, 1275, 92, "0"}, {kPoint, 1275, 93, "0"}, {kPoint, 1275, 94, "0"}, {kPoint, 1275, 95, "0"},
    {kPoint, 1275, 96, "0"}, {kPoint, 1275, 97, "0"}, {kPoint, 1275, 98, "0"}, {kPoint, 1275, 99, "0"}, {kPoint, 1275, 100, "0"}, {kPoint, 1275, 101, "0"}, {kPoint, 1275, 102, "0"}, {kPoint, 1275, 103, "0"},
    {kPoint, 1275, 104, "0"}, {kPoint, 1275, 105, "0"}, {kPoint, 1275, 106, "0"}, {kPoint, 1275, 107, "0"}, {kPoint, 1275, 108, "0"}, {kPoint, 1275, 109, "0"}, {kPoint, 1275, 110, "0"}, {kPoint, 1275, 111, "0"},
    {kPoint, 1275, 112, "0"}, {kPoint, 1275, 113, "0"}, {kPoint, 1275, 114, "0"}, {kPoint, 1275, 115, "0"}, {kPoint, 1275, 116, "0"}, {kPoint, 1275, 117, "0"}, {kPoint, 1275, 118, "0"}, {kPoint, 1275, 119, "0"},
    {kPoint, 1275, 120, "0"}, {kPoint, 1275, 121, "0"}, {kPoint, 1275, 122, "0"}, {kPoint, 1275, 123, "0"}, {kPoint, 1275, 124, "0"}, {kPoint, 1275, 125, "0"}, {kPoint, 1275, 126, "0"}, {kPoint, 1275, 127, "0"},
    {kPoint, 1275, 128, "0"}, {kPoint, 1275, 129, "0"}, {kPoint, 1275, 130, "0"}, {kPoint, 1275, 131, "0"}, {kPoint, 1275, 132, "0"}, {kPoint, 1275, 133, "0"}, {kPoint, 1275, 134, "0"}, {kPoint, 1275, 135, "0"},
    {kPoint, 1275, 136, "0"}, {kPoint, 1275, 137, "0"}, {kPoint, 1275, 138, "0"}, {kPoint, 1275, 139, "0"}, {kPoint, 1275, 140, "0"}, {kPoint, 1275, 141, "0"}, {kPoint, 1275, 142, "0"}, {kPoint, 1275, 143, "0"},
    {kPoint, 1275, 144, "0"}, {kPoint, 1275, 145, "0"}, {kPoint, 1275, 146, "0"}, {kPoint, 1275, 147, "0"}, {kPoint, 1275, 148, "0"}, {kPoint, 1275, 149, "0"}, {kPoint, 1275, 150, "0"}, {kPoint, 1275, 151, "0"},
    {kPoint, 1275, 152, "0"}, {kPoint, 1275, 153, "0"}, {kPoint, 1275, 154, "0"}, {kPoint, 1275, 155, "0"}, {kPoint, 1275, 156, "0"}, {kPoint, 1275, 157, "0"}, {kPoint, 1275, 158, "0"}, {kPoint, 1275, 159, "0"},
    {kPoint, 1275, 160, "0"}, {kPoint, 1275, 161, "0"}, {kPoint, 1275, 162, "0"}, {kPoint, 1275, 163, "0"}, {kPoint, 1275, 164, "0"}, {kPoint, 1275, 165, "0"}, {kPoint, 1275, 166, "0"}, {kPoint, 1275, 167, "0"},
    {kPoint, 1275, 168, "0"}, {kPoint, 1275, 169, "0"}, {kPoint, 1275, 170, "0"}, {kPoint, 1275, 171, "0"}, {kPoint, 1275, 172, "0"}, {kPoint, 1275, 173, "0"}, {kPoint, 1275, 174, "0"}, {kPoint, 1275, 175, "0"},
    {kPoint, 1275, 176, "0"}, {kPoint, 1275, 177, "0"}, {kPoint, 1275, 178, "0"}, {kPoint, 1275, 179, "0"}, {kPoint, 1275, 180, "0"}, {kPoint, 1275, 181, "0"}, {kPoint, 1275, 182, "0"}, {kPoint, 1275, 183, "0"},
    {kPoint, 1275, 184, "0"}, {kPoint, 1275, 185, "0"}, {kPoint, 1275, 186, "0"}, {kPoint, 1275, 187, "0"}, {kPoint, 1275, 188, "0"}, {kPoint, 1275, 189, "0"}, {kPoint, 1275, 190, "0"}, {kPoint, 1275, 191, "0"},
    {kPoint, 1275, 192, "0"}, {kPoint, 1275, 193, "0"}, {kPoint, 1275, 194, "0"}, {kPoint, 1275, 195, "0"}, {kPoint, 1275, 196, "0"}, {kPoint, 1275, 197, "0"}, {kPoint, 1275, 198, "0"}, {kPoint, 1275, 199, "0"},
    {kPoint, 1275, 200, "0"}, {kPoint, 1275, 201, "0"}, {kPoint, 1275, 202, "0"}, {kPoint, 1275, 203, "0"}, {kPoint, 1275, 204, "0"}, {kPoint, 1275, 205, "0"}, {kPoint, 1275, 206, "0"}, {kPoint, 1275, 207, "0"},
    {kPoint, 1275, 208, "0"}, {kPoint, 1275, 209, "0"}, {kPoint, 1275, 210, "0"}, {kPoint, 1275, 211, "0"}, {kPoint, 1275, 212, "0"}, {kPoint, 1275, 213, "0"}, {kPoint, 1275, 214, "0"}, {kPoint, 1275, 215, "0"},
    {kPoint, 1275, 216, "0"}, {kPoint, 1275, 217, "0"}, {kPoint, 1275, 218, "0"}, {kPoint, 1275, 219, "0"}, {kPoint, 1275, 220, "0"}, {kPoint, 1275, 221, "0"}, {kPoint, 1275, 222, "0"}, {kPoint, 1275, 223, "0"},
    {kPoint, 1275, 224, "0"}, {kPoint, 1275, 225, "0"}, {kPoint, 1275, 226, "0"}, {kPoint, 1275, 227, "0"}, {kPoint, 1275, 228, "0"}, {kPoint, 1275, 229, "0"}, {kPoint, 1275, 230, "0"}, {kPoint, 1275, 231, "0"},
    {kPoint, 1275, 232, "0"}, {kPoint, 1275, 233, "0"}, {kPoint, 1275, 234, "0"}, {kPoint, 1275, 235, "0"}, {kPoint, 1275, 236, "0"}, {kPoint, 1275, 237, "0"}, {kPoint, 1275, 238, "0"}, {kPoint, 1275, 239, "0"},
    {kPoint, 1275, 240, "0"}, {kPoint, 1275, 241, "0"}, {kPoint, 1275, 242, "0"}, {kPoint, 1275, 243, "0"}, {kPoint, 1275, 244, "0"}, {kPoint, 1275, 245, "0"}, {kPoint, 1275, 246, "0"}, {kPoint, 1275, 247, "0"},
    {kPoint, 1275, 248, "0"}, {kPoint, 1275, 249, "0"}, {kPoint, 1275, 250, "0"}, {kPoint, 1275, 251, "0"}, {kPoint, 1275, 252, "0"}, {kPoint, 1275, 253, "0"}, {kPoint, 1275, 254, "0"}, {kPoint, 1275, 255, "0"},
    // Stereo
    {kFlag, 14, 0, "1"},
    {kFlag, 225, 0, "0"},
    {kFlag, 227, 0, "1"},
    {kFlag, 226, 0, "0"},
    // Equalizer
    {kFlag, 1003, 0, "0"},
    {kPoint, 1004, 0, "0"}, {kPoint, 1004, 1, "0"}, {kPoint, 1004, 2, "0"}, {kPoint, 1004, 3, "0"}, {kPoint, 1004, 4, "0"}, {kPoint, 1004, 5, "0"}, {kPoint, 1004, 6, "0"}, {kPoint, 1004, 7, "0"},
    {kPoint, 1004, 8, "0"}, {kPoint, 1004, 9, "0"}, {kPoint, 1004, 10, "0"}, {kPoint, 1004, 11, "0"}, {kPoint, 1004, 12, "0"}, {kPoint, 1004, 13, "0"}, {kPoint, 1004, 14, "0"}, {kPoint, 1004, 15, "0"},
    {kPoint, 1004, 16, "0"}, {kPoint, 1004, 17, "0"}, {kPoint, 1004, 18, "0"}, {kPoint, 1004, 19, "0"}, {kPoint, 1004, 20, "0"}, {kPoint, 1004, 21, "0"}, {kPoint, 1004, 22, "0"}, {kPoint, 1004, 23, "0"},
    {kPoint, 1004, 24, "0"}, {kPoint, 1004, 25, "0"}, {kPoint, 1004, 26, "0"}, {kPoint, 1004, 27, "0"}, {kPoint, 1004, 28, "0"}, {kPoint, 1004, 29, "0"}, {kPoint, 1004, 30, "0"}, {kPoint, 1004, 31, "0"},
    {kPoint, 1004, 32, "0"}, {kPoint, 1004, 33, "0"}, {kPoint, 1004, 34, "0"}, {kPoint, 1004, 35, "0"}, {kPoint, 1004, 36, "0"}, {kPoint, 1004, 37, "0"}, {kPoint, 1004, 38, "0"}, {kPoint, 1004, 39, "0"},
    {kPoint, 1004, 40, "0"}, {kPoint, 1004, 41, "0"}, {kPoint, 1004, 42, "0"}, {kPoint, 1004, 43, "0"}, {kPoint, 1004, 44, "0"}, {kPoint, 1004, 45, "0"}, {kPoint, 1004, 46, "0"}, {kPoint, 1004, 47, "0"},
    {kPoint, 1004, 48, "0"}, {kPoint, 1004, 49, "0"}, {kPoint, 1004, 50, "0"}, {kPoint, 1004, 51, "0"}, {kPoint, 1004, 52, "0"}, {kPoint, 1004, 53, "0"}, {kPoint, 1004, 54, "0"}, {kPoint, 1004, 55, "0"},
    {kPoint, 1004, 56, "0"}, {kPoint, 1004, 57, "0"}, {kPoint, 1004, 58, "0"}, {kPoint, 1004, 59, "0"}, {kPoint, 1004, 60, "0"}, {kPoint, 1004, 61, "0"}, {kPoint, 1004, 62, "0"}, {kPoint, 1004, 63, "0"},
    {kPoint, 1004, 64, "0"}, {kPoint, 1004, 65, "0"}, {kPoint, 1004, 66, "0"}, {kPoint, 1004, 67, "0"}, {kPoint, 1004, 68, "0"}, {kPoint, 1004, 69, "0"}, {kPoint, 1004, 70, "0"}, {kPoint, 1004, 71, "0"},
    {kPoint, 1004, 72, "0"}, {kPoint, 1004, 73, "0"}, {kPoint, 1004, 74, "0"}, {kPoint, 1004, 75, "0"}, {kPoint, 1004, 76, "0"}, {kPoint, 1004, 77, "0"}, {kPoint, 1004, 78, "0"}, {kPoint, 1004, 79, "0"},
    {kPoint, 1004, 80, "0"}, {kPoint, 1004, 81, "0"}, {kPoint, 1004, 82, "0"}, {kPoint, 1004, 83, "0"}, {kPoint, 1004, 84, "0"}, {kPoint, 1004, 85, "0"}, {kPoint, 1004, 86, "0"}, {kPoint, 1004, 87, "0"},
    {kPoint, 1004, 88, "0"}, {kPoint, 1004, 89, "0"}, {kPoint, 1004, 90, "0"}, {kPoint, 1004, 91, "0"}, {kPoint, 1004, 92, "0"}, {kPoint, 1004, 93, "0"}, {kPoint, 1004, 94, "0"}, {kPoint, 1004, 95, "0"},
    {kPoint, 1004, 96, "0"}, {kPoint, 1004, 97, "0"}, {kPoint, 1004, 98, "0"}, {kPoint, 1004, 99, "0"}, {kPoint, 1004, 100, "0"}, {kPoint, 1004, 101, "0"}, {kPoint, 1004, 102, "0"}, {kPoint, 1004, 103, "0"},
    {kPoint, 1004, 104, "0"}, {kPoint, 1004, 105, "0"}, {kPoint, 1004, 106, "0"}, {kPoint, 1004, 107, "0"}, {kPoint, 1004, 108, "0"}, {kPoint, 1004, 109, "0"}, {kPoint, 1004, 110, "0"}, {kPoint, 1004, 111, "0"},
    {kPoint, 1004, 112, "0"}, {kPoint, 1004, 113, "0"}, {kPoint, 1004, 114, "0"}, {kPoint, 1004, 115, "0"}, {kPoint, 1004, 116, "0"}, {kPoint, 1004, 117, "0"}, {kPoint, 1004, 118, "0"}, {kPoint, 1004, 119, "0"},
    {kPoint, 1004, 120, "0"}, {kPoint, 1004, 121, "0"}, {kPoint, 1004, 122, "0"}, {kPoint, 1004, 123, "0"}, {kPoint, 1004, 124, "0"}, {kPoint, 1004, 125, "0"}, {kPoint, 1004, 126, "0"}, {kPoint, 1004, 127, "0"},
    {kPoint, 1004, 128, "0"}, {kPoint, 1004, 129, "0"}, {kPoint, 1004, 130, "0"}, {kPoint, 1004, 131, "0"}, {kPoint, 1004, 132, "0"}, {kPoint, 1004, 133, "0"}, {kPoint, 1004, 134, "0"}, {kPoint, 1004, 135, "0"},
    {kPoint, 1004, 136, "0"}, {kPoint, 1004, 137, "0"}, {kPoint, 1004, 138, "0"}, {kPoint, 1004, 139, "0"}, {kPoint, 1004, 140, "0"}, {kPoint, 1004, 141, "0"}, {kPoint, 1004, 142, "0"}, {kPoint, 1004, 143, "0"},
    {kPoint, 1004, 144, "0"}, {kPoint, 1004, 145, "0"}, {kPoint, 1004, 146, "0"}, {kPoint, 1004, 147, "0"}, {kPoint, 1004, 148, "0"}, {kPoint, 1004, 149, "0"}, {kPoint, 1004, 150, "0"}, {kPoint, 1004, 151, "0"},
    {kPoint, 1004, 152, "0"}, {kPoint, 1004, 153, "0"}, {kPoint, 1004, 154, "0"}, {kPoint, 1004, 155, "0"}, {kPoint, 1004, 156, "0"}, {kPoint, 1004, 157, "0"}, {kPoint, 1004, 158, "0"}, {kPoint, 1004, 159, "0"},
    {kPoint, 1004, 160, "0"}, {kPoint, 1004, 161, "0"}, {kPoint, 1004, 162, "0"}, {kPoint, 1004, 163, "0"}, {kPoint, 1004, 164, "0"}, {kPoint, 1004, 165, "0"}, {kPoint, 1004, 166, "0"}, {kPoint, 1004, 167, "0"},
    {kPoint, 1004, 168, "0"}, {kPoint, 1004, 169, "0"}, {kPoint, 1004, 170, "0"}, {kPoint, 1004, 171, "0"}, {kPoint, 1004, 172, "0"}, {kPoint, 1004, 173, "0"}, {kPoint, 1004, 174, "0"}, {kPoint, 1004, 175, "0"},
    {kPoint, 1004, 176, "0"}, {kPoint, 1004, 177, "0"}, {kPoint, 1004, 178, "0"}, {kPoint, 1004, 179, "0"}, {kPoint, 1004, 180, "0"}, {kPoint, 1004, 181, "0"}, {kPoint, 1004, 182, "0"}, {kPoint, 1004, 183, "0"},
    {kPoint, 1004, 184, "0"}, {kPoint, 1004, 185, "0"}, {kPoint, 1004, 186, "0"}, {kPoint, 1004, 187, "0"}, {kPoint, 1004, 188, "0"}, {kPoint, 1004, 189, "0"}, {kPoint, 1004, 190, "0"}, {kPoint, 1004, 191, "0"},
    {kPoint, 1004, 192, "0"}, {kPoint, 1004, 193, "0"}, {kPoint, 1004, 194, "0"}, {kPoint, 1004, 195, "0"}, {kPoint, 1004, 196, "0"}, {kPoint, 1004, 197, "0"}, {kPoint, 1004, 198, "0"}, {kPoint, 1004, 199, "0"},
    {kPoint, 1004, 200, "0"}, {kPoint, 1004, 201, "0"}, {kPoint, 1004, 202, "0"}, {kPoint, 1004, 203, "0"}, {kPoint, 1004, 204, "0"}, {kPoint, 1004, 205, "0"}, {kPoint, 1004, 206, "0"}, {kPoint, 1004, 207, "0"},
    {kPoint, 1004, 208, "0"}, {kPoint, 1004, 209, "0"}, {kPoint, 1004, 210, "0"}, {kPoint, 1004, 211, "0"}, {kPoint, 1004, 212, "0"}, {kPoint, 1004, 213, "0"}, {kPoint, 1004, 214, "0"}, {kPoint, 1004, 215, "0"},
    {kPoint, 1004, 216, "0"}, {kPoint, 1004, 217, "0"}, {kPoint, 1004, 218, "0"}, {kPoint, 1004, 219, "0"}, {kPoint, 1004, 220, "0"}, {kPoint, 1004, 221, "0"}, {kPoint, 1004, 222, "0"}, {kPoint, 1004, 223, "0"},
    {kPoint, 1004, 224, "0"}, {kPoint, 1004, 225, "0"}, {kPoint, 1004, 226, "0"}, {kPoint, 1004, 227, "0"}, {kPoint, 1004, 228, "0"}, {kPoint, 1004, 229, "0"}, {kPoint, 1004, 230, "0"}, {kPoint, 1004, 231, "0"},
    {kPoint, 1004, 232, "0"}, {kPoint, 1004, 233, "0"}, {kPoint, 1004, 234, "0"}, {kPoint, 1004, 235, "0"}, {kPoint, 1004, 236, "0"}, {kPoint, 1004, 237, "0"}, {kPoint, 1004, 238, "0"}, {kPoint, 1004, 239, "0"},
    {kPoint, 1004, 240, "0"}, {kPoint, 1004, 241, "0"}, {kPoint, 1004, 242, "0"}, {kPoint, 1004, 243, "0"}, {kPoint, 1004, 244, "0"}, {kPoint, 1004, 245, "0"}, {kPoint, 1004, 246, "0"}, {kPoint, 1004, 247, "0"},
    {kPoint, 1004, 248, "0"}, {kPoint, 1004, 249, "0"}, {kPoint, 1004, 250, "0"}, {kPoint, 1004, 251, "0"}, {kPoint, 1004, 252, "0"}, {kPoint, 1004, 253, "0"}, {kPoint, 1004, 254, "0"}, {kPoint, 1004, 255, "0"},
    // Multiband Compressor 3
    {kFlag, 828, 0, "1"},
    {kText, 873, 0, "Peak"},
    {kText, 874, 0, "Peak"},
    {kText, 875, 0, "Peak"},
    {kText, 876, 0, "Peak"},
    {kText, 877, 0, "Peak"},
    {kText, 878, 0, "Peak"},
    {kText, 879, 0, "Peak"},
    {kText, 880, 0, "Peak"},
    {kText, 881, 0, "Peak"},
    // Multiband Compressor
    {kFlag, 33, 0, "0"},
    {kFlag, 87, 0, "0"},
    // Output Filter
    {kNumber, 100, 0, "30"},
    {kText, 243, 0, "Yes"},
    {kText, 379, 0, "6"},
    {kNumber, 99, 0, "16000"},
    // Bass Boost
    {kFlag, 244, 0, "0"},
    // Singleband Compressor 2
    {kFlag, 549, 0, "0"},
    {kText, 822, 0, "Peak"},
    {kPoint, 565, 0, "0"}, {kPoint, 565, 1, "0"}, {kPoint, 565, 2, "0"}, {kPoint, 565, 3, "0"}, {kPoint, 565, 4, "0"}, {kPoint, 565, 5, "0"}, {kPoint, 565, 6, "0"}, {kPoint, 565, 7, "0"},
    {kPoint, 565, 8, "0"}, {kPoint, 565, 9, "0"}, {kPoint, 565, 10, "0"}, {kPoint, 565, 11, "0"}, {kPoint, 565, 12, "0"}, {kPoint, 565, 13, "0"}, {kPoint, 565, 14, "0"}, {kPoint, 565, 15, "0"},
    {kPoint, 565, 16, "0"}, {kPoint, 565, 17, "0"}, {kPoint, 565, 18, "0"}, {kPoint, 565, 19, "0"}, {kPoint, 565, 20, "0"}, {kPoint, 565, 21, "0"}, {kPoint, 565, 22, "0"}, {kPoint, 565, 23, "0"},
    {kPoint, 565, 24, "0"}, {kPoint, 565, 25, "0"}, {kPoint, 565, 26, "0"}, {kPoint, 565, 27, "0"}, {kPoint, 565, 28, "0"}, {kPoint, 565, 29, "0"}, {kPoint, 565, 30, "0"}, {kPoint, 565, 31, "0"},
    {kPoint, 565, 32, "0"}, {kPoint, 565, 33, "0"}, {kPoint, 565, 34, "0"}, {kPoint, 565, 35, "0"}, {kPoint, 565, 36, "0"}, {kPoint, 565, 37, "0"}, {kPoint, 565, 38, "0"}, {kPoint, 565, 39, "0"},
    {kPoint, 565, 40, "0"}, {kPoint, 565, 41, "0"}, {kPoint, 565, 42, "0"}, {kPoint, 565, 43, "0"}, {kPoint, 565, 44, "0"}, {kPoint, 565, 45, "0"}, {kPoint, 565, 46, "0"}, {kPoint, 565, 47, "0"},
    {kPoint, 565, 48, "0"}, {kPoint, 565, 49, "0"}, {kPoint, 565, 50, "0"}, {kPoint, 565, 51, "0"}, {kPoint, 565, 52, "0"}, {kPoint, 565, 53, "0"}, {kPoint, 565, 54, "0"}, {kPoint, 565, 55, "0"},
    {kPoint, 565, 56, "0"}, {kPoint, 565, 57, "0"}, {kPoint, 565, 58, "0"}, {kPoint, 565, 59, "0"}, {kPoint, 565, 60, "0"}, {kPoint, 565, 61, "0"}, {kPoint, 565, 62, "0"}, {kPoint, 565, 63, "0"},
    {kPoint, 565, 64, "0"}, {kPoint, 565, 65, "0"}, {kPoint, 565, 66, "0"}, {kPoint, 565, 67, "0"}, {kPoint, 565, 68, "0"}, {kPoint, 565, 69, "0"}, {kPoint, 565, 70, "0"}, {kPoint, 565, 71, "0"},
    {kPoint, 565, 72, "0"}, {kPoint, 565, 73, "0"}, {kPoint, 565, 74, "0"}, {kPoint, 565, 75, "0"}, {kPoint, 565, 76, "0"}, {kPoint, 565, 77, "0"}, {kPoint, 565, 78, "0"}, {kPoint, 565, 79, "0"},
    {kPoint, 565, 80, "0"}, {kPoint, 565, 81, "0"}, {kPoint, 565, 82, "0"}, {kPoint, 565, 83, "0"}, {kPoint, 565, 84, "0"}, {kPoint, 565, 85, "0"}, {kPoint, 565, 86, "0"}, {kPoint, 565, 87, "0"},
    {kPoint, 565, 88, "0"}, {kPoint, 565, 89, "0"}, {kPoint, 565, 90, "0"}, {kPoint, 565, 91, "0"}, {kPoint, 565, 92, "0"}, {kPoint, 565, 93, "0"}, {kPoint, 565, 94, "0"}, {kPoint, 565, 95, "0"},
    {kPoint, 565, 96, "0"}, {kPoint, 565, 97, "0"}, {kPoint, 565, 98, "0"}, {kPoint, 565, 99, "0"}, {kPoint, 565, 100, "0"}, {kPoint, 565, 101, "0"}, {kPoint, 565, 102, "0"}, {kPoint, 565, 103, "0"},
    {kPoint, 565, 104, "0"}, {kPoint, 565, 105, "0"}, {kPoint, 565, 106, "0"}, {kPoint, 565, 107, "0"}, {kPoint, 565, 108, "0"}, {kPoint, 565, 109, "0"}, {kPoint, 565, 110, "0"}, {kPoint, 565, 111, "0"},
    {kPoint, 565, 112, "0"}, {kPoint, 565, 113, "0"}, {kPoint, 565, 114, "0"}, {kPoint, 565, 115, "0"}, {kPoint, 565, 116, "0"}, {kPoint, 565, 117, "0"}, {kPoint, 565, 118, "0"}, {kPoint, 565, 119, "0"},
    {kPoint, 565, 120, "0"}, {kPoint, 565, 121, "0"}, {kPoint, 565, 122, "0"}, {kPoint, 565, 123, "0"}, {kPoint, 565, 124, "0"}, {kPoint, 565, 125, "0"}, {kPoint, 565, 126, "0"}, {kPoint, 565, 127, "0"},
    {kPoint, 565, 128, "0"}, {kPoint, 565, 129, "0"}, {kPoint, 565, 130, "0"}, {kPoint, 565, 131, "0"}, {kPoint, 565, 132, "0"}, {kPoint, 565, 133, "0"}, {kPoint, 565, 134, "0"}, {kPoint, 565, 135, "0"},
    {kPoint, 565, 136, "0"}, {kPoint, 565, 137, "0"}, {kPoint, 565, 138, "0"}, {kPoint, 565, 139, "0"}, {kPoint, 565, 140, "0"}, {kPoint, 565, 141, "0"}, {kPoint, 565, 142, "0"}, {kPoint, 565, 143, "0"},
    {kPoint, 565, 144, "0"}, {kPoint, 565, 145, "0"}, {kPoint, 565, 146, "0"}, {kPoint, 565, 147, "0"}, {kPoint, 565, 148, "0"}, {kPoint, 565, 149, "0"}, {kPoint, 565, 150, "0"}, {kPoint, 565, 151, "0"},
    {kPoint, 565, 152, "0"}, {kPoint, 565, 153, "0"}, {kPoint, 565, 154, "0"}, {kPoint, 565, 155, "0"}, {kPoint, 565, 156, "0"}, {kPoint, 565, 157, "0"}, {kPoint, 565, 158, "0"}, {kPoint, 565, 159, "0"},
    {kPoint, 565, 160, "0"}, {kPoint, 565, 161, "0"}, {kPoint, 565, 162, "0"}, {kPoint, 565, 163, "0"}, {kPoint, 565, 164, "0"}, {kPoint, 565, 165, "0"}, {kPoint, 565, 166, "0"}, {kPoint, 565, 167, "0"},
    {kPoint, 565, 168, "0"}, {kPoint, 565, 169, "0"}, {kPoint, 565, 170, "0"}, {kPoint, 565, 171, "0"}, {kPoint, 565, 172, "0"}, {kPoint, 565, 173, "0"}, {kPoint, 565, 174, "0"}, {kPoint, 565, 175, "0"},
    {kPoint, 565, 176, "0"}, {kPoint, 565, 177, "0"}, {kPoint, 565, 178, "0"}, {kPoint, 565, 179, "0"}, {kPoint, 565, 180, "0"}, {kPoint, 565, 181, "0"}, {kPoint, 565, 182, "0"}, {kPoint, 565, 183, "0"},
    {kPoint, 565, 184, "0"}, {kPoint, 565, 185, "0"}, {kPoint, 565, 186, "0"}, {kPoint, 565, 187, "0"}, {kPoint, 565, 188, "0"}, {kPoint, 565, 189, "0"}, {kPoint, 565, 190, "0"}, {kPoint, 565, 191, "0"},
    {kPoint, 565, 192, "0"}, {kPoint, 565, 193, "0"}, {kPoint, 565, 194, "0"}, {kPoint, 565, 195, "0"}, {kPoint, 565, 196, "0"}, {kPoint, 565, 197, "0"}, {kPoint, 565, 198, "0"}, {kPoint, 565, 199, "0"},
    {kPoint, 565, 200, "0"}, {kPoint, 565, 201, "0"}, {kPoint, 565, 202, "0"}, {kPoint, 565, 203, "0"}, {kPoint, 565, 204, "0"}, {kPoint, 565, 205, "0"}, {kPoint, 565, 206, "0"}, {kPoint, 565, 207, "0"},
    {kPoint, 565, 208, "0"}, {kPoint, 565, 209, "0"}, {kPoint, 565, 210, "0"}, {kPoint, 565, 211, "0"}, {kPoint, 565, 212, "0"}, {kPoint, 565, 213, "0"}, {kPoint, 565, 214, "0"}, {kPoint, 565, 215, "0"},
    {kPoint, 565, 216, "0"}, {kPoint, 565, 217, "0"}, {kPoint, 565, 218, "0"}, {kPoint, 565, 219, "0"}, {kPoint, 565, 220, "0"}, {kPoint, 565, 221, "0"}, {kPoint, 565, 222, "0"}, {kPoint, 565, 223, "0"},
    {kPoint, 565, 224, "0"}, {kPoint, 565, 225, "0"}, {kPoint, 565, 226, "0"}, {kPoint, 565, 227, "0"}, {kPoint, 565, 228, "0"}, {kPoint, 565, 229, "0"}, {kPoint, 565, 230, "0"}, {kPoint, 565, 231, "0"},
    {kPoint, 565, 232, "0"}, {kPoint, 565, 233, "0"}, {kPoint, 565, 234, "0"}, {kPoint, 565, 235, "0"}, {kPoint, 565, 236, "0"}, {kPoint, 565, 237, "0"}, {kPoint, 565, 238, "0"}, {kPoint, 565, 239, "0"},
    {kPoint, 565, 240, "0"}, {kPoint, 565, 241, "0"}, {kPoint, 565, 242, "0"}, {kPoint, 565, 243, "0"}, {kPoint, 565, 244, "0"}, {kPoint, 565, 245, "0"}, {kPoint, 565, 246, "0"}, {kPoint, 565, 247, "0"},
    {kPoint, 565, 248, "0"}, {kPoint, 565, 249, "0"}, {kPoint, 565, 250, "0"}, {kPoint, 565, 251, "0"}, {kPoint, 565, 252, "0"}, {kPoint, 565, 253, "0"}, {kPoint, 565, 254, "0"}, {kPoint, 565, 255, "0"},
    // Singleband Compressor
    {kFlag, 281, 0, "0"},
    {kFlag, 287, 0, "0"},
    // Common
    {kFlag, 10, 0, "1"},
    // Lossy compression output optimization
    {kFlag, 278, 0, "0"},
    // Final Limiter
    {kFlag, 105, 0, "0"},
    {kNumber, 107, 0, "1"},
    // Common
    {kFlag, 539, 0, "1"},
    {kNumber, 8, 0, "1"},
    {kFlag, 212, 0, "0"},
    {kNumber, 215, 0, "0"},
    {kNumber, 546, 0, "1"},
    {kNumber, 311, 0, "0.91"},
};

// The only table whose BS412 group departs from 2.75, 1, 1 and 0 for items 426, 427, 428 and 429.
// Values such as "3.8999996", "1.9000001" and "30.000002" are kept digit for digit, and tidying
// them to 3.9, 1.9 or 30 would put different numbers in the preset. The closing kHalfOfOnePlus
// record has no value text; its third field names the source item, 311, instead of an index. Taken
// as its kind is named, 0.79 gives (1 + 0.79) / 2 = 0.895 for item 546. It has to stay after the
// record that sets 311, or it would work from the default.
constexpr BodyRecord kNurnberg2012Bs412[] = {
    // FM Transmitter
    {kFlag, 109, 0, "1"},
    {kFlag, 110, 0, "1"},
    {kText, 111, 0, "50"},
    {kNumber, 115, 0, "9"},
    {kNumber, 116, 0, "4.55"},
    {kNumber, 159, 0, "1.03"},
    {kText, 161, 0, "Follow main Quality setting"},
    // BS412
    {kFlag, 422, 0, "1"},
    {kNumber, 424, 0, "0.75"},
    {kNumber, 425, 0, "0"},
    {kNumber, 454, 0, "75"},
    {kNumber, 426, 0, "3.8999996"},
    {kNumber, 430, 0, "3"},
    {kNumber, 427, 0, "1.9000001"},
    {kNumber, 428, 0, "2"},
    {kNumber, 429, 0, "0.2"},
    {kNumber, 453, 0, "0.15"},
    // Declipper
    {kFlag, 351, 0, "1"},
    {kFlag, 356, 0, "0"},
    {kText, 371, 0, "3"},
    // Noise Gate
    {kFlag, 11, 0, "1"},
    // FM Hiss
    {kFlag, 313, 0, "0"},
    // Common
    {kNumber, 6, 0, "16"},
    {kNumber, 7, 0, "1"},
    {kFlag, 540, 0, "1"},
    // Phase Rotator
    {kFlag, 257, 0, "1"},
    // Pre Compressor
    {kFlag, 25, 0, "1"},
    {kNumber, 27, 0, "30000"},
    {kFlag, 431, 0, "1"},
    // Pre Compressor Bass
    {kFlag, 340, 0, "0"},
    // Stereo
    {kFlag, 14, 0, "1"},
    {kFlag, 225, 0, "1"},
    {kFlag, 227, 0, "1"},
    {kFlag, 226, 0, "0"},
    // Multiband Compressor
    {kFlag, 33, 0, "1"},
    {kFlag, 87, 0, "1"},
    // Output Filter
    {kNumber, 100, 0, "30.000002"},
    {kText, 243, 0, "Yes"},
    {kText, 379, 0, "6"},
    {kNumber, 99, 0, "16250"},
    // Bass Boost
    {kFlag, 244, 0, "0"},
    // Singleband Compressor
    {kFlag, 281, 0, "1"},
    {kFlag, 287, 0, "1"},
    // Common
    {kFlag, 10, 0, "1"},
    // Lossy compression output optimization
    {kFlag, 278, 0, "1"},
    // Final Limiter
    {kFlag, 105, 0, "1"},
    {kNumber, 107, 0, "1.5"},
    // Common
    {kFlag, 539, 0, "1"},
    {kNumber, 8, 0, "1.9"},
    {kFlag, 212, 0, "0"},
    {kNumber, 215, 0, "30.65"},
    {kNumber, 311, 0, "0.79"},
    {kHalfOfOnePlus, 546, 311, ""},
};

// Has no record for item 161, unlike the other four tables, so that item stays at the preset
// default. Items 434 and 435 appear in this table alone. They stand between the record for 311 and
// the closing one that reads it, which does no harm, because the derived record needs 311 to be
// set earlier, not directly before. With 311 at 0.94, half of one plus that value is 0.97 for item
// 546. A change to 311 therefore moves 546 as well, by half as much: 0.90 would give 0.95.
constexpr BodyRecord kRocklandBs412[] = {
    // FM Transmitter
    {kFlag, 109, 0, "1"},
    {kFlag, 110, 0, "1"},
    {kText, 111, 0, "50"},
    {kNumber, 115, 0, "9"},
    {kNumber, 116, 0, "4.5"},
    {kNumber, 159, 0, "1"},
    // BS412
    {kFlag, 422, 0, "1"},
    {kNumber, 424, 0, "1"},
    {kNumber, 425, 0, "0"},
    {kNumber, 454, 0, "75"},
    {kNumber, 426, 0, "2.75"},
    {kNumber, 430, 0, "3"},
    {kNumber, 427, 0, "1"},
    {kNumber, 428, 0, "1"},
    {kNumber, 429, 0, "0"},
    {kNumber, 453, 0, "0.15"},
    // Declipper
    {kFlag, 351, 0, "1"},
    {kFlag, 356, 0, "0"},
    {kText, 371, 0, "3"},
    // Noise Gate
    {kFlag, 11, 0, "0"},
    // FM Hiss
    {kFlag, 313, 0, "0"},
    // Common
    {kNumber, 6, 0, "5.8599997"},
    {kNumber, 7, 0, "1"},
    {kFlag, 540, 0, "1"},
    // Phase Rotator
    {kFlag, 257, 0, "0"},
    // Pre Compressor
    {kFlag, 25, 0, "1"},
    {kNumber, 27, 0, "33600"},
    {kFlag, 431, 0, "1"},
    // Pre Compressor Bass
    {kFlag, 340, 0, "1"},
    // Stereo
    {kFlag, 14, 0, "1"},
    {kFlag, 225, 0, "0"},
    {kFlag, 227, 0, "1"},
    {kFlag, 226, 0, "0"},
    // Multiband Compressor
    {kFlag, 33, 0, "1"},
    {kFlag, 87, 0, "0"},
    // Output Filter
    {kNumber, 100, 0, "20"},
    {kText, 243, 0, "Auto"},
    {kText, 379, 0, "6"},
    {kNumber, 99, 0, "15000"},
    // Bass Boost
    {kFlag, 244, 0, "1"},
    // Singleband Compressor
    {kFlag, 281, 0, "1"},
    {kFlag, 287, 0, "1"},
    // Common
    {kFlag, 10, 0, "1"},
    // Lossy compression output optimization
    {kFlag, 278, 0, "1"},
    // Final Limiter
    {kFlag, 105, 0, "0"},
    {kNumber, 107, 0, "1"},
    // Common
    {kFlag, 539, 0, "1"},
    {kNumber, 8, 0, "1.26"},
    {kFlag, 212, 0, "1"},
    {kNumber, 215, 0, "50"},
    {kNumber, 311, 0, "0.94"},
    {kFlag, 434, 0, "0"},
    {kNumber, 435, 0, "0.91"},
    {kHalfOfOnePlus, 546, 311, ""},
};

// Item 422, the flag that opens the BS412 group, is "0" here, as it is in kRadiumFmBs412, while
// the first three tables have "1". The rest of the group is still listed, so items such as 424 at
// "0.6" get their values whatever the flag says. Item 546 is a literal, "0.95", placed before 311
// and independent of it: half of one plus 0.88 would be 0.94. Editing 311 in this table leaves 546
// where it is, whereas in the tables that end with kHalfOfOnePlus it would move both.
constexpr BodyRecord kLoudDFmBs412[] = {
    // FM Transmitter
    {kFlag, 109, 0, "1"},
    {kFlag, 110, 0, "1"},
    {kText, 111, 0, "50"},
    {kNumber, 115, 0, "9"},
    {kNumber, 116, 0, "4.53"},
    {kNumber, 159, 0, "1.05"},
    {kText, 161, 0, "Always"},
    // BS412
    {kFlag, 422, 0, "0"},
    {kNumber, 424, 0, "0.6"},
    {kNumber, 425, 0, "0"},
    {kNumber, 454, 0, "75"},
    {kNumber, 426, 0, "2.75"},
    {kNumber, 430, 0, "3"},
    {kNumber, 427, 0, "1"},
    {kNumber, 428, 0, "1"},
    {kNumber, 429, 0, "0"},
    {kNumber, 453, 0, "0.15"},
    // Declipper
    {kFlag, 351, 0, "1"},
    {kFlag, 356, 0, "0"},
    {kText, 371, 0, "3"},
    // Noise Gate
    {kFlag, 11, 0, "1"},
    // FM Hiss
    {kFlag, 313, 0, "0"},
    // Common
    {kNumber, 6, 0, "15.84"},
    {kNumber, 7, 0, "1"},
    {kFlag, 540, 0, "1"},
    // Phase Rotator
    {kFlag, 257, 0, "1"},
    // Pre Compressor
    {kFlag, 25, 0, "1"},
    {kNumber, 27, 0, "35600.38"},
    {kFlag, 431, 0, "0"},
    // Pre Compressor Bass
    {kFlag, 340, 0, "0"},
    // Stereo
    {kFlag, 14, 0, "1"},
    {kFlag, 225, 0, "1"},
    {kFlag, 227, 0, "1"},
    {kFlag, 226, 0, "0"},
    // Multiband Compressor
    {kFlag, 33, 0, "1"},
    {kFlag, 87, 0, "1"},
    // Output Filter
    {kNumber, 100, 0, "31"},
    {kText, 243, 0, "Yes"},
    {kText, 379, 0, "8"},
    {kNumber, 99, 0, "16100"},
    // Bass Boost
    {kFlag, 244, 0, "0"},
    // Singleband Compressor
    {kFlag, 281, 0, "0"},
    {kFlag, 287, 0, "0"},
    // Common
    {kFlag, 10, 0, "1"},
    // Lossy compression output optimization
    {kFlag, 278, 0, "1"},
    // Final Limiter
    {kFlag, 105, 0, "1"},
    {kNumber, 107, 0, "1.37"},
    // Common
    {kFlag, 539, 0, "1"},
    {kNumber, 8, 0, "1.15"},
    {kFlag, 212, 0, "1"},
    {kNumber, 215, 0, "15"},
    {kNumber, 546, 0, "0.95"},
    {kNumber, 311, 0, "0.88"},
};

// Shares "0" for item 422 with kLoudDFmBs412 but differs in how it ends: 546 is derived from 311,
// so 0.84 gives (1 + 0.84) / 2 = 0.92. Items 111, 371 and 379 hold digits yet are kText, here and
// in the other four tables, while amounts such as item 27 are kNumber; a new record for one of
// these items should keep the kind it has elsewhere. Long values such as "51888.426" and
// "0.9971428" belong to the preset and are not to be rounded. Item 243 is "No" in this table only.
constexpr BodyRecord kRadiumFmBs412[] = {
    // FM Transmitter
    {kFlag, 109, 0, "1"},
    {kFlag, 110, 0, "1"},
    {kText, 111, 0, "50"},
    {kNumber, 115, 0, "9"},
    {kNumber, 116, 0, "4.549999"},
    {kNumber, 159, 0, "1.06"},
    {kText, 161, 0, "Always"},
    // BS412
    {kFlag, 422, 0, "0"},
    {kNumber, 424, 0, "1"},
    {kNumber, 425, 0, "0"},
    {kNumber, 454, 0, "75"},
    {kNumber, 426, 0, "2.75"},
    {kNumber, 430, 0, "3"},
    {kNumber, 427, 0, "1"},
    {kNumber, 428, 0, "1"},
    {kNumber, 429, 0, "0"},
    {kNumber, 453, 0, "0.15"},
    // Declipper
    {kFlag, 351, 0, "1"},
    {kFlag, 356, 0, "0"},
    {kText, 371, 0, "3"},
    // Noise Gate
    {kFlag, 11, 0, "1"},
    // FM Hiss
    {kFlag, 313, 0, "0"},
    // Common
    {kNumber, 6, 0, "17.777021"},
    {kNumber, 7, 0, "1"},
    {kFlag, 540, 0, "1"},
    // Phase Rotator
    {kFlag, 257, 0, "1"},
    // Pre Compressor
    {kFlag, 25, 0, "1"},
    {kNumber, 27, 0, "51888.426"},
    {kFlag, 431, 0, "1"},
    // Pre Compressor Bass
    {kFlag, 340, 0, "0"},
    // Stereo
    {kFlag, 14, 0, "1"},
    {kFlag, 225, 0, "1"},
    {kFlag, 227, 0, "1"},
    {kFlag, 226, 0, "0"},
    // Multiband Compressor
    {kFlag, 33, 0, "1"},
    {kFlag, 87, 0, "1"},
    // Output Filter
    {kNumber, 100, 0, "31"},
    {kText, 243, 0, "No"},
    {kText, 379, 0, "8"},
    {kNumber, 99, 0, "16200.417"},
    // Bass Boost
    {kFlag, 244, 0, "1"},
    // Singleband Compressor
    {kFlag, 281, 0, "1"},
    {kFlag, 287, 0, "0"},
    // Common
    {kFlag, 10, 0, "1"},
    // Lossy compression output optimization
    {kFlag, 278, 0, "1"},
    // Final Limiter
    {kFlag, 105, 0, "0"},
    {kNumber, 107, 0, "0.9971428"},
    // Common
    {kFlag, 539, 0, "1"},
    {kNumber, 8, 0, "1.7"},
    {kFlag, 212, 0, "0"},
    {kNumber, 215, 0, "19.633507"},
    {kNumber, 311, 0, "0.84"},
    {kHalfOfOnePlus, 546, 311, ""},
};

}  // namespace

// The span points straight at the constexpr array, with no copy. The array has static storage
// duration, so the view stays valid for the whole run and the caller has nothing to free. Its
// length comes from the array type, so adding or removing a record needs no change here.
std::span<const BodyRecord> massive_passive_fm_bs412_body() { return kMassivePassiveFmBs412; }
// The array sits in an unnamed namespace, so code elsewhere can reach it only through this
// function. The span keeps the order of the table, which matters here because the last record
// depends on an earlier one; a caller that sorted or regrouped the records could break that.
std::span<const BodyRecord> nurnberg_2012_bs412_body() { return kNurnberg2012Bs412; }
// Order matters in this body too: the last record reads item 311, set three records before it.
// Reading only part of the span could leave 546 without its derived value.
std::span<const BodyRecord> rockland_bs412_body() { return kRocklandBs412; }
// This body is made of literal values throughout, with no record that refers to another item, so
// none of its values depends on the order of the list.
std::span<const BodyRecord> loud_d_fm_bs412_body() { return kLoudDFmBs412; }
// Ends with a derived record like the bodies of kNurnberg2012Bs412 and kRocklandBs412, so the
// records have to be taken from first to last.
std::span<const BodyRecord> radium_fm_bs412_body() { return kRadiumFmBs412; }

}  // namespace kalvora
