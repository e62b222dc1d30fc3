#pragma once
// The processing passes of a run: one pass in a normal run; with -1 an R128
// pass loop over a temporary file. Each pass opens its streams, copies the
// header, primes the engine and measures its delay, runs every sample through
// the engine, flushes the delay, copies the trailing data and closes.
//
// Written against the engine's per-sample interface (a template on the engine
// type), so that the passes can also be driven by a test engine.

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include "chain/run_mode.h"
#include "frontend/audio_stream.h"
#include "frontend/console_texts.h"
#include "frontend/loudness_prepass.h"
#include "frontend/progress_line.h"
#include "frontend/r128_verdict.h"
#include "frontend/riff_header.h"
#include "frontend/run_options.h"
#include "frontend/sample_words.h"
#include "frontend/temporary_file.h"
#include "frontend/word_reader.h"
#include "frontend/word_writer.h"
#include "platform/paths.h"
#include "platform/random.h"

namespace kalvora {

inline constexpr int kExitInputError = 1;
inline constexpr int kExitOutputError = 2;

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
};

// How many samples a pass reads from its input. Standard input is read to its
// end (the count only shows on the delay line); a file to its size or to its
// "data" chunk's end. A "data" size of 0 or 0xFFFFFFFF (left by a streaming
// writer) means "to the end of the file".
SampleCount input_sample_count(const AudioStream& input, const StreamHeader& header);

// The sample rate as the meter takes it: truncated to an integer.
int32_t meter_rate(float sample_rate);

template <class Engine>
class PassRunner {
 public:
  PassRunner(Engine& engine, const RunOptions& options, PassBuffers& buffers)
      : engine_(engine), options_(options), buffers_(buffers) {}

  // Runs every pass; returns 0, or the exit code of a failure (its message
  // printed).
  int run_passes();

 private:
  // Runs one pass from `input` to `output`, trailing data and closing
  // included; returns 0 or an exit code. `known_count` replaces the input's
  // own count (the later R128 passes read as many samples as the first one).
  int run_pass(AudioStream& input, AudioStream& output, const PassPlan& plan, const SampleCount* known_count);
  int32_t measure_delay(const PassPlan& plan, int64_t display_samples);
  template <bool kFloatInput, bool kFinalOutput, bool kRunsEngine>
  int64_t run_sample_loop(const PassPlan& plan, bool replay_first, SampleCount count, int32_t delay);
  void show_progress(int64_t bytes);
  static int report_write_failure(const AudioStream& output, int error);

  Engine& engine_;
  const RunOptions& options_;
  PassBuffers& buffers_;
  LoudnessPrepass* meter_ = nullptr;
  // Samples the last pass read.
  int64_t samples_read_ = 0;
  bool write_failed_ = false;
};

template <class Engine>
void PassRunner<Engine>::show_progress(int64_t bytes) {
  ProgressReadings readings;
  for (int band = 0; band < kProgressBands; ++band) {
    readings.band_gains[band][0] = engine_.spectral_multiband_gain(band, 0);
    readings.band_gains[band][1] = engine_.spectral_multiband_gain(band, 1);
  }
  for (int channel = 0; channel < 2; ++channel) {
    readings.input_peaks[channel] = std::exchange(engine_.meter_input_peak(channel), 0.0f);
    readings.output_peaks[channel] = std::exchange(engine_.meter_output_peak(channel), 0.0f);
  }
  engine_.progress_accumulator -= 1.0f;
  print_progress_line(buffers_.progress_text, bytes, readings);
}

template <class Engine>
int32_t PassRunner<Engine>::measure_delay(const PassPlan& plan, int64_t display_samples) {
  if (!options_.quiet) std::fputs("Determining delay...", stderr);
  // 32,768 stereo frames of silence; each call's output is the next input.
  float sample = 0.0f;
  const float rate = options_.sample_rate;
  engine_.process_sample(sample, rate, true, 0);
  engine_.process_sample(sample, rate, false, 1);
  for (int frame = 1; frame < 32768; ++frame) {
    engine_.process_sample(sample, rate, false, 0);
    engine_.process_sample(sample, rate, false, 1);
  }
  const int32_t delay = std::max<int32_t>(engine_.reported_delay, 0);
  if (!options_.quiet) {
    erase_console_text(20, 20);
    std::fprintf(stderr, "DELAY: %d samples (%d stereo samples)", delay, delay / 2);
    if (plan.show_true_peak) {
      std::fprintf(stderr, "; level reduced to %.1f%% for TruePeak\n",
                   static_cast<double>(plan.true_peak_level * 100.0f));
    } else {
      std::fputs("\n", stderr);
    }
    std::fprintf(stderr, "%10" PRId64 "K bnd1 bnd2 bnd3 bnd4 bnd5 bnd6 bnd7 bnd8 bnd9 bnd0 input   output\n",
                 display_samples / 512);
  }
  return delay;
}

