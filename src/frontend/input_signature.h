#pragma once
// Inputs that are not 16-bit PCM but come to the program by mistake:
// compressed audio (FLAC, Ogg, MPEG, AAC in ADTS or MP4) and containers other
// than little-endian RIFF/WAVE (RF64, Wave64, RIFX, AIFF, CAF), told by their
// first bytes. Anything else is raw PCM or RIFF/WAVE, as before.

#include <cstdint>
#include <span>
#include <string>

namespace kalvora {

// Bytes of the input's start that are enough to tell every format below (an
// MPEG audio stream shows its second frame header within them).
inline constexpr size_t kSignatureBytes = 4096;

// What the bytes are ("FLAC audio", ...), or an empty text when they may be
// 16-bit PCM.
std::string foreign_format_of(std::span<const uint8_t> start);

}  // namespace kalvora
