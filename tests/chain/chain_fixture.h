#pragma once
// The chain rig as a test fixture, and helpers that run one block through
// either half.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "stage/window_masks.h"
#include "support/chain_rig.h"

namespace kalvora::testing {

class ChainFixture : public ::testing::Test, protected test::ChainRig {
 protected:
  static constexpr int32_t kOrder = 11;
  static constexpr int32_t kLength = 1 << kOrder;

  void SetUp() override { build(kOrder); }

  void TearDown() override { chain.reset(); }

  // begin_block then the input half; returns the labels stored.
  std::vector<std::string> run_input(int32_t channels = 2) {
    StatusTrace trace;
    chain->status_trace = &trace;
    chain->begin_block(context.get(), channels);
    const char* status = nullptr;
    chain->run_input_stages(planes.data(), &status);
    chain->status_trace = nullptr;
    last_status = status;
    last_trace = trace;
    return labels_of(trace);
  }

  // The main half (after begin_block); returns the labels stored.
  std::vector<std::string> run_main(int32_t channels = 2) {
    StatusTrace trace;
    chain->status_trace = &trace;
    chain->begin_block(context.get(), channels);
    const char* status = nullptr;
    chain->run_main_stages(planes.data(), second.data(), &second_valid, third.data(), &third_valid,
                           &main_limited, &second_limited, &status);
    chain->status_trace = nullptr;
    last_status = status;
    last_trace = trace;
    return labels_of(trace);
  }

  static std::vector<std::string> labels_of(const StatusTrace& trace) {
    return std::vector<std::string>(trace.labels, trace.labels + trace.count);
  }

  uint8_t second_valid = 9, third_valid = 9, main_limited = 9, second_limited = 9;
  const char* last_status = nullptr;
  StatusTrace last_trace;
};

// The rig with the block geometry's window masks in its context, for stages
// that read them.
class MaskedChainFixture : public ChainFixture {
 protected:
  void SetUp() override {
    ChainFixture::SetUp();
    masks = std::make_unique<WindowMasks>();
    context->window_masks = masks.get();
    context->refresh(0);
  }
  void TearDown() override {
    ChainFixture::TearDown();
    masks.reset();
  }
  std::unique_ptr<WindowMasks> masks;
};

}  // namespace kalvora::testing
