#pragma once
// The processing passes of a run: one pass in a normal run; with -1 an R128
// pass loop over a temporary file. The run opens its input and output once,
// before the first pass. Each pass copies the header, primes the engine and
// measures its delay, runs every sample through the engine, flushes the
// delay, copies the trailing data and closes what it is done with.
//
// Written against the engine's per-sample interface (a template on the engine
// type), so that the passes can also be driven by a test engine.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <span>
#include <string>

#include "chain/run_mode.h"
#include "engine/front_end_link.h"
#include "fm/rds_include_file.h"
#include "frontend/audio_stream.h"
#include "frontend/console_texts.h"
#include "frontend/input_signature.h"
#include "frontend/loudness_prepass.h"
#include "frontend/progress_line.h"
#include "frontend/r128_verdict.h"
#include "frontend/riff_header.h"
#include "frontend/run_options.h"
#include "frontend/sample_words.h"
#include "frontend/stop_request.h"
#include "frontend/temporary_file.h"
#include "frontend/word_reader.h"
#include "frontend/word_writer.h"
#include "platform/paths.h"
#include "platform/random.h"

namespace kalvora {

inline constexpr int kExitInputError = 1;
inline constexpr int kExitOutputError = 2;
// A run a stop signal ended: 128 + the signal's number, as a shell shows it.
inline constexpr int kExitStoppedBase = 128;

// The exit code of a run that a stop signal asked to end, or 0.
inline int stop_exit_code() {
  const int signal_number = stop_requested();
  return signal_number == 0 ? 0 : kExitStoppedBase + signal_number;
}

// The R128 gain search: gains from 0 to 8, in 24 halving steps.
inline constexpr float kR128SearchRange = 8.0f;
inline constexpr int32_t kR128SearchSteps = 24;

// The stream buffers of the passes, made once per program.
struct PassBuffers {
  WordReader reader;
  WordWriter writer;
  std::string progress_text;
};

// What one pass does.
struct PassPlan {
  // The pass reads the run's input (not the temporary file): its header is
  // checked.
  bool reads_run_input = true;
  // Later R128 passes read the stored floats instead of 16-bit words.
  bool float_input = false;
  // The pass writes the final output (dithered words); otherwise floats to
  // the temporary file, measured by the meter.
  bool final_output = true;
  // False only in the R128 pass that scales the stored floats.
  bool runs_engine = true;
  // Factor on every output sample, and on every input sample without engine.
  float output_scale = 1.0f;
  float input_gain = 1.0f;
  // The first R128 pass tells the true-peak reduction on its delay line.
  bool show_true_peak = false;
  float true_peak_level = 1.0f;
};

// Samples a pass reads: a count that ends the loop, or none (read to the end).
struct SampleCount {
  int64_t samples = 0;
  bool bounds_loop = true;
  // On the delay line: 0 for standard input and pipes.
  int64_t shown_samples = 0;
};

// How many samples a pass reads from its input. A file: to its size, or to
// its "data" chunk's end. Standard input and pipes: to their end, or to the
// end of a "data" chunk of a usable size. A "data" size of 0 or 0xFFFFFFFF
// (left by a streaming writer) means "to the end of the input". An input that
// ends before a count it has says so.
SampleCount input_sample_count(const AudioStream& input, const StreamHeader& header);

// A "data" size of a usable value that holds more than `samples` samples.
bool header_promises_more(const StreamHeader& header, int64_t samples);

// The sample rate as the meter takes it: truncated to an integer.
int32_t meter_rate(float sample_rate);

// Compressed audio or another container at the start of the run's input
// ends the run (message printed, exit code returned); 0 otherwise.
int check_input_signature(std::span<const uint8_t> start, const std::string& input_name);

// The checks on the header of the run's input: a malformed chunk list or a
// format other than 16-bit stereo PCM ends the run (message printed, exit code
// returned). The header's rate becomes `sample_rate` unless -r gave one; a
// header rate that differs from a given one gets one warning line, also under
// -q (the audio is not processed at its own rate). 0 when the pass goes on.
int check_input_header(const StreamHeader& header, const std::string& input_name, const RunOptions& options,
                       float& sample_rate);

// "Error reading file <name>" and the reason, exit code 2.
int report_read_failure(const AudioStream& input);
// "Error writing file <name>" and the reason, exit code 2.
int report_write_failure(const AudioStream& output, int error);

// Where the R128 pass loop stands.
struct R128State {
  int pass_number = 0;
  bool first_pass = true;
  bool final_pass = false;
  bool final_only = false;
  // What the final-only pass multiplies the stored floats by.
  float r128_gain = 1.0f;
  // The product of the gains handed to later engine passes.
  float total_gain = 1.0f;
  int engine_passes = 0;
  float true_peak_level = 1.0f;
  float precision_factor = 1.0f;
  // The first pass's sample count, read again by every later pass.
  SampleCount stored_count;
};

template <class Engine>
class PassRunner {
 public:
  PassRunner(Engine& engine, const RunOptions& options, PassBuffers& buffers)
      : engine_(engine),
        options_(options),
        buffers_(buffers),
        shows_progress_(!options.quiet && progress_line_wanted(options.summary)),
        sample_rate_(options.sample_rate) {}

