/*
 * Exercises settings text on its way from memory to disk and back: a section and key store is
 * parsed and printed, and whole registries are saved to and loaded from files in a scratch
 * directory. A save writes its text under a ".NEW" name and moves the old file to ".bak"; a
 * completed replacement leaves neither behind, and several tests plant obstacles under those names
 * to see what a failed save leaves. A load takes the engine's values, resets the items in scope,
 * reads the file, converts older keys and then transfers the result to the engine fields. Noise
 * profiles live in the engine that test_engine() shares between calls, so changes to them outlast
 * a registry.
 */
#include "params/settings_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>

#include "dsp/output/audio_tap_set.h"
#include "fixture_registry.h"
#include "params/bool_parameter.h"
#include "params/display_items.h"
#include "params/eq_curve_parameter.h"
#include "params/float_parameter.h"
#include "params/int_parameter.h"
#include "params/list_parameter.h"
#include "params/noise_profile_sections.h"
#include "params/password_digest.h"
#include "params/settings_file_contents.h"
#include "params/string_parameter.h"
#include "support/run_program.h"
#include "support/wav_file.h"

namespace kalvora {
namespace {

using test::read_file;
using test::ScratchDirectory;
using test::write_file;
using testing::FixtureRegistry;
using testing::file_exists;
using testing::test_engine;

// The parser is strict about keys and lenient about lines: it accepts LF and CR LF, strips a run
// of CRs at the line end, ignores text after the closing bracket and skips comments and blank
// lines.
TEST(SettingsFileParsing, LinesSectionsAndKeys) {
  SettingsFileContents contents;
  contents.parse(
      "top=level\r\n"
      "[Common]trailing text\r\n"
      "Mix=a=b\r\n"
      "Gain =1\n"
      "; a comment\n"
      "\n"
      "Mix=later\r\r\n"
      "[Broken\n"
      "Lost=1\n"
      "[Common]\n"
      "Second=2");
  EXPECT_EQ(*contents.find("", "top"), "level");
  // The section is opened twice and Mix is set twice. The later value replaces "a=b", and both CRs
  // before its LF are gone.
  EXPECT_EQ(*contents.find("Common", "Mix"), "later");
  EXPECT_EQ(*contents.find("Common", "Gain "), "1");
  // Blanks before the equals sign belong to the key, so "Gain " and "Gain" are different entries.
  EXPECT_EQ(contents.find("Common", "Gain"), nullptr);
  EXPECT_EQ(*contents.find("Common", "Second"), "2");
  // A heading without its closing bracket does not continue the section before it. The keys below
  // it land in the nameless section, the same one that holds keys placed before the first heading.
  EXPECT_EQ(*contents.find("", "Lost"), "1");
  EXPECT_EQ(get_setting_value(contents, "Common", "Missing", "fallback"), "fallback");
  EXPECT_EQ(get_setting_value(contents, "Nowhere", "Mix", "fallback"), "fallback");

  // A second store is needed because Mix=a=b was overwritten above. It shows that a line is split
  // at its first equals sign, so the value may contain more of them.
  SettingsFileContents first;
  first.parse("[A]\nk=v=w\n");
  EXPECT_EQ(*first.find("A", "k"), "v=w");
}

// The value is far longer than a usual line buffer. A reader working in fixed pieces would cut it
// or take the rest for further lines; the count of exactly two keys rules out both.
TEST(SettingsFileParsing, ALongLineStaysOneLine) {
  const std::string value(200000, 'v');
  SettingsFileContents contents;
  contents.parse("[RDS]\nRadioText=" + value + "\r\nNext=1\r\n");
  EXPECT_EQ(*contents.find("RDS", "RadioText"), value);
  EXPECT_EQ(*contents.find("RDS", "Next"), "1");
  EXPECT_EQ(contents.sections().at("RDS").size(), 2u);
}

TEST(SettingsFileParsing, PrintsInByteOrderWithCrLf) {
  struct Entry {
    const char* section;
    const char* key;
    const char* value;
  };
  // The entries are inserted out of order, so the printed order can only come from the store.
  // Upper case B (0x42) sorts before a (0x61), and "a" before "ab" before "b".
  const Entry entries[] = {
      {"b", "z", "1"}, {"B", "y", "2"},
      {"b", "\xB5s", "3"},  // a Windows-1252 byte sorts after ASCII
      {"b", "a", "4"}, {"ab", "k", "5"}, {"a", "k", "6"},
  };
  SettingsFileContents contents;
  for (const Entry& e : entries) contents.entry(e.section, e.key) = e.value;
  // The byte 0xB5 comes after z (0x7A) only if bytes compare as unsigned. As a signed char it
  // would be negative and sort first.
  EXPECT_EQ(contents.print(), "[B]\r\ny=2\r\n[a]\r\nk=6\r\n[ab]\r\nk=5\r\n[b]\r\na=4\r\nz=1\r\n\xB5s=3\r\n");
}

class SettingsFiles : public ::testing::Test {
 protected:
  // Runs once, before the first test of this fixture. Setting a password computes an Argon2id
  // digest, which is slow by design, and many tests here do so through change_everything().
  static void SetUpTestSuite() { set_password_hash_cost(PasswordHashCost::kMinimum); }

