// Worker dispatch, determinism of split jobs, fault capture and re-creation,
// affinities.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <thread>
#include <vector>

#include "chain/worker_slot.h"
#include "chain/worker_split_jobs.h"
#include "chain_fixture.h"
#include "dsp/fft/emphasis_filter.h"
#include "platform/last_error.h"
#include "platform/threads.h"

namespace kalvora::testing {
namespace {

// Deterministic per-channel work with a result that depends on every step,
// so a channel processed twice, not at all or with another channel's data
// shows up in the bits.
struct ChannelWork {
  ChannelWork(float* data, int32_t samples) : planes(data), length(samples) {}
  float* planes;
  int32_t length;
  std::thread::id threads[kMaxChannels];
  int32_t runs[kMaxChannels] = {};

  void run(int32_t channel) {
    float* x = plane(planes, channel);
    float state = 0.1f * static_cast<float>(channel + 1);
    for (int32_t i = 0; i < length; ++i) {
      state = state * 0.999f + x[i] * 0.5f;
      x[i] = std::tanh(state) + 0.001f * static_cast<float>(channel);
    }
    threads[channel] = std::this_thread::get_id();
    ++runs[channel];
  }
  // The stereo-stage job: works on planes 0 and 1 together.
  void run_stereo() {
    float* left = plane(planes, 0);
    float* right = plane(planes, 1);
    for (int32_t i = 0; i < length; ++i) {
      const float mid = 0.5f * (left[i] + right[i]);
      left[i] = mid + 0.25f * right[i];
      right[i] = mid - 0.25f * left[i];
    }
    threads[0] = std::this_thread::get_id();
  }
};

struct Thrower {
  void run(int32_t) { throw std::runtime_error("job failed"); }
};

struct SlowJob {
  std::atomic<int> finished{0};
  void run(int32_t) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    finished.store(1);
  }
};

// Holds the dispatching thread until every worker below `channels` has
// claimed its posted job, so that none is taken back and each channel runs
// where the test expects it (bounded, so a lost worker fails the test rather
// than hanging it).
void hold_until_claimed(WorkerSlot* slots, int32_t channels) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  for (int32_t w = 1; w < channels && w < kChainThreadCount; ++w) {
    while (slots[w].job_state.load() == WorkerSlot::kJobPosted && std::chrono::steady_clock::now() < give_up)
      std::this_thread::yield();
  }
}

class WorkerThreadsTest : public ChainFixture {
 protected:
  void fill(std::vector<float>& data) {
    for (size_t i = 0; i < data.size(); ++i) data[i] = std::sin(0.001f * static_cast<float>(i * 7 % 10007));
  }
  void dispatch(int32_t job, int32_t channels, uint8_t use_workers, ChannelWork& work) {
    run_split_job(chain->worker_slots, job, channels, use_workers, [&](int32_t c) {
      if (c == 0) hold_until_claimed(chain->worker_slots, channels);
      work.run(c);
    });
  }
};

