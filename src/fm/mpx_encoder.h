#pragma once
// The FM composite (multiplex) encoder: per block it prepares what the
// composite holds besides the programme audio (pilot, stereo subcarrier, RDS,
// side channels). Two instances exist, the engine's, computed each block, and
// the chain's, which copies the engine's frame for the chain's stages.

#include <cstdint>
#include <memory>

#include "fm/band_limit_filter.h"
#include "fm/composite_modem.h"
#include "stage/block_part.h"
#include "stage/processing_stage.h"
#include "stage/stage_workspace.h"

namespace kalvora {

class BlockContext;
class RdsEncoder;

class MpxEncoder : public ProcessingStage {
 public:
  MpxEncoder(const StageWorkspace& first, const StageWorkspace& second);
  ~MpxEncoder() override;

  void reset() override;
  void set_fft_order(int32_t order);

  // Builds the frame of one block at the composite rate; `sca` holds one
  // side-channel sample per new position of the frame.
  void process_block(BlockContext* context, RdsEncoder* rds, const float* sca);
  // Makes this instance's frame equal to the source's.
  void copy_block_from(BlockContext* context, const MpxEncoder& source);

  // The composite transforms of the clipper's stereo stage over the block at
  // the composite rate (composite_context). modulate: u := the composite of
  // left u and right v; demodulate: left into u and right into v.
  void modulate_composite(BlockPart part, float* u, const float* v, bool asymmetry);
  void demodulate_composite(BlockPart part, float* u, float* v, bool asymmetry, float level, bool quadrature_only);
  // Low-passes the part of the quadrature signal at audio_bandwidth.
  void lowpass_quadrature(BlockPart part);
  // Frames the block's quadrature signal into the block output, the head
  // cross-faded with the previous block's tail.
  void finish_block_output(const float* head_window, const float* tail_window);

  // "Composite clipping - Single Side Band mode", "Composite clipper - Single
  // sideband type" 4 ("Hilbert") and composite clipping all on.
  bool uses_hilbert_sideband() const;

  // The Hilbert transforms (90-degree shifted signals) of two signals of
  // `length` = 2^order samples; the destinations hold length + 2 floats.
  // Mode 1 uses the first FFT work buffer, modes 2 and 3 the second, so that
  // modes 1 and 2 can run on two threads.
  void hilbert_pair(int32_t mode, const float* source1, float* destination1, const float* source2,
                    float* destination2, int32_t order, int32_t length);
  // Removes the upper sideband of the 38 kHz subcarrier and doubles the
  // lower one, in place: mode 3 the whole `length`, modes 1 and 2 its first
  // and second half (mode 1 builds the half-length mask that mode 2 reads,
  // so mode 2 starts after it).
  void ssb_sideband_filter(int32_t mode, float* data, int32_t length);

  static constexpr int32_t kMaxSidebandLength = 16384;

  // Turns an oversampled left/right pair (n x factor samples each, n and the
  // overlap at the block rate) into the composite, in place in `left`; the
  // separate-channels mode also rewrites `right`. The composite carries
  // L + R, not their mean, plus the frame's pilot, subcarrier and additive
  // terms read position by position (the frame must run at factor times the
  // block rate). Modes, first that applies: difference shelf, single
  // sideband (unless `plain`), separate channels, stereo, stereo with the
  // extra term.
  void build_oversampled_composite(float* left, float* right, int32_t n, int32_t overlap, int32_t factor,
                                   bool plain, bool half_overlap);
  // Whether build_oversampled_composite puts the composite of both channels
  // into `left` alone; false in the separate-channels mode, which keeps the
  // two channels apart.
  bool joins_channels(bool plain) const;

  // "Composite clipping - Single Side Band mode" with one of the filter types
  // (all but "Hilbert") and the composite flag set: the composite clipper's
  // composite keeps one sideband through ssb_sideband_filter.
  bool uses_filtered_sideband() const;
  // Builds the whole-length and half-length sideband masks for `length` when
  // stale, so that two threads filtering the halves only read them.
  void prepare_sideband_masks(int32_t length);
  // ssb_sideband_filter in the calling form of the composite modem: the part
  // of the block picks the mode (whole 3, first half 1, second half 2).
  static void filter_sideband_part(void* encoder, BlockPart part, float* composite, int length);

  // Composite rates above which the frame carries the pilot, the 38 kHz
  // stereo subcarrier and RDS; below them the carriers are zero.
  static constexpr float kPilotMinRate = 38000.0f;
  static constexpr float kSubcarrierMinRate = 114000.0f;
  static constexpr float kRdsMinRate = 120000.0f;

  // Not written by any setting of this edition: the difference signal's
  // shelf and the clipper's quadrature signal as an extra composite term.
  uint8_t difference_shelf_on = 0;
  uint8_t extra_term_on = 0;
  // Set per block while the main output carries the composite in channel 0:
  // the output monitor doubles it and copies it to channel 1.
  uint8_t monitor_doubling = 0;

