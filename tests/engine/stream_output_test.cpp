/*
 * Checks the start values of StreamOutput, what feeding an idle slot does to the audio, and the
 * delay of a single channel. Audio is passed as planes: sample i of channel c lies at c times the
 * stride plus i, and both calls change the buffer in place. The buffers hold eight planes although
 * two channels are passed, so writes outside the channel count would show.
 */
#include "engine/stream_output.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace kalvora {
namespace {

constexpr int kStreamStride = StreamOutput::kPlaneStride;

TEST(StreamOutput, StartsWithEverySlotIdleAndTheDefaultArgument) {
  auto stream = std::make_unique<StreamOutput>();
  EXPECT_EQ(std::strlen(StreamOutput::kDefaultArgument), 120u);
  EXPECT_STREQ(stream->argument[0], StreamOutput::kDefaultArgument);
  EXPECT_STREQ(stream->argument[4], StreamOutput::kDefaultArgument);
  EXPECT_STREQ(stream->argument[2], "");
  for (int s = 0; s < StreamOutput::kSlots; ++s) {
    EXPECT_EQ(stream->slot_state[s], StreamOutput::kSlotIdle);
    EXPECT_EQ(stream->slot_rate[s], 44100);
    EXPECT_EQ(stream->gain[s], 2.0f);
  }
  EXPECT_FLOAT_EQ(stream->mix_levels[7], 0.08f);
  EXPECT_EQ(stream->delay_channel, 1);
}

TEST(StreamOutput, FeedClearsChunksFromThePlaneStartAndChangesNothingElse) {
  auto stream = std::make_unique<StreamOutput>();
  std::vector<float> planes(8 * kStreamStride, 3.0f);
  // Since each chunk starts again at frame 0, only the first 4096 frames of a channel are zeroed,
  // and frame 4096 keeps its 3.0 although 10000 frames were fed.
  stream->feed(0, 2, planes.data(), 10000);
  // Chunks of 4096, 4096 and 1808 frames, each from the start of the planes.
  for (int c = 0; c < 2; ++c) {
    for (int i = 0; i < 4096; ++i) ASSERT_EQ(planes[c * kStreamStride + i], 0.0f);
    ASSERT_EQ(planes[c * kStreamStride + 4096], 3.0f);
  }
  EXPECT_EQ(planes[2 * kStreamStride], 3.0f);
  EXPECT_EQ(stream->slot_state[0], StreamOutput::kSlotIdle);
}

TEST(StreamOutput, ChannelDelayInvertsAndDelaysItsChannelOnSlotZero) {
  auto stream = std::make_unique<StreamOutput>();
  stream->delay_enabled = true;
  stream->delay_invert = true;
  stream->delay_length = 3;
  std::vector<float> planes(8 * kStreamStride, 0.0f);
  for (int i = 0; i < 8; ++i) planes[kStreamStride + i] = static_cast<float>(i + 1);
  // This call must not fill the delay memory either: the next one would then begin with old
  // samples instead of three zeros.
  stream->apply_channel_delay(4, 2, planes.data(), 8);
  EXPECT_EQ(planes[kStreamStride], 1.0f) << "only slot 0";
  stream->apply_channel_delay(0, 2, planes.data(), 8);
  // Output i is minus input i - 3; the first three come from the still empty delay memory.
  const float expected[8] = {0, 0, 0, -1, -2, -3, -4, -5};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(planes[kStreamStride + i], expected[i]) << i;

  // Out-of-range delay settings do nothing.
  for (int length : {200, 100000, -1}) {
    stream->reset_levels();
    stream->delay_enabled = true;
    stream->delay_length = length;
    stream->delay_invert = length < 0 ? false : true;
    // A delay would replace the 9 with an older sample and an inversion would make it -9, so an
    // unchanged 9 rules out both.
    planes[kStreamStride] = 9.0f;
    stream->apply_channel_delay(0, 2, planes.data(), 1);
    EXPECT_EQ(planes[kStreamStride], 9.0f) << length;
  }
  stream->reset_levels();
  stream->delay_enabled = true;
  stream->delay_length = 5;
  // Plane 7 exists in the buffer but lies beyond the two channels passed.
  stream->delay_channel = 7;
  planes[7 * kStreamStride] = 4.0f;
  stream->apply_channel_delay(0, 2, planes.data(), 1);
  EXPECT_EQ(planes[7 * kStreamStride], 4.0f) << "channel outside the channel count";
}

}  // namespace
}  // namespace kalvora