TEST_F(WorkerThreadsTest, EverySplitJobGivesTheSameBitsWithAndWithoutWorkers) {
  const int32_t channel_jobs[] = {kJobDeclip,   kJobNdSplit,     kJobNdGains,    kJobMb3Split,
                                  kJobMb3Gains, kJobClipChannel, kJobDequantize, kJobMb3bSplit,
                                  kJobMb3bGains, kJobHighsFill,  kJobHoleFill,
                                  kJobPhaseEqualizer, kJobMainLowpass, kJobOutputLowpass,
                                  kJobStereoImage, kJobStereoImageB, kJobMultipathStereo,
                                  kJobOutputStereoImage, kJobStereoDelay, kJobDelossify, kJobAgc,
                                  kJobInputHighpass, kJobBassHighpass, kJobBassBoost,
                                  kJobOutputLimiter, kJobBassProtection, kJobAgcSidechain,
                                  kJobOutputTaps,    kJobOutputPaths};
  std::vector<float> serial(kMaxChannels * kPlaneStride), threaded;
  for (int32_t job : channel_jobs) {
    SCOPED_TRACE(job);
    fill(serial);
    threaded = serial;
    ChannelWork off{serial.data(), kLength};
    ChannelWork on{threaded.data(), kLength};
    chain->route_job<&ChannelWork::run>(job, &on);
    dispatch(job, kMaxChannels, 0, off);
    dispatch(job, kMaxChannels, 1, on);
    ASSERT_EQ(0, std::memcmp(serial.data(), threaded.data(), serial.size() * sizeof(float)));
    for (int32_t c = 0; c < kMaxChannels; ++c) {
      EXPECT_EQ(on.runs[c], 1);
      EXPECT_EQ(off.threads[c], std::this_thread::get_id());
      if (c == 0) {
        EXPECT_EQ(on.threads[c], std::this_thread::get_id());
      } else {
        EXPECT_NE(on.threads[c], std::this_thread::get_id());
      }
    }
  }

  // The clipper's stereo stage runs on worker 1 alone.
  fill(serial);
  threaded = serial;
  ChannelWork off{serial.data(), kLength};
  ChannelWork on{threaded.data(), kLength};
  chain->route_job<&ChannelWork::run_stereo>(kJobClipStereo, &on);
  off.run_stereo();
  start_worker_job(chain->worker_slots[1], kJobClipStereo);
  wait_worker_job(chain->worker_slots[1]);
  EXPECT_EQ(0, std::memcmp(serial.data(), threaded.data(), serial.size() * sizeof(float)));
  EXPECT_NE(on.threads[0], std::this_thread::get_id());
}

// Workers watch for their next job for a moment before they sleep: jobs that
// follow at once and jobs that come after the workers went to sleep must both
// run exactly once per channel, with the same bits as on one thread.
TEST_F(WorkerThreadsTest, BackToBackAndSleptApartJobsRunOnceWithTheSameBits) {
  std::vector<float> serial(kMaxChannels * kPlaneStride), threaded;
  fill(serial);
  threaded = serial;
  ChannelWork off{serial.data(), 64};
  ChannelWork on{threaded.data(), 64};
  chain->route_job<&ChannelWork::run>(kJobNdGains, &on);
  constexpr int kRounds = 40;
  for (int round = 0; round < kRounds; ++round) {
    if (round % 10 == 9) std::this_thread::sleep_for(std::chrono::microseconds(5 * kWorkerSpinMicroseconds));
    dispatch(kJobNdGains, kMaxChannels, 0, off);
    dispatch(kJobNdGains, kMaxChannels, 1, on);
  }
  EXPECT_EQ(0, std::memcmp(serial.data(), threaded.data(), serial.size() * sizeof(float)));
  for (int32_t c = 0; c < kMaxChannels; ++c) EXPECT_EQ(on.runs[c], kRounds) << c;
}

// Blocks of three jobs each, the last followed by a pause longer than the
// watch (as when the input arrives slower than it is processed): the worker
// learns to sleep at once after the last job, and every job of every block
// still runs exactly once, on the worker, with the bits of one thread.
TEST_F(WorkerThreadsTest, JobsAfterLongGapsRunOnceWithTheSameBits) {
  std::vector<float> serial(kMaxChannels * kPlaneStride), threaded;
  fill(serial);
  threaded = serial;
  ChannelWork off{serial.data(), 64};
  ChannelWork on{threaded.data(), 64};
  chain->route_job<&ChannelWork::run>(kJobNdGains, &on);
  constexpr int kBlocks = 6;
  constexpr int kJobsPerBlock = 3;
  for (int block = 0; block < kBlocks; ++block) {
    chain->begin_block(context.get(), 2);
    for (int j = 0; j < kJobsPerBlock; ++j) {
      dispatch(kJobNdGains, 2, 0, off);
      dispatch(kJobNdGains, 2, 1, on);
    }
    std::this_thread::sleep_for(std::chrono::microseconds(2 * kWorkerSpinMicroseconds));
  }
  EXPECT_EQ(0, std::memcmp(serial.data(), threaded.data(), serial.size() * sizeof(float)));
  EXPECT_EQ(on.runs[1], kBlocks * kJobsPerBlock);
  EXPECT_NE(on.threads[1], std::this_thread::get_id());
}