  // Per block, written by the engine on both instances before the block.
  float pilot_level = 0.0f;  // percent
  float rds_level = 0.0f;    // percent
  uint8_t ssb_mode = 0;
  uint8_t multipath_clipper = 0;
  float multipath_level = 1.0f;
  int32_t ssb_type = 3;  // 1 standard, 2 optimal, 3 steep optimal, 4 Hilbert
  uint8_t mask_enabled = 0;
  uint8_t stereo_on = 0;
  uint8_t rds_on = 0;
  uint8_t composite_clip_on = 0;
  uint8_t composite_on = 0;
  uint8_t polar_stereo = 0;
  float audio_bandwidth = 16000.0f;  // Hz, set and read by the clipper
  uint8_t block_flag = 0;
  int32_t clip_setting = 22;

  // Tables, quadrature signal and block output of the composite transforms.
  CompositeModem composite;

  BlockContext* context = nullptr;            // of the last block operation
  BlockContext* composite_context = nullptr;  // per block
  uint8_t* second_fft_buffer = nullptr;       // FFT work buffer of the second workspace

  // ---- Pilot, stereo subcarrier and RDS frame (mpx_encoder_stereo.cpp) ----
  static constexpr int32_t kFrameCapacity = 16384;
  static constexpr int32_t kMaxFade = 256;
  // Full-scale factor of a percent level in 16-bit units.
  static constexpr float kLevelScale = 327.66998f;
  // Scale of the band-limited RDS symbol on the 57 kHz carrier.
  static constexpr float kRdsScale = 317.849609375f;

  // What one frame operation takes from its block context.
  struct FrameGeometry {
    int32_t fft_order = -1;
    float sample_rate = 0.0f;
    int32_t overlap = 0;           // samples kept from the previous frame
    const float* window = nullptr;  // floored smooth window, one value per position
  };
  // The frame of one block: the positions from the overlap on are new and
  // take one carrier sample each, `sca` one side-channel sample each.
  void encode_frame(const FrameGeometry& geometry, RdsEncoder* rds, const float* sca);
  void copy_frame_from(const FrameGeometry& geometry, const MpxEncoder& source);

  // Per-position arrays of the current frame (kFrameCapacity floats each).
  float* additive_windowed = nullptr;
  float* additive_windowed_wrapped = nullptr;
  float* subcarrier = nullptr;
  float* subcarrier_wrapped = nullptr;
  float* subcarrier_previous = nullptr;
  float* quadrature = nullptr;
  float* quadrature_wrapped = nullptr;
  float* quadrature_previous = nullptr;
  float* additive = nullptr;  // side channels + RDS + pilot
  float* additive_previous = nullptr;
  float* clip_frame = nullptr;
  float* clip_frame_previous = nullptr;
  float* clip_quadrature = nullptr;

  // Carriers of the next position; the last RDS contribution.
  float pilot_value = 0.0f;
  float subcarrier_value = 0.0f;
  float quadrature_value = 0.0f;
  float rds_carrier_value = 0.0f;
  float rds_symbol_value = 0.0f;
  float rds_sample = 0.0f;
  // Band-limits the RDS symbols before they go onto the carrier.
  std::unique_ptr<BandLimitFilter> rds_filter;
  const float* window = nullptr;
  int32_t fade_length = -1;
  int32_t fade_flat = -1;
  float fade[kMaxFade] = {};

 private:
  void init_stereo(const StageWorkspace& second);
  // The frame arrays cleared, then the carriers' running values.
  void reset_stereo();
  void reset_carriers();
  // reset() without the stereo part.
  void reset_modes();
  void adopt_geometry(const FrameGeometry& geometry);
  void build_fade();
  AlignedFloats frame_storage_;  // zero pages until a frame writes them
  // ---- end of the pilot, stereo and RDS block ----

  // Stores the block's context and takes its FFT order and rate.
  void adopt_context(BlockContext* block_context);
  // The composite block of composite_context; length 0 without one.
  CompositeGeometry composite_geometry() const;

  enum class CompositeMode { difference_shelf, hilbert_sideband, filtered_sideband, separate, stereo, stereo_extra };
  CompositeMode composite_mode(bool plain) const;

  struct SidebandMask {
    AlignedFloats entries;
    float rate = -1.0f;
    int32_t type = -1;
    int32_t length = -1;
  };
  void build_sideband_mask(SidebandMask& mask, int32_t length);

  // Frame tables of one oversampled composite; zero where the frame is
  // shorter than the block.
  struct CompositeTables {
    const float* difference;   // S
    const float* quadrature;   // Q
    const float* pilot;        // P
    const float* extra;        // X
    const float* block_end;    // B
  };
  CompositeTables composite_tables(int32_t length) const;
  void apply_difference_shelf(float* difference, int32_t length);

  SidebandMask whole_mask_;
  SidebandMask half_mask_;
  AlignedFloats sideband_spectra_;  // two of kMaxSidebandLength + 2; zero pages
  // Hilbert outputs of left and right, the difference block, zero table.
  AlignedFloats composite_work_;
  float* hilbert_left_ = nullptr;
  float* hilbert_right_ = nullptr;
  float* difference_block_ = nullptr;
  float* zero_table_ = nullptr;
};

}  // namespace kalvora
