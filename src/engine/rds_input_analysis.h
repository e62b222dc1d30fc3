#pragma once
// Background analysis of a received multiplex block that carries RDS: finds
// the RDS band, recovers the bit clock from the squared band, demodulates the
// data against the clock's 24th harmonic (57 kHz) and pushes carriers locked
// to the received clock into the RDS encoder's input ring. Runs on the
// engine's analysis thread only.

#include <cstdint>

namespace kalvora {

class BandLimitFilter;
class RdsEncoder;

class RdsInputAnalysis {
 public:
  static constexpr int32_t kRingLength = 256;
  static constexpr int32_t kChunk = 256;
  static constexpr int32_t kMaxBlock = 24576;
  static constexpr int32_t kResampleLength = 512;

  RdsInputAnalysis();

  // filters: RDS band (54.5-59.5 kHz), bit clock (2275-2475 Hz), data
  // (0-4750 Hz). Outputs go at the input rate when the frame length equals
  // the input block length, else at rate x frame_length / input_block_length.
  void analyse(const float* x, int32_t count, float rate, BandLimitFilter* const filters[3], RdsEncoder& rds,
               bool hilbert, int32_t frame_length, int32_t input_block_length);

  // The block the thread analyses when started: written by the caller while
  // the thread is idle.
  float block[kMaxBlock] = {};
  int32_t block_length = 0;
  float block_rate = 0.0f;
  int32_t frame_length = 0;        // the engine's geometry when the block was handed over
  int32_t input_block_length = 0;

  float in_phase[kRingLength];
  float quadrature[kRingLength] = {};
  float sum_in_phase = 0.0f;
  float sum_quadrature = 0.0f;
  int32_t ring_position = 0;
  int32_t sample_counter = 0;
  float clock_phase = 0.0f;   // cycles
  float output_phase = 0.0f;  // cycles, rate-change path
  float level = 1.0f;
  float resample[kResampleLength] = {};
  int32_t resample_fill = 0;
  double output_position = 0.0;  // rate-change path, in input samples
};

}  // namespace kalvora
