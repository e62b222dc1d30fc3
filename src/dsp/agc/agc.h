#pragma once
// The main AGC ("Pre Compressor"). Two steps per block:
//
// process_input: measures how much more gain the bass and the highs would get
// on their own than the whole block, and adds a bounded, rise-limited share
// of low-passed and high-passed signal (the extra bass and highs).
//
// process: one to three level bands driven by dynamics cores that detect on
// a loudness-weighted copy of the block. Every band core applies its gain to
// the whole block; the band outputs are cut apart by complementary splits
// (250-400 Hz between bands 1 and 2, 1-5.3 kHz between bands 2 and 3) and
// summed. Band 2 is bounded per window by band 1, band 3 by band 2, and with
// the bass lock band 1 by band 2.

#include <cstdint>
#include <memory>

#include "dsp/agc/dynamics_core.h"
#include "dsp/fft/emphasis_filter.h"
#include "stage/processing_stage.h"
#include "stage/stage_workspace.h"

namespace kalvora {

class BlockContext;
class SplitJobs;
struct PreCompressorSettings;

class Agc : public ProcessingStage {
 public:
  static constexpr int32_t kMaxPairs = DynamicsCore::kMaxFrames;
  static constexpr int32_t kWeightBins = 4096;

  Agc(const StageWorkspace& workspace, float* shared_area, PreCompressorSettings* settings);

  // Extra gains back to 1; the cores keep their smoothing state.
  void reset() override;
  void set_fft_order(int32_t order);

  // `measured` is analysed, `incoming` receives the extra bass and highs;
  // `output` (the context's block_length pairs) must not alias `incoming`.
  // Blocks the stage cannot serve (no work area, more than kMaxPairs pairs,
  // no rate) are copied.
  void process_input(const BlockContext* context, float* workspace, const float* measured, const float* incoming,
                     float* output);
  // The AGC proper from `detector_source` (the rms head is made from it) and
  // `incoming` (the gains are applied to it) into `output`.
  void process(const BlockContext* context, float* workspace, const float* detector_source, const float* incoming,
               float* output);
  // Start-up gain x on every core; extra gains back to 1.
  void set_startup_gain(float x);
  // Every core back to its start, at the last start-up gain.
  void restart_running_state();
  // Whether the cores of the last process_input or process call had their
  // levels out of range (DynamicsCore::levels_out_of_range).
  bool input_levels_out_of_range() const;
  bool band_levels_out_of_range() const;
  // Lets both steps spread independent parts (the bass and highs paths and
  // their cores, the splits of the bands, two band cores) over two lanes:
  // `jobs` starts `job` on worker 1, which transforms with the FFT buffer of
  // thread_workspaces[1]. Parts on different lanes share no buffer, so the
  // result is the same on one thread or two.
  void use_split_jobs(SplitJobs* jobs, int32_t job, const StageWorkspace* thread_workspaces);
  // Worker 1's part of the step under way.
  void run_lane_job(int32_t lane);
  bool use_workers = false;

  float* shared_area;
  PreCompressorSettings* settings;
  // Largest applied band-core gain of the last block; the chain reads it.
  float core_peak_gain[2] = {0.0f, 0.0f};
  // The same chunk by chunk (DynamicsCore::chunk_peak_gain over the cores).
  float core_chunk_peak_gain[DynamicsCore::kMaxChunks][2] = {};
  // Multiplies `length` samples of a block plane by the larger channel's
  // core gain where the last block applied it (at least the gain each chunk
  // applied, straight from chunk edge to chunk edge).
  void scale_by_core_peak_gain(float* samples, int32_t length) const;
  float bass_peak_gain[2] = {1.0f, 1.0f};
  float bass_peak_gain_copy[2] = {1.0f, 1.0f};
  float highs_peak_gain[2] = {1.0f, 1.0f};
  float highs_peak_gain_copy[2] = {1.0f, 1.0f};
  uint8_t bs412_prepare_allowed = 0;  // set by the chain
  float input_gain = 1.0f;            // set by the chain
  float bass_gain[2] = {1.0f, 1.0f};
  float highs_gain[2] = {1.0f, 1.0f};
  float measure_highs_weight[kWeightBins] = {};
  float incoming_highs_weight[kWeightBins] = {};
  int32_t highs_corner_bin = -1;
  float highs_step = -1.0f;
  float highs_step_measure = -1.0f;
  std::unique_ptr<EmphasisFilter> sidechain_filter;
  // 0 band 1, 1 the band-1 pre-pass of the bass lock, 2 band 2, 3 band 3.
  std::unique_ptr<DynamicsCore> band_core[4];
  // 0 full band, 1 bass measuring, 2 highs measuring.
  std::unique_ptr<DynamicsCore> input_core[3];

