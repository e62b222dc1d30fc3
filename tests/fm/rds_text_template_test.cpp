#include "fm/rds_text_template.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <future>
#include <string>

#include "fm/rds_include_file.h"
#include "platform/paths.h"

namespace kalvora {
namespace {

// 2016-06-20 09:07:05 UTC in a zone without offset.
const RdsClock kMorning = RdsClock::fixed(1466413625, 0);

struct Item {
  bool ok;
  std::string prefix;
  std::string text;
  int32_t scroll;
  int32_t split;
};

Item next(RdsTextTemplate& t, const RdsClock& clock = kMorning) {
  Item item{};
  item.ok = t.next_item(item.prefix, item.text, item.scroll, item.split, clock);
  return item;
}

TEST(RdsTextTemplate, ItemsPrefixesAndMarkers) {
  RdsTextTemplate t;
  t.set_text("A/B");
  Item a = next(t);
  EXPECT_TRUE(a.ok);
  EXPECT_EQ(a.text, "A");
  EXPECT_FALSE(t.single_item());
  EXPECT_TRUE(t.ended_by_separator());
  EXPECT_EQ(next(t).text, "B");
  EXPECT_FALSE(next(t).ok);

  t.set_text("10s:ABC");  // nothing pending: a restart takes it
  t.restart();
  Item b = next(t);
  EXPECT_EQ(b.prefix, "10s");
  EXPECT_EQ(b.text, "ABC");
  EXPECT_TRUE(t.single_item());

  t.set_text("AB:CD:EF");
  t.restart();
  Item c = next(t);
  EXPECT_EQ(c.prefix, "AB");
  EXPECT_EQ(c.text, "CDEF");

  t.set_text("<<|>x\\/y\\:z\\\\\\<\\");  // escapes lose their meaning; a last backslash is dropped
  t.restart();
  Item d = next(t);
  EXPECT_EQ(d.text, "x/y:z\\<");
  EXPECT_EQ(d.scroll, 1);
  EXPECT_EQ(d.split, 1);

  t.set_text("");
  t.restart();
  Item e = next(t);
  EXPECT_EQ(e.text, " ");
  EXPECT_TRUE(t.single_item());

  t.set_text("`\xB4\x80");
  t.restart();
  EXPECT_EQ(next(t).text, "''E");
}

TEST(RdsTextTemplate, DateAndTimeEscapes) {
  struct Case {
    const char* escape;
    int64_t time;
    const char* expected;
  };
  const int64_t midnight = 1466380800;  // 2016-06-20 00:00:00
  const Case cases[] = {
      {"\\D2Y", 1466413625, "16"},   {"\\DY", 1466413625, "2016"}, {"\\D02M", 1466413625, "06"},
      {"\\Dd", 1466413625, "20"},    {"\\T2h", 1466413625, " 9"},  {"\\T02h", 1466413625, "09"},
      {"\\Th", 1466413625, "9"},     {"\\T02m", 1466413625, "07"}, {"\\T02s", 1466413625, "05"},
      {"\\Tu", midnight, "12"},      {"\\TA", midnight, "A"},      {"\\Ta", midnight + 13 * 3600, "p"},
      {"\\Tq", 1466413625, "-"},     {"\\D1Y", 1466413625, "6"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.escape);
    RdsTextTemplate t;
    t.set_text(c.escape);
    EXPECT_EQ(next(t, RdsClock::fixed(c.time, 0)).text, c.expected);
  }
  // The local time, not UTC: 9 o'clock UTC is 14 o'clock five hours east.
  RdsTextTemplate t;
  t.set_text("\\T02h");
  EXPECT_EQ(next(t, RdsClock::fixed(1466413625, 5 * 3600)).text, "14");
}

TEST(RdsTextTemplate, RadiotextPlusTagsAreRecordedAndComparedWithTheItemBefore) {
  RdsTextTemplate t(true);
  t.set_text("Now \\+tiSong\\- by \\+arSinger\\-/Now \\+tiSong\\- again/plain");
  next(t);
  ASSERT_NE(t.rtplus_tags(), nullptr);
  const RtPlusTagSlot& title = t.tag_slot(1);
  EXPECT_EQ(title.start, 4);
  EXPECT_EQ(title.length, 4);
  EXPECT_EQ(std::string(title.tag_text), "Song");
  EXPECT_EQ(title.changed, 1);
  EXPECT_EQ(t.tag_slot(4).start, 12);
  EXPECT_EQ(t.tag_slot(4).length, 6);

  next(t);  // the same title at the same place: not changed; the artist was not closed
  EXPECT_EQ(t.tag_slot(1).changed, 0);
  EXPECT_EQ(t.tag_slot(1).seen, 1);
  EXPECT_EQ(t.tag_slot(4).seen, 0);

  next(t);  // no tag closed: none reported
  EXPECT_EQ(t.rtplus_tags(), nullptr);

  RdsTextTemplate codes(true);
  codes.set_text("\\+99x\\+07y\\-z");  // 99 opens nothing; 07 tags y
  Item item = next(codes);
  EXPECT_EQ(item.text, "xyz");
  EXPECT_EQ(codes.tag_slot(7).start, 1);
  EXPECT_EQ(codes.tag_slot(7).length, 1);

  RdsTextTemplate off;  // tags off: the escapes print their letters
  off.set_text("\\+ti\\-");
  EXPECT_EQ(next(off).text, "+ti-");
}

class RdsTemplateFiles : public ::testing::Test {
 protected:
  std::string path(const std::string& name) { return join_path(temp_dir(), "kalvora_rds_" + name); }
  void write(const std::string& name, const std::string& content) {
    std::ofstream(path(name), std::ios::binary) << content;
    written_.push_back(path(name));
  }
  void TearDown() override {
    for (const std::string& p : written_) std::remove(p.c_str());
  }
  std::vector<std::string> written_;
};

TEST_F(RdsTemplateFiles, ReadAndIncludeEscapes) {
  write("title.txt", "on air\r\nnow/next");
  RdsTextTemplate t;
  t.set_text("[\\R\"" + path("title.txt") + "\"]");
  EXPECT_EQ(next(t).text, "[ON AIRNOW/NEXT]");  // read, not interpreted; line ends dropped
  EXPECT_FALSE(t.single_item());

  t.set_text("[\\f\"" + path("title.txt") + "\"]");
  t.restart();
  EXPECT_EQ(next(t).text, "[on airnow");  // interpreted: its slash ends the item
  EXPECT_EQ(next(t).text, "next]");

  t.set_text("a\\F\"" + path("missing.txt") + "\"b");
  t.restart();
  EXPECT_EQ(next(t).text, "ab");

  t.set_text("a\\F\"unterminated");
  t.restart();
  EXPECT_EQ(next(t).text, "a");
}

TEST_F(RdsTemplateFiles, IncludesAreBoundedInDepthAndSize) {
  // A file that includes itself stops at the bound.
  write("self.txt", "x\\f\"" + path("self.txt") + "\"");
  RdsTextTemplate t;
  t.set_text("\\f\"" + path("self.txt") + "\"");
  Item item = next(t);
  EXPECT_EQ(item.text, std::string(RdsTextTemplate::kMaxIncludes, 'x'));

  // Only the first kMaxFileBytes of a file are read: the item after them never arrives.
  write("big.txt", std::string(RdsTextTemplate::kMaxFileBytes, 'b') + "/after");
  RdsTextTemplate big;
  big.set_text("\\f\"" + path("big.txt") + "\"");
  EXPECT_EQ(next(big).text.size(), RdsTextTemplate::kMaxText);
  EXPECT_FALSE(next(big).ok);
}

// The notes of unreadable files up to now, oldest first.
std::vector<UnreadableInclude> take_notes() {
  std::vector<UnreadableInclude> notes;
  UnreadableInclude note;
  while (take_unreadable_include(note)) notes.push_back(note);
  return notes;
}

// A FIFO without a writer gives nothing and is never waited for; it is told
// once however often it is read.
TEST_F(RdsTemplateFiles, FifoIsNeitherReadNorWaitedFor) {
  take_notes();
  const std::string fifo = path("fifo");
  ::unlink(fifo.c_str());
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  written_.push_back(fifo);
  RdsTextTemplate t;
  t.set_text("a\\R\"" + fifo + "\"b/c\\F\"" + fifo + "\"d");
  auto items = std::async(std::launch::async, [&t] {
    std::string texts = next(t).text + "|";
    return texts + next(t).text;
  });
  if (items.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    // Free a reader that waits for a writer, then fail.
    const int writer = ::open(fifo.c_str(), O_WRONLY);
    ::close(writer);
    FAIL() << "the FIFO was waited for";
  }
  EXPECT_EQ(items.get(), "ab|cd");
  const std::vector<UnreadableInclude> notes = take_notes();
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0].name, fifo);
  EXPECT_EQ(include_error_text(notes[0].error), "not a regular file");
  EXPECT_FALSE(notes[0].read_before);
}

