// A run whose audio output is the settings file it reads, whatever the
// spelling (another path, a link, a hard link, standard output appending to
// it or emptied onto it), the per-user file or the ".bak" copy read in its
// place: refused before anything is written. A run that reads no file, not
// that one, or a device that keeps nothing, writes its output there as asked.

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "console_texts_fixture.h"
#include "support/run_program.h"
#include "support/signals.h"
#include "support/wav_file.h"

namespace kalvora::test {
namespace {
// Its own names: the unity builds put many test files in one unit.
namespace settings_file_output {

std::vector<int16_t> music_pcm(double seconds) {
  return to_pcm16(scaled(music_like(seconds, 44100, 5), std::pow(10.0, -6.0 / 20.0)));
}

// Every entry of the directory with its bytes (a link as "-> target").
std::map<std::string, std::string> snapshot(const ScratchDirectory& dir) {
  std::map<std::string, std::string> entries;
  DIR* listing = ::opendir(dir.path().c_str());
  if (listing == nullptr) return entries;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    const std::string path = dir.file(name);
    struct stat status {};
    ::lstat(path.c_str(), &status);
    if (S_ISLNK(status.st_mode)) {
      std::string target(256, '\0');
      target.resize(static_cast<size_t>(std::max<ssize_t>(0, ::readlink(path.c_str(), target.data(), target.size()))));
      entries[name] = "-> " + target;
    } else if (S_ISDIR(status.st_mode)) {
      entries[name] = "(directory)";
    } else {
      entries[name] = read_file(path);
    }
  }
  ::closedir(listing);
  return entries;
}

// The names added, removed or changed from `before` to `after`.
std::vector<std::string> changed_entries(const std::map<std::string, std::string>& before,
                                         const std::map<std::string, std::string>& after) {
  std::vector<std::string> names;
  for (const auto& [name, bytes] : before) {
    const auto now = after.find(name);
    if (now == after.end() || now->second != bytes) names.push_back(name);
  }
  for (const auto& [name, bytes] : after) {
    if (!before.contains(name)) names.push_back(name);
  }
  return names;
}

struct Fixture {
  ScratchDirectory dir;
  std::string settings;
  std::string wav = make_wav(music_pcm(0.3));

  Fixture() {
    ProgramRun export_run;
    export_run.args = {"-q", "-s", "", "-x", dir.file("station.kvx")};
    EXPECT_EQ(run_kalvora(export_run).exit_code, 0);
    settings = read_file(dir.file("station.kvx"));
    ::unlink(dir.file("station.kvx").c_str());
    write_file(dir.file("in.wav"), wav);
    write_file(dir.file("my.kvx"), settings);
    // The copy an earlier save left, read only when my.kvx cannot be.
    write_file(dir.file("my.kvx.bak"), settings);
    write_file(dir.file("gone.kvx.bak"), settings);
    // A folder where the file should be gives no bytes: its copy is read.
    EXPECT_EQ(::mkdir(dir.file("folder.kvx").c_str(), 0700), 0);
    write_file(dir.file("folder.kvx.bak"), settings);
    write_file(dir.file("dsp_kalvora.ini"), settings);
    EXPECT_EQ(::mkdir(dir.file("sub").c_str(), 0700), 0);
    EXPECT_EQ(::symlink("my.kvx", dir.file("to_my").c_str()), 0);
    EXPECT_EQ(::link(dir.file("my.kvx").c_str(), dir.file("hard.kvx").c_str()), 0);
  }