  // Changes every kind of item away from its default.
  static void change_everything(ParameterRegistry& r) {
    // Tests that save after this call look for "Level=3.25" to tell new text from the "Level=1"
    // they planted as the old file.
    r.find_float(testing::kLevelId)->set_value(3.25f);
    r.find_float(8)->set_value(1.5f);
    r.find_int(254)->set_value(3);
    r.find_list(testing::kDetectorModeId)->set_value_text(0, "RMS (improved)");
    r.find_string(testing::kStationId)->set_text("75 \xB5s FM");
    r.find_string(testing::kPasswordId)->set_value_text(0, "open sesame");
    r.find_bool(109)->set_value(true);
    r.find_parameter(testing::kWaveformIntervalId)->set_value_text(0, "0.02");
    auto* curve = dynamic_cast<EqCurveParameter*>(r.find_parameter(testing::kEqualizerId));
    // Neighbouring points always differ: point 0 is -3, point 1 is -1.999 and point 255 is 0.255.
    // Points that share a key therefore hold different values, which shows which of them reaches
    // the file.
    for (int32_t i = 0; i < 256; ++i) curve->set_point(i, static_cast<float>(i % 7) - 3.0f + i * 0.001f);
    // This item lies outside the saved scope. It is changed as well so that its absence from the
    // file is not merely a matter of it holding a default.
    r.find_float(testing::kOutsideId)->set_value(99.0f);
  }

  static bool load(FixtureRegistry& fixture, const std::string& path, bool verbose = false) {
    return load_settings_from_command_line(test_engine(), *fixture, path, verbose);
  }

  static bool save(FixtureRegistry& fixture, const std::string& path) {
    return save_settings(test_engine(), *fixture, path, false);
  }

  // googletest constructs a new fixture object for each test, so this member is not shared between
  // tests.
  ScratchDirectory temp;
};

// The second file is written from a registry that knows only what the first file told it. Equal
// bytes mean that nothing is lost, reformatted or rounded further on a second pass.
TEST_F(SettingsFiles, WriteReadWriteGivesTheSameBytes) {
  const std::string first_path = temp.file("first.kvx");
  const std::string second_path = temp.file("second.kvx");
  FixtureRegistry writer;
  change_everything(*writer);
  ASSERT_TRUE(save(writer, first_path));
  FixtureRegistry reader;
  ASSERT_TRUE(load(reader, first_path));
  ASSERT_TRUE(save(reader, second_path));
  const std::string first = read_file(first_path);
  // This also covers the password: its stored digest has to be taken over as it stands. Hashing it
  // again on load would give a different line.
  EXPECT_EQ(first, read_file(second_path));

  // Every persisted item of the settings came back with its written value;
  // curve points that share a key all read the value written under it.
  int32_t first_position = 0;
  int32_t end = 0;
  // Fills both arguments with a half-open range of positions. Writer and reader are built the same
  // way, so one position names the same item in both.
  writer->scope_index_range(kScopeEverything, first_position, end);
  for (int32_t p = first_position; p < end; ++p) {
    Parameter* a = writer->at(p);
    Parameter* b = reader->at(p);
    std::string key_of_group;
    std::string written;
    for (int32_t i = 0; i < a->value_count(); ++i) {
      const std::string key(a->key_name(i));
      const auto ta = a->value_text(i);
      // The first point of a run with equal keys supplies the expected value for the whole run:
      // points 0 and 1 share "PEQ 10 Hz", so point 1 must read back what point 0 wrote. The test
      // on i covers a first key that is empty and so equals the initial key_of_group.
      if (i == 0 || key != key_of_group) written = ta ? std::string(*ta) : "<none>";
      key_of_group = key;
      const auto tb = b->value_text(i);
      EXPECT_EQ(written, tb ? std::string(*tb) : "<none>") << a->section_name() << "/" << key;
    }
  }
  // The Windows-1252 byte stays one byte; the graphical items are not saved.
  EXPECT_NE(first.find("Station=75 \xB5s FM\r\n"), std::string::npos);
  EXPECT_EQ(first.find("Outside"), std::string::npos);
  EXPECT_EQ(first.find("open sesame"), std::string::npos);
  EXPECT_NE(first.find("Password=$argon2id$"), std::string::npos);
  // The value was set as "0.02" but is written with six decimals, unlike the curve points, which
  // use the short form.
  EXPECT_NE(first.find("Main waveform displays interval time=0.020000\r\n"), std::string::npos);
  EXPECT_FALSE(file_exists(first_path + ".NEW") || file_exists(first_path + ".bak"));
}

TEST_F(SettingsFiles, LayoutOfTheWrittenFile) {
  const std::string path = temp.file("layout.kvx");
  FixtureRegistry fixture;
  auto* curve = dynamic_cast<EqCurveParameter*>(fixture->find_parameter(testing::kEqualizerId));
  curve->set_point(0, 1.0f);
  curve->set_point(1, 2.0f);  // shares the key "PEQ 10 Hz" with point 0
  curve->set_point(2, 3.0f);
  ASSERT_TRUE(save(fixture, path));
  const std::string text = read_file(path);
  ASSERT_GE(text.size(), 2u);
  EXPECT_EQ(text.substr(text.size() - 2), "\r\n");

  std::vector<std::string> lines;
  // The lines are copied into strings because the callback receives only a view.
  for_each_text_line(text, [&](std::string_view line) { lines.emplace_back(line); });
  size_t crlf = 0;
  for (size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at + 2)) ++crlf;
  // Equal counts mean that no LF stands without its CR. The next check adds that the last line end
  // does not produce an extra empty line.
  EXPECT_EQ(crlf, static_cast<size_t>(std::count(text.begin(), text.end(), '\n')));
  EXPECT_EQ(crlf, lines.size());
  std::vector<std::string> sections;
  for (const std::string& line : lines) {
    // Dropping two characters from the length removes both brackets: "[Common]" becomes "Common".
    if (line.front() == '[') sections.push_back(line.substr(1, line.size() - 2));
  }
  EXPECT_TRUE(std::is_sorted(sections.begin(), sections.end()));
  // In a sorted list equal names would be neighbours, so this shows that no section is written
  // twice.
  EXPECT_EQ(std::adjacent_find(sections.begin(), sections.end()), sections.end());

