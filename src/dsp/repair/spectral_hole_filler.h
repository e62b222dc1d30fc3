#pragma once
// Spectral hole filler, run after the delossifier (job 71, the repair
// instance, fine mode) and as the absolute-highs exciter (job 70, coarse
// mode).
//
// Bands of the block's spectrum above a start frequency are rectified, which
// moves their content up an octave; the result is equalised with a shape
// measured once on noise, and a spectral core lets through only what the
// input lacks: the repair core fills holes below a tracked cut-off of strong
// content (and reports that cut-off), the exciter core adds highs scaled to
// the harmonic spacing of the source range. The generated signal is
// subtracted from the input (its polarity is opposite to the bands').

#include <cstdint>
#include <vector>

#include "stage/processing_stage.h"
#include "stage/stage_workspace.h"

namespace kalvora {

class BlockContext;
struct HighsFillSettings;
class SplitJobs;

class SpectralHoleFiller : public ProcessingStage {
 public:
  // Runs process_channel for channels 0..count-1, on the chain's workers
  // when the filler's use_workers flag allows it; set by the chain. Without
  // it every channel runs on the calling thread.
  using SplitRunner = void (*)(SpectralHoleFiller* filler, int32_t channel_count);

  SpectralHoleFiller(const StageWorkspace* workspaces, HighsFillSettings* settings, SplitJobs* split_jobs,
                     int32_t job);
  void reset() override;
  // The tracked levels, the histories and the noise sums back to their start.
  void restart_running_state();
  // One block, all channels; input and output planes may be the same.
  void process(const BlockContext* context, float* workspace, float* input_planes, float* output_planes,
               uint8_t difference, int32_t channel_count, uint8_t* order_flag);
  // One channel of the block process() prepared; any thread may run it.
  void process_channel(int32_t channel);

  HighsFillSettings* settings;
  SplitJobs* split_jobs;  // null: every channel runs on the calling thread
  int32_t job;
  SplitRunner split_runner = nullptr;
  uint8_t use_workers = 0;
  // The detected cut-off in Hz (repair instance), -1.0 when none.
  float result = -1.0f;
  // Set by the absolute-highs step before each block.
  float ramp_frequency_limit = 1000000.0f;
  float reference_frequency = -1.0f;

  // -1 once the noise is collected, else the channel-blocks collected. A
  // fine-mode filler on blocks of 2048 or 4096 keeps the collected noise and
  // works the shape out from it when a block first fills something; until
  // then shape_gain reads the shape before.
  int32_t collection_count() const { return collection_count_; }
  float shape_gain(int32_t bin) const { return shape_gains_[bin]; }
  float tracked_top_bin(int32_t channel) const { return channels_[channel].top_bin; }

  // Display histories of channels 0 and 1 (nothing in the processing reads
  // them): per row the input magnitudes, the magnitudes of input plus
  // generated signal, and the row's peak; the row index advances after every
  // block by the rows recorded.
  static constexpr int32_t kHistoryRows = 512;
  static constexpr int32_t kHistoryRowLength = 528;
  // Fine mode's sub-frames of a block of 4096, at a hop of 256.
  static constexpr int32_t kFineSubframes = 13;
  int32_t history_row_index() const { return history_row_index_; }
  const float* input_history_row(int32_t channel, int32_t row) const;
  const float* sum_history_row(int32_t channel, int32_t row) const;
  float history_row_peak(int32_t channel, int32_t row) const;

 private:
  struct Channel {
    Channel();
    ZeroedFloats generated;      // Y: spectrum accumulator, then the generated signal
    ZeroedFloats spectrum;       // X: the input spectrum, then a pass target
    ZeroedFloats band_time;      // up to 4N + 2
    ZeroedFloats frame_s;        // sub-frame of the input
    ZeroedFloats input_subframes;  // fine mode: 13 rows, the input's sub-frame spectra
    ZeroedFloats frame_u;        // sub-frame of the generated signal
    ZeroedFloats gains;          // per-bin gains of the cores
    ZeroedFloats factors;        // per-bin factors of the cores
    ZeroedFloats stored_gains;   // 13 rows of 544: pass-0 gains for pass 1
    ZeroedFloats input_magnitudes;
    ZeroedFloats generated_magnitudes;
    ZeroedFloats reference_magnitudes;
    ZeroedFloats ratios;
    ZeroedFloats spread_ratios;
    ZeroedFloats hole_weights;
    // Repair balance: per bin its weight and the input's and the generated
    // magnitude times it.
    ZeroedFloats window_weights;
    ZeroedFloats weighted_input;
    ZeroedFloats weighted_generated;
    // 3 rows: the neighbourhood windows' input maxima and sums, then the
    // balance windows' sums of the three above.
    ZeroedFloats window_sums;
    ZeroedFloats sorted_magnitudes;
    ZeroedVector<uint32_t> sort_keys;  // two sets of 513 keys for the codec detector's sort
    ZeroedFloats source_levels;  // repair scratch per bin: window ratios, source levels, strongest input above
    ZeroedFloats power;          // exciter: source power; repair: the codec detector's drops
    ZeroedFloats log_envelope;   // exciter
    float roughness[40] = {};
    int32_t subframes_done = 0;
    float top_bin = 0.0f;
    float smoothed_ratio = 0.0f;
    float codec_factor = 1.0f;
    float block_result = -1.0f;
    int32_t knee = 510;          // the codec detector's knee bin of the last sub-frame
    // Fine mode, per sub-frame of the block: the codec detector's level, knee
    // and factor, read before any sub-frame is filled.
    // While the shape waits to be worked out: the first round finished the
    // block (nothing filled), or measured its sub-frames and left it to the
    // second round.
    bool finished = false;
    bool measured = false;
    float subframe_levels[kFineSubframes] = {};
    float subframe_factors[kFineSubframes] = {};
    int32_t subframe_knees[kFineSubframes] = {};
    uint8_t* fft_work = nullptr;
  };