// The watch after a job is dropped once the next job came later than the
// watch lasts, and taken up again once it came sooner; jobs beyond the
// tracked places always watch.
TEST(WorkerWatch, LongGapsDropTheWatchAndShortOnesRestoreIt) {
  constexpr int64_t kWatchNs = int64_t{kWorkerSpinMicroseconds} * 1000;
  WorkerWatchPlan plan;
  EXPECT_EQ(plan.watch_after(-1), kWorkerSpinMicroseconds);
  EXPECT_EQ(plan.watch_after(5), kWorkerSpinMicroseconds);
  plan.note_gap(5, kWatchNs + 1);
  EXPECT_EQ(plan.watch_after(5), 0u);
  EXPECT_EQ(plan.watch_after(4), kWorkerSpinMicroseconds);
  plan.note_gap(5, kWatchNs / 2);
  EXPECT_EQ(plan.watch_after(5), kWorkerSpinMicroseconds);
  const int32_t untracked = WorkerWatchPlan::kTrackedJobs;
  plan.note_gap(untracked, 10 * kWatchNs);
  plan.note_gap(-1, 10 * kWatchNs);
  EXPECT_EQ(plan.watch_after(untracked), kWorkerSpinMicroseconds);
  EXPECT_EQ(plan.watch_after(-1), kWorkerSpinMicroseconds);
}

// Slots without threads: no worker ever claims, so the dispatcher takes
// every job back and runs it itself, once, without waiting for anyone.
TEST(WorkerTakeBack, UnclaimedJobsRunOnTheDispatcherOnce) {
  WorkerSlot slots[kChainThreadCount];
  std::vector<float> serial(kMaxChannels * kPlaneStride), taken(kMaxChannels * kPlaneStride);
  for (size_t i = 0; i < serial.size(); ++i) serial[i] = taken[i] = std::sin(0.001f * static_cast<float>(i % 5003));
  ChannelWork off{serial.data(), 256};
  ChannelWork on{taken.data(), 256};
  run_split_job(slots, kJobDeclip, kMaxChannels, 0, [&](int32_t c) { off.run(c); });
  run_split_job(slots, kJobDeclip, kMaxChannels, 1, [&](int32_t c) { on.run(c); });
  EXPECT_EQ(0, std::memcmp(serial.data(), taken.data(), serial.size() * sizeof(float)));
  for (int32_t w = 1; w < kMaxChannels; ++w) {
    EXPECT_EQ(on.runs[w], 1) << w;
    EXPECT_EQ(slots[w].job_state.load(), WorkerSlot::kJobIdle) << w;
  }
  // A claimed job stays with its worker.
  slots[1].job_state.store(WorkerSlot::kJobClaimed);
  EXPECT_FALSE(take_back_worker_job(slots[1]));
  WorkerSplitJobs jobs(slots);
  EXPECT_FALSE(jobs.take_back(0));
  EXPECT_FALSE(jobs.take_back(kChainThreadCount));
}