template <class Engine>
template <bool kFloatInput, bool kFinalOutput, bool kRunsEngine>
int64_t PassRunner<Engine>::run_sample_loop(const PassPlan& plan, bool replay_first, SampleCount count,
                                            int32_t delay) {
  WordReader& reader = buffers_.reader;
  WordWriter& writer = buffers_.writer;
  const float rate = options_.sample_rate;
  const int32_t rate_for_meter = meter_rate(rate);
  const float scale = plan.output_scale;
  const float input_gain = plan.input_gain;
  LoudnessPrepass* const meter = kFinalOutput ? nullptr : meter_;

  const auto read_sample = [&](float& value) {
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
  };
  const auto emit = [&](float value, int32_t channel) {
    value *= scale;
    if constexpr (kFinalOutput) {
      writer.write(static_cast<uint16_t>(dither_to_word(value, random_next())));
    } else {
      writer.write(float_high_word(value));
      writer.write(float_low_word(value));
      if (meter != nullptr) meter->feed(rate_for_meter, value, channel, 2);
    }
  };

  if (replay_first) reader.replay();
  int64_t n = 0;
  for (;; ++n) {
    if (count.bounds_loop && n >= count.samples) break;
    float value = 0.0f;
    if (!read_sample(value)) {
      if (count.bounds_loop) std::fprintf(stderr, "Unexpected end of file encountered, c=%d\n", static_cast<int32_t>(n));
      break;
    }
    const int32_t channel = static_cast<int32_t>(n & 1);
    if constexpr (kRunsEngine) {
      engine_.process_sample(value, rate, n % 2048 == 0, channel);
    } else {
      value *= input_gain;
    }
    if (n >= delay) emit(value, channel);
    if (n % 4096 == 0) {
      if (engine_.progress_accumulator >= 1.0f && !options_.quiet) show_progress(2 * n);
      engine_.progress_accumulator += engine_.screen_refresh_speed;
      // A failed write ends the pass; nothing after it can reach the output.
      if (writer.failed()) {
        write_failed_ = true;
        return n;
      }
    }
  }

  // The output gets exactly as many samples as were read: the first `delay`
  // engine outputs were dropped, as many are flushed with zeros now.
  const int64_t samples = n;
  if constexpr (kRunsEngine) {
    for (; n < delay; ++n) {
      float zero = 0.0f;
      engine_.process_sample(zero, rate, false, static_cast<int32_t>(n & 1));
    }
    const int64_t flush = std::min<int64_t>(delay, samples);
    for (int64_t i = 0; i < flush; ++i, ++n) {
      float value = 0.0f;
      const int32_t channel = static_cast<int32_t>(n & 1);
      engine_.process_sample(value, rate, false, channel);
      emit(value, channel);
    }
    // The engine ends on a whole frame.
    if (n % 2 != 0) {
      float zero = 0.0f;
      engine_.process_sample(zero, rate, false, 1);
    }
  }
  if (!options_.quiet) {
    show_progress(2 * samples);
    erase_console_text(0, 77);
  }
  return samples;
}

template <class Engine>
int PassRunner<Engine>::report_write_failure(const AudioStream& output, int error) {
  std::fprintf(stderr, "Error writing file %s: %s\n", output.name() == "-" ? "<stdout>" : output.name().c_str(),
               std::strerror(error != 0 ? error : EIO));
  return kExitOutputError;
}

template <class Engine>
int PassRunner<Engine>::run_pass(AudioStream& input, AudioStream& output, const PassPlan& plan,
                                 const SampleCount* known_count) {
  WordReader& reader = buffers_.reader;
  WordWriter& writer = buffers_.writer;
  write_failed_ = false;
  reader.reset(input);
  writer.reset(output);
  const StreamHeader header = copy_riff_header(reader, writer, options_.quiet);
  const SampleCount count = known_count != nullptr ? *known_count : input_sample_count(input, header);
  if (meter_ != nullptr) meter_->reset();

  const int32_t delay = plan.runs_engine ? measure_delay(plan, count.samples) : 0;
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
  if (write_failed_) return report_write_failure(output, writer.error());

  // Whatever follows the samples reaches the output unchanged.
  uint16_t word = 0;
  while (reader.read(word)) writer.write(word);
  if (reader.has_trailing_byte()) writer.set_trailing_byte(reader.trailing_byte());
  const bool written = writer.flush();
  input.close();
  const bool closed = output.close();
  if (!written) return report_write_failure(output, writer.error());
  if (!closed) return report_write_failure(output, output.error());
  return 0;
}