// /dev/stdin with the audio piped in is no text file: the audio stays where
// it is, for the passes.
TEST_F(RdsTemplateFiles, PipedStandardInputIsNotTakenAsText) {
  take_notes();
  int audio[2];
  ASSERT_EQ(::pipe(audio), 0);
  ASSERT_EQ(::write(audio[1], "PCM words", 9), 9);
  const int saved_stdin = ::dup(STDIN_FILENO);
  ::dup2(audio[0], STDIN_FILENO);
  RdsTextTemplate t;
  t.set_text("[\\R\"/dev/stdin\"]");
  const std::string text = next(t).text;
  char got[16] = {};
  const ssize_t read_back = ::read(STDIN_FILENO, got, sizeof got);
  ::dup2(saved_stdin, STDIN_FILENO);
  ::close(saved_stdin);
  ::close(audio[0]);
  ::close(audio[1]);
  EXPECT_EQ(text, "[]");
  ASSERT_EQ(read_back, 9);
  EXPECT_EQ(std::string(got, 9), "PCM words");
  EXPECT_EQ(take_notes().size(), 1u);
}

// A file that cannot be read for a while (replaced, removed) keeps the text
// read last on air, and is told once.
TEST_F(RdsTemplateFiles, TextAsLastReadStaysOnAir) {
  take_notes();
  write("now.txt", "first title");
  RdsTextTemplate t;
  t.set_text("[\\R\"" + path("now.txt") + "\"]");
  EXPECT_EQ(next(t).text, "[FIRST TITLE]");
  std::remove(path("now.txt").c_str());
  for (int rotation = 0; rotation < 3; ++rotation) {
    t.restart();
    EXPECT_EQ(next(t).text, "[FIRST TITLE]") << rotation;
  }
  const std::vector<UnreadableInclude> notes = take_notes();
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_TRUE(notes[0].read_before);
  EXPECT_EQ(include_error_text(notes[0].error), "No such file or directory");
  write("now.txt", "second title");
  t.restart();
  EXPECT_EQ(next(t).text, "[SECOND TITLE]");
}

