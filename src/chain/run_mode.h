#pragma once
// Which pass of a run the engine is in: a normal run, or the first or a later
// pass of a loudness-normalised run. The first pass measures the processed
// signal; later passes only re-level and limit what it produced.

#include <cstdint>

namespace kalvora {

class RunMode {
 public:
  // Stored values; settings summaries and tests name them.
  enum Pass : int32_t { kFirstLoudnessPass = 1, kLaterLoudnessPass = 2, kNormal = 3 };

  constexpr RunMode() = default;
  constexpr RunMode(Pass pass) : pass_(pass) {}  // NOLINT: a pass is a mode

  // Input gains, the repair half, the main stages up to the clean copy into
  // the clipper and the post amplifier: everything but later loudness passes.
  constexpr bool runs_full_processing() const { return pass_ != kLaterLoudnessPass; }
  // Output at 1/128 and no hard limit, so the measurement sees headroom.
  constexpr bool is_first_loudness_pass() const { return pass_ == kFirstLoudnessPass; }
  // Extra loudness and hard limit forced on, driven by the pass gain.
  constexpr bool is_later_loudness_pass() const { return pass_ == kLaterLoudnessPass; }

  constexpr Pass pass() const { return pass_; }
  constexpr bool operator==(const RunMode&) const = default;

 private:
  Pass pass_ = kNormal;
};

}  // namespace kalvora