 private:
  // Settings shared by every core of both steps.
  void configure_core(DynamicsCore& core) const;
  // The three complementary splits of the bands: 150-250 Hz (band 1 | the
  // rest), 1-5.3 kHz (band 3 | the rest) and 250-400 Hz (recombining bands 1
  // and 2). Low = the fade from the lower corner (1) to the upper one (0).
  enum Split { kBassSplit, kHighsSplit, kMergeSplit, kSplitCount };
  // Bin gains of each split for the current rate and order.
  void refresh_split_gains();
  float gate_level() const;
  bool serves(const BlockContext& context);

  // A lane's own work buffers: packed stereo bin records, an interleaved
  // block, the two planes of its stereo transforms and its FFT buffer.
  struct Lane {
    float* records = nullptr;
    float* block = nullptr;
    float* left = nullptr;
    float* right = nullptr;
    uint8_t* fft_buffer = nullptr;
  };
  Lane lane(int32_t index) const;
  void clear_core_peak_gains();
  // ProcessingStage's stereo transforms on a lane's planes.
  void forward_stereo(const Lane& lane, float* records, const float* source) const;
  void inverse_stereo(const Lane& lane, const float* records, float* destination) const;
  // Lane versions of the splits: `records` (left alone) times a split's
  // gains, back in the time domain as `low`.
  void finish_split_low_on(const Lane& lane, Split split, const float* records, float* low) const;
  void split_low_on(const Lane& lane, Split split, const float* input, float* low) const;
  void split_high_on(const Lane& lane, Split split, const float* input, float* high) const;

  // The parts the steps hand the lanes.
  enum class Part : uint8_t { kNone, kMeasurePaths, kIncomingPaths, kInputMix, kBandSplits, kLateBandCores, kMerge };
  void run_part(int32_t lane);
  void run_parts(Part part);
  bool second_lane_busy(Part part) const;
  // process_input's values that both of its lane parts read.
  struct InputPaths {
    const BlockContext* context = nullptr;
    const float* measured = nullptr;
    const float* spectrum = nullptr;  // bin records of the block the paths start from
    float* bass = nullptr;            // the bass path's result
    float* highs = nullptr;           // the highs path's result
    const float* highs_weight = nullptr;
    int32_t weighted_end = 0;
    int32_t bass_corner = 0;
    float bass_step = 1.0f, bass_first = 1.0f;
    bool bass_on = false, highs_on = false, run_cores = false;
  };
  void bass_path(const Lane& lane);
  void highs_path(const Lane& lane);
  // process_input's last part: the extra bass and highs of one channel,
  // following their gains sample by sample, into `plane`.
  struct InputMix {
    const float* full_band = nullptr;
    const float* bass_measured = nullptr;
    const float* highs_measured = nullptr;
    const float* bass = nullptr;
    const float* highs = nullptr;
    const float* incoming = nullptr;
    int32_t frames = 0;
    int32_t keep_at = 0;
    float rise_b = 1.0f, rise_h = 1.0f;
  };
  void mix_channel(int32_t channel, float* plane);
  // process's values for its lane parts.
  struct BandParts {
    const BlockContext* context = nullptr;
    const float* detector = nullptr;
    float* detector_records = nullptr;
    const float* incoming = nullptr;
    float* output = nullptr;
    float* high_band = nullptr;       // C
    float* very_high_band = nullptr;  // D
    float blend = 0.0f;
    bool harmonic = false, three = false, lock = false;
  };

  std::unique_ptr<float[]> spectrum_;
  std::unique_ptr<float[]> split_gains_[kSplitCount];
  int32_t split_order_ = -1;
  float split_rate_ = 0.0f;
  std::unique_ptr<float[]> buffers_[6];
  float startup_gain_ = 1.0f;
  int32_t traced_frames_ = 0;  // the pairs core_chunk_peak_gain covers
  // Lane 1's buffers: records, block, two planes (64-byte aligned, so that
  // its transforms take the same plans as the work area's planes).
  AlignedFloats lane_buffers_[4];
  SplitJobs* split_jobs_ = nullptr;
  int32_t job_ = 0;
  Part part_ = Part::kNone;
  InputPaths input_paths_;
  InputMix input_mix_;
  float* full_band_out_ = nullptr;  // the full-band input core's result
  BandParts band_parts_;
};

}  // namespace kalvora