  // Runs every pass; returns 0, or the exit code of a failure (its message
  // printed).
  int run_passes();

 private:
  // Run set-up.
  int open_run_streams();
  int set_up_r128();
  int run_r128_passes();
  PassPlan plan_r128_pass(const R128State& state) const;
  void evaluate_r128_pass(R128State& state);

  // One pass from `input` to `output`; returns 0 or an exit code.
  // `known_count` replaces the input's own count.
  int run_pass(AudioStream& input, AudioStream& output, const PassPlan& plan, const SampleCount* known_count);
  int32_t measure_delay(const PassPlan& plan, int64_t shown_samples);
  template <bool kFloatInput, bool kFinalOutput, bool kRunsEngine>
  int64_t run_sample_loop(const PassPlan& plan, bool replay_first, const SampleCount& count, int32_t delay);
  template <bool kFinalOutput, bool kRunsEngine>
  void flush_delay(const PassPlan& plan, int64_t samples, int32_t delay);
  // The end of a pass that read all it could; `ended_short`: the input ended
  // before its header's data size, which the output's header then loses.
  int finish_pass(AudioStream& input, AudioStream& output, bool ended_short);
  // The header sizes of the run's final output, where they can be set: those
  // of what it holds (finish_header_sizes); `ended_short`: the pass was cut
  // short of its header's "data" size.
  void finish_final_output(AudioStream& output, bool ended_short);
  // A stop writes out what is buffered; returns the stop's exit code.
  int end_stopped_pass(AudioStream& output);

  // The steps of one sample: reading, the engine call, the output with its
  // meter, the progress line.
  template <bool kFloatInput>
  bool read_sample(float& value);
  template <bool kRunsEngine>
  void process(float& value, int64_t n, const PassPlan& plan);
  template <bool kFinalOutput>
  void emit(float value, int32_t channel, const PassPlan& plan);
  // Every 4,096 samples: the progress line when due. False when a write
  // failed, which ends the pass.
  bool advance_progress(int64_t n);
  // A stop ends the sample loop after `samples` were read: the output keeps
  // whole frames. Returns `samples`.
  template <bool kFinalOutput>
  int64_t end_sample_loop_at_stop(int64_t samples, int32_t delay);
  // Once a run: which settings section made audio out of its range.
  void report_non_finite_audio();
  // Once per file: an RDS text file that could not be read.
  void report_unreadable_includes();
  // Once a run: what of the FM multiplex the sample rate cannot carry.
  void report_multiplex_shortfall();
  void show_progress(int64_t bytes);
  // Hands the samples staged for the meter over as whole frames.
  void feed_meter_staged();

