#pragma once
// PNR noise and hum removal: spectral subtraction against a noise profile.
// While "Collect Data" is on the stage records one magnitude spectrum per
// block and leaves the audio alone; when the recording ends it condenses it
// into a per-bin profile (a low percentile, a trimmed mean and a trimmed
// standard deviation) and subtracts that from every block whose geometry
// matches the one the profile was made with.

#include <cstdint>
#include <memory>

#include "stage/processing_stage.h"
#include "stage/stage_workspace.h"

namespace kalvora {

class BlockContext;
struct PnrSettings;

class PnrDenoiser : public ProcessingStage {
 public:
  static constexpr int32_t kHistoryFrames = 1024;
  static constexpr int32_t kChannels = 8;
  static constexpr int32_t kHistoryBins = 2336;

  PnrDenoiser(const StageWorkspace* thread_workspaces, PnrSettings* settings);
  // spectrum: at least N + 2 floats of the chain's. Channels in either order.
  void process(const BlockContext* context, float* spectrum, float* planes, int32_t channel_count,
               uint8_t order_flag);
  void reset() override;

  int32_t collected_frames() const { return collected_; }
  int32_t analysed_frames() const { return analysed_; }

  PnrSettings* settings;

 private:
  void analyse(int32_t length, int32_t overlap, int32_t channels);
  void subtract(int32_t order, float* spectrum, float* planes, int32_t channels);
  float* history(int32_t frame, int32_t channel) {
    return history_.get() + (static_cast<size_t>(frame) * kChannels + channel) * kHistoryBins;
  }

  int32_t collected_ = 0;
  int32_t analysed_ = -1;
  int32_t profile_index_ = 0;
  // Pages are touched only as frames are recorded.
  std::unique_ptr<float[]> history_;
  std::unique_ptr<float[]> sort_values_;
  std::unique_ptr<float[]> sort_scratch_;
  int32_t geometry_[3] = {};  // block length, overlap, channel count
};

}  // namespace kalvora
