#pragma once
// The header step of a pass: a RIFF/WAVE header is copied to the output chunk
// by chunk up to and including the "data" chunk header; anything else is raw
// PCM. The "fmt " chunk is copied like any other and also read, so that the
// pass can refuse what is not 16-bit stereo PCM.

#include <cstdint>
#include <optional>

namespace kalvora {

class AudioStream;
class WordReader;
class WordWriter;

// What a "fmt " chunk says.
struct WaveFormat {
  uint16_t format_tag = 0;
  uint16_t channels = 0;
  uint32_t sample_rate = 0;
  uint16_t bits_per_sample = 0;
  // WAVE_FORMAT_EXTENSIBLE: the first two bytes of the sub-format GUID, and
  // whether the rest of it is the standard one.
  uint16_t sub_format = 0;
  bool standard_sub_format = false;
  // Fewer than the 16 bytes every format has.
  bool too_short = false;

  // 16-bit integer PCM with two channels, plain or extensible.
  bool is_16_bit_stereo_pcm() const;
};

enum class HeaderFault {
  kNone,
  // A chunk before "data" claims more bytes than the input holds.
  kChunkPastTheEnd,
  // The input ends inside the chunk list, before a "data" chunk.
  kNoDataChunk,
};

struct StreamHeader {
  // No RIFF/WAVE header: the probed words are audio (replay them).
  bool raw_pcm = true;
  // A "data" chunk header was reached (false also when the input ended first).
  bool found_data = false;
  // The RIFF and "data" size fields as stored.
  uint32_t riff_size = 0;
  uint32_t data_size = 0;
  // Bytes read up to the first audio byte.
  int64_t header_bytes = 0;
  bool has_format = false;
  WaveFormat format;
  HeaderFault fault = HeaderFault::kNone;
  // The chunk a fault names.
  char fault_chunk[5] = {};
  uint32_t fault_chunk_size = 0;

  // A "data" size that says how long the audio is: not 0 or 0xFFFFFFFF,
  // which streaming writers leave for "to the end of the input".
  bool states_data_size() const;

  // The byte offset where this WAV file ends, in a stream that may hold more
  // after it: past the chunks its RIFF size counts, and at least past its
  // "data" chunk (and its pad byte); only the "data" chunk when the RIFF size
  // is a streaming writer's 0 or 0xFFFFFFFF. -1 when the "data" size does not
  // say how long the audio is: the file then runs to the end of the stream.
  int64_t file_end() const;
};

// Prints the "Encountered ..." / "No RIFF/WAVE header ..." lines unless quiet.
// `input_size` is the input's size in bytes when known (-1 otherwise): a chunk
// that claims more is a fault, found before anything of it is copied.
StreamHeader copy_riff_header(WordReader& reader, WordWriter& writer, bool quiet, int64_t input_size = -1);

// The RIFF and "data" size fields of a WAV file of `file_bytes` whose audio
// starts at `header_bytes`: each the bytes it counts, at most 0xFFFFFFFF, the
// largest a field holds. `kept_data_size` is a "data" size that already says
// what the chunk holds (trailing chunks may follow it); it stays.
struct WaveSizeFields {
  uint32_t riff_size = 0;
  uint32_t data_size = 0;
  // The file is larger than the RIFF size can state.
  bool beyond_header = false;
};
WaveSizeFields wave_size_fields(int64_t file_bytes, int64_t header_bytes, std::optional<uint32_t> kept_data_size);

// The end of a pass that wrote `header` to `output`: a rewritable file (see
// AudioStream) whose header is complete gets the sizes of what the run wrote
// to it, whatever the copied header said (a streaming writer's 0 or
// 0xFFFFFFFF, a RIFF size of 0). A complete "data" chunk of a stated size
// keeps it, unless the output ended short of it (`ended_short`: a stop, a
// failed write, an input that ended early). An output larger than the sizes
// can state gets the largest and one warning line says so (also under -q: the
// header no longer tells what the file holds). A pipe, or a file appended to,
// keeps the header as copied.
void finish_header_sizes(AudioStream& output, const StreamHeader& header, bool ended_short);

}  // namespace kalvora
