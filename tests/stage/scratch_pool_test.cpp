// Scratch pool claim order, exhaustion and bad releases, and the assertion log.

#include "stage/scratch_pool.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "platform/last_error.h"
#include "support/scoped_environment.h"

namespace kalvora {
namespace {

// A file that cannot be opened reads as an empty string, so a missing log and an empty one look
// the same to the tests.
std::string read_file(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Gives each test a new pool, a private directory for the log and a cleared error record. The
// record lives outside the pool, so counts from an earlier test would otherwise carry over.
class ScratchPoolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X characters, so the pattern must be a writable
    // array and not a pointer to a literal.
    char pattern[] = "/tmp/kalvora_pool_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
    log_directory.emplace("TMPDIR", dir.c_str());
    clear_last_error();
  }
  void TearDown() override {
    // The override goes before the directory it names. rmdir removes only empty directories, so
    // both files are unlinked first; unlinking a name that was never created merely fails.
    log_directory.reset();
    unlink((dir + "/log").c_str());
    unlink((dir + "/target").c_str());
    rmdir(dir.c_str());
  }

  // Turns a slot pointer into its number by whole slots, and null into -1, which no slot has. A
  // pointer into the middle of a slot would give that slot's number too.
  int32_t index_of(const float* slot) const {
    return slot ? static_cast<int32_t>((slot - pool.ss) / kScratchSlotFloats) : -1;
  }
  int32_t claim() { return index_of(claim_ss(&pool)); }
  void release(int32_t index) { release_ss(&pool, pool.slot(index)); }

  ScratchPool pool;
  std::string dir;
  // Failed checks log to "log" in TMPDIR.
  std::optional<test::ScopedEnvironment> log_directory;
};

struct ClaimOrderCase {
  const char* name;
  int32_t claims_first;              // claims 0 .. n-1 first
  std::vector<int32_t> releases;     // then these, in order
  std::vector<int32_t> next_claims;  // expected slots of the following claims
};

TEST_F(ScratchPoolTest, ClaimOrderTable) {
  const ClaimOrderCase cases[] = {
      {"fresh pool counts up", 0, {}, {0, 1, 2, 3}},
      {"released last comes first, then the lowest free", 6, {5, 3}, {3, 5, 6}},
      {"stack wins even where the scan would agree", 3, {1}, {1, 3}},
      {"stack is last in, first out", 4, {0, 2, 1}, {1, 2, 0, 4}},
  };
  // In the second row, slots 0 to 5 are claimed, then 5 and 3 released: 3 comes back first, then
  // 5, and with no released slot left the scan finds 6. In the last row the releases 0, 2, 1 come
  // back as 1, 2, 0 before 4.
  for (const ClaimOrderCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one pool, so this must also forget the order of earlier releases; otherwise
    // the claims below would not count up from 0.
    pool.release_all();
    for (int32_t i = 0; i < c.claims_first; ++i) ASSERT_EQ(claim(), i);
    for (int32_t index : c.releases) release(index);
    for (int32_t expected : c.next_claims) EXPECT_EQ(claim(), expected);
  }
  EXPECT_EQ(error_count(), 0);
}

TEST_F(ScratchPoolTest, SlotsStartAtMinusOneAndKeepContentsAcrossRelease) {
  float* first = claim_ss(&pool);
  EXPECT_EQ(first[0], -1.0f);
  EXPECT_EQ(first[kScratchSlotFloats - 1], -1.0f);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(first) % 64, 0u);
  first[7] = 42.0f;
  release_ss(&pool, first);
  // Neither way of freeing a slot may refill it: the 42 written above must still be there on the
  // next claim. Callers therefore cannot expect a cleared slot.
  pool.release_all();
  float* again = claim_ss(&pool);
  EXPECT_EQ(again, first);
  EXPECT_EQ(again[7], 42.0f);

  // Slots first handed out later read -1.0 as well, every float of them.
  for (int32_t i = 1; i < kMaxScratchSlots; ++i) {
    const float* later = claim_ss(&pool);
    ASSERT_NE(later, nullptr);
    ASSERT_EQ(std::count(later, later + kScratchSlotFloats, -1.0f), kScratchSlotFloats) << i;
  }
}

TEST_F(ScratchPoolTest, ExhaustedPoolLogsAndGivesNull) {
  for (int32_t i = 0; i < kMaxScratchSlots; ++i) ASSERT_EQ(claim(), i);
  EXPECT_EQ(claim_ss(&pool), nullptr);
  EXPECT_EQ(read_file(dir + "/log"), "Vorkel Kalvora: ASSERT failed: claim_ss: result != NULL\n");
  // The record keeps the bare check text, while the log line adds the program prefix and a line
  // end.
  EXPECT_EQ(last_error_text(), "claim_ss: result != NULL");
  EXPECT_TRUE(error_flag());
  EXPECT_EQ(error_count(), 1);
  struct stat info{};
  ASSERT_EQ(stat((dir + "/log").c_str(), &info), 0);
  // The mask drops the file type bits, leaving the permissions: the owner may read and write,
  // others have no access.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  // The failed claim leaves nothing to release; releasing null changes nothing.
  release_ss(&pool, nullptr);
  EXPECT_EQ(error_count(), 1);
  EXPECT_EQ(pool.claimed_count(), kMaxScratchSlots);
}

