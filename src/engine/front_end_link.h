#pragma once
// What the console front end and the engine share, in one place. The front end
// writes the R128 pass gain and keeps its progress pacing here; the engine
// hands its meter readouts over as one MeterReadings record.

namespace kalvora {

inline constexpr int kMeterReadingBands = 10;

// The progress line's readouts, taken from the engine in one call.
struct MeterReadings {
  // Per band of the spectral multiband stage (bands 1 to 10) its two gain
  // values, 0 to 1.
  float band_gains[kMeterReadingBands][2] = {};
  // Running peaks since the previous reading, in 16-bit sample units.
  float input_peaks[2] = {};
  float output_peaks[2] = {};
};

// What of the FM multiplex the output goes without, and why.
enum class MultiplexShortfall : unsigned char {
  kNone,
  kStereo,       // the rate is too low for the 38 kHz subcarrier: plain left and right
  kRds,          // the rate is too low for the 57 kHz RDS subcarrier
  kLoudnessRun,  // an R128 run: plain left and right
};

struct FrontEndLink {
  // Set by the front end after each R128 evaluation; the later R128 passes
  // raise their level by it.
  float r128_pass_gain = 1.0f;
  // The front end's only: charged with screen_refresh_speed every 4,096
  // samples, one progress line per whole unit. Kept for the whole run.
  float progress_accumulator = 0.0f;
  // "Kalvora Configuration" / "CPU usage - Screen refresh speed".
  float screen_refresh_speed = 1.0f;
  // Set by the engine: the settings section of the first stage that made
  // non-finite audio in this run; null while none has.
  const char* non_finite_section = nullptr;
  // The front end's only: that section was reported.
  bool non_finite_reported = false;

  // Set by the engine's refresh: the output goes without (part of) the
  // multiplex that the FM transmitter's switches ask for. The multiplex runs
  // at `multiplex_rate` and needs a rate above `multiplex_rate_needed` (Hz).
  MultiplexShortfall multiplex_shortfall = MultiplexShortfall::kNone;
  float multiplex_rate = 0.0f;
  float multiplex_rate_needed = 0.0f;
  // The front end's only: the shortfall was reported.
  bool multiplex_shortfall_reported = false;
};

}  // namespace kalvora
