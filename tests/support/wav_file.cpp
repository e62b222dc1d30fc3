/*
 * Converts between 16-bit samples and WAVE images held in strings, and moves such strings to and
 * from disk. Numbers are written and read byte by byte, low byte first, so the host's byte order
 * does not matter. The builder can store sizes that disagree with the content, and the parser
 * keeps the stated data size beside the samples it actually found.
 */
#include "support/wav_file.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace kalvora::test {

namespace {

void put_u16(std::string& out, uint16_t value) {
  out += static_cast<char>(value & 0xFF);
  out += static_cast<char>(value >> 8);
}

void put_u32(std::string& out, uint32_t value) {
  put_u16(out, static_cast<uint16_t>(value));
  put_u16(out, static_cast<uint16_t>(value >> 16));
}

// The caller must make sure four bytes exist at this offset; the indexing is unchecked.
uint32_t get_u32(std::string_view bytes, size_t at) {
  uint32_t value = 0;
  // Starts from the highest byte. The unsigned cast keeps bytes of 0x80 and above from
  // sign-extending over the others.
  for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(bytes[at + static_cast<size_t>(i)]);
  return value;
}

void put_chunk(std::string& out, const WavChunk& chunk) {
  out += chunk.id.substr(0, 4);
  put_u32(out, static_cast<uint32_t>(chunk.body.size()));
  out += chunk.body;
  // The pad byte is not counted in the size field written above.
  if (chunk.body.size() % 2 != 0) out += '\0';
}

}  // namespace

std::string pcm_bytes(const std::vector<int16_t>& samples) {
  std::string out;
  out.reserve(samples.size() * 2);
  for (int16_t sample : samples) put_u16(out, static_cast<uint16_t>(sample));
  return out;
}

std::vector<int16_t> pcm_samples(std::string_view bytes) {
  // An odd last byte is dropped.
  std::vector<int16_t> samples(bytes.size() / 2);
  for (size_t i = 0; i < samples.size(); ++i) {
    const auto low = static_cast<unsigned char>(bytes[2 * i]);
    const auto high = static_cast<unsigned char>(bytes[2 * i + 1]);
    samples[i] = static_cast<int16_t>(static_cast<uint16_t>(high << 8 | low));
  }
  return samples;
}

std::string make_wav(const std::vector<int16_t>& samples, const WavLayout& layout) {
  std::string body = "WAVE";
  std::string format;
  put_u16(format, 1);
  put_u16(format, static_cast<uint16_t>(layout.channels));
  put_u32(format, static_cast<uint32_t>(layout.sample_rate));
  // Bytes per second, then bytes per frame: 176400 and 4 for the default layout.
  put_u32(format, static_cast<uint32_t>(layout.sample_rate * layout.channels * 2));
  put_u16(format, static_cast<uint16_t>(layout.channels * 2));
  put_u16(format, 16);
  put_chunk(body, {"fmt ", layout.format_body.value_or(format)});
  for (const WavChunk& chunk : layout.before_data) put_chunk(body, chunk);
  const std::string data = pcm_bytes(samples);
  // Written without put_chunk so that the size field can differ from the real length. No pad is
  // needed, since 16-bit samples always fill an even number of bytes.
  body += "data";
  put_u32(body, layout.data_size_field.value_or(static_cast<uint32_t>(data.size())));
  body += data;
  for (const WavChunk& chunk : layout.after_data) put_chunk(body, chunk);
  std::string out = "RIFF";
  // The true size counts "WAVE" and everything after it, but not these first 8 bytes: 100 stereo
  // frames with no extra chunks give 4 + 24 + 8 + 400 = 436.
  put_u32(out, layout.riff_size_field.value_or(static_cast<uint32_t>(body.size())));
  return out + body;
}

std::optional<ParsedWav> parse_wav(std::string_view bytes) {
  if (bytes.size() < 12 || bytes.substr(0, 4) != "RIFF" || bytes.substr(8, 4) != "WAVE") return std::nullopt;
  ParsedWav wav;
  wav.riff_size = get_u32(bytes, 4);
  size_t at = 12;
  while (at + 8 <= bytes.size()) {
    const std::string_view id = bytes.substr(at, 4);
    const uint32_t size = get_u32(bytes, at + 4);
    // Requires the 8-byte chunk header and 16 body bytes to be present; otherwise channels and
    // sample_rate stay 0.
    if (id == "fmt " && at + 16 <= bytes.size() - 8) {
      wav.channels = static_cast<unsigned char>(bytes[at + 10]) | static_cast<unsigned char>(bytes[at + 11]) << 8;
      wav.sample_rate = static_cast<int>(get_u32(bytes, at + 12));
    }
    if (id == "data") {
      wav.header = std::string(bytes.substr(0, at + 8));
      wav.data_size = size;
      const size_t start = at + 8;
      // A stated size beyond the end is cut to what is there, while data_size keeps the stated
      // value. A size of 0 leaves samples empty and puts the remaining bytes in trailing.
      const size_t end = std::min<size_t>(bytes.size(), start + size);
      wav.samples = pcm_samples(bytes.substr(start, end - start));
      wav.trailing = std::string(bytes.substr(end));
      return wav;
    }
    // Steps over header, body and pad: a 5-byte body advances 8 + 5 + 1 = 14.
    at += 8 + size + (size % 2);
  }
  return std::nullopt;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

}  // namespace kalvora::test