TEST_F(ScratchPoolTest, BadReleasesAreLoggedAndIgnored) {
  ASSERT_EQ(claim(), 0);
  ASSERT_EQ(claim(), 1);
  float outside[4];
  release_ss(&pool, outside);               // not in the pool
  // This pointer divides down to slot 1, which is in use, so only the comparison with the slot's
  // start rejects it.
  release_ss(&pool, pool.slot(1) + 3);      // not a slot start
  // A proper slot start that nobody claimed passes the first check and fails the second, the one
  // on ss_inuse.
  release_ss(&pool, pool.slot(5));          // slot not in use
  release_ss(&pool, pool.slot(kMaxScratchSlots));  // a slot that is never handed out
  EXPECT_EQ(error_count(), 4);
  const std::string log = read_file(dir + "/log");
  EXPECT_NE(log.find("release_ss: index >= 0 && ss[index] == s"), std::string::npos);
  EXPECT_NE(log.find("release_ss: ss_inuse[index]"), std::string::npos);
  // Nothing was freed: a double release cannot hand one slot out twice.
  release(1);
  // The second release fails the in-use check and raises the count from 4 to 5. Had it been
  // stacked again, the two claims below would both give slot 1 instead of 1 and then 2.
  release(1);
  EXPECT_EQ(error_count(), 5);
  EXPECT_EQ(claim(), 1);
  EXPECT_EQ(claim(), 2);
  EXPECT_EQ(pool.claimed_count(), 3);
}

TEST_F(ScratchPoolTest, ReleaseAllFreesEverySlot) {
  for (int32_t i = 0; i < 10; ++i) claim();
  release(4);
  pool.release_all();
  EXPECT_EQ(pool.claimed_count(), 0);
  // Slot 0 and not 4 comes next, so the earlier single release no longer has priority.
  EXPECT_EQ(claim(), 0);
}

TEST_F(ScratchPoolTest, UnopenableLogRecordsNothing) {
  // The directory does not exist, so the log cannot be created. A failed claim still returns null,
  // but flag, count and text stay unset because the record depends on the log being opened.
  setenv("TMPDIR", (dir + "/missing").c_str(), 1);
  for (int32_t i = 0; i < kMaxScratchSlots; ++i) claim();
  EXPECT_EQ(claim_ss(&pool), nullptr);
  EXPECT_FALSE(error_flag());
  EXPECT_EQ(error_count(), 0);
  EXPECT_EQ(last_error_text(), "");
}

// Whatever stands under the log's name that is not a regular file is left
// alone, and the check records nothing; a FIFO without a reader must not
// block the processing thread.
TEST_F(ScratchPoolTest, LogThatIsNoRegularFileRecordsNothing) {
  const std::string log = dir + "/log";
  const std::string target = dir + "/target";
  enum class Plant { kSymbolicLink, kFifo, kFifoWithReader, kDirectory };
  for (const Plant plant : {Plant::kSymbolicLink, Plant::kFifo, Plant::kFifoWithReader, Plant::kDirectory}) {
    SCOPED_TRACE(static_cast<int>(plant));
    clear_last_error();
    // Each round needs an empty pool, so that the loop below uses up the slots and the next claim
    // fails its check.
    pool.release_all();
    int reader = -1;
    switch (plant) {
      case Plant::kSymbolicLink:
        { std::ofstream(target) << ""; }
        // The target exists and is empty, so a write that followed the link would leave text in
        // it.
        ASSERT_EQ(symlink(target.c_str(), log.c_str()), 0);
        break;
      case Plant::kFifo:
      case Plant::kFifoWithReader:
        ASSERT_EQ(mkfifo(log.c_str(), 0600), 0);
        // Opening a FIFO for reading normally waits for a writer; O_NONBLOCK makes it return at
        // once. With a reader present, a writer's open can succeed, so this plant tests more than
        // the FIFO alone.
        if (plant == Plant::kFifoWithReader) reader = open(log.c_str(), O_RDONLY | O_NONBLOCK);
        break;
      case Plant::kDirectory:
        ASSERT_EQ(mkdir(log.c_str(), 0700), 0);
        break;
    }
    for (int32_t i = 0; i < kMaxScratchSlots; ++i) claim();
    EXPECT_EQ(claim_ss(&pool), nullptr);
    EXPECT_EQ(error_count(), 0);
    EXPECT_FALSE(error_flag());
    if (plant == Plant::kSymbolicLink) {
      EXPECT_EQ(read_file(target), "");
    }
    if (reader >= 0) {
      char byte;
      // A read gives 0 when no writer holds the FIFO and -1 when one does but sent nothing. Both
      // mean that no byte arrived.
      EXPECT_LE(read(reader, &byte, 1), 0);
      close(reader);
    }
    // The name must be free again for the next plant, and a directory needs rmdir where the others
    // need unlink.
    if (plant == Plant::kDirectory) {
      rmdir(log.c_str());
    } else {
      unlink(log.c_str());
    }
  }
}

TEST_F(ScratchPoolTest, LogAppends) {
  for (int32_t i = 0; i < kMaxScratchSlots; ++i) claim();
  claim_ss(&pool);
  claim_ss(&pool);
  EXPECT_EQ(read_file(dir + "/log"),
            "Vorkel Kalvora: ASSERT failed: claim_ss: result != NULL\n"
            "Vorkel Kalvora: ASSERT failed: claim_ss: result != NULL\n");
  EXPECT_EQ(error_count(), 2);
}

}  // namespace
}  // namespace kalvora