  // The curve's points stand together, in point order, under its first key.
  const auto first = std::find(lines.begin(), lines.end(), "PEQ 10 Hz=1");
  ASSERT_NE(first, lines.end());
  // Point 2 follows at once with its own key. The 2 held by point 1 appears nowhere, since the
  // shared key is written once with the value of point 0.
  EXPECT_EQ(*(first + 1), "PEQ 11 Hz=3");
  // The 256 points share 240 different keys, so 16 points have no line of their own.
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("PEQ ", 0) == 0; }),
            240);
  // The last key sits exactly 239 lines after the first, so nothing stands between the curve's
  // lines. The order is that of the points: in byte order "PEQ 23281 Hz" would come before any key
  // starting with a 3.
  EXPECT_EQ(*(first + 239), "PEQ 23281 Hz=0");
  // The switch is written even when it is 0, so its line does not depend on a profile being
  // present.
  EXPECT_NE(std::find(lines.begin(), lines.end(), "External PNR data available=0"), lines.end());
}

// The first save finds no file to replace and leaves the stale ".bak" alone. The second one has a
// file to move aside, takes over the ".bak" name for it and removes it once the new text is in
// place.
TEST_F(SettingsFiles, SavingTwiceLeavesOnlyTheFile) {
  const std::string path = temp.file("twice.kvx");
  FixtureRegistry fixture;
  write_file(path + ".bak", "stale");
  ASSERT_TRUE(save(fixture, path));
  ASSERT_TRUE(save(fixture, path));
  EXPECT_TRUE(file_exists(path));
  EXPECT_FALSE(file_exists(path + ".bak"));
  EXPECT_FALSE(file_exists(path + ".NEW"));
}

// A ".NEW" file left by an interrupted save does not block the next save.
TEST_F(SettingsFiles, AStaleTemporaryFileDoesNotBlockTheNextSave) {
  FixtureRegistry fixture;
  change_everything(*fixture);
  const std::string path = temp.file("stale.kvx");
  write_file(path, "[Common]\r\nLevel=1\r\n");
  write_file(path + ".NEW", "left by an interrupted save");
  // Read-only mode keeps an ordinary user from opening the leftover for writing. The save has to
  // remove it, which needs write permission on the directory and not on the file.
  ASSERT_EQ(chmod((path + ".NEW").c_str(), 0400), 0);
  EXPECT_TRUE(save(fixture, path));
  EXPECT_NE(read_file(path).find("Level=3.25"), std::string::npos);
  EXPECT_FALSE(file_exists(path + ".NEW"));
  EXPECT_FALSE(file_exists(path + ".bak"));
}

TEST_F(SettingsFiles, AFailedSaveLeavesTheOldFileUntouched) {
  FixtureRegistry fixture;
  change_everything(*fixture);

  // The parent is a regular file: nothing can be created.
  write_file(temp.file("plain"), "x");
  EXPECT_FALSE(save(fixture, temp.file("plain/settings.kvx")));

  // The temporary file cannot be created: the old file stays, nothing else appears.
  const std::string path = temp.file("old.kvx");
  write_file(path, "[Common]\r\nLevel=1\r\n");
  // A directory under the temporary name can be neither opened for writing nor unlinked, so the
  // save fails before it touches the old file.
  ASSERT_EQ(mkdir((path + ".NEW").c_str(), 0700), 0);
  EXPECT_FALSE(save(fixture, path));
  EXPECT_EQ(read_file(path), "[Common]\r\nLevel=1\r\n");
  EXPECT_FALSE(file_exists(path + ".bak"));
  // Clears the first obstacle so that the next save gets as far as moving the old file, and fails
  // there.
  rmdir((path + ".NEW").c_str());

  // The old file cannot be moved aside: it stays, and the new text goes.
  ASSERT_EQ(mkdir((path + ".bak").c_str(), 0700), 0);
  // A regular file cannot be renamed onto a directory. The file inside shows that the save does
  // not empty the directory to make room.
  write_file(path + ".bak/keep", "x");
  EXPECT_FALSE(save(fixture, path));
  EXPECT_EQ(read_file(path), "[Common]\r\nLevel=1\r\n");
  // At this point the new text had already been written under the temporary name, so the failing
  // save has to take it away again.
  EXPECT_FALSE(file_exists(path + ".NEW"));
  EXPECT_EQ(read_file(path + ".bak/keep"), "x");

  // A directory under the name is never moved aside.
  const std::string dir_path = temp.file("folder");
  ASSERT_EQ(mkdir(dir_path.c_str(), 0700), 0);
  // Renaming a directory to ".bak" would succeed on the file system, so the refusal has to come
  // from a check of the file type.
  EXPECT_FALSE(save(fixture, dir_path));
  EXPECT_FALSE(file_exists(dir_path + ".bak") || file_exists(dir_path + ".NEW"));
}

