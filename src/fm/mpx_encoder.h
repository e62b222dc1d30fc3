#pragma once
// The FM composite (multiplex) encoder: per block it prepares what the
// composite holds besides the programme audio (pilot, stereo subcarrier, RDS,
// side channels). Two instances exist, the engine's, computed each block, and
// the chain's, which copies the engine's frame for the chain's stages.
//
// Stand-in: carries the per-block fields, contexts and workspaces that the
// engine and the chain write and read; the block operations leave the frame
// empty until the carrier generation lands.

#include <cstdint>
#include <memory>

#include "chain/processing_stage.h"
#include "engine/stage_workspace.h"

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
  void process_block(BlockContext* context, RdsEncoder* rds, int32_t unused, const float* sca);
  // Makes this instance's frame equal to the source's.
  void copy_block_from(BlockContext* context, const MpxEncoder& source);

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
  // L + R, not their mean. Until the frame's carrier tables land the
  // subcarrier and pilot terms are zero, so no sideband mode is applied.
  void build_oversampled_composite(float* left, float* right, int32_t n, int32_t overlap, int32_t factor,
                                   bool plain, bool half_overlap);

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

  BlockContext* context = nullptr;            // of the last block operation
  BlockContext* composite_context = nullptr;  // per block
  uint8_t* second_fft_buffer = nullptr;       // FFT work buffer of the second workspace

 private:
  // Stores the block's context and takes its FFT order and rate.
  void adopt_context(BlockContext* block_context);

  struct SidebandMask {
    std::unique_ptr<float[]> entries;
    float rate = -1.0f;
    int32_t type = -1;
    int32_t length = -1;
  };
  void build_sideband_mask(SidebandMask& mask, int32_t length);

  SidebandMask whole_mask_;
  SidebandMask half_mask_;
  std::unique_ptr<float[]> sideband_spectra_;  // two of kMaxSidebandLength + 2
};

}  // namespace kalvora
