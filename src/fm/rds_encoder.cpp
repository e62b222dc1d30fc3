/*
 * Produces the pilot, stereo subcarrier and RDS carriers one sample at a time. next_carriers takes
 * a sample from the input ring if one is waiting, else from tables covering one repeating period,
 * else from a running phase when the rate allows no such table. Both generators count pilot cycles
 * and call start_bit at the sixteenth, which pulls the next bit from the scheduler. Base and
 * quadrature changes reach the tables through set_sample_rate, so it has to run after them.
 */
#include "fm/rds_encoder.h"

#include <cmath>
#include <cstring>

#include "stage/math_constants.h"

namespace kalvora {

namespace {

constexpr float kQuarterTurn = 1.5707964f;

// Euclid's method; a zero b returns a. For 19000 and 192000 the pairs run (192000, 19000), (19000,
// 2000), (2000, 1000), (1000, 0), and the result is 1000.
int32_t greatest_common_divisor(int32_t a, int32_t b) {
  while (b != 0) {
    const int32_t r = a % b;
    a = b;
    b = r;
  }
  return a;
}

}  // namespace

RdsEncoder::RdsEncoder()
    : cycle_start_(kMaxTablePeriod),
      base_sine_(kMaxTablePeriod),
      subcarrier_sine_(kMaxTablePeriod),
      subcarrier_cosine_(kMaxTablePeriod),
      rds_carrier_(kMaxTablePeriod) {
  for (AlignedFloats& channel : input_ring_) channel.reset(alloc_filled_floats(kInputRingLength, 0.0f));
  reset_settings();
}

void RdsEncoder::reset_settings() {
  phase_ = 0.0f;
  shape_position_ = 0;
  table_period_ = 0;
  table_position_ = 0;
  cycle_count_ = 0;
  level_ = 0;
  // Zero mutes the symbol until the first start_bit gives it a sign of +1 or -1.
  symbol_sign_ = 0.0f;
  rds_output_enabled_ = 0;
  quadrature_on_ = 0;
  carrier_phase_offset_.store(0.0f, std::memory_order_relaxed);
  // Forces the tables to be rebuilt even at an unchanged rate.
  table_rate_ = -1.0f;
  table_base_ = -1;
  // The base must be set before the rate, because set_sample_rate builds the tables from both.
  set_polar_stereo(0);
  set_sample_rate(192000.0f);

  std::memset(stored_ps_text_, 0, sizeof(stored_ps_text_));
  std::memset(stored_radiotext_, 0, sizeof(stored_radiotext_));
  stored_radiotext_on_ = 0;
  stored_pi_ = 0xFFFF;
  stereo_ = 1;
  stored_artificial_head_ = 0;
  stored_compressed_ = 0;
  stored_dynamic_pty_ = 0;
  stored_ta_ = 0;
  stored_tp_ = 0;
  stored_music_ = 1;
  stored_pty_ = 0;
  stored_alt_frequencies_.fill(0);
  // The builders and the scheduler send what the stored settings say from the
  // start: the decoder identification goes out as set, and RadioText stays off
  // the air until it is switched on.
  scheduler_.radiotext_enabled = stored_radiotext_on_;
  for (int source = 0; source < kGroupSources; ++source) {
    RdsGroupBuilder& builder = scheduler_.builder(source);
    builder.pi = stored_pi_;
    builder.traffic_programme = stored_tp_;
    builder.traffic_announcement = stored_ta_;
    builder.pty = stored_pty_;
    builder.alternative_frequencies = stored_alt_frequencies_;
    builder.stereo = stereo_;
    builder.music = stored_music_;
    builder.artificial_head = stored_artificial_head_;
    builder.compressed = stored_compressed_;
    builder.dynamic_pty = stored_dynamic_pty_;
  }
  // Equal indices mean an empty ring, so leftover samples are dropped without being cleared.
  input_read_.store(0, std::memory_order_relaxed);
  input_write_.store(0, std::memory_order_relaxed);
  remote_control_state_ = 0;
  input_lock_state_.store(-1, std::memory_order_relaxed);
}

void RdsEncoder::set_stereo_flag(uint8_t value, uint8_t keep) {
  if (!keep) stereo_ = value;
  for (int source = 0; source < kGroupSources; ++source) scheduler_.builder(source).stereo = value;
}

void RdsEncoder::set_rds_output_enabled(uint8_t flag) { rds_output_enabled_ = flag; }

// Sets the three forms of the base together so that integer, float and double users agree. The
// tables are not rebuilt here; build_carrier_tables notices the changed base at the next
// set_sample_rate call.
void RdsEncoder::set_polar_stereo(uint8_t flag) {
  polar_stereo_ = flag ? 1 : 0;
  subcarrier_base_hz_ = polar_stereo_ ? 31250 : 19000;
  subcarrier_base_float_ = static_cast<float>(subcarrier_base_hz_);
  subcarrier_base_double_ = static_cast<double>(subcarrier_base_hz_);
}

void RdsEncoder::set_sample_rate(float rate) {
  // A rate that is no positive number leaves the generator as it was.
  if (!(rate > 0.0f) || !std::isfinite(rate)) return;
  sample_rate_ = rate;
  sample_period_ = 1.0f / rate;
  build_carrier_tables();
}

void RdsEncoder::build_carrier_tables() {
  const float offset = quadrature_on_ ? kQuarterTurn : 0.0f;
  // Unchanged inputs leave the tables and the position in them alone, so a repeated
  // set_sample_rate call causes no phase jump.
  if (sample_rate_ == table_rate_ && subcarrier_base_hz_ == table_base_ && offset == carrier_phase_offset())
    return;
  carrier_phase_offset_.store(offset, std::memory_order_relaxed);
  table_rate_ = sample_rate_;
  table_base_ = subcarrier_base_hz_;
  table_position_ = 0;

  int32_t period = 0;
  // The tables need a whole number of samples after which the waves repeat: the rate divided by
  // its common divisor with the base. At 192000 Hz and 19000 Hz that is 192000 / 1000 = 192
  // samples holding 19 pilot cycles. A fractional rate, or a period above kMaxTablePeriod, leaves
  // 0, which sends next_carriers down the running-phase path. The 2.0e9 bound keeps the cast
  // within int32_t.
  if (sample_rate_ == std::floor(sample_rate_) && sample_rate_ < 2.0e9f) {
    const int32_t rate = static_cast<int32_t>(sample_rate_);
    const int32_t g = greatest_common_divisor(subcarrier_base_hz_, rate);
    if (g >= 1 && rate / g <= kMaxTablePeriod) period = rate / g;
  }
  table_period_ = period;
  const double inverse_rate = 1.0 / static_cast<double>(sample_rate_);
  float previous = -1.0f;
  for (int32_t i = 0; i < period; ++i) {
    // Computing the angle from i instead of adding steps keeps rounding errors from building up
    // along the table.
    const double cycles = static_cast<double>(i) * inverse_rate * subcarrier_base_double_;
    const double ph = 2.0 * M_PI * cycles;
    const double s = polar_stereo_ ? ph : 2.0 * ph;
    base_sine_[static_cast<size_t>(i)] = static_cast<float>(std::sin(ph));
    subcarrier_sine_[static_cast<size_t>(i)] = static_cast<float>(std::sin(s));
    subcarrier_cosine_[static_cast<size_t>(i)] = static_cast<float>(std::cos(s));
    rds_carrier_[static_cast<size_t>(i)] = static_cast<float>(std::sin(3.0 * ph + offset));
    // Marks the samples at which the count of whole cycles goes up. At 192000 Hz with a 19000 Hz
    // base, sample 10 stands at 0.99 cycles and sample 11 at 1.09, so entry 11 is 1.
    cycle_start_[static_cast<size_t>(i)] =
        static_cast<int32_t>(std::trunc(cycles)) - static_cast<int32_t>(std::trunc(static_cast<double>(previous)));
    // Sample 0 is where the table wraps, so its mark stands for the cycle that the previous round
    // completed.
    if (i == 0) cycle_start_[0] = 1;
    previous = static_cast<float>(cycles);
  }
  for (int32_t i = 0; i < kBitShapeLength; ++i) bit_shape_[static_cast<size_t>(i)] = bit_shape_value(i);
}

// The bit length is rounded to whole samples: 192000 / 19000 * 16 = 161.7, so 162 samples make one
// full sine. A rate so low that the length rounds to zero gives silence instead of a division by
// zero.
float RdsEncoder::bit_shape_value(int32_t i) const {
  const int32_t samples_per_bit = static_cast<int32_t>(sample_rate_ / subcarrier_base_float_ * 16.0f + 0.5f);
  if (samples_per_bit <= 0) return 0.0f;
  return std::sin(static_cast<float>(i) / static_cast<float>(samples_per_bit) * kTwoPi);
}

// Differential coding: a 1 flips the level and a 0 keeps it, so a receiver needs the changes and
// not the polarity. From level 0 the bits 1, 0, 1 give levels 1, 1, 0 and signs +1, +1, -1.
// Restarting the shape here stops the rounded bit length from drifting against the pilot.
void RdsEncoder::start_bit() {
  cycle_count_ = 0;
  const int bit = scheduler_.next_bit();
  level_ = static_cast<uint8_t>(level_ ^ (bit & 1));
  shape_position_ = 0;
  symbol_sign_ = 2.0f * static_cast<float>(level_) - 1.0f;
}

void RdsEncoder::next_carriers(float* pilot, float* subcarrier, float* rds_carrier, float* rds_symbol,
                               float* quadrature) {
  // The acquire load pairs with the release store in push_input_carriers, so the five values are
  // visible once the index is. While the ring supplies samples, the generator's own phase and bit
  // counters stand still.
  const int32_t read = input_read_.load(std::memory_order_relaxed);
  if (read != input_write_.load(std::memory_order_acquire)) {
    const size_t at = static_cast<size_t>(read);
    *pilot = input_ring_[0][at];
    *subcarrier = input_ring_[1][at];
    *quadrature = input_ring_[2][at];
    *rds_carrier = input_ring_[3][at];
    *rds_symbol = input_ring_[4][at];
    input_read_.store((read + 1) & kInputRingMask, std::memory_order_release);
    return;
  }

  if (table_period_ > 0) {
    // The position moves before it is read, so the first sample after a rebuild is entry 1 and
    // entry 0 comes up at the wrap.
    if (++table_position_ >= table_period_) table_position_ = 0;
    const size_t at = static_cast<size_t>(table_position_);
    cycle_count_ += cycle_start_[at];
    // Bits are drawn even with the RDS output off, so the scheduler keeps running and the switch
    // merely mutes.
    if (cycle_count_ >= 16) start_bit();
    *pilot = base_sine_[at];
    *subcarrier = subcarrier_sine_[at];
    *quadrature = subcarrier_cosine_[at];
    if (rds_output_enabled_) {
      *rds_carrier = rds_carrier_[at];
      *rds_symbol = bit_shape_[static_cast<size_t>(shape_position_)] * symbol_sign_;
      if (++shape_position_ >= kBitShapeLength) shape_position_ = 0;
    } else {
      *rds_carrier = 0.0f;
      *rds_symbol = 0.0f;
    }
    return;
  }

  phase_ += kTwoPi * subcarrier_base_float_ * sample_period_;
  // Keeping the phase within one turn preserves float precision, and the wrap doubles as the pilot
  // cycle count.
  if (phase_ > kTwoPi) {
    phase_ -= kTwoPi;
    ++cycle_count_;
  }
  if (cycle_count_ >= 16) start_bit();
  *pilot = std::sin(phase_);
  *subcarrier = std::sin(2.0f * phase_);
  *quadrature = std::cos(2.0f * phase_);
  if (rds_output_enabled_) {
    *rds_carrier = std::sin(3.0f * phase_ + carrier_phase_offset());
    *rds_symbol = bit_shape_value(shape_position_) * symbol_sign_;
    // No wrap is needed here: bit_shape_value computes from the index and start_bit sets it back
    // to 0.
    ++shape_position_;
  } else {
    *rds_carrier = 0.0f;
    *rds_symbol = 0.0f;
  }
}

void RdsEncoder::push_input_carriers(float pilot, float subcarrier, float rds_carrier, float rds_data,
                                     float quadrature) {
  const int32_t write = input_write_.load(std::memory_order_relaxed);
  const size_t at = static_cast<size_t>(write);
  input_ring_[0][at] = pilot;
  input_ring_[1][at] = subcarrier;
  input_ring_[2][at] = quadrature;
  input_ring_[3][at] = rds_carrier;
  input_ring_[4][at] = rds_data;
  // The index is published last, so the consumer cannot see a half-written entry. Since equal
  // indices mean empty, at most 262,143 entries can be waiting.
  input_write_.store((write + 1) & kInputRingMask, std::memory_order_release);
}

void RdsEncoder::set_input_lock_state(bool a, bool b, bool c) {
  // Without `a` the state is 2 whatever the others say. With it, `b` picks the pair 0/1 over 3/4,
  // and `c` picks the higher number of the pair. The reset value -1 does not occur here.
  const int32_t state = !a ? 2 : b ? (c ? 1 : 0) : (c ? 4 : 3);
  input_lock_state_.store(state, std::memory_order_relaxed);
}

void RdsEncoder::set_ps_text(const char* text, uint8_t force_restart, uint8_t live_only) {
  store_text(stored_ps_text_, text, force_restart, live_only, kPsSlot);
}

void RdsEncoder::set_radiotext(const char* text, uint8_t force_restart, uint8_t live_only) {
  store_text(stored_radiotext_, text, force_restart, live_only, kRadiotextSlot);
}

void RdsEncoder::store_text(char* stored, const char* text, uint8_t force_restart, uint8_t live_only, int slot) {
  if (text == nullptr) text = "";
  if (!live_only) {
    // strncpy writes no terminator when the text fills the room, hence the explicit one. The
    // scheduler below gets the untruncated text.
    std::strncpy(stored, text, kMaxTextLength - 1);
    stored[kMaxTextLength - 1] = '\0';
  }
  scheduler_.set_text(slot, text, force_restart);
}

// `field` points to a builder member, so one body serves the different settings. T is deduced from
// both `stored` and `value`, so a setter whose parameter type differs from its stored field does
// not compile.
template <class T, class Field>
void RdsEncoder::set_value(T& stored, Field field, T value, uint8_t live_only) {
  if (!live_only) stored = value;
  for (int source = 0; source < kGroupSources; ++source) scheduler_.builder(source).*field = value;
}

void RdsEncoder::set_pi_code(int32_t value, uint8_t live_only) {
  set_value(stored_pi_, &RdsGroupBuilder::pi, value, live_only);
}

void RdsEncoder::set_pty(int32_t value, uint8_t live_only) {
  set_value(stored_pty_, &RdsGroupBuilder::pty, value, live_only);
}

void RdsEncoder::set_dynamic_pty(uint8_t value, uint8_t live_only) {
  set_value(stored_dynamic_pty_, &RdsGroupBuilder::dynamic_pty, value, live_only);
}

void RdsEncoder::set_tp_flag(uint8_t value, uint8_t live_only) {
  set_value(stored_tp_, &RdsGroupBuilder::traffic_programme, value, live_only);
}

void RdsEncoder::set_ta_flag(uint8_t value, uint8_t live_only) {
  set_value(stored_ta_, &RdsGroupBuilder::traffic_announcement, value, live_only);
}

void RdsEncoder::set_music_flag(uint8_t value, uint8_t live_only) {
  set_value(stored_music_, &RdsGroupBuilder::music, value, live_only);
}

void RdsEncoder::set_artificial_head_flag(uint8_t value, uint8_t live_only) {
  set_value(stored_artificial_head_, &RdsGroupBuilder::artificial_head, value, live_only);
}

void RdsEncoder::set_compressed_flag(uint8_t value, uint8_t live_only) {
  set_value(stored_compressed_, &RdsGroupBuilder::compressed, value, live_only);
}

// This switch lives in the scheduler and not in the builders, which is why set_value is not used.
void RdsEncoder::set_radiotext_enabled(uint8_t value, uint8_t live_only) {
  if (!live_only) stored_radiotext_on_ = value;
  scheduler_.radiotext_enabled = value;
}

void RdsEncoder::set_decode_windows_1252(uint8_t value) {
  scheduler_.builder(0).decode_windows_1252 = value;
  scheduler_.builder(1).decode_windows_1252 = value;
}

// A negative index converted to unsigned becomes a huge slot and fails the same test.
int32_t RdsEncoder::alternative_frequency(uint32_t slot) const {
  return slot < static_cast<uint32_t>(kAlternativeFrequencySlots) ? stored_alt_frequencies_[slot] : 0;
}

// The PS builder turns its list into codes when it starts a new round of it, so a change made
// midway goes out from the next round.
void RdsEncoder::set_alternative_frequency(uint32_t slot, int32_t value, uint8_t live_only) {
  if (slot >= static_cast<uint32_t>(kAlternativeFrequencySlots)) return;
  if (!live_only) stored_alt_frequencies_[slot] = value;
  for (int source = 0; source < kGroupSources; ++source)
    scheduler_.builder(source).alternative_frequencies[slot] = value;
}

// strncpy pads up to kMaxTextLength, so the destination needs that full size even for a short
// text.
void RdsEncoder::copy_ps_text(char* destination) const { std::strncpy(destination, stored_ps_text_, kMaxTextLength); }

void RdsEncoder::copy_radiotext(char* destination) const {
  std::strncpy(destination, stored_radiotext_, kMaxTextLength);
}

}  // namespace kalvora