// Jobs taken back in a race with the worker's wake-up: a job runs exactly
// once, on the worker only when it was not taken back, and the start signal
// of a taken-back job makes the worker neither run nor signal anything.
TEST_F(WorkerThreadsTest, TakeBackRacingTheWorkerRunsEachJobOnce) {
  std::vector<float> data(kMaxChannels * kPlaneStride, 0.25f);
  ChannelWork work{data.data(), 16};
  chain->route_job<&ChannelWork::run>(kJobNdGains, &work);
  WorkerSlot& slot = chain->worker_slots[1];
  int32_t taken_back = 0, expected_worker_runs = 0;
  for (int round = 0; round < 400; ++round) {
    if (round % 100 == 50) std::this_thread::sleep_for(std::chrono::microseconds(5 * kWorkerSpinMicroseconds));
    start_worker_job(slot, kJobNdGains);
    // A varying head start, so that the worker wins some races.
    const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(round % 8);
    while (std::chrono::steady_clock::now() < until) {
    }
    if (take_back_worker_job(slot)) {
      ++taken_back;
    } else {
      wait_worker_job(slot);
      ++expected_worker_runs;
    }
  }
  // A last ordinary job: once it is done, every earlier signal has been seen.
  start_worker_job(slot, kJobNdGains);
  wait_worker_job(slot);
  ++expected_worker_runs;
  std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_EQ(work.runs[1], expected_worker_runs);
  EXPECT_FALSE(slot.done_event.is_set()) << "a taken-back job signalled done";
  EXPECT_EQ(slot.job_state.load(), WorkerSlot::kJobIdle);
  EXPECT_EQ(work.runs[0], 0);
  RecordProperty("taken_back", taken_back);
}

TEST_F(WorkerThreadsTest, TwoChannelsUseWorkerOneOnly) {
  ChannelWork work{planes.data(), kLength};
  chain->route_job<&ChannelWork::run>(kJobDeclip, &work);
  dispatch(kJobDeclip, 2, 1, work);
  EXPECT_EQ(work.runs[0], 1);
  EXPECT_EQ(work.runs[1], 1);
  for (int32_t c = 2; c < kMaxChannels; ++c) EXPECT_EQ(work.runs[c], 0);
}

// The clipper's channel and stereo-stage jobs reach the workers through the
// split-job service, which gives the worker the caller's priority first.
TEST_F(WorkerThreadsTest, ClipperJobsGiveTheWorkerTheCallersPriority) {
  ChannelWork work{planes.data(), kLength};
  chain->route_job<&ChannelWork::run>(kJobClipChannel, &work);
  chain->route_job<&ChannelWork::run_stereo>(kJobClipStereo, &work);
  WorkerSplitJobs jobs(chain->worker_slots);
  for (const int32_t job : {kJobClipChannel, kJobClipStereo}) {
    WorkerSlot& slot = chain->worker_slots[1];
    slot.applied_priority = WorkerSlot::kNoPriorityApplied;
    ASSERT_TRUE(jobs.start(1, job));
    EXPECT_EQ(slot.applied_priority, current_thread_priority()) << job;
    jobs.wait(1);
  }
  EXPECT_EQ(work.runs[1], 1);
}

TEST_F(WorkerThreadsTest, UnknownJobRunsNothingAndStillSignalsDone) {
  ChannelWork work{planes.data(), kLength};
  chain->route_job<&ChannelWork::run>(kJobDeclip, &work);
  start_worker_job(chain->worker_slots[1], 11);
  wait_worker_job(chain->worker_slots[1]);
  EXPECT_EQ(work.runs[1], 0);
  EXPECT_EQ(worker_job_status(11), nullptr);
  EXPECT_STREQ(worker_job_status(kJobDequantize), "ProcessingChain A");
  EXPECT_STREQ(worker_job_status(kJobClipStereo), "ProcessingChain G");
}

