#pragma once
// Expected console texts shared by the command-line tests, written out in
// full as a user reads them, so that a changed byte in a message shows.

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "support/run_program.h"
#include "support/wav_file.h"

namespace kalvora::test {

// Every run starts with this on standard error: the message and its erasure.
inline std::string startup_text() {
  return "Creating processing objects..." + std::string(30, '\b') + std::string(31, ' ') + std::string(31, '\b');
}

inline std::string banner_text() { return "VORKEL KALVORA 8.00 CONSOLE APPLICATION\n\n"; }

inline std::string usage_text(const std::string& program) {
  return "Usage:\n"
         "  " + program + " [-h|--help] [-q|--quiet] [-v|--verbose] [-V|--VERBOSE]\n"
         "      <infile> <outfile> [-s|--kvx <kvxfile>]\n"
         "  - infile must be a 16 bit uncompressed stereo .WAV or PCM file\n"
         "  - outfile will get the same format as infile\n"
         "Use " + program + " -h or " + program + " --help for detailed information.\n";
}

// The words after "Error writing file <path>" of a failed export, written
// with "@" where the path stands.
inline std::string export_step_text(const char* pattern, const std::string& path) {
  std::string text;
  for (const char* ch = pattern; *ch != '\0'; ++ch) {
    if (*ch == '@') {
      text.append(path);
    } else {
      text.push_back(*ch);
    }
  }
  return text;
}

// The program name the tests pass as argv[0].
inline constexpr const char* kProgramName = "kalvora";

// Runs the program with `args`, a fixed program name and a fixed profile
// directory (so that texts naming the settings path are stable).
inline ProgramResult run_cli(std::vector<std::string> args, const std::string& input = {}) {
  ProgramRun run;
  run.args = std::move(args);
  run.stdin_data = input;
  run.program_name = kProgramName;
  run.environment["USERPROFILE"] = "/profile";
  return run_kalvora(run);
}

// The defaults' settings export, as a run without a stop writes it to a
// file; the file is gone again afterwards.
inline std::string exported_defaults(const ScratchDirectory& dir) {
  const std::string path = dir.file("defaults.kvx");
  const ProgramResult result = run_cli({"-q", "-s", "", "-x", path});
  EXPECT_EQ(result.exit_code, 0) << result.err;
  std::string text = read_file(path);
  ::unlink(path.c_str());
  return text;
}

}  // namespace kalvora::test
