// Keeps the band frequency items of the three band-split sections consistent
// with their band counts.

#include <algorithm>
#include <array>
#include <cmath>

#include "params/float_parameter.h"
#include "params/int_parameter.h"
#include "params/parameter_registry.h"

namespace kalvora {

namespace {

// The last three ids each start a run of nine items, and band b, counted from 0, is found at id +
// b.
struct BandSplitSection {
  int32_t band_count_id;
  int32_t frequency_id;        // band 1; bands 2 to 9 follow
  int32_t rms_block_size_id;   // 0: none
  int32_t attack_distortion_id;  // 0: none
};

constexpr BandSplitSection kMultiband3 = {829, 833, 2661, 2507};
constexpr BandSplitSection kMultiband5 = {3193, 3207, 0, 0};
constexpr BandSplitSection kRazedizUvazaduv2 = {2178, 2204, 2621, 0};

// One less than the highest band count: a tenth band has a table frequency but no item.
constexpr int32_t kBandItems = 9;

// Built-in band frequencies (Hz) by band count 1 to 10.
constexpr std::array<std::array<float, 10>, 10> kBandTable = {{
    {40},
    {40, 15000},
    {40, 860, 15000},
    {40, 330, 2240, 15000},
    {40, 210, 860, 3600, 15000},
    {40, 160, 490, 1530, 4800, 15000},
    {40, 130, 330, 860, 2240, 5800, 15000},
    {40, 110, 250, 570, 1300, 2940, 6640, 15000},
    {40, 100, 210, 420, 850, 1750, 3600, 7350, 15000},
    {40, 90, 190, 375, 750, 1500, 3000, 6000, 11000, 15000},
}};
// Nine bands of "Razediz Uvazaduv 2".
constexpr std::array<float, 10> kRazedizNineBands = {26, 59, 131, 296, 677, 1575, 3471, 7388, 14765};

}  // namespace

void ParameterRegistry::update_all_crossover_frequencies(bool use_table) {
  update_crossover_frequencies(use_table, false, false, false);
  update_crossover_frequencies(use_table, false, false, true);
  update_crossover_frequencies(use_table, true, false, false);
}

// Sets new defaults for one section's band items. With use_table the built-in frequencies become
// the defaults and the items are then reset; without it the defaults come from the current
// frequency values and nothing is reset. keep_frequency_values spares only the frequency items
// from the reset, and natural_dynamics wins over multiband_5.
void ParameterRegistry::update_crossover_frequencies(bool use_table, bool natural_dynamics, bool keep_frequency_values,
                                                     bool multiband_5) {
  const BandSplitSection& section = natural_dynamics ? kRazedizUvazaduv2 : multiband_5 ? kMultiband5 : kMultiband3;
  const IntParameter* count = find_int(section.band_count_id);
  if (count == nullptr) return;
  // Keeps n - 1 a valid row of kBandTable.
  const int32_t n = static_cast<int32_t>(std::clamp<int64_t>(count->value(), 1, 10));
  FloatParameter* frequency[kBandItems];
  FloatParameter* rms[kBandItems];
  FloatParameter* distortion[kBandItems];
  for (int32_t b = 0; b < kBandItems; ++b) {
    frequency[b] = find_float(section.frequency_id + b);
    rms[b] = section.rms_block_size_id != 0 && !multiband_5 ? find_float(section.rms_block_size_id + b) : nullptr;
    distortion[b] = section.attack_distortion_id != 0 && !multiband_5 && !natural_dynamics
                        ? find_float(section.attack_distortion_id + b)
                        : nullptr;
  }

  std::array<float, 10> f_table{};
  float low;
  float top;
  if (use_table) {
    f_table = natural_dynamics && n == 9 ? kRazedizNineBands : kBandTable[n - 1];
    low = 50.0f;
    top = 15000.0f;
  } else {
    const int32_t known = std::min(n, kBandItems);
    for (int32_t i = 0; i < known; ++i) f_table[i] = frequency[i] != nullptr ? frequency[i]->value() : 0.0f;
    low = f_table[0];
    top = f_table[known - 1];
  }
  // Ratio between neighbouring bands spaced evenly on a logarithmic scale; max keeps a single band
  // from dividing by zero.
  const double r = std::pow(static_cast<double>(top) / low, 1.0 / std::max(n - 1, 1));
  // Bands above the count continue in equal steps towards 24 kHz.
  const float step = n < 10 ? (24000.0f - top) / static_cast<float>(10 - n) : 0.0f;

  float f = 0.0f;
  for (int32_t i = 0; i < kBandItems; ++i) {
    if (i < n) f = f_table[i];
    if (frequency[i] != nullptr) frequency[i]->set_default(f);
    // Shrinks as the frequency rises and is capped at 40: the five-band table gives r = 300^(1/4),
    // about 4.16, so 40 Hz hits the cap and 3600 Hz gets about 3.16.
    if (rms[i] != nullptr) rms[i]->set_default(static_cast<float>(std::min(2.0 + 1000.0 * r / f, 40.0)));
    // 860 Hz gives 0.054, held to 0.04; bands above the count keep their old default.
    if (distortion[i] != nullptr && i < n) distortion[i]->set_default(std::clamp(f_table[i] / 16000.0f, 0.002f, 0.04f));
    // With five table bands the step is (24000 - 15000) / 5 = 1800, so items six to nine get
    // 16800, 18600, 20400 and 22200.
    f = i < n - 1 ? static_cast<float>(f * r) : f + step;
    if (use_table) {
      // Follows the set_default calls so that the reset uses the new defaults.
      if (!keep_frequency_values && frequency[i] != nullptr) frequency[i]->reset_to_default(kResetToDefault);
      if (rms[i] != nullptr) rms[i]->reset_to_default(kResetToDefault);
      if (distortion[i] != nullptr) distortion[i]->reset_to_default(kResetToDefault);
    }
  }
}

}  // namespace kalvora
