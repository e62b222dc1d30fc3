/*
 * Runs each sample through up to four recursive sections in series that raise or lower the low
 * frequencies. update_coefficients() turns the time constants, order factor and sample rate into a
 * decay and a weight per pair of sections. process() only reads these, so a change of any setting
 * takes effect after the next update_coefficients().
 */
#include "engine/tilt_filter.h"

#include <algorithm>
#include <cmath>

#include "platform/last_error.h"

namespace kalvora {

namespace {

constexpr float kSectionOff = 4.5f;

// 1 / t for a time constant that switches its section on, else 0.
float rate_of(float t) { return std::fabs(t) < kSectionOff ? 1.0f / t : 0.0f; }

struct Coefficients {
  double decay;
  double weight;
};

// With order factor 1, e = period / (c + period) and the decay is 1 - e. A steady input x then
// settles the state at x or -x, so the output nears 2x for a positive time constant and 0 for a
// negative one. A section that is off gets zeros and passes x unchanged.
Coefficients section_pair(float time_constant, double period, float order_factor) {
  if (!(std::fabs(time_constant) <= kSectionOff)) return {0.0, 0.0};
  double c = std::fabs(time_constant);
  if (order_factor > 0.99f) c *= 2.0;
  const double e = 1.0 - c / (c + period);
  return {1.0 - order_factor * e, time_constant < 0.0f ? -e : e};
}

}  // namespace

TiltFilter::TiltFilter() {
  TiltFilter::reset();
  spare[0] = -1.0f;
  spare[1] = -1.0f;
}

void TiltFilter::reset() {
  time_constant_a = 5.0f;
  net_time_constant = 5.0f;
  time_constant_b = 5.0f;
  b_follows_a = 1;
  order_factor = 1.0f;
  for (auto& section : section_state) section[0] = section[1] = 0.0;
  decay_1 = 1.0;
  input_weight_1 = 0.0;
}

// Subtracts the rates of the two constants: a = 1 and b = 2 give 1 / (1 - 0.5) = 2, and swapped
// they give -2. Equal constants meet the 1e-5 floor and give -100000, a magnitude that switches
// the first pair off.
void TiltFilter::update_net_time_constant() {
  const float a = time_constant_a;
  const float b = b_follows_a ? a : time_constant_b;
  const float ra = rate_of(a);
  const float rb = rate_of(b);
  float net = ra > rb ? 1.0f / std::max(ra - rb, 1e-5f) : -1.0f / std::max(rb - ra, 1e-5f);
  net_time_constant = std::min(net, 5.0f);
}

void TiltFilter::update_coefficients() {
  update_net_time_constant();
  const double period = 1.0 / static_cast<double>(sample_rate);
  const Coefficients first = section_pair(net_time_constant, period, order_factor);
  decay_1 = first.decay;
  input_weight_1 = first.weight;
  const float b = b_follows_a ? time_constant_a : time_constant_b;
  const Coefficients second = section_pair(b, period, order_factor);
  decay_2 = second.decay;
  input_weight_2 = second.weight;
}

float TiltFilter::process(float sample, int32_t channel) {
  if (!(sample >= -4e9f && sample <= 4e9f)) {
    set_last_error("TILT: GOT NAN INPUT.\n\nThis is not a serious problem but it should not happen.");
    return 0.0f;
  }
  const int k = channel & 1;
  const bool doubled = order_factor > 0.99f;
  double x = sample;
  // The output takes the decayed state from before this sample; the sample itself enters the state
  // for the next call.
  auto run = [&](double& state, double decay, double weight) {
    const double t = decay * state;
    state = weight * x + t;
    x += t;
  };
  run(section_state[0][k], decay_1, input_weight_1);
  if (doubled) run(section_state[1][k], decay_1, input_weight_1);
  run(section_state[2][k], decay_2, input_weight_2);
  if (doubled) run(section_state[3][k], decay_2, input_weight_2);
  return static_cast<float>(x);
}

}  // namespace kalvora
