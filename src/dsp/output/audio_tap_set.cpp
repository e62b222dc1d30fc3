/*
 * Builds a fixed set of monitoring rings from one layout table and keeps their rates and read
 * positions current. A tap's row sizes its ring at construction and later picks the rate it
 * follows. Rates must be set before latencies, because a read position is worked out from rate
 * times latency.
 */
#include "dsp/output/audio_tap_set.h"

namespace kalvora {

namespace {

enum class RateGroup { kProcessing, kOversampledOutput, kTransmitter, kInternal };

struct TapLayout {
  // Only sizes the ring: 192000 at ratio 4 gives 192000 x 4 / 8 = 96000 samples.
  int32_t rate_bound;
  int32_t ratio;
  RateGroup group;
};

// The row number is the tap index, so reordering rows would give the named taps another ring size
// and rate.
constexpr TapLayout kTapLayout[AudioTapSet::kTapCount] = {
    {192000, 1, RateGroup::kProcessing},        {192000, 1, RateGroup::kProcessing},
    {192000, 1, RateGroup::kProcessing},        {192000, 1, RateGroup::kProcessing},
    {19200, 1, RateGroup::kProcessing},         {19200, 1, RateGroup::kProcessing},
    {19200, 1, RateGroup::kProcessing},         {19200, 1, RateGroup::kProcessing},
    {192000, 4, RateGroup::kOversampledOutput}, {192000, 1, RateGroup::kOversampledOutput},
    {192000, 1, RateGroup::kProcessing},        {192000, 1, RateGroup::kProcessing},
    {192000, 1, RateGroup::kProcessing},        {192000, 1, RateGroup::kProcessing},
    {192000, 4, RateGroup::kTransmitter},       {19200, 1, RateGroup::kTransmitter},
    {19200, 1, RateGroup::kTransmitter},        {48000, 1, RateGroup::kInternal},
    {192000, 4, RateGroup::kProcessing},        {192000, 1, RateGroup::kProcessing},
    {192000, 4, RateGroup::kProcessing},        {192000, 1, RateGroup::kProcessing},
};

}  // namespace

AudioTapSet::AudioTapSet(const StageWorkspace& filter_workspace, const StageWorkspace& analyser_workspace,
                         PhaseRotatorSettings* phase_rotator)
    : phase_rotator_filter(std::make_unique<FftFilter>(filter_workspace, phase_rotator)),
      rf_analyser(std::make_unique<Sm1268MaskFilter>(analyser_workspace, analyser_workspace)) {
  for (int i = 0; i < kTapCount; ++i) {
    taps_[i] = std::make_unique<AudioTap>(kTapLayout[i].rate_bound, kTapLayout[i].ratio);
    // The tap's constructor does not store the ratio; left at 1, a 4x tap would skip its
    // upsampling path.
    taps_[i]->ratio = kTapLayout[i].ratio;
  }
}

void AudioTapSet::set_rates(float internal_rate, float input_rate, float transmitter_rate,
                            float nominal_output_rate) {
  for (int i = 0; i < kTapCount; ++i) {
    float base = input_rate;
    switch (kTapLayout[i].group) {
      case RateGroup::kProcessing: base = input_rate; break;
      case RateGroup::kOversampledOutput: base = nominal_output_rate; break;
      case RateGroup::kTransmitter: base = transmitter_rate; break;
      case RateGroup::kInternal: base = internal_rate; break;
    }
    taps_[i]->base_rate = base;
    taps_[i]->rate = base * static_cast<float>(taps_[i]->ratio);
  }
}

void AudioTapSet::set_latency(float first, float second) {
  for (int i = kRawInput; i < kGainedInput + 2; ++i) taps_[i]->latency = first;
  taps_[kDeclipperActivity]->latency = second;
  // This may also replace a ring with a longer one, so it belongs on the thread that writes the
  // taps.
  for (auto& tap : taps_) tap->update_read_position();
}

}  // namespace kalvora