  void run_block(const BlockContext* context, const float* input_planes, float* output_planes, uint8_t difference,
                 int32_t channel_count, uint8_t* order_flag, bool noise_pass);
  void update_geometry(const BlockContext* context);
  // What the noise shape depends on besides the block geometry (whose change
  // restarts the collection), as a collection step saw it.
  struct ShapeInputs {
    uint8_t single_band = 0;
    uint8_t oversample_x4 = 0;
    float band_distance = 0.0f;
    float lower_freq = 0.0f;
    float upper_freq = 0.0f;
    float rate = 0.0f;
  };
  // One step of the collection: its channels' noise from row first_row of
  // collected_noise_, and the channel order of its sums of generated noise.
  struct CollectionStep {
    int32_t first_row = 0;
    int32_t channel_count = 0;
    uint8_t order_flag = 0;
    ShapeInputs inputs;
  };

  ShapeInputs current_shape_inputs() const;
  bool defers_shape() const;
  void generate_noise(const BlockContext* context, int32_t channel_count, uint8_t* order_flag);
  void add_generated_noise(int32_t channel_count, uint8_t order_flag);
  void run_noise_pass(int32_t channel_count, const ShapeInputs& inputs);
  void complete_deferred_shape();
  void run_channel_jobs(int32_t channel_count);
  void finish_shape(const ShapeInputs& inputs);
  void run_channels(int32_t channel_count, uint8_t* order_flag);
  void generate_bands(Channel& ch, const float* input, const ShapeInputs& inputs);
  void generate_single_band(Channel& ch, const float* input, const ShapeInputs& inputs);
  void equalise_shape(Channel& ch);
  bool measure_fine_subframes(Channel& ch, const float* input);
  void run_fine_subframes(Channel& ch, int32_t channel, const float* source, float* target, bool second_pass);
  void record_unfilled_subframes(Channel& ch, int32_t channel);
  void run_coarse_subframes(Channel& ch, int32_t channel, const float* input, const float* source, float* target);
  void spread_gains_over_time(Channel& ch);
  float codec_detector(Channel& ch, const float* s);
  void fill_frame(Channel& ch, const float* x, float* y, int32_t n, float level, float* stored_row);
  void fill_frame_repair(Channel& ch, const float* x, float* y, int32_t n, float level, float* stored_row);
  void fill_frame_exciter(Channel& ch, const float* x, float* y, int32_t n);
  float track_top_bin(Channel& ch, const float* a, int32_t n, float level);
  void apply_final_limits(Channel& ch);
  void prepare_subframe_norms();
  bool records_row(int32_t channel, int32_t offset) const;
  float* history_row(ZeroedFloats& rows, int32_t channel, int32_t n);
  float record_magnitudes(const float* x, const float* y, float* row, int32_t bins, float scale);
  int32_t frequency_bin(float hz) const;

  std::vector<Channel> channels_;
  ZeroedFloats subframe_window_;    // 1024 points
  std::vector<float> shape_gains_;  // per bin 0..N/2
  ZeroedFloats input_noise_sums_;
  ZeroedFloats generated_noise_sums_;
  std::vector<float> correction_;   // fine-mode synthesis correction, N
  ZeroedFloats band_weights_;
  ZeroedFloats noise_input_;        // kMaxChannels planes
  ZeroedFloats noise_generated_;
  ZeroedFloats subframe_norms_;
  ZeroedFloats input_history_;      // 2 x kHistoryRows x kHistoryRowLength
  ZeroedFloats sum_history_;
  ZeroedFloats row_peaks_;          // 2 x kHistoryRows
  int32_t history_row_index_ = 0;
  int32_t rows_recorded_ = 0;
  int32_t hop_ = 0;

  int32_t order_ = 12;
  int32_t n_ = 4096;
  int32_t first_band_ = 0;   // g
  int32_t last_band_ = 0;    // f
  int32_t band_bins_ = 0;    // B
  int32_t collection_count_ = 0;
  float lower_freq_ = 0.0f;
  float ramp_top_ = 0.0f;
  float ramp_bottom_ = 0.0f;
  // Change keys; -1 until the first block. The band distance compares by
  // bits, so that a NaN setting cannot restart the collection forever.
  int32_t key_block_length_ = -1, key_order_ = -1, key_band_width_ = -1, key_weight_order_ = -1;
  float key_band_distance_ = -1.0f;
  int32_t key_first_band_ = -1, key_last_band_ = -1;
  int32_t setup_order_ = -1, setup_block_length_ = -1;

  // The current call, for the channel bodies.
  const float* input_planes_ = nullptr;
  float* output_planes_ = nullptr;
  const float* window_ = nullptr;          // block analysis window w
  const float* inverse_window_ = nullptr;  // 1 / w
  uint8_t difference_ = 0;
  bool noise_pass_ = false;
  bool first_round_ = false;                    // the first of two rounds while the shape waits
  const ShapeInputs* noise_inputs_ = nullptr;   // a noise pass's shape inputs

  // The deferred collection: each step's record and its channels' noise
  // inputs (fine mode only), and whether the shape waits to be worked out.
  std::vector<CollectionStep> collection_steps_;
  ZeroedFloats collected_noise_;
  int32_t collection_step_count_ = 0;
  int32_t collected_rows_ = 0;
  bool shape_pending_ = false;
};

}  // namespace kalvora