// A save never writes through, or removes, anything it did not create.
TEST_F(SettingsFiles, TheSaveTouchesOnlyWhatItCreates) {
  FixtureRegistry fixture;
  change_everything(*fixture);
  const std::string path = temp.file("s.kvx");
  write_file(path, "[Common]\r\nLevel=1\r\n");

  // A link planted under the temporary name is removed, not written
  // through: the victim keeps its bytes and the save goes ahead.
  const std::string victim = temp.file("victim");
  write_file(victim, "precious");
  ASSERT_EQ(symlink(victim.c_str(), (path + ".NEW").c_str()), 0);
  EXPECT_TRUE(save(fixture, path));
  EXPECT_EQ(read_file(victim), "precious");
  EXPECT_NE(read_file(path).find("Level=3.25"), std::string::npos);
  EXPECT_FALSE(file_exists(path + ".NEW"));
  // Puts the old text back, because the save above succeeded and replaced it.
  write_file(path, "[Common]\r\nLevel=1\r\n");

  // A directory under the temporary name stays, with its content.
  ASSERT_EQ(mkdir((path + ".NEW").c_str(), 0700), 0);
  write_file(path + ".NEW/keep", "x");
  EXPECT_FALSE(save(fixture, path));
  EXPECT_EQ(read_file(path + ".NEW/keep"), "x");
  // The order matters: rmdir only removes an empty directory. Without this the saves below would
  // fail as well.
  unlink((path + ".NEW/keep").c_str());
  rmdir((path + ".NEW").c_str());

  // The replaced file keeps its permissions.
  for (const mode_t mode : {mode_t{0600}, mode_t{0640}, mode_t{0604}}) {
    // The text arrives in a newly created file, whose mode would otherwise follow from the
    // creation mode and the umask. Three different modes are tried so that no single default can
    // satisfy them all.
    ASSERT_EQ(chmod(path.c_str(), mode), 0);
    ASSERT_TRUE(save(fixture, path));
    struct stat status {};
    ASSERT_EQ(stat(path.c_str(), &status), 0);
    // The mask drops the file type bits and keeps the permissions together with the set-id and
    // sticky bits.
    EXPECT_EQ(status.st_mode & 07777, mode);
  }
}

// A link stays a link: the file it leads to takes the new text, with its
// ".NEW" and ".bak" names beside it; a dangling link gets its file.
TEST_F(SettingsFiles, SavingThroughALinkWritesItsTarget) {
  FixtureRegistry fixture;
  change_everything(*fixture);
  ASSERT_EQ(mkdir(temp.file("real").c_str(), 0700), 0);
  struct Case {
    const char* link;
    std::string target;      // as the link holds it
    std::string real_file;   // where the text must land
    bool target_exists;
  };
  // The order matters: "chained.kvx" leads to "absolute.kvx", which the first case creates. A
  // relative target such as "real/b.kvx" counts from the directory of the link, not from the
  // working directory of the test.
  const Case cases[] = {
      {"absolute.kvx", temp.file("real/a.kvx"), temp.file("real/a.kvx"), true},
      {"relative.kvx", "real/b.kvx", temp.file("real/b.kvx"), true},
      {"dangling.kvx", "real/c.kvx", temp.file("real/c.kvx"), false},
      {"chained.kvx", "absolute.kvx", temp.file("real/a.kvx"), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.link);
    // A dangling case gets no file, so the save has to create it. The chained case finds
    // real/a.kvx already present from the first case and leaves it as it is.
    if (c.target_exists && !file_exists(c.real_file)) write_file(c.real_file, "[Common]\r\nLevel=1\r\n");
    const std::string link = temp.file(c.link);
    ASSERT_EQ(symlink(c.target.c_str(), link.c_str()), 0);
    ASSERT_TRUE(save(fixture, link));
    struct stat status {};
    // lstat looks at the link itself. stat would follow it and report a regular file even where
    // the link is intact.
    ASSERT_EQ(lstat(link.c_str(), &status), 0);
    EXPECT_TRUE(S_ISLNK(status.st_mode));
    EXPECT_NE(read_file(c.real_file).find("Level=3.25"), std::string::npos);
    // Temporary names belong beside the target: the final rename has to stay within the target's
    // directory, and a rename onto the link's own name would replace the link.
    EXPECT_FALSE(file_exists(link + ".NEW") || file_exists(link + ".bak"));
    EXPECT_FALSE(file_exists(c.real_file + ".NEW") || file_exists(c.real_file + ".bak"));
  }
}