TEST_F(WorkerThreadsTest, FaultIsRecordedAndTheWorkerComesBackNextBlock) {
  clear_last_error();
  Thrower thrower;
  chain->route_job<&Thrower::run>(kJobDeclip, &thrower);
  ChannelWork work{planes.data(), kLength};
  chain->begin_block(context.get(), 2);
  dispatch(kJobDeclip, 2, 1, work);
  EXPECT_EQ(work.runs[0], 1);
  EXPECT_EQ(work.runs[1], 0);  // the job of worker 1 threw
  // "ProcessingChain <status> (Exception 0xe06d7363 at address 0x0). Offset-info: 0x<hex>"
  const std::string text = last_error_text();
  const std::string middle = " (Exception 0xe06d7363 at address 0x0). Offset-info: 0x";
  const size_t at = text.find(middle);
  ASSERT_NE(at, std::string::npos) << text;
  const std::string status = text.substr(0, at);
  const std::string offset = text.substr(at + middle.size());
  EXPECT_EQ(status.rfind("ProcessingChain ", 0), 0u) << text;
  EXPECT_TRUE(std::all_of(status.begin() + 16, status.end(), [](char c) { return std::isalpha(static_cast<unsigned char>(c)); }))
      << text;
  EXPECT_FALSE(offset.empty()) << text;
  EXPECT_EQ(offset.find_first_not_of("0123456789abcdef"), std::string::npos) << text;
  EXPECT_TRUE(error_flag());
  EXPECT_EQ(error_count(), 1);
  EXPECT_FALSE(fatal_error_flag());
  EXPECT_EQ(chain->worker_faulted[1].load(), 1);
  EXPECT_EQ(chain->fault_count[1], 1);

  // Later dispatches of the same block run the dead worker's channel here.
  dispatch(kJobDeclip, 2, 1, work);
  EXPECT_EQ(work.runs[1], 1);
  EXPECT_EQ(work.threads[1], std::this_thread::get_id());
  work.runs[1] = 0;

  chain->route_job<&ChannelWork::run>(kJobDeclip, &work);
  chain->begin_block(context.get(), 2);
  EXPECT_EQ(chain->worker_faulted[1].load(), 0);
  dispatch(kJobDeclip, 2, 1, work);
  EXPECT_EQ(work.runs[1], 1);
  EXPECT_NE(work.threads[1], std::this_thread::get_id());
}

TEST_F(WorkerThreadsTest, TenFaultsWithinTenMinutesAreFatal) {
  clear_last_error();
  Thrower thrower;
  chain->route_job<&Thrower::run>(kJobDeclip, &thrower);
  ChannelWork work{planes.data(), kLength};
  for (int32_t fault = 1; fault <= 10; ++fault) {
    chain->begin_block(context.get(), 2);
    dispatch(kJobDeclip, 2, 1, work);
    chain->begin_block(context.get(), 2);  // joins the ended thread, so its bookkeeping is visible
    if (fault < 10) {
      EXPECT_EQ(error_count(), fault);
      EXPECT_FALSE(fatal_error_flag());
    }
  }
  EXPECT_TRUE(fatal_error_flag());
  EXPECT_EQ(error_count(), 9);

  // The eleventh, long after the one ten faults before it, is ordinary again.
  for (int32_t& time : chain->fault_times[1]) time = clock_ms() - 700000;
  dispatch(kJobDeclip, 2, 1, work);
  chain->begin_block(context.get(), 2);
  EXPECT_EQ(error_count(), 10);
  EXPECT_TRUE(fatal_error_flag());
}

TEST_F(WorkerThreadsTest, FaultedWorkerWaitsForABlockWithItsChannel) {
  clear_last_error();
  Thrower thrower;
  ChannelWork work{planes.data(), kLength};
  chain->route_job<&ChannelWork::run>(kJobDeclip, &work);
  chain->route_job<&Thrower::run>(kJobDequantize, &thrower);
  chain->begin_block(context.get(), 4);
  // Worker 3 alone gets the throwing job.
  start_worker_job(chain->worker_slots[3], kJobDequantize);
  wait_worker_job(chain->worker_slots[3]);
  for (int block = 0; block < 3; ++block) {
    chain->begin_block(context.get(), 2);
    EXPECT_EQ(chain->worker_faulted[3].load(), 1);
  }
  chain->begin_block(context.get(), 4);
  EXPECT_EQ(chain->worker_faulted[3].load(), 0);
  dispatch(kJobDeclip, 4, 1, work);
  EXPECT_EQ(work.runs[3], 1);
}

