// Cost of the composite encoder: pilot, stereo subcarrier and RDS (group
// building, symbol filter, 57 kHz carrier) for one second at 192 kHz per
// iteration, reported as seconds of composite per second.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "dsp/fft/fft_band_filter.h"
#include "engine/audio_engine.h"
#include "engine_bench_loop.h"
#include "fm/band_limit_filter.h"
#include "fm/mpx_encoder.h"
#include "fm/rds_encoder.h"
#include "fm/sca_generator.h"
#include "platform/fft.h"

namespace kalvora {
namespace {

void mpx_encoder_192k(benchmark::State& state) {
  init_fft_tables();
  auto rds = std::make_unique<RdsEncoder>();
  auto mpx = std::make_unique<MpxEncoder>(StageWorkspace{}, StageWorkspace{});
  rds->set_sample_rate(192000.0f);
  rds->set_rds_output_enabled(1);
  rds->set_ps_text("2s:KALVORA/<:WWW.EXAMPLE.ORG", 0, 0);
  rds->set_radiotext("\\+tiTitle\\- by \\+arArtist\\-", 0, 0);
  mpx->pilot_level = 9.0f;
  mpx->rds_level = 4.5f;
  mpx->stereo_on = 1;
  mpx->rds_on = static_cast<uint8_t>(state.range(0));
  MpxEncoder::FrameGeometry geometry;
  geometry.fft_order = 14;
  geometry.sample_rate = 192000.0f;
  geometry.overlap = 8192;
  const int32_t per_frame = (1 << 14) - 8192;
  std::vector<float> sca(static_cast<size_t>(per_frame), 0.0f);
  const int32_t frames = 192000 / per_frame + 1;
  for (auto _ : state) {
    for (int32_t f = 0; f < frames; ++f) mpx->encode_frame(geometry, rds.get(), sca.data());
    benchmark::DoNotOptimize(mpx->additive[8192]);
  }
  state.counters["x_real_time"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * frames * per_frame / 192000.0, benchmark::Counter::kIsRate);
}

BENCHMARK(mpx_encoder_192k)->Arg(0)->Arg(1)->ArgName("rds")->Unit(benchmark::kMillisecond)->UseRealTime();

// Both side channels for one second at 192 kHz: audio low-pass, FM
// synthesis and the band filter of each channel.
void sca_generator_192k(benchmark::State& state) {
  init_fft_tables();
  StageWorkspace workspace = make_stage_workspace(true);
  constexpr float kRate = 192000.0f;
  constexpr float kLowpass = 7000.0f;
  std::unique_ptr<BandLimitFilter> audio[2];
  std::unique_ptr<FftBandFilter> bands[2];
  std::vector<float> shared(65536);
  ScaChannel channels[2] = {{1, 10.0f, 67000.0f}, {1, 10.0f, 92000.0f}};
  for (int k = 0; k < 2; ++k) {
    audio[k] = std::make_unique<BandLimitFilter>(workspace);
    audio[k]->upper_cutoff = kLowpass;
    audio[k]->rate = kRate;
    bands[k] = std::make_unique<FftBandFilter>(workspace, 14, shared.data(), nullptr);
    bands[k]->sample_rate = kRate;
    ScaGenerator::configure_band(*bands[k]->settings, channels[k].frequency, kLowpass);
  }
  BandLimitFilter* const audio_filters[2] = {audio[0].get(), audio[1].get()};
  FftBandFilter* const band_filters[2] = {bands[0].get(), bands[1].get()};
  constexpr int32_t kPlane = 2048;  // one block's input, held four times
  std::vector<float> left(kPlane), right(kPlane);
  for (int32_t t = 0; t < kPlane; ++t) {
    left[t] = static_cast<float>(12000.0 * std::sin(2 * M_PI * 440.0 * t / 48000.0));
    right[t] = static_cast<float>(9000.0 * std::sin(2 * M_PI * 3000.0 * t / 48000.0));
  }
  const float* const planes[2] = {left.data(), right.data()};
  std::vector<float> out(4 * kPlane);
  ScaGenerator generator;
  const int32_t blocks = static_cast<int32_t>(kRate) / (4 * kPlane) + 1;
  for (auto _ : state) {
    for (int32_t b = 0; b < blocks; ++b)
      generator.generate(out.data(), 4 * kPlane, planes, kPlane, nullptr, 0, channels, kLowpass, kRate,
                         audio_filters, band_filters);
    benchmark::DoNotOptimize(out[100]);
  }
  state.counters["x_real_time"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * blocks * 4 * kPlane / kRate, benchmark::Counter::kIsRate);
  for (auto& filter : bands) filter.reset();
  for (auto& filter : audio) filter.reset();
  free_stage_workspace(workspace);
}

BENCHMARK(sca_generator_192k)->Unit(benchmark::kMillisecond)->UseRealTime();

// The whole engine at 44.1 kHz stereo with the transmitter's stereo encoder
// and RDS on: the encoders run, the output keeps left and right (the rate
// carries no multiplex); compare with engine_passthrough.
void engine_fm_composite_44k(benchmark::State& state) {
  init_fft_tables();
  auto engine = std::make_unique<AudioEngine>();
  engine->settings.fm_transmitter.enabled = 1;
  engine->settings.fm_transmitter.stereo_encoder = 1;
  engine->settings.fm_transmitter.rds_encoder = 1;
  const int frames = 44100;
  std::vector<float> input(2 * static_cast<size_t>(frames));
  for (int t = 0; t < frames; ++t) {
    input[2 * t] = static_cast<float>(std::round(12000.0 * std::sin(2 * M_PI * 440.0 * t / 44100.0)));
    input[2 * t + 1] = static_cast<float>(std::round(9000.0 * std::sin(2 * M_PI * 1000.0 * t / 44100.0)));
  }
  int64_t word = 0;
  float sink = 0.0f;
  for (auto _ : state) {
    for (int t = 0; t < frames; ++t)
      for (int c = 0; c < 2; ++c, ++word) {
        float v = input[2 * t + c];
        engine->process_sample(v, 44100.0f, word % 2048 == 0, c);
        sink += v;
      }
    benchmark::DoNotOptimize(sink);
  }
  state.counters["x_real_time"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

BENCHMARK(engine_fm_composite_44k)->Unit(benchmark::kMillisecond)->UseRealTime();

// The whole engine at 192 kHz with the stereo encoder and RDS on, writing the
// multiplex; arg 1 adds composite clipping with its "Extra loudness" drive.
void engine_fm_multiplex_192k(benchmark::State& state) {
  init_fft_tables();
  auto engine = std::make_unique<AudioEngine>();
  FmTransmitterSettings& fm = engine->settings.fm_transmitter;
  fm.enabled = 1;
  fm.stereo_encoder = 1;
  fm.rds_encoder = 1;
  fm.composite_clipping = state.range(0) ? 1 : 0;
  engine->engine_settings.extra_loudness_enabled = state.range(0) ? 1 : 0;
  feed_engine_per_iteration(state, *engine, swelling_two_tone_second(192000.0f), 192000.0f);
}

BENCHMARK(engine_fm_multiplex_192k)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("composite_clipping")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace kalvora