template <class Engine>
int PassRunner<Engine>::run_passes() {
  const bool r128 = options_.r128;
  const bool quiet = options_.quiet;
  std::unique_ptr<LoudnessPrepass> meter;
  TemporaryFile temporary;
  // An R128 run has the whole input in its temporary file before the final
  // pass opens the output, so only a single pass must refuse this.
  if (!r128 && AudioStream::same_file(options_.input_name, options_.output_name)) {
    std::fprintf(stderr, "Error: %s is both the input and the output file; the input would be lost.\n",
                 options_.output_name.c_str());
    return kExitInputError;
  }
  if (r128) {
    meter = std::make_unique<LoudnessPrepass>();
    if (!temporary.create(temp_dir(), "_kalvora_")) {
      std::fputs("Cannot create temporary file - sorry!\n", stderr);
      return kExitInputError;
    }
    if (!quiet) std::fprintf(stderr, "R128: Using temporary file %s\n\n", temporary.path().c_str());
  }
  meter_ = meter.get();

  const float true_peak_level = std::pow(10.0f, (options_.r128_true_peak - 1.0f) * 0.05f);
  const float precision_factor = std::pow(10.0f, options_.r128_precision * 0.05f);
  int pass_number = 0;
  int engine_passes = 0;
  bool first_pass = true;
  bool final_pass = !r128;
  bool final_only = false;
  float r128_gain = 1.0f;
  SampleCount stored_count;
  for (;;) {
    if (r128) {
      ++pass_number;
      if (!quiet) {
        if (final_pass) {
          std::fputs("R128 final pass: ", stderr);
        } else {
          std::fprintf(stderr, "R128 pass %d\n", pass_number);
        }
      }
    }
    AudioStream input = first_pass ? AudioStream::open_input(options_.input_name)
                                   : AudioStream(temporary.fd(), temporary.path(), false);
    if (!input.is_open()) {
      std::fprintf(stderr, "Error reading file %s\n", options_.input_name.c_str());
      return kExitInputError;
    }
    if (final_pass && r128 && !quiet) std::fprintf(stderr, "Writing output to %s\n", options_.output_name.c_str());
    AudioStream output = final_pass ? AudioStream::open_output(options_.output_name)
                                    : AudioStream(temporary.fd(), temporary.path(), false);
    if (!output.is_open()) {
      std::fprintf(stderr, "Error writing file %s\n", options_.output_name.c_str());
      return kExitOutputError;
    }
    if (r128) engine_.run_mode = first_pass ? RunMode::kFirstLoudnessPass : RunMode::kLaterLoudnessPass;

    PassPlan plan;
    plan.float_input = !first_pass;
    plan.final_output = final_pass;
    plan.runs_engine = !final_only;
    // In run mode 1 the engine scales its output by 1/128.
    plan.output_scale =
        (engine_.run_mode.is_first_loudness_pass() ? 128.0f : 1.0f) * (final_pass ? 1.0f : true_peak_level);
    plan.input_gain = final_only ? r128_gain : 1.0f;
    plan.show_true_peak = r128 && first_pass;
    plan.true_peak_level = true_peak_level;
    const int code = run_pass(input, output, plan, first_pass ? nullptr : &stored_count);
    if (code != 0) return code;
    if (plan.runs_engine) ++engine_passes;
    if (first_pass) stored_count = SampleCount{samples_read_, true};
    if (!r128 || final_pass) return 0;

    R128Evaluation evaluation;
    evaluation.gain = meter_->integrated_gain(options_.r128_target, kR128SearchRange, kR128SearchSteps);
    evaluation.precision_factor = precision_factor;
    evaluation.true_peak_db = options_.r128_true_peak;
    evaluation.after_first_pass = first_pass;
    evaluation.engine_passes = engine_passes;
    evaluation.nothing_measurable = !meter_->has_gateable_block(kR128SearchRange);
    const R128Decision decision = decide_r128_next_pass(evaluation);
    print_r128_decision(decision, evaluation.gain);
    engine_.r128_pass_gain = evaluation.gain / true_peak_level;
    r128_gain = decision.final_gain;
    first_pass = false;
    final_only = final_pass = decision.next_pass_final;
  }
}

}  // namespace kalvora