// A file that changed before it became unreadable keeps its latest text on
// air, never an older one: "A", then "B", then a gap gives "B", through the
// read and the include escape alike, whether the file was removed or a
// directory took its name. (As root, a file without read permission still
// reads, so neither gap depends on permissions.)
TEST_F(RdsTemplateFiles, LatestTextStaysOnAirThroughAGap) {
  struct Case {
    const char* what;
    const char* escape;
    bool directory;
  };
  const Case cases[] = {
      {"read, removed", "\\R", false},
      {"read, a directory in its place", "\\R", true},
      {"include, removed", "\\F", false},
      {"include, a directory in its place", "\\F", true},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A name of its own per case: each name is told once per process.
    const std::string name = "gap" + std::to_string(n++) + ".txt";
    RdsTextTemplate t;
    t.set_text(std::string("[") + c.escape + "\"" + path(name) + "\"]");
    const auto on_air = [&t] {
      t.restart();
      return next(t).text;
    };
    write(name, "TITLE A");
    EXPECT_EQ(on_air(), "[TITLE A]");
    write(name, "TITLE B");
    EXPECT_EQ(on_air(), "[TITLE B]");
    std::remove(path(name).c_str());
    if (c.directory) {
      ASSERT_EQ(::mkdir(path(name).c_str(), 0700), 0);
    }
    for (int rotation = 0; rotation < 3; ++rotation) EXPECT_EQ(on_air(), "[TITLE B]") << rotation;
    if (c.directory) ::rmdir(path(name).c_str());
    write(name, "TITLE C");
    EXPECT_EQ(on_air(), "[TITLE C]");
  }
  take_notes();
}

}  // namespace
}  // namespace kalvora