// A FIFO or a character device takes the text as a stream; a directory is
// refused and says so.
TEST_F(SettingsFiles, StreamsAreWrittenInPlaceAndDirectoriesRefused) {
  FixtureRegistry fixture;
  change_everything(*fixture);
  const std::string fifo = temp.file("pipe");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // Open for reading first, so that the save's open for writing finds a reader.
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  // The save runs in the same thread, before anything reads, so the whole text has to fit into the
  // pipe's buffer.
  ASSERT_TRUE(save(fixture, fifo));
  std::string received;
  char buffer[4096];
  // read returns 0 once the buffer is drained and the writing end is closed, which ends the loop.
  // An error ends it too, and the comparison below would then show the missing text.
  for (ssize_t got; (got = ::read(reader, buffer, sizeof buffer)) > 0;) received.append(buffer, static_cast<size_t>(got));
  ::close(reader);
  EXPECT_EQ(received, fixture->settings_text(test_engine()));
  struct stat status {};
  ASSERT_EQ(lstat(fifo.c_str(), &status), 0);
  EXPECT_TRUE(S_ISFIFO(status.st_mode));
  EXPECT_FALSE(file_exists(fifo + ".NEW") || file_exists(fifo + ".bak"));

  EXPECT_TRUE(save(fixture, "/dev/null"));
  ASSERT_EQ(stat("/dev/null", &status), 0);
  // The device node must still be there. Replacing by rename would have put a regular file in its
  // place where permissions allow it.
  EXPECT_TRUE(S_ISCHR(status.st_mode));

  ASSERT_EQ(mkdir(temp.file("folder").c_str(), 0700), 0);
  // Cleared first, so that a code left by an earlier call cannot pass for the one the save is
  // expected to set.
  errno = 0;
  EXPECT_FALSE(save(fixture, temp.file("folder")));
  EXPECT_EQ(errno, EISDIR);
}

// Without a file to replace, a ".bak" file may hold the only copy of the
// earlier settings (the reader falls back to it): it stays.
TEST_F(SettingsFiles, ABackupIsKeptWhenThereWasNoFile) {
  FixtureRegistry fixture;
  const std::string path = temp.file("new.kvx");
  write_file(path + ".bak", "[Common]\r\nLevel=1\r\n");
  // With nothing to move aside, the save has no use for the ".bak" name and must not tidy it away.
  ASSERT_TRUE(save(fixture, path));
  EXPECT_TRUE(file_exists(path));
  EXPECT_EQ(read_file(path + ".bak"), "[Common]\r\nLevel=1\r\n");
}

TEST_F(SettingsFiles, AnOversizedFileIsRefused) {
  const std::string path = temp.file("huge.kvx");
  // The file exceeds the limit by the 19 bytes of its first two lines. Those lines are valid, so a
  // reader that stopped at the limit and kept what it had would set Level to 7, which the last
  // check on the item rules out.
  write_file(path, "[Common]\r\nLevel=7\r\n" + std::string(kMaxSettingsFileBytes, ' '));
  FixtureRegistry fixture;
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(load(fixture, path));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "Error: KVX file '" + path + "' is larger than 64 MiB, not read\n\n");
  EXPECT_NE(fixture->find_float(testing::kLevelId)->current_value(), 7.0f);

  // A device that never ends is bounded the same way.
  ::testing::internal::CaptureStderr();
  // A device reports no useful size, so the limit has to apply to the bytes actually read and not
  // only to the size given by stat.
  EXPECT_FALSE(load(fixture, "/dev/zero"));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "Error: KVX file '/dev/zero' is larger than 64 MiB, not read\n\n");
}

// Values whose end the reader would take for a line end: a free text cut to
// 127 characters right after a CR, a text ending in CR, a text holding a LF.
TEST_F(SettingsFiles, ValuesWithLineEndCharactersWriteReadWriteTheSameBytes) {
  struct Case {
    const char* name;
    int32_t id;
    std::string text;
  };
  // In the first case 126 letters and a CR make exactly 127 characters, so the cut leaves the CR
  // last. Written as it is, it would give CR CR LF, and the parser strips both CRs, so the second
  // file would differ. In the last case a raw LF would turn the rest of the value into a section
  // heading.
  const Case cases[] = {
      {"free text cut after a CR", testing::kProgramTypeId, std::string(126, 'p') + "\rtail"},
      {"free text with CRs inside", testing::kProgramTypeId, "a\rb\r\rc"},
      {"text ending in CRs", testing::kStationId, "FM\r\r"},
      {"text holding a LF", testing::kStationId, "one\n[Common]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FixtureRegistry writer;
    writer->find_parameter(c.id)->set_value_text(0, c.text);
    ASSERT_TRUE(save(writer, temp.file("a.kvx")));
    FixtureRegistry reader;
    ASSERT_TRUE(load(reader, temp.file("a.kvx")));
    ASSERT_TRUE(save(reader, temp.file("b.kvx")));
    const std::string first = read_file(temp.file("a.kvx"));
    EXPECT_EQ(first, read_file(temp.file("b.kvx")));
    EXPECT_EQ(first.find("\r\r\n"), std::string::npos);
    // Every LF ends a CR LF line end; no value adds a line.
    size_t crlf = 0;
    for (size_t at = first.find("\r\n"); at != std::string::npos; at = first.find("\r\n", at + 2)) ++crlf;
    EXPECT_EQ(crlf, static_cast<size_t>(std::count(first.begin(), first.end(), '\n')));
  }
}

TEST_F(SettingsFiles, TheReaderFallsBackToTheBakCopy) {
  const std::string path = temp.file("gone.kvx");
  write_file(path + ".bak", "[Common]\r\nLevel=7\r\n");
  FixtureRegistry fixture;
  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(load(fixture, path));
  // Falling back is silent: the caller learns only that the load succeeded.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(fixture->find_float(testing::kLevelId)->current_value(), 7.0f);

  ::testing::internal::CaptureStderr();
  // With neither the file nor its ".bak" copy present the load fails, and the message names the
  // path that was asked for.
  EXPECT_FALSE(load(fixture, temp.file("nothing.kvx")));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "Error: Could not open KVX file '" + temp.file("nothing.kvx") + "'\n\n");
  EXPECT_FALSE(load(fixture, ""));
}

