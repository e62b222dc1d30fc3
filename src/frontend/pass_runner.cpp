/*
 * Works out how many samples a pass will read and refuses input that the passes cannot process. A
 * pass that reads the run's input checks the signature of its first bytes, then the parsed header,
 * and takes the sample count last. Each check prints its own message and returns an exit code,
 * where 0 lets the pass go on. Nothing is kept here between calls: the header's rate goes back
 * through the caller's `sample_rate`.
 */
#include "frontend/pass_runner.h"

#include <cerrno>
#include <cstdint>

#include "params/number_text.h"

namespace kalvora {

namespace {

// The result may point into `name`, so it is valid only while that string lives unchanged.
const char* shown_name(const std::string& name, const char* standard) { return name == "-" ? standard : name.c_str(); }

}  // namespace

SampleCount input_sample_count(const AudioStream& input, const StreamHeader& header) {
  const int64_t size = input.is_standard_stream() ? -1 : input.size();
  if (size < 0) {
    // The audio ends where a usable "data" size says; what follows is
    // trailing data, as for files.
    if (header.states_data_size()) return SampleCount{header.data_size / 2, true, 0};
    // With the bound off, the loop ignores the 0 and runs until reading fails.
    return SampleCount{0, false, 0};
  }
  int64_t samples = size / 2;
  if (!header.raw_pcm) {
    // Samples are single 16-bit words, so a stereo frame counts as two. Without a stated data
    // size, a 1044-byte file with a 44-byte header gives 500; a file shorter than its header gives
    // 0.
    samples = header.states_data_size() ? header.data_size / 2 : std::max<int64_t>(size - header.header_bytes, 0) / 2;
  }
  return SampleCount{samples, true, samples};
}

bool header_promises_more(const StreamHeader& header, int64_t samples) {
  return header.states_data_size() && samples < static_cast<int64_t>(header.data_size / 2);
}

int32_t meter_rate(float sample_rate) { return std::max(truncate_to_int32(sample_rate), 0); }

int check_input_signature(std::span<const uint8_t> start, const std::string& input_name) {
  const std::string format = foreign_format_of(start);
  if (format.empty()) return 0;
  std::fprintf(stderr,
               "Error: %s is %s, not 16 bit uncompressed PCM; decode it to a 16 bit stereo .WAV file first\n",
               shown_name(input_name, "<stdin>"), format.c_str());
  return kExitInputError;
}

int check_input_header(const StreamHeader& header, const std::string& input_name, const RunOptions& options,
                       float& sample_rate) {
  const char* name = shown_name(input_name, "<stdin>");
  switch (header.fault) {
    case HeaderFault::kNone:
      break;
    case HeaderFault::kChunkPastTheEnd:
      std::fprintf(stderr, "Error: %s: malformed RIFF/WAVE header: chunk \"%s\" of %u bytes runs past the end\n", name,
                   header.fault_chunk, header.fault_chunk_size);
      return kExitInputError;
    case HeaderFault::kNoDataChunk:
      std::fprintf(stderr, "Error: %s: malformed RIFF/WAVE header: the input ends before a \"data\" chunk\n", name);
      return kExitInputError;
  }
  if (!header.has_format) return 0;
  const WaveFormat& format = header.format;
  if (!format.is_16_bit_stereo_pcm()) {
    std::fprintf(stderr,
                 "Error: %s: the input must be a 16 bit uncompressed stereo .WAV or PCM file (this one: format "
                 "0x%04X, %u channels, %u bits)\n",
                 name, format.format_tag, format.channels, format.bits_per_sample);
    return kExitInputError;
  }
  if (!options.sample_rate_given) {
    // The same bounds as for -r: a rate the option could not give is refused.
    const bool usable =
        format.sample_rate >= static_cast<uint32_t>(kMinSampleRate) && format.sample_rate <= uint32_t{INT32_MAX};
    if (!usable) {
      std::fprintf(stderr, "Error: %s: the header's sample rate (%u Hz) is not usable; give the rate with -r\n", name,
                   format.sample_rate);
      return kExitInputError;
    }
    // This must happen before the delay is measured, since the engine and the meter both take
    // their rate from this variable.
    sample_rate = static_cast<float>(format.sample_rate);
    return 0;
  }
  // Compared as truncated, so -r 44100.5 on a 44100 Hz file draws no warning.
  const uint32_t rate_in_use = static_cast<uint32_t>(meter_rate(sample_rate));
  if (format.sample_rate != rate_in_use) {
    std::fprintf(stderr,
                 "Warning: %s is %u Hz but is processed as %u Hz as -r asks; leave out -r to process it at its own "
                 "rate\n",
                 name, format.sample_rate, rate_in_use);
  }
  return 0;
}

int report_read_failure(const AudioStream& input) {
  report_read_error(shown_name(input.name(), "<stdin>"),
                    std::strerror(input.read_error() != 0 ? input.read_error() : EIO));
  // Code 2 rather than 1, because run_passes treats 1 as a refused run and would not keep the
  // output already written.
  return kExitOutputError;
}

int report_write_failure(const AudioStream& output, int error) {
  report_write_error(shown_name(output.name(), "<stdout>"), std::strerror(error != 0 ? error : EIO));
  return kExitOutputError;
}

}  // namespace kalvora
