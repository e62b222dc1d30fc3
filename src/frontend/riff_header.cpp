#include "frontend/riff_header.h"

#include <cstdio>
#include <cstring>

#include "frontend/word_reader.h"
#include "frontend/word_writer.h"

namespace kalvora {

namespace {

constexpr int kProbeWords = 6;

// Reads one word and copies it to the output at once.
bool copy_word(WordReader& reader, WordWriter& writer, uint16_t& word) {
  if (!reader.read(word)) return false;
  writer.write(word);
  return true;
}

void word_bytes(uint16_t word, char* out) {
  out[0] = static_cast<char>(word & 0xFF);
  out[1] = static_cast<char>(word >> 8);
}

}  // namespace

StreamHeader copy_riff_header(WordReader& reader, WordWriter& writer, bool quiet) {
  StreamHeader header;
  uint16_t probe[kProbeWords] = {};
  int probed = 0;
  while (probed < kProbeWords && reader.read(probe[probed])) ++probed;
  char magic[2 * kProbeWords] = {};
  for (int i = 0; i < probed; ++i) word_bytes(probe[i], magic + 2 * i);
  // The magic is looked at only when all 12 bytes are there.
  const bool riff = probed == kProbeWords && std::memcmp(magic, "RIFF", 4) == 0 &&
                    std::memcmp(magic + 8, "WAVE", 4) == 0;
  if (!riff) {
    if (!quiet) std::fputs("No RIFF/WAVE header found, assuming raw PCM data.\n", stderr);
    return header;
  }
  header.raw_pcm = false;
  for (uint16_t word : probe) writer.write(word);
  header.header_bytes = 2 * kProbeWords;
  for (;;) {
    uint16_t chunk[4];
    for (uint16_t& word : chunk) {
      if (!copy_word(reader, writer, word)) return header;
      header.header_bytes += 2;
    }
    char id[5] = {};
    word_bytes(chunk[0], id);
    word_bytes(chunk[1], id + 2);
    const uint32_t size = static_cast<uint32_t>(chunk[3]) << 16 | chunk[2];
    if (std::memcmp(id, "data", 4) == 0) {
      if (!quiet) {
        std::fprintf(stderr, "Encountered RIFF/WAVE header \"%s\", processing %d bytes\n", id,
                     static_cast<int32_t>(size));
      }
      header.found_data = true;
      header.data_size = size;
      return header;
    }
    if (!quiet) {
      std::fprintf(stderr, "Encountered RIFF/WAVE header \"%s\", copying %d bytes\n", id, static_cast<int32_t>(size));
    }
    // Odd sizes are copied with their pad byte.
    const uint64_t words = (static_cast<uint64_t>(size) + 1) / 2;
    for (uint64_t i = 0; i < words; ++i) {
      uint16_t word;
      if (!copy_word(reader, writer, word)) return header;
      header.header_bytes += 2;
    }
  }
}

}  // namespace kalvora