TEST_F(SettingsFiles, LoadOrder) {
  const std::string path = temp.file("order.kvx");
  // Only keys that need converting or assigning are present. Level is left out on purpose, so that
  // its final value shows what the load does with a missing key.
  write_file(path,
                  "[Pre Compressor]\nDual band=1\nThird band=1\n"
                  "[Common]\nExtra loudness=2.5\n"
                  "[Compressor]\nDetector=RMS\n");
  FixtureRegistry fixture;
  ParameterRegistry& r = *fixture;
  // Outside the reset scope an item takes the engine's value first.
  fixture.fields->window_x = 7.0f;
  r.find_float(testing::kLevelId)->set_value(5.0f);
  // Starts at 1 so that the 3 found in agc_bands below can only come from the two old band keys.
  r.find_int(254)->set_value(1);

  ASSERT_TRUE(load(fixture, path));
  EXPECT_EQ(r.find_float(testing::kWindowXId)->current_value(), 7.0f);
  // The mode 4 reset ran before the file: a missing key leaves the preset default.
  EXPECT_EQ(r.find_float(testing::kLevelId)->current_value(), 2.0f);
  EXPECT_TRUE(r.find_bool(BoolParameter::kAlwaysResetId)->value());
  // Converted and assigned values reached the engine fields afterwards.
  EXPECT_EQ(fixture.fields->agc_bands, 3);
  EXPECT_EQ(fixture.fields->extra_loudness, 1.5f);  // the engine holds the amount above 1
  EXPECT_EQ(fixture.fields->detector_mode, 1);
  // The loaded band layout became the defaults.
  EXPECT_EQ(r.find_float(833)->default_value(), r.find_float(833)->current_value());
  EXPECT_FALSE(r.agc_start_pending());  // served by the transfer
  EXPECT_FALSE(r.loading_settings());
}

// Older files use keys that have since been replaced. The load derives the new item from them, but
// a new key with a value in the same file takes precedence, whatever the old one says. An empty
// value, as in "Enabled=", counts as missing.
TEST_F(SettingsFiles, ConversionsOfOlderFiles) {
  // Item 92 is the inverse of its old key. Item 254 counts bands: no dual band gives 1, dual gives
  // 2, dual with a third gives 3. A strict level of 0.5 gives min(0.7, 0.75) = 0.7, and 0.9 gives
  // min(1.1, 0.95) = 0.95; above 1 the outer max keeps the result at s. Item 2480 is derived only
  // when the file has "Extra loudness". A mask with all 32 bits set reads as "Any".
  const struct {
    const char* file;
    int32_t id;
    // Compared as text with nine significant digits, which shows the stored float: 0.7 appears as
    // 0.699999988.
    const char* expected;
  } cases[] = {
      {"[Multiband Compressor]\nEqualize before multiband-compression=0\n", 92, "1"},
      {"[Multiband Compressor]\nEqualize before multiband-compression=1\n", 92, "0"},
      {"[Multiband Compressor]\nEqualize before multiband-compression=1\nEqualize after multiband compression=1\n",
       92, "1"},
      {"[Pre Compressor]\nDual band=0\n", 254, "1"},
      {"[Pre Compressor]\nDual band=1\nThird band=0\n", 254, "2"},
      {"[Pre Compressor]\nDual band=1\n", 254, "2"},
      {"[Pre Compressor]\nDual band=1\nThird band=1\n", 254, "3"},
      {"[Pre Compressor]\nDual band=1\nThird band=1\nNumber of AGC bands=1\n", 254, "1"},
      {"[Common]\nExtra loudness=1.5\n", 539, "1"},
      {"[Common]\nExtra loudness=1\n", 539, "0"},
      {"[Common]\nExtra loudness=1.5\nExtra loudness - Enabled=\n", 539, "1"},
      {"[Common]\nExtra loudness=1.5\nExtra loudness - Enabled=0\n", 539, "0"},
      // Fallback level from a strict level s: max(s, min(s + 0.2, 0.5 s + 0.5)).
      {"[Common]\nExtra loudness=1\nExtra loudness - New Bass Protection - Strict clipping - Never dynamically "
       "raise bass level above=0.5\n",
       546, "0.699999988"},
      {"[Common]\nExtra loudness=1\nExtra loudness - New Bass Protection - Strict clipping - Never dynamically "
       "raise bass level above=0.9\n",
       546, "0.949999988"},
      {"[Common]\nExtra loudness=1\n[Multiband Compressor 3]\nFlat frequency response=0.25\n", 2480, "0.379999995"},
      {"[Common]\nExtra loudness=1\n[Multiband Compressor 3]\nFlat frequency response=0.25\nFlat frequency response "
       "new=0.5\n",
       2480, "0.5"},
      {"[Multiband Compressor 3]\nFlat frequency response=0.25\n", 2480, "0"},
      {"[Razediz Uvazaduv 2]\nNew method Subtract - band 3=-0.5\nNew method Subtract - band 4=-0.05\n", 2416, "0.5"},
      {"[Razediz Uvazaduv 2]\nNew method Subtract - band 3=-0.5\nNew method Subtract - band 4=-0.05\n", 2417,
       "-0.050000001"},
      {"[Kalvora Configuration]\nAffinity Processing main=255\n", 3005, "Use mask"},
      {"[Kalvora Configuration]\nAffinity Processing main=4294967295\n", 3005, "Any"},
      {"[Kalvora Configuration]\nAffinity Processing main=255\nAffinity Processing main - list=Core 3\n", 3005,
       "Core 3"},
  };
  for (const auto& c : cases) {
    const std::string path = temp.file("old.kvx");
    write_file(path, c.file);
    // A new registry for each case, so an item converted in one case cannot pass for the result of
    // the next. The file name is reused and its content overwritten.
    FixtureRegistry fixture;
    ASSERT_TRUE(load(fixture, path));
    EXPECT_EQ(std::string(fixture->find_parameter(c.id)->value_text(0).value()), c.expected) << c.file;
  }
}

