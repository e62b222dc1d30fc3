// Telling compressed audio and foreign containers from 16-bit PCM by the first
// bytes of an input.

#include <gtest/gtest.h>

#include <span>
#include <string>

#include "frontend/input_signature.h"
#include "support/wav_file.h"

namespace kalvora {
namespace {

std::string bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out += static_cast<char>(v);
  return out;
}

// `count` MPEG audio frames of `length` bytes: the four header bytes and a
// silent body. Frame lengths are worked out from the header: MPEG-1 Layer III
// at 128 kbit/s and 44.1 kHz is 144 * 128000 / 44100 = 417 bytes.
std::string mpeg_frames(const std::string& header, size_t length, int count) {
  std::string frames;
  for (int i = 0; i < count; ++i) frames += header + std::string(length - header.size(), '\0');
  return frames;
}

// `count` ADTS frames of 371 bytes: MPEG-4 AAC LC, 44.1 kHz, two channels.
std::string adts_frames(int count) {
  const std::string header = bytes({0xFF, 0xF1, 0x50, 0x80, 0x2E, 0x7F, 0xFC});
  return mpeg_frames(header, 371, count);
}

const std::string kWave64Riff =
    "riff" + bytes({0x2E, 0x91, 0xCF, 0x11, 0xA5, 0xD6, 0x28, 0xDB, 0x04, 0xC1, 0x00, 0x00});

std::string format_of(const std::string& start) {
  return foreign_format_of(std::span(reinterpret_cast<const uint8_t*>(start.data()), start.size()));
}

TEST(InputSignature, ForeignFormatsAreNamed) {
  const std::string layer3 = bytes({0xFF, 0xFB, 0x90, 0x64});
  struct Case {
    const char* name;
    std::string start;
    std::string format;
  };
  const Case cases[] = {
      {"FLAC", "fLaC" + bytes({0x80, 0x00, 0x00, 0x22}) + std::string(34, '\x11'), "FLAC audio"},
      {"Ogg", "OggS" + bytes({0x00, 0x02}) + std::string(40, '\0'), "an Ogg stream"},
      {"ID3 tag", "ID3" + bytes({0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}) + mpeg_frames(layer3, 417, 2),
       "audio with an ID3 tag (MP3 or the like)"},
      {"MPEG-1 Layer III", mpeg_frames(layer3, 417, 3), "MPEG audio (MP3 or the like)"},
      // Padded frames are a byte longer.
      {"MPEG-1 Layer III, padded", mpeg_frames(bytes({0xFF, 0xFB, 0x92, 0x64}), 418, 3),
       "MPEG audio (MP3 or the like)"},
      // 192 kbit/s at 48 kHz: 144 * 192000 / 48000 = 576.
      {"MPEG-1 Layer II", mpeg_frames(bytes({0xFF, 0xFD, 0xA4, 0x00}), 576, 3), "MPEG audio (MP3 or the like)"},
      // 384 kbit/s at 44.1 kHz: 4 * floor(12 * 384000 / 44100) = 416.
      {"MPEG-1 Layer I", mpeg_frames(bytes({0xFF, 0xFF, 0xC0, 0x00}), 416, 3), "MPEG audio (MP3 or the like)"},
      // MPEG-2 Layer III, 64 kbit/s at 22.05 kHz: 72 * 64000 / 22050 = 208.
      {"MPEG-2 Layer III", mpeg_frames(bytes({0xFF, 0xF3, 0x80, 0x00}), 208, 3), "MPEG audio (MP3 or the like)"},
      {"AIFF", "FORM" + bytes({0x00, 0x00, 0x10, 0x00}) + "AIFFCOMM", "an IFF file (AIFF or the like)"},
      {"CAF", "caff" + bytes({0x00, 0x01, 0x00, 0x00}) + "desc", "a CAF file"},
      {"M4A", bytes({0x00, 0x00, 0x00, 0x20}) + "ftypM4A " + std::string(20, '\0'), "an MP4 file (M4A, AAC or the like)"},
      {"MP4", bytes({0x00, 0x00, 0x00, 0x18}) + "ftypisom" + std::string(12, '\0'),
       "an MP4 file (M4A, AAC or the like)"},
      {"ADTS", adts_frames(3), "AAC audio (ADTS)"},
      {"Wave64", kWave64Riff + std::string(8, '\x10') + "wave" + std::string(12, '\0'),
       "a Wave64 file (WAVE with 64-bit sizes)"},
      {"RIFF, not WAVE", "RIFF" + bytes({0x24, 0x00, 0x00, 0x00}) + "AVI LIST", "a RIFF file of form \"AVI \""},
      {"RIFF, unprintable form", "RIFF" + bytes({0x24, 0x00, 0x00, 0x00}) + bytes({0x01, 'a', 'b', 0xFF}),
       "a RIFF file of form \"?ab?\""},
      {"RF64", "RF64" + bytes({0xFF, 0xFF, 0xFF, 0xFF}) + "WAVEds64", "an RF64 file (WAVE with 64-bit sizes)"},
      {"BW64", "BW64" + bytes({0xFF, 0xFF, 0xFF, 0xFF}) + "WAVEds64", "an RF64 file (WAVE with 64-bit sizes)"},
      {"RIFX", "RIFX" + bytes({0x00, 0x00, 0x00, 0x24}) + "WAVEfmt ", "a RIFX file (big-endian RIFF)"},
  };
  for (const Case& c : cases) EXPECT_EQ(format_of(c.start), c.format) << c.name;
}

// What may be 16-bit PCM stays accepted, however much its first words look
// like a frame header.
TEST(InputSignature, PcmAndLookalikesAreAccepted) {
  const std::string layer3 = bytes({0xFF, 0xFB, 0x90, 0x64});
  struct Case {
    const char* name;
    std::string start;
  };
  const Case cases[] = {
      {"RIFF/WAVE", test::make_wav(std::vector<int16_t>(100, 5))},
      {"silence", std::string(4096, '\0')},
      {"first samples -1", std::string(4096, '\xFF')},
      // A valid header, but no second one where the frame would end.
      {"one header-like frame", layer3 + std::string(1000, '\x01')},
      {"second header of another layer", layer3 + std::string(413, '\0') + bytes({0xFF, 0xFD, 0x90, 0x64})},
      {"free-format bit rate", mpeg_frames(bytes({0xFF, 0xFB, 0x00, 0x64}), 417, 3)},
      {"reserved version", mpeg_frames(bytes({0xFF, 0xEB, 0x90, 0x64}), 417, 3)},
      {"reserved emphasis", mpeg_frames(bytes({0xFF, 0xFB, 0x90, 0x66}), 417, 3)},
      // The input ends before the second frame could start.
      {"one frame only", mpeg_frames(layer3, 417, 1)},
      {"RIFF shorter than its form", "RIFF" + bytes({0x04, 0x00})},
      // An ADTS-like first frame without a second, or a second of another kind.
      {"one ADTS frame", adts_frames(1) + std::string(1000, '\x01')},
      {"ADTS then another rate", adts_frames(1) + bytes({0xFF, 0xF1, 0x4C, 0x80, 0x2E, 0x7F, 0xFC})},
      {"ADTS reserved rate", mpeg_frames(bytes({0xFF, 0xF1, 0x74, 0x80, 0x2E, 0x7F, 0xFC}), 371, 3)},
      {"Wave64 identifier cut short", kWave64Riff.substr(0, 12)},
      {"ftyp not at byte 4", "ftyp" + std::string(60, '\0')},
      {"empty", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(format_of(c.start), "") << c.name;
}

}  // namespace
}  // namespace kalvora
