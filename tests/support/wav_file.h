#pragma once
// 16-bit PCM and RIFF/WAVE byte images for tests: build, parse, read, write.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kalvora::test {

struct WavChunk {
  std::string id;  // four characters
  std::string body;
};

struct WavLayout {
  int sample_rate = 44100;
  int channels = 2;
  // Chunks between "fmt " and "data", and after the data.
  std::vector<WavChunk> before_data;
  std::vector<WavChunk> after_data;
  // Stored in place of the true "data" size (streaming writers leave 0 or
  // 0xFFFFFFFF).
  std::optional<uint32_t> data_size_field;
  // Stored in place of the true RIFF size.
  std::optional<uint32_t> riff_size_field;
  // Replaces the 16-bit PCM "fmt " body built from the fields above.
  std::optional<std::string> format_body;
};

// Little-endian 16-bit words.
std::string pcm_bytes(const std::vector<int16_t>& samples);
std::vector<int16_t> pcm_samples(std::string_view bytes);

// A RIFF/WAVE image with a 16-byte "fmt " chunk; odd-sized chunks get their
// pad byte.
std::string make_wav(const std::vector<int16_t>& samples, const WavLayout& layout = {});

struct ParsedWav {
  // Everything up to and including the "data" chunk header.
  std::string header;
  uint32_t riff_size = 0;
  uint32_t data_size = 0;
  int sample_rate = 0;
  int channels = 0;
  std::vector<int16_t> samples;
  // Bytes after the data chunk.
  std::string trailing;
};

// Reads the chunk list; nothing when the bytes are not RIFF/WAVE with a data
// chunk. The data ends at its size field or at the end of the bytes.
std::optional<ParsedWav> parse_wav(std::string_view bytes);

std::string read_file(const std::string& path);
void write_file(const std::string& path, std::string_view bytes);

}  // namespace kalvora::test