TEST_F(SettingsFiles, VerboseListing) {
  const std::string path = temp.file("verbose.kvx");
  write_file(path, "[Common]\nLevel=3\n[Kalvora Configuration]\nPassword=letmein\n");
  FixtureRegistry fixture;
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(load(fixture, path, true));
  const std::string listing = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(listing.find("Common:Level = 3\n"), std::string::npos);
  // A missing key is listed with the value the item keeps.
  EXPECT_NE(listing.find("RDS:Station = KALVORA\n"), std::string::npos);
  // A curve takes one line under its first key, with all 256 values separated by two spaces. They
  // are zero here because the file has no curve keys.
  std::string curve_line = "Equalizer:PEQ 10 Hz = 0";
  for (int i = 1; i < 256; ++i) curve_line += "  0";
  EXPECT_NE(listing.find(curve_line + "\n"), std::string::npos);
  // The password appears only as its digest.
  EXPECT_EQ(listing.find("letmein"), std::string::npos);
  EXPECT_NE(listing.find("Kalvora Configuration:Password = $argon2id$"), std::string::npos);
  // A password found in clear text is hashed while loading, so the item holds a digest that still
  // matches the original word.
  EXPECT_TRUE(password_matches(fixture->find_string(testing::kPasswordId)->text(), "letmein"));
  // Markers, groups and items outside the scope are not listed.
  EXPECT_EQ(listing.find("---"), std::string::npos);
  EXPECT_EQ(listing.find("Outside"), std::string::npos);
}

TEST_F(SettingsFiles, SharedCurveKeysReadBackTheSameValue) {
  const std::string path = temp.file("curve.kvx");
  // Two keys fill five points: 10 Hz covers points 0 and 1, 11 Hz covers points 2 to 4.
  write_file(path, "[Equalizer]\nPEQ 10 Hz=4\nPEQ 11 Hz=-2\n");
  FixtureRegistry fixture;
  ASSERT_TRUE(load(fixture, path));
  const auto* curve = dynamic_cast<EqCurveParameter*>(fixture->find_parameter(testing::kEqualizerId));
  EXPECT_EQ(curve->curve().points[0], 4.0f);
  EXPECT_EQ(curve->curve().points[1], 4.0f);
  for (int i = 2; i <= 4; ++i) EXPECT_EQ(curve->curve().points[i], -2.0f);
  EXPECT_EQ(fixture.fields->equalizer.points[1], 4.0f);
  EXPECT_GT(fixture.fields->equalizer.change_counter, 0);
}

TEST_F(SettingsFiles, NoiseProfilesTravelWithTheEngine) {
  // A reference into the shared engine: the loads below change this object directly, without a
  // registry item in between.
  PnrSettings& pnr = test_engine().settings.pnr;
  const std::string path = temp.file("pnr.kvx");
  write_file(path,
                  "[PNR]\nExternal PNR data available=1\n"
                  "[PNR Normal]\nBlock size=8\nOverlap=2\nChannels=1\n"
                  "[PNR Normal channel 1]\nMin    0=0.25\nSig    4=2\n");
  FixtureRegistry fixture;
  ASSERT_TRUE(load(fixture, path));
  EXPECT_EQ(pnr.profiles[0].block_size, 8);
  EXPECT_EQ(pnr.profiles[0].minimum[0][0], 0.25f);
  // A block size of 8 has bins 0 to 8 / 2, so bin 4 is the last one that is read.
  EXPECT_EQ(pnr.profiles[0].sigma[0][4], 2.0f);
  EXPECT_EQ(pnr.profile_loaded[0], 1);

  const std::string saved = temp.file("pnr_saved.kvx");
  ASSERT_TRUE(save(fixture, saved));
  const std::string text = read_file(saved);
  EXPECT_NE(text.find("External PNR data available=1\r\n"), std::string::npos);
  // Avg comes first because keys are sorted by bytes, although the file that was read gave only
  // Min and Sig. Bins without a value are written as zero.
  EXPECT_NE(text.find("[PNR Normal channel 1]\r\nAvg    0=0.000000\r\n"), std::string::npos);
  EXPECT_NE(text.find("Sig    4=2.000000\r\n"), std::string::npos);
  EXPECT_NE(text.find("[PNR Low Latency Monitoring]\r\nBlock size=0\r\n"), std::string::npos);

  // Without the switch in the file, the profiles are not read.
  write_file(path, "[PNR Normal]\nBlock size=16\n");
  ASSERT_TRUE(load(fixture, path));
  EXPECT_EQ(pnr.profiles[0].block_size, 8);

  // The engine outlives this test, so the block size and the loaded marks go back to zero for the
  // tests that run afterwards.
  pnr.profiles[0].block_size = 0;
  std::fill(std::begin(pnr.profile_loaded), std::end(pnr.profile_loaded), 0);
}