TEST_F(WorkerThreadsTest, LeftOverDoneSignalDoesNotEndTheNextWaitEarly) {
  SlowJob slow;
  chain->route_job<&SlowJob::run>(kJobDeclip, &slow);
  // As after a fault whose done signal nobody consumed.
  chain->worker_slots[1].done_event.set();
  run_split_job(chain->worker_slots, kJobDeclip, 2, 1, [&](int32_t c) {
    if (c == 0) hold_until_claimed(chain->worker_slots, 2);
  });
  EXPECT_EQ(slow.finished.load(), 1);
}

TEST_F(WorkerThreadsTest, BeginBlockTakesTheContextAndReleasesThePool) {
  claim_ss(pool.get());
  chain->begin_block(context.get(), 12);
  EXPECT_EQ(chain->channel_count, 8);
  EXPECT_EQ(chain->pool, pool.get());
  EXPECT_EQ(chain->block_context, context.get());
  EXPECT_EQ(pool->claimed_count(), 0);
}

TEST(ThreadAffinity, MaskFromSetting) {
  struct Case {
    int32_t selector, mask, expected;
  };
  const Case cases[] = {
      {1022, 5, -1}, {1023, 6, 6}, {33, 0, 2}, {3, 0, 8}, {0, 0, 1}, {-1, 0, static_cast<int32_t>(0x80000000u)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.selector);
    EXPECT_EQ(affinity_mask_from_setting({c.selector, c.mask}), c.expected);
  }
  EXPECT_EQ(affinity_bits(-1), ~uint64_t{0});
  EXPECT_EQ(affinity_bits(static_cast<int32_t>(0x80000000u)), uint64_t{0x80000000u});
}

TEST_F(WorkerThreadsTest, AffinityIsLeftAloneUntilOneIsChosen) {
  ThreadAffinitySetting settings_list[kChainThreadCount];
  chain->apply_thread_affinities(settings_list);
  for (int32_t i = 0; i < kChainThreadCount; ++i) EXPECT_EQ(chain->affinity_applied[i], 0);
  settings_list[1].selector = 3;
  chain->apply_thread_affinities(settings_list);
  EXPECT_EQ(chain->affinity_applied[1], 1);
  EXPECT_EQ(chain->affinity_applied[0], 0);
  settings_list[1].selector = kAffinityNone;
  chain->apply_thread_affinities(settings_list);
  EXPECT_EQ(chain->affinity_applied[1], 1);  // from now on the mask -1 is applied
}

TEST_F(WorkerThreadsTest, ConstructionState) {
  EXPECT_EQ(chain->output.output_level, 1.0f);
  EXPECT_EQ(chain->output.output_lowpass_in_use, 100000.0f);
  EXPECT_EQ(chain->filters.true_bass_highpass, 0.0f);
  const int32_t now = clock_ms();
  for (int32_t w = 1; w < kChainThreadCount; ++w) {
    EXPECT_EQ(chain->worker_slots[w].index, w);
    EXPECT_TRUE(chain->worker_slots[w].thread.joinable());
    for (int32_t time : chain->fault_times[w]) {
      EXPECT_LE(time, now);
      EXPECT_GE(time, now - 60000);
    }
  }
  EXPECT_EQ(chain->filters.emphasis_c->curve_slot, chain->filters.emphasis_e->curve_slot);
  EXPECT_EQ(chain->filters.emphasis_f->curve_slot, chain->filters.pass_emphasis_curve.get());
  EXPECT_EQ(chain->filters.emphasis_g->curve_slot, chain->filters.pass_emphasis_curve.get());
}

}  // namespace
}  // namespace kalvora::testing
