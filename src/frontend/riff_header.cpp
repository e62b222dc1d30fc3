#include "frontend/riff_header.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <optional>

#include "frontend/audio_stream.h"
#include "frontend/word_reader.h"
#include "frontend/word_writer.h"

namespace kalvora {

namespace {

constexpr int kProbeWords = 6;
// The largest size a 32-bit field holds.
constexpr int64_t kLargestSizeField = 0xFFFFFFFF;
constexpr uint16_t kFormatPcm = 1;
constexpr uint16_t kFormatExtensible = 0xFFFE;
// Bytes of a "fmt " chunk that are read: the extensible form's 40.
constexpr size_t kFormatBytes = 40;
// The sub-format GUID after its first two bytes, for every standard format.
constexpr unsigned char kStandardGuidTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                                 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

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

uint16_t u16_at(const unsigned char* bytes, size_t at) {
  return static_cast<uint16_t>(bytes[at] | bytes[at + 1] << 8);
}

uint32_t u32_at(const unsigned char* bytes, size_t at) {
  return static_cast<uint32_t>(u16_at(bytes, at)) | static_cast<uint32_t>(u16_at(bytes, at + 2)) << 16;
}

WaveFormat read_format(const unsigned char* bytes, uint32_t size) {
  WaveFormat format;
  if (size < 16) {
    format.too_short = true;
    return format;
  }
  format.format_tag = u16_at(bytes, 0);
  format.channels = u16_at(bytes, 2);
  format.sample_rate = u32_at(bytes, 4);
  format.bits_per_sample = u16_at(bytes, 14);
  if (format.format_tag == kFormatExtensible && size >= kFormatBytes) {
    format.sub_format = u16_at(bytes, 24);
    format.standard_sub_format = std::memcmp(bytes + 26, kStandardGuidTail, sizeof kStandardGuidTail) == 0;
  }
  return format;
}

// Copies a chunk's body (odd sizes with their pad byte), keeping its first
// kFormatBytes bytes in `start`. False when the input ends first.
bool copy_chunk_body(WordReader& reader, WordWriter& writer, uint32_t size, unsigned char* start,
                     int64_t& header_bytes) {
  const uint64_t words = (static_cast<uint64_t>(size) + 1) / 2;
  for (uint64_t i = 0; i < words; ++i) {
    uint16_t word;
    if (!copy_word(reader, writer, word)) return false;
    if (2 * i + 1 < kFormatBytes) {
      start[2 * i] = static_cast<unsigned char>(word & 0xFF);
      start[2 * i + 1] = static_cast<unsigned char>(word >> 8);
    }
    header_bytes += 2;
  }
  return true;
}

// The size fields as the messages show them: unsigned, so that a chunk over
// 2 GiB shows its size (the streaming marker 0xFFFFFFFF shows as 4294967295).
unsigned long long as_shown(uint32_t size) { return size; }

void set_fault(StreamHeader& header, HeaderFault fault, const char* id, uint32_t size) {
  header.fault = fault;
  std::memcpy(header.fault_chunk, id, 4);
  header.fault_chunk_size = size;
}

}  // namespace

bool WaveFormat::is_16_bit_stereo_pcm() const {
  if (too_short || channels != 2 || bits_per_sample != 16) return false;
  if (format_tag == kFormatPcm) return true;
  return format_tag == kFormatExtensible && sub_format == kFormatPcm && standard_sub_format;
}

StreamHeader copy_riff_header(WordReader& reader, WordWriter& writer, bool quiet, int64_t input_size) {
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
  header.riff_size = static_cast<uint32_t>(probe[3]) << 16 | probe[2];
  for (uint16_t word : probe) writer.write(word);
  header.header_bytes = 2 * kProbeWords;
  for (;;) {
    uint16_t chunk[4];
    for (uint16_t& word : chunk) {
      if (!copy_word(reader, writer, word)) {
        set_fault(header, HeaderFault::kNoDataChunk, "data", 0);
        return header;
      }
      header.header_bytes += 2;
    }
    char id[5] = {};
    word_bytes(chunk[0], id);
    word_bytes(chunk[1], id + 2);
    const uint32_t size = static_cast<uint32_t>(chunk[3]) << 16 | chunk[2];
    if (std::memcmp(id, "data", 4) == 0) {
      if (!quiet) {
        std::fprintf(stderr, "Encountered RIFF/WAVE header \"%s\", processing %llu bytes\n", id,
                     as_shown(size));
      }
      header.found_data = true;
      header.data_size = size;
      return header;
    }
    if (!quiet) {
      std::fprintf(stderr, "Encountered RIFF/WAVE header \"%s\", copying %llu bytes\n", id, as_shown(size));
    }
    // With the size known, a chunk past the end is found before its bytes
    // are copied; otherwise when the input ends inside it.
    unsigned char start[kFormatBytes] = {};
    if ((input_size >= 0 && header.header_bytes + static_cast<int64_t>(size) > input_size) ||
        !copy_chunk_body(reader, writer, size, start, header.header_bytes)) {
      set_fault(header, HeaderFault::kChunkPastTheEnd, id, size);
      return header;
    }
    if (std::memcmp(id, "fmt ", 4) == 0) {
      header.has_format = true;
      header.format = read_format(start, size);
    }
  }
}

bool StreamHeader::states_data_size() const {
  return found_data && data_size != 0 && data_size != kLargestSizeField;
}

int64_t StreamHeader::file_end() const {
  if (!states_data_size()) return -1;
  const int64_t data_end = header_bytes + static_cast<int64_t>(data_size) + (data_size % 2);
  // The RIFF size counts all that follows it and its tag.
  const bool states_riff_size = riff_size != 0 && riff_size != kLargestSizeField;
  return states_riff_size ? std::max<int64_t>(8 + static_cast<int64_t>(riff_size), data_end) : data_end;
}

WaveSizeFields wave_size_fields(int64_t file_bytes, int64_t header_bytes, std::optional<uint32_t> kept_data_size) {
  const auto field = [](int64_t value) {
    return static_cast<uint32_t>(std::clamp<int64_t>(value, 0, kLargestSizeField));
  };
  WaveSizeFields fields;
  // The RIFF size counts all that follows it and its tag.
  fields.riff_size = field(file_bytes - 8);
  fields.data_size = kept_data_size.value_or(field(file_bytes - header_bytes));
  fields.beyond_header = file_bytes - 8 > kLargestSizeField;
  return fields;
}

namespace {

std::array<unsigned char, 4> size_field_bytes(uint32_t value) {
  return {static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8),
          static_cast<unsigned char>(value >> 16), static_cast<unsigned char>(value >> 24)};
}

void report_sizes_beyond_header(const AudioStream& output, int64_t file_bytes, const WaveSizeFields& fields) {
  const char* name = output.name() == "-" ? "<stdout>" : output.name().c_str();
  std::fprintf(stderr, "Warning: %s holds %lld bytes, more than a WAV header can state: ", name,
               static_cast<long long>(file_bytes));
  if (fields.data_size == kLargestSizeField) {
    std::fputs("its RIFF and \"data\" sizes are set to 4294967295 (0xFFFFFFFF), the largest they hold.\n", stderr);
  } else {
    std::fprintf(stderr,
                 "its RIFF size is set to 4294967295 (0xFFFFFFFF), the largest it holds, and its \"data\" size to "
                 "%llu.\n",
                 as_shown(fields.data_size));
  }
}

}  // namespace

void finish_header_sizes(AudioStream& output, const StreamHeader& header, bool ended_short) {
  if (header.raw_pcm || !header.found_data || !output.rewritable()) return;
  // What the run wrote from where its output started, not the file's length:
  // the file may hold more before it or after it.
  const int64_t size = output.written_size();
  if (size < header.header_bytes) return;
  // A complete "data" chunk keeps its size, whatever follows it.
  const bool data_size_holds = !ended_short && header.states_data_size();
  const WaveSizeFields fields =
      wave_size_fields(size, header.header_bytes, data_size_holds ? std::optional(header.data_size) : std::nullopt);
  const bool already_true = fields.riff_size == header.riff_size && fields.data_size == header.data_size;
  const std::array<unsigned char, 4> riff_size = size_field_bytes(fields.riff_size);
  const std::array<unsigned char, 4> data_size = size_field_bytes(fields.data_size);
  // The RIFF size sits after "RIFF"; the data size ends the header.
  const bool written = already_true || (output.write_at(4, riff_size.data(), riff_size.size()) &&
                                        output.write_at(header.header_bytes - 4, data_size.data(), data_size.size()));
  if (written && fields.beyond_header) report_sizes_beyond_header(output, size, fields);
}

}  // namespace kalvora