// The flag ends up as 1 only when item 2880 was on before the load and the file lacks the Smooth
// Slope key. With the key present the file decides for itself and the flag stays 0.
TEST_F(SettingsFiles, LegacySmoothSlopeFlag) {
  // [Common] has to remain the last section here, because the third case appends a key that
  // belongs to it.
  const char* enabled =
      "[FM Transmitter]\nEnabled=1\n[Common]\nExtra loudness=1.5\nExtra loudness - Enabled=1\n"
      "Extra loudness - Advanced Bass Protection=1\n";
  const struct {
    std::string file;
    bool smooth_slope_on;
    uint8_t flag;
  } cases[] = {
      {enabled, true, 1},
      {enabled, false, 0},
      {std::string(enabled) + "Extra loudness - New Bass Protection - Smooth Slope=1\n", true, 0},
  };
  for (const auto& c : cases) {
    const std::string path = temp.file("slope.kvx");
    write_file(path, c.file);
    FixtureRegistry fixture;
    fixture->find_bool(2880)->set_value(c.smooth_slope_on);
    // The flag sits in the shared engine, so a 1 from the case before would otherwise carry over.
    test_engine().taps->legacy_bass_smooth_slope = 0;
    ASSERT_TRUE(load(fixture, path));
    EXPECT_EQ(test_engine().taps->legacy_bass_smooth_slope, c.flag) << c.file;
  }
}

TEST(NoiseProfiles, ReadAndWrite) {
  // Held on the heap because the bin tables are large: minimum alone spans at least 8 channels of
  // 4608 floats. make_unique also value-initialises the object, so untouched bins start at zero,
  // which the check of bin 257 counts on.
  auto pnr = std::make_unique<PnrSettings>();
  SettingsFileContents contents;
  contents.parse(
      "[PNR Normal]\nBlock size=512\nOverlap=4\nChannels=2\n"
      "[PNR Normal channel 1]\nMin    0=0.5\nAvg  256=1.25\nSig  257=9\n"
      "[PNR Normal channel 2]\nSig    7=nan\n");
  // Both values are planted before reading. The 3 must survive the "nan" in the file, and the 99
  // must give way to 0 because the contents have no section for that profile.
  pnr->profiles[0].sigma[1][7] = 3.0f;
  pnr->profiles[1].block_size = 99;
  read_noise_profiles(contents, *pnr);
  const PnrNoiseProfile& normal = pnr->profiles[0];
  EXPECT_EQ(normal.block_size, 512);
  EXPECT_EQ(normal.overlap, 4);
  EXPECT_EQ(normal.channels, 2);
  EXPECT_EQ(normal.minimum[0][0], 0.5f);
  EXPECT_EQ(normal.average[0][256], 1.25f);
  EXPECT_EQ(normal.sigma[0][257], 0.0f);  // beyond block size / 2
  EXPECT_EQ(normal.sigma[1][7], 3.0f);    // not a number: kept
  EXPECT_EQ(pnr->profiles[1].block_size, 0);
  // The marks add up to 3 although only one profile was in the contents: reading also marks the
  // absent ones, with a block size of 0.
  EXPECT_EQ(pnr->profile_loaded[0] + pnr->profile_loaded[1] + pnr->profile_loaded[2], 3);

  SettingsFileContents written;
  write_noise_profiles(*pnr, written);
  EXPECT_EQ(*written.find("PNR Normal channel 1", "Min    0"), "0.500000");
  // Three tables of 512 / 2 + 1 = 257 bins each; both ends of the range are included.
  EXPECT_EQ(written.sections().at("PNR Normal channel 2").size(), 3u * 257u);
  EXPECT_EQ(written.find("PNR Normal channel 3", "Min    0"), nullptr);
  EXPECT_EQ(*written.find("PNR Low Latency Monitoring", "Block size"), "0");
  // A profile with block size 0 writes that single key and no channel sections.
  EXPECT_EQ(written.sections().at("PNR Low Latency Monitoring").size(), 1u);
  // The bin number is padded to four places after a space, as in "Min    0". A longer number
  // widens the key and is not cut.
  EXPECT_EQ(noise_bin_key("Avg", 12345), "Avg 12345");
}

TEST(NoiseProfiles, SizesFromAFileAreBounded) {
  auto pnr = std::make_unique<PnrSettings>();
  SettingsFileContents contents;
  // A block size of 20000 would ask for 10001 bins and the file claims 99 channels. Bin 4607 of
  // channel 8 is the last place that is stored; bin 4608 lies just beyond it.
  contents.parse(
      "[PNR Low Latency Monitoring]\nBlock size=20000\nChannels=99\n"
      "[PNR Low Latency Monitoring channel 8]\nMin 4607=1\nMin 4608=2\n"
      "[PNR Normal]\nBlock size=-5\nChannels=-3\n");
  read_noise_profiles(contents, *pnr);
  EXPECT_EQ(pnr->profiles[1].minimum[7][4607], 1.0f);
  // A negative size is stored as it was read, so code that loops over bins has to cope with it, as
  // the write below does.
  EXPECT_EQ(pnr->profiles[0].block_size, -5);
  SettingsFileContents written;
  write_noise_profiles(*pnr, written);
  // The written section stops at 4608 bins in each of the three tables, and channel 9 gets no
  // section despite the 99 in the file.
  EXPECT_EQ(written.sections().at("PNR Low Latency Monitoring channel 8").size(), 3u * 4608u);
  EXPECT_EQ(written.find("PNR Low Latency Monitoring channel 9", "Min    0"), nullptr);
}

}  // namespace
}  // namespace kalvora