  // The run with a fixed program name and the directory as the user's.
  ProgramRun run(std::vector<std::string> args) const {
    ProgramRun program;
    program.args = std::move(args);
    program.program_name = kProgramName;
    program.environment["USERPROFILE"] = dir.path();
    return program;
  }
};

// How standard output reaches my.kvx, as a shell's redirection would.
enum class StdoutToMy { kNot, kAppending, kEmptying };

TEST(SettingsFileOutput, TheSettingsFileReadIsNeverTheAudioOutput) {
  const std::string replaced = "it would be replaced by the audio.";
  const std::string emptied =
      "it was empty when the program started (a shell's '>' empties it first), so any settings it held were lost "
      "before this run, and nothing is written to it.";
  struct Case {
    const char* what;
    std::vector<std::string> args;  // the fixture's names, made full below
    const char* shown;              // the output as the line names it
    StdoutToMy stdout_to_my = StdoutToMy::kNot;
    bool my_empty = false;
  };
  const Case cases[] = {
      {"the same name", {"-s", "my.kvx", "in.wav", "my.kvx"}, "my.kvx"},
      {"another spelling", {"-s", "my.kvx", "in.wav", "./my.kvx"}, "./my.kvx"},
      {"through a directory and back", {"-s", "my.kvx", "in.wav", "sub/../my.kvx"}, "sub/../my.kvx"},
      {"a link to it", {"-s", "my.kvx", "in.wav", "to_my"}, "to_my"},
      {"read through a link", {"-s", "to_my", "in.wav", "my.kvx"}, "my.kvx"},
      {"a hard link to it", {"-s", "my.kvx", "in.wav", "hard.kvx"}, "hard.kvx"},
      {"the per-user file", {"in.wav", "dsp_kalvora.ini"}, "dsp_kalvora.ini"},
      {"the .bak copy read for a missing file", {"-s", "gone.kvx", "in.wav", "gone.kvx.bak"}, "gone.kvx.bak"},
      {"the .bak copy read for a folder of the file's name",
       {"-s", "folder.kvx", "in.wav", "folder.kvx.bak"},
       "folder.kvx.bak"},
      {"an empty file named as the output", {"-s", "my.kvx", "in.wav", "my.kvx"}, "my.kvx", StdoutToMy::kNot, true},
      {"standard output appending to it", {"-s", "my.kvx", "in.wav", "-"}, "", StdoutToMy::kAppending},
      // The empty file is read as it is, not its ".bak" copy.
      {"standard output emptied onto it", {"-s", "my.kvx", "in.wav", "-"}, "", StdoutToMy::kEmptying, true},
  };
  for (const Case& c : cases) {
    Fixture fixture;
    const ScratchDirectory& dir = fixture.dir;
    std::vector<std::string> args = {"-q"};
    for (const std::string& arg : c.args) args.push_back(arg.starts_with("-") ? arg : dir.file(arg));
    ProgramRun run = fixture.run(args);
    if (c.my_empty) write_file(dir.file("my.kvx"), "");
    if (c.stdout_to_my != StdoutToMy::kNot) {
      run.stdout_path = dir.file("my.kvx");
      run.stdout_append = c.stdout_to_my == StdoutToMy::kAppending;
    }
    const std::string shown = c.stdout_to_my != StdoutToMy::kNot ? "<stdout>" : dir.file(c.shown);
    const std::map<std::string, std::string> before = snapshot(dir);
    const ProgramResult result = run_kalvora(run);
    EXPECT_EQ(result.exit_code, 1) << c.what;
    EXPECT_EQ(result.err, startup_text() + "Error: " + shown + " is also the settings file this run reads; " +
                              (c.stdout_to_my == StdoutToMy::kEmptying ? emptied : replaced) + "\n")
        << c.what;
    // Nothing created, truncated or replaced.
    EXPECT_EQ(changed_entries(before, snapshot(dir)), std::vector<std::string>{}) << c.what;
  }
}

// A device keeps nothing that is written to it: the same device as settings
// and output is a run on reset values, not a file replaced.
TEST(SettingsFileOutput, ADeviceAsSettingsAndOutputRuns) {
  Fixture fixture;
  ProgramRun named = fixture.run({"-s", "/dev/null", fixture.dir.file("in.wav"), "/dev/null"});
  ProgramRun standard = fixture.run({"-s", "/dev/null", fixture.dir.file("in.wav"), "-"});
  standard.stdout_path = "/dev/null";
  for (const ProgramRun& run : {named, standard}) {
    const ProgramResult result = run_kalvora(run);
    const std::string& output = run.args.back();
    EXPECT_EQ(result.exit_code, 0) << output << "\n" << result.err;
    EXPECT_EQ(result.err.find("is also the settings file"), std::string::npos) << output << "\n" << result.err;
    EXPECT_TRUE(result.err.ends_with("Done.\n")) << output << "\n" << result.err;
  }
}

// A preset or an empty -s reads no file; a readable file's ".bak" copy is
// not read; a missing per-user file is no file read: the output is written.
TEST(SettingsFileOutput, AFileTheRunDoesNotReadTakesTheOutput) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    const char* output;
    bool per_user_file_missing = false;
  };
  const Case cases[] = {
      {"a preset chosen", {"-p", "am/AM Transmitter - Europe - More bass", "in.wav", "dsp_kalvora.ini"},
       "dsp_kalvora.ini"},
      {"an empty -s", {"-s", "", "in.wav", "dsp_kalvora.ini"}, "dsp_kalvora.ini"},
      {"the .bak copy of a readable file", {"-s", "my.kvx", "in.wav", "my.kvx.bak"}, "my.kvx.bak"},
      {"a new file where the per-user file is missing", {"in.wav", "dsp_kalvora.ini"}, "dsp_kalvora.ini", true},
  };
  for (const Case& c : cases) {
    Fixture fixture;
    const ScratchDirectory& dir = fixture.dir;
    if (c.per_user_file_missing) ::unlink(dir.file("dsp_kalvora.ini").c_str());
    std::vector<std::string> args = {"-q"};
    for (const std::string& arg : c.args) {
      const bool name = !arg.empty() && !arg.starts_with("-") && arg.find('/') == std::string::npos;
      args.push_back(name ? dir.file(arg) : arg);
    }
    const ProgramResult result = run_kalvora(fixture.run(args));
    EXPECT_EQ(result.exit_code, 0) << c.what << "\n" << result.err;
    const std::string out = read_file(dir.file(c.output));
    EXPECT_EQ(out.substr(0, 4), "RIFF") << c.what;
    EXPECT_EQ(out.size(), fixture.wav.size()) << c.what;
    EXPECT_EQ(read_file(dir.file("my.kvx")), fixture.settings) << c.what;
  }
}

}  // namespace settings_file_output
}  // namespace
}  // namespace kalvora::test
