#pragma once
// A processing chain with its own settings, scratch pool and block context,
// and helpers that run one block through either half.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "chain/block_layout.h"
#include "chain/processing_chain.h"
#include "chain/scratch_pool.h"
#include "chain/thread_affinity.h"
#include "engine/block_context.h"
#include "engine/settings/settings_block.h"
#include "platform/fft.h"

namespace kalvora::testing {

class ChainFixture : public ::testing::Test {
 protected:
  static constexpr int32_t kOrder = 11;
  static constexpr int32_t kLength = 1 << kOrder;

  void SetUp() override {
    chain.reset();
    init_fft_tables();
    settings = std::make_unique<SettingsBlock>();
    settings->reset_defaults(true);
    pool = std::make_unique<ScratchPool>();
    context = std::make_unique<BlockContext>(nullptr, pool.get());
    context->block_length = kLength;
    context->overlap = kLength / 4;
    context->second_overlap = kLength / 4;
    context->fft_order = kOrder;
    context->sample_rate = 44100.0f;
    context->step = kLength - kLength / 4;
    ThreadAffinitySetting affinities[kChainThreadCount];
    chain = std::make_unique<ProcessingChain>(affinities, settings.get());
    chain->block_length = kLength;
    chain->latency_order = kOrder;
    chain->run_mode = 3;
    planes.assign(kMaxChannels * kPlaneStride, 0.0f);
    second.assign(kMaxChannels * kPlaneStride, 0.0f);
    third.assign(kMaxChannels * kPlaneStride, 0.0f);
  }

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

  std::unique_ptr<SettingsBlock> settings;
  std::unique_ptr<ScratchPool> pool;
  std::unique_ptr<BlockContext> context;
  std::unique_ptr<ProcessingChain> chain;
  std::vector<float> planes, second, third;
  uint8_t second_valid = 9, third_valid = 9, main_limited = 9, second_limited = 9;
  const char* last_status = nullptr;
  StatusTrace last_trace;
};

}  // namespace kalvora::testing