  Engine& engine_;
  const RunOptions& options_;
  PassBuffers& buffers_;
  // The progress line and its column heading.
  const bool shows_progress_;
  AudioStream input_;
  AudioStream output_;
  // The output is the input file (allowed only with R128, which has read it
  // all before the final pass replaces it).
  bool output_is_input_ = false;
  std::unique_ptr<LoudnessPrepass> meter_;
  TemporaryFile temporary_;
  // The rate the engine processes at: -r, else the input header's rate.
  float sample_rate_;
  // The sample rate as the meter takes it.
  int32_t meter_rate_ = 0;
  // Stored samples on their way to the meter, alternating channels from
  // `meter_first_channel_`: the meter takes them a stretch at a time.
  static constexpr int32_t kMeterStaging = 2048;
  std::array<float, kMeterStaging> meter_staged_{};
  int32_t meter_staged_count_ = 0;
  int32_t meter_first_channel_ = 0;
  // The header the running pass copied (empty until it is checked), and its
  // output when that is the run's final output.
  StreamHeader pass_header_;
  AudioStream* pass_output_ = nullptr;
  // Samples the last pass read.
  int64_t samples_read_ = 0;
  bool write_failed_ = false;
};

template <class Engine>
template <bool kFloatInput>
bool PassRunner<Engine>::read_sample(float& value) {
  WordReader& reader = buffers_.reader;
  uint16_t high = 0;
  if (!reader.read(high)) return false;
  if constexpr (kFloatInput) {
    uint16_t low = 0;
    if (!reader.read(low)) return false;
    value = float_from_words(high, low);
  } else {
    value = static_cast<float>(static_cast<int16_t>(high));
  }
  return true;
}

template <class Engine>
template <bool kRunsEngine>
void PassRunner<Engine>::process(float& value, int64_t n, const PassPlan& plan) {
  if constexpr (kRunsEngine) {
    engine_.process_sample(value, sample_rate_, n % 2048 == 0, static_cast<int32_t>(n & 1));
  } else {
    value *= plan.input_gain;
  }
}

template <class Engine>
template <bool kFinalOutput>
void PassRunner<Engine>::emit(float value, int32_t channel, const PassPlan& plan) {
  WordWriter& writer = buffers_.writer;
  value *= plan.output_scale;
  if constexpr (kFinalOutput) {
    writer.write(static_cast<uint16_t>(dither_to_word(value, random_next())));
  } else {
    writer.write(float_high_word(value));
    writer.write(float_low_word(value));
    if (meter_ != nullptr) {
      if (meter_staged_count_ == 0) {
        meter_first_channel_ = channel;
      } else if (channel != ((meter_first_channel_ + meter_staged_count_) & 1)) {
        feed_meter_staged();
        meter_first_channel_ = channel;
      }
      meter_staged_[static_cast<size_t>(meter_staged_count_++)] = value;
      if (meter_staged_count_ == kMeterStaging) feed_meter_staged();
    }
  }
}

template <class Engine>
void PassRunner<Engine>::feed_meter_staged() {
  const float* staged = meter_staged_.data();
  int32_t count = meter_staged_count_;
  meter_staged_count_ = 0;
  if (count > 0 && meter_first_channel_ != 0) {
    meter_->feed(meter_rate_, *staged++, meter_first_channel_, 2);
    --count;
  }
  const int32_t frames = count / 2;
  meter_->feed_frames(meter_rate_, staged, frames, 2);
  if (count % 2 != 0) meter_->feed(meter_rate_, staged[2 * frames], 0, 2);
}

template <class Engine>
void PassRunner<Engine>::show_progress(int64_t bytes) {
  const MeterReadings readings = engine_.take_meter_readings();
  engine_.front_end.progress_accumulator -= 1.0f;
  print_progress_line(buffers_.progress_text, bytes, readings);
}

template <class Engine>
bool PassRunner<Engine>::advance_progress(int64_t n) {
  FrontEndLink& link = engine_.front_end;
  report_non_finite_audio();
  report_unreadable_includes();
  if (link.progress_accumulator >= 1.0f && shows_progress_) show_progress(2 * n);
  link.progress_accumulator += link.screen_refresh_speed;
  // A failed write ends the pass; nothing after it can reach the output.
  if (buffers_.writer.failed()) write_failed_ = true;
  return !write_failed_;
}

template <class Engine>
template <bool kFinalOutput>
int64_t PassRunner<Engine>::end_sample_loop_at_stop(int64_t samples, int32_t delay) {
  // An input cut short by the stop may end on a left sample: its output goes,
  // so that what was written holds whole frames. The delay is not flushed.
  const int64_t emitted = std::max<int64_t>(samples - delay, 0);
  if constexpr (kFinalOutput) {
    if (emitted % 2 != 0) buffers_.writer.take_back_last_word();
  }
  return samples;
}

template <class Engine>
void PassRunner<Engine>::report_non_finite_audio() {
  FrontEndLink& link = engine_.front_end;
  if (link.non_finite_section == nullptr || link.non_finite_reported) return;
  link.non_finite_reported = true;
  // Said also under -q: the output is not what the settings were meant to give.
  std::fprintf(stderr,
               "%sWarning: the stage of section [%s] made audio out of its range; each such block is silenced and "
               "the stage starts over.\n",
               shows_progress_ ? "\n" : "", link.non_finite_section);
}

template <class Engine>
void PassRunner<Engine>::report_unreadable_includes() {
  UnreadableInclude include;
  while (take_unreadable_include(include)) {
    // Said also under -q: the RDS text is not what the settings ask for.
    std::fprintf(stderr, "%sWarning: the RDS text file \"%s\" cannot be read (%s); %s.\n", shows_progress_ ? "\n" : "",
                 include.name.c_str(), include_error_text(include.error).c_str(),
                 include.read_before ? "the text last read from it stays on air" : "it adds no text until it can be read");
  }
}

template <class Engine>
void PassRunner<Engine>::report_multiplex_shortfall() {
  FrontEndLink& link = engine_.front_end;
  if (link.multiplex_shortfall == MultiplexShortfall::kNone || link.multiplex_shortfall_reported) return;
  link.multiplex_shortfall_reported = true;
  // Said also under -q: the output lacks what the settings ask for.
  if (link.multiplex_shortfall == MultiplexShortfall::kLoudnessRun) {
    std::fputs("Warning: an R128 run (-1) normalises plain left and right; the FM multiplex is written only by a "
               "run without -1.\n",
               stderr);
    return;
  }
  const bool stereo = link.multiplex_shortfall == MultiplexShortfall::kStereo;
  const char* what = stereo ? "the FM stereo encoder" : "RDS";
  const char* outcome = stereo ? "the output keeps plain left and right, with no pilot or subcarrier"
                               : "the output carries no RDS";
  const int needed = static_cast<int>(meter_rate(link.multiplex_rate_needed));
  const int input_rate = static_cast<int>(meter_rate(sample_rate_));
  const int multiplex_rate = static_cast<int>(meter_rate(link.multiplex_rate));
  if (multiplex_rate < input_rate) {
    std::fprintf(stderr,
                 "Warning: %s needs a multiplex rate above %d Hz; \"Ignore high frequencies\" makes it %d Hz here, "
                 "so %s.\n",
                 what, needed, multiplex_rate, outcome);
  } else {
    std::fprintf(stderr, "Warning: %s needs a sample rate above %d Hz, such as 192000 Hz; at %d Hz %s.\n", what,
                 needed, input_rate, outcome);
  }
}

template <class Engine>
int32_t PassRunner<Engine>::measure_delay(const PassPlan& plan, int64_t shown_samples) {
  if (!options_.quiet) std::fputs("Determining delay...", stderr);
  // 32,768 stereo frames of silence, so that the first sample read meets an
  // engine settled on silence. Each call takes a zero, not the output of the
  // call before: fed back, the output circles through the engine's gain, and
  // where the settings lift the anti-denormal noise far enough (the AM rows'
  // pre amplifier of 40) the loop grows it to full scale while priming.
  const float rate = sample_rate_;
  for (int frame = 0; frame < 32768; ++frame) {
    for (int32_t channel = 0; channel < 2; ++channel) {
      float silence = 0.0f;
      engine_.process_sample(silence, rate, frame == 0 && channel == 0, channel);
    }
  }
  const int32_t delay = std::max<int32_t>(engine_.reported_delay, 0);
  if (!options_.quiet) erase_console_text(20, 20);
  report_multiplex_shortfall();
  if (!options_.quiet) {
    std::fprintf(stderr, "DELAY: %d samples (%d stereo samples)", delay, delay / 2);
    if (plan.show_true_peak) {
      std::fprintf(stderr, "; level reduced to %.1f%% for TruePeak\n",
                   static_cast<double>(plan.true_peak_level * 100.0f));
    } else {
      std::fputs("\n", stderr);
    }
  }
  if (shows_progress_) print_progress_heading(shown_samples * 2);
  return delay;
}

template <class Engine>
template <bool kFloatInput, bool kFinalOutput, bool kRunsEngine>
int64_t PassRunner<Engine>::run_sample_loop(const PassPlan& plan, bool replay_first, const SampleCount& count,
                                            int32_t delay) {
  if (replay_first) buffers_.reader.replay();
  int64_t n = 0;
  for (; !count.bounds_loop || n < count.samples; ++n) {
    float value = 0.0f;
    if (!read_sample<kFloatInput>(value)) {
      // A stop that cut the input short ends the pass as a stop does.
      if (stop_requested() != 0) return end_sample_loop_at_stop<kFinalOutput>(n, delay);
      if (count.bounds_loop) std::fprintf(stderr, "Unexpected end of file encountered, c=%d\n", static_cast<int32_t>(n));
      break;
    }
    process<kRunsEngine>(value, n, plan);
    if (n >= delay) emit<kFinalOutput>(value, static_cast<int32_t>(n & 1), plan);
    if (n % 4096 == 0 && !advance_progress(n)) return n;
    // A stop is taken after a right sample, so that the output ends on a
    // whole frame.
    if (n % 4096 == 1 && stop_requested() != 0) return end_sample_loop_at_stop<kFinalOutput>(n + 1, delay);
  }
  flush_delay<kFinalOutput, kRunsEngine>(plan, n, delay);
  report_non_finite_audio();
  report_unreadable_includes();
  if (shows_progress_) {
    show_progress(2 * n);
    erase_progress_line();
  }
  return n;
}

// The output gets exactly as many samples as were read: the first `delay`
// engine outputs were dropped, as many are flushed with zeros now.
template <class Engine>
template <bool kFinalOutput, bool kRunsEngine>
void PassRunner<Engine>::flush_delay(const PassPlan& plan, int64_t samples, int32_t delay) {
  if constexpr (kRunsEngine) {
    const float rate = sample_rate_;
    int64_t n = samples;
    for (; n < delay; ++n) {
      float zero = 0.0f;
      engine_.process_sample(zero, rate, false, static_cast<int32_t>(n & 1));
    }
    const int64_t flush = std::min<int64_t>(delay, samples);
    for (int64_t i = 0; i < flush; ++i, ++n) {
      float value = 0.0f;
      const int32_t channel = static_cast<int32_t>(n & 1);
      engine_.process_sample(value, rate, false, channel);
      emit<kFinalOutput>(value, channel, plan);
    }
    // The engine ends on a whole frame.
    if (n % 2 != 0) {
      float zero = 0.0f;
      engine_.process_sample(zero, rate, false, 1);
    }
  }
}

template <class Engine>
int PassRunner<Engine>::finish_pass(AudioStream& input, AudioStream& output, bool ended_short) {
  WordReader& reader = buffers_.reader;
  WordWriter& writer = buffers_.writer;
  // Whatever follows the samples reaches the output unchanged.
  uint16_t word = 0;
  while (reader.read(word)) writer.write(word);
  if (reader.has_trailing_byte()) writer.set_trailing_byte(reader.trailing_byte());
  input.set_taken_end(reader.delivered_end() + (reader.has_trailing_byte() ? 1 : 0));
  if (reader.failed()) return report_read_failure(input);
  const bool written = writer.flush();
  finish_final_output(output, !written || ended_short);
  input.close();
  const bool closed = output.close();
  // Its reader stopped taking it: that is the stop's end, not a failed write.
  if (output.left_at_stop()) return stop_exit_code();
  if (!written) return report_write_failure(output, writer.error());
  if (!closed) return report_write_failure(output, output.error());
  return 0;
}

template <class Engine>
int PassRunner<Engine>::run_pass(AudioStream& input, AudioStream& output, const PassPlan& plan,
                                 const SampleCount* known_count) {
  WordReader& reader = buffers_.reader;
  WordWriter& writer = buffers_.writer;
  write_failed_ = false;
  // What the input holds now is what the pass reads, however it grows. (Files
  // that report a size of 0, as some system files do, are read to their end.)
  const int64_t input_size = input.size() > 0 ? input.size() : -1;
  reader.reset(input, input_size);
  writer.reset(output);
  pass_header_ = StreamHeader{};
  pass_output_ = plan.final_output ? &output : nullptr;
  if (plan.reads_run_input) {
    const std::vector<uint8_t> start = reader.peek_start(kSignatureBytes);
    if (const int code = stop_exit_code(); code != 0) return code;
    if (reader.failed()) return report_read_failure(input);
    if (const int code = check_input_signature(start, input.name()); code != 0) return code;
    // Nothing of a header that is refused reaches the output.
    writer.hold();
  }
  const StreamHeader header = copy_riff_header(reader, writer, options_.quiet, input_size);
  if (const int code = stop_exit_code(); code != 0) return code;
  if (reader.failed()) return report_read_failure(input);
  if (plan.reads_run_input) {
    if (const int code = check_input_header(header, input.name(), options_, sample_rate_); code != 0) return code;
  }
  // A redirected file may hold more than this WAV file (the next one, for
  // the next run that reads it): the pass takes this one's bytes alone.
  if (input.is_standard_stream() && input.seekable() && header.file_end() >= 0) reader.end_at(header.file_end());
  writer.release();
  pass_header_ = header;
  meter_rate_ = meter_rate(sample_rate_);
  const SampleCount count = known_count != nullptr ? *known_count : input_sample_count(input, header);
  if (meter_ != nullptr) meter_->reset();
  meter_staged_count_ = 0;

  const int32_t delay = plan.runs_engine ? measure_delay(plan, count.shown_samples) : 0;
  const bool replay = header.raw_pcm;
  if (plan.runs_engine && !plan.float_input && plan.final_output) {
    samples_read_ = run_sample_loop<false, true, true>(plan, replay, count, delay);
  } else if (plan.runs_engine && !plan.float_input) {
    samples_read_ = run_sample_loop<false, false, true>(plan, replay, count, delay);
  } else if (plan.runs_engine) {
    samples_read_ = run_sample_loop<true, false, true>(plan, replay, count, delay);
  } else {
    samples_read_ = run_sample_loop<true, true, false>(plan, replay, count, delay);
  }
  // The meter is asked once the pass is over: it gets what is staged first.
  if (meter_ != nullptr) feed_meter_staged();
  // However the pass ends now, it took what it read.
  input.set_taken_end(reader.delivered_end());
  if (const int code = stop_exit_code(); code != 0) return end_stopped_pass(output);
  if (write_failed_ || reader.failed()) finish_final_output(output, true);
  if (write_failed_) return report_write_failure(output, writer.error());
  if (reader.failed()) return report_read_failure(input);
  // An input that ended before its header's data size (in R128 runs the
  // first pass's, which the stored header keeps).
  return finish_pass(input, output, header_promises_more(header, samples_read_));
}

template <class Engine>
void PassRunner<Engine>::finish_final_output(AudioStream& output, bool ended_short) {
  if (pass_output_ == &output) finish_header_sizes(output, pass_header_, ended_short);
}

template <class Engine>
int PassRunner<Engine>::end_stopped_pass(AudioStream& output) {
  // What the engine gave so far is written; the delay is not flushed.
  buffers_.writer.flush();
  finish_final_output(output, true);
  output.close();
  return stop_exit_code();
}

template <class Engine>
int PassRunner<Engine>::open_run_streams() {
  input_ = AudioStream::open_input(options_.input_name);
  // A stop that ended the wait for a FIFO's writer or reader is no failure.
  if (input_.left_at_stop()) return stop_exit_code();
  if (!input_.is_open()) {
    report_read_error(options_.input_name.c_str(), std::strerror(input_.error()));
    return kExitInputError;
  }
  if (!input_.is_readable_kind()) {
    report_read_error(options_.input_name == "-" ? "<stdin>" : options_.input_name.c_str(),
                      "Not a regular file or a pipe");
    return kExitInputError;
  }
  output_ = AudioStream::open_output(options_.output_name);
  if (output_.left_at_stop()) return stop_exit_code();
  if (!output_.is_open()) {
    report_write_error(options_.output_name.c_str(), std::strerror(output_.error()));
    return kExitOutputError;
  }
  // Compared as opened, so that "-" and links count; nothing is truncated yet.
  output_is_input_ = input_.identity().same_as(output_.identity());
  if (output_is_input_ && !options_.r128) {
    std::fprintf(stderr, "Error: %s is both the input and the output file; the input would be lost.\n",
                 options_.output_name == "-" ? "<stdout>" : options_.output_name.c_str());
    return kExitInputError;
  }
  return 0;
}

template <class Engine>
int PassRunner<Engine>::set_up_r128() {
  meter_ = std::make_unique<LoudnessPrepass>();
  if (!temporary_.create(temp_dir(), "_kalvora_")) {
    std::fputs("Cannot create temporary file - sorry!\n", stderr);
    return kExitInputError;
  }
  if (!options_.quiet) std::fprintf(stderr, "R128: Using temporary file %s\n\n", temporary_.path().c_str());
  return 0;
}

template <class Engine>
PassPlan PassRunner<Engine>::plan_r128_pass(const R128State& state) const {
  PassPlan plan;
  plan.reads_run_input = state.first_pass;
  plan.float_input = !state.first_pass;
  plan.final_output = state.final_pass;
  plan.runs_engine = !state.final_only;
  // In run mode 1 the engine scales its output by 1/128.
  plan.output_scale = (engine_.run_mode.is_first_loudness_pass() ? 128.0f : 1.0f) * (state.final_pass ? 1.0f : state.true_peak_level);
  plan.input_gain = state.final_only ? state.r128_gain : 1.0f;
  plan.show_true_peak = state.first_pass;
  plan.true_peak_level = state.true_peak_level;
  return plan;
}

template <class Engine>
void PassRunner<Engine>::evaluate_r128_pass(R128State& state) {
  R128Evaluation evaluation;
  evaluation.gain = meter_->integrated_gain(options_.r128_target, kR128SearchRange, kR128SearchSteps);
  evaluation.precision_factor = state.precision_factor;
  evaluation.true_peak_db = options_.r128_true_peak;
  evaluation.true_peak_level = state.true_peak_level;
  evaluation.total_gain = state.total_gain;
  evaluation.after_first_pass = state.first_pass;
  evaluation.engine_passes = state.engine_passes;
  // At unity: the stored floats carry the true-peak margin.
  evaluation.nothing_measurable = state.first_pass && !meter_->has_block_above_gate(1.0f / state.true_peak_level);
  const R128Decision decision = decide_r128_next_pass(evaluation);
  print_r128_decision(decision, evaluation.gain);
  engine_.front_end.r128_pass_gain = evaluation.gain / state.true_peak_level;
  if (!decision.next_pass_final) state.total_gain *= evaluation.gain;
  state.r128_gain = decision.final_gain;
  state.first_pass = false;
  state.final_only = state.final_pass = decision.next_pass_final;
}

template <class Engine>
int PassRunner<Engine>::run_r128_passes() {
  R128State state;
  state.true_peak_level = std::pow(10.0f, (options_.r128_true_peak - 1.0f) * 0.05f);
  state.precision_factor = std::pow(10.0f, options_.r128_precision * 0.05f);
  for (;;) {
    ++state.pass_number;
    if (!options_.quiet) {
      if (state.final_pass) {
        std::fputs("R128 final pass: ", stderr);
      } else {
        std::fprintf(stderr, "R128 pass %d\n", state.pass_number);
      }
    }
    AudioStream stored(temporary_.fd(), temporary_.path(), false);
    AudioStream& input = state.first_pass ? input_ : stored;
    if (state.final_pass && !options_.quiet) std::fprintf(stderr, "Writing output to %s\n", options_.output_name.c_str());
    AudioStream stored_output(temporary_.fd(), temporary_.path(), false);
    AudioStream& output = state.final_pass ? output_ : stored_output;
    engine_.run_mode = state.first_pass ? RunMode::kFirstLoudnessPass : RunMode::kLaterLoudnessPass;

    const PassPlan plan = plan_r128_pass(state);
    const int code = run_pass(input, output, plan, state.first_pass ? nullptr : &state.stored_count);
    if (code != 0) {
      // The output replaced the input: the stored floats are all that is left.
      if (state.final_pass && output_is_input_) {
        temporary_.keep();
        std::fprintf(stderr, "R128: %s could not be written; its processed audio stays in %s (32-bit floats)\n",
                     options_.output_name.c_str(), temporary_.path().c_str());
      }
      return code;
    }
    if (plan.runs_engine) ++state.engine_passes;
    if (state.first_pass) state.stored_count = SampleCount{samples_read_, true, samples_read_};
    if (state.final_pass) return 0;
    evaluate_r128_pass(state);
  }
}

template <class Engine>
int PassRunner<Engine>::run_passes() {
  int code = stop_exit_code();
  if (code == 0) code = open_run_streams();
  if (code == 0 && options_.r128) code = set_up_r128();
  try {
    if (code == 0) code = options_.r128 ? run_r128_passes() : run_pass(input_, output_, PassPlan(), nullptr);
  } catch (...) {
    // Memory that ran out mid-pass: what was written stays, with its true
    // sizes, as after a failed write.
    buffers_.writer.flush();
    finish_final_output(output_, true);
    output_.abandon();
    // The run's input took what was read of it; once the first pass is over
    // the input is closed and this changes nothing.
    input_.set_taken_end(buffers_.reader.delivered_end());
    throw;
  }
  // A refused run leaves no output file of its own behind; a failed or
  // stopped one keeps what it wrote (an R128 run stopped before its final
  // pass has written nothing there).
  if (code != 0) output_.abandon(code == kExitInputError);
  return code;
}

}  // namespace kalvora
