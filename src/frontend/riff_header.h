#pragma once
// The header step of a pass: a RIFF/WAVE header is copied to the output chunk
// by chunk up to and including the "data" chunk header; anything else is raw
// PCM.

#include <cstdint>

namespace kalvora {

class WordReader;
class WordWriter;

struct StreamHeader {
  // No RIFF/WAVE header: the probed words are audio (replay them).
  bool raw_pcm = true;
  // A "data" chunk header was reached (false also when the input ended first).
  bool found_data = false;
  // The "data" chunk's size field as stored.
  uint32_t data_size = 0;
  // Bytes read up to the first audio byte.
  int64_t header_bytes = 0;
};

// Prints the "Encountered ..." / "No RIFF/WAVE header ..." lines unless quiet.
StreamHeader copy_riff_header(WordReader& reader, WordWriter& writer, bool quiet);

}  // namespace kalvora
