#include "frontend/input_signature.h"

#include <array>
#include <cstring>
#include <optional>

namespace kalvora {

namespace {

bool starts_with(std::span<const uint8_t> bytes, const char* magic) {
  const size_t length = std::strlen(magic);
  return bytes.size() >= length && std::memcmp(bytes.data(), magic, length) == 0;
}

// Kilobits per second by bit-rate index 1 to 14.
using BitRates = std::array<int32_t, 14>;
constexpr BitRates kMpeg1Layer1 = {32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448};
constexpr BitRates kMpeg1Layer2 = {32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384};
constexpr BitRates kMpeg1Layer3 = {32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
constexpr BitRates kMpeg2Layer1 = {32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256};
constexpr BitRates kMpeg2Layers2And3 = {8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};
constexpr std::array<int32_t, 3> kMpeg1Rates = {44100, 48000, 32000};

// Field values of the header's version and layer bits.
constexpr int kVersion1 = 3;
constexpr int kVersionReserved = 1;
constexpr int kLayer1 = 3;
constexpr int kLayer2 = 2;
constexpr int kLayerReserved = 0;

struct MpegFrame {
  int version = 0;
  int layer = 0;
  int32_t length = 0;
};

// A valid MPEG audio frame header at `at`: the 11-bit sync and no reserved or
// free-format field. The free format is left out because its frames cannot be
// followed, and the check needs the next frame.
std::optional<MpegFrame> mpeg_frame_at(std::span<const uint8_t> bytes, size_t at) {
  if (at + 4 > bytes.size()) return std::nullopt;
  const uint8_t b1 = bytes[at + 1];
  const uint8_t b2 = bytes[at + 2];
  const uint8_t b3 = bytes[at + 3];
  if (bytes[at] != 0xFF || (b1 & 0xE0) != 0xE0) return std::nullopt;
  MpegFrame frame;
  frame.version = b1 >> 3 & 3;
  frame.layer = b1 >> 1 & 3;
  const int bit_rate_index = b2 >> 4;
  const int rate_index = b2 >> 2 & 3;
  const int padding = b2 >> 1 & 1;
  if (frame.version == kVersionReserved || frame.layer == kLayerReserved || bit_rate_index == 0 ||
      bit_rate_index == 15 || rate_index == 3 || (b3 & 3) == 2) {
    return std::nullopt;
  }
  const bool mpeg1 = frame.version == kVersion1;
  const BitRates& mpeg1_rates =
      frame.layer == kLayer1 ? kMpeg1Layer1 : frame.layer == kLayer2 ? kMpeg1Layer2 : kMpeg1Layer3;
  const BitRates& rates = mpeg1 ? mpeg1_rates : frame.layer == kLayer1 ? kMpeg2Layer1 : kMpeg2Layers2And3;
  const int32_t bits_per_second = 1000 * rates[static_cast<size_t>(bit_rate_index - 1)];
  // MPEG 2 halves the MPEG 1 rates, MPEG 2.5 (version field 0) quarters them.
  const int32_t sample_rate = kMpeg1Rates[static_cast<size_t>(rate_index)] >> (mpeg1 ? 0 : frame.version == 2 ? 1 : 2);
  if (frame.layer == kLayer1) {
    frame.length = (12 * bits_per_second / sample_rate + padding) * 4;
  } else {
    const int32_t factor = frame.layer == kLayer2 || mpeg1 ? 144 : 72;
    frame.length = factor * bits_per_second / sample_rate + padding;
  }
  return frame;
}

// Sync words also occur in PCM (a first sample of -1 starts with 0xFF 0xFF),
// so a stream counts as MPEG audio only when a second frame header of the same
// kind follows where the first frame ends.
bool is_mpeg_audio(std::span<const uint8_t> bytes) {
  const std::optional<MpegFrame> first = mpeg_frame_at(bytes, 0);
  if (!first) return false;
  const std::optional<MpegFrame> second = mpeg_frame_at(bytes, static_cast<size_t>(first->length));
  return second && second->version == first->version && second->layer == first->layer;
}

// An ADTS frame header (AAC): the 12-bit sync, layer 0, a sampling index
// below 13 and a frame length that holds at least the header.
struct AdtsFrame {
  int kind = 0;  // version, profile, sampling index and channels, compared between frames
  size_t length = 0;
};

std::optional<AdtsFrame> adts_frame_at(std::span<const uint8_t> bytes, size_t at) {
  constexpr size_t kHeaderBytes = 7;
  if (at + kHeaderBytes > bytes.size()) return std::nullopt;
  const uint8_t* h = bytes.data() + at;
  if (h[0] != 0xFF || (h[1] & 0xF6) != 0xF0) return std::nullopt;
  const int sampling_index = h[2] >> 2 & 0x0F;
  if (sampling_index >= 13) return std::nullopt;
  AdtsFrame frame;
  frame.length = static_cast<size_t>((h[3] & 0x03) << 11 | h[4] << 3 | h[5] >> 5);
  if (frame.length < kHeaderBytes) return std::nullopt;
  frame.kind = (h[1] & 0x08) << 8 | (h[2] & 0xFD) << 1 | (h[3] >> 6);
  return frame;
}

// As for MPEG audio, a second frame of the same kind must follow the first.
bool is_adts_audio(std::span<const uint8_t> bytes) {
  const std::optional<AdtsFrame> first = adts_frame_at(bytes, 0);
  if (!first) return false;
  const std::optional<AdtsFrame> second = adts_frame_at(bytes, first->length);
  return second && second->kind == first->kind;
}

// Wave64 starts with the 16-byte identifier of its "riff" chunk.
constexpr uint8_t kWave64Riff[16] = {'r', 'i', 'f', 'f', 0x2E, 0x91, 0xCF, 0x11,
                                     0xA5, 0xD6, 0x28, 0xDB, 0x04, 0xC1, 0x00, 0x00};

bool is_wave64(std::span<const uint8_t> bytes) {
  return bytes.size() >= sizeof kWave64Riff && std::memcmp(bytes.data(), kWave64Riff, sizeof kWave64Riff) == 0;
}

// ISO base media files (MP4, M4A, MOV and the like) open with a "ftyp" box.
bool is_iso_media(std::span<const uint8_t> bytes) {
  return bytes.size() >= 8 && std::memcmp(bytes.data() + 4, "ftyp", 4) == 0;
}

std::string printable(std::span<const uint8_t> bytes) {
  std::string text;
  for (uint8_t byte : bytes) text += byte >= 0x20 && byte < 0x7F ? static_cast<char>(byte) : '?';
  return text;
}

}  // namespace

std::string foreign_format_of(std::span<const uint8_t> start) {
  if (starts_with(start, "fLaC")) return "FLAC audio";
  if (starts_with(start, "OggS")) return "an Ogg stream";
  if (starts_with(start, "ID3")) return "audio with an ID3 tag (MP3 or the like)";
  if (starts_with(start, "FORM")) return "an IFF file (AIFF or the like)";
  if (starts_with(start, "caff")) return "a CAF file";
  if (is_iso_media(start)) return "an MP4 file (M4A, AAC or the like)";
  if (is_wave64(start)) return "a Wave64 file (WAVE with 64-bit sizes)";
  // WAVE in other forms of the RIFF header: 64-bit sizes, or big-endian
  // words. Taken as raw PCM, their header would be processed as audio.
  if (starts_with(start, "RF64") || starts_with(start, "BW64")) return "an RF64 file (WAVE with 64-bit sizes)";
  if (starts_with(start, "RIFX")) return "a RIFX file (big-endian RIFF)";
  if (starts_with(start, "RIFF") && start.size() >= 12 && std::memcmp(start.data() + 8, "WAVE", 4) != 0) {
    return "a RIFF file of form \"" + printable(start.subspan(8, 4)) + "\"";
  }
  if (is_mpeg_audio(start)) return "MPEG audio (MP3 or the like)";
  if (is_adts_audio(start)) return "AAC audio (ADTS)";
  return {};
}

}  // namespace kalvora
