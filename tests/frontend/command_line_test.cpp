// The option loop end to end: texts byte for byte on standard error, exit
// codes, and nothing on standard output.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>

#include "console_texts_fixture.h"
#include "support/run_program.h"
#include "support/wav_file.h"

namespace kalvora::test {
namespace {

// Runs the command-line program through run_cli and compares its exit code, its standard error and
// the files it leaves with expected values. A table of refused argument lists feeds one
// parameterised test, which puts the expected output together from the shared startup, banner and
// usage texts around the row's own message. The single tests after it cover the help, the run
// header, quiet and verbose output, and settings being exported, loaded or refused. Tests that
// write files do so in a ScratchDirectory of their own, so they don't depend on the order they run
// in. The exit codes expected here are 0 for a finished run, 1 for refused options or an
// unreadable settings file, and 2 for a failed export.
struct OptionErrorCase {
  std::vector<std::string> args;
  std::string message;  // between the banner and the usage
};

// Test names from the arguments: letters and digits only.
std::string case_name(const testing::TestParamInfo<OptionErrorCase>& info) {
  // The index keeps names unique, which GoogleTest demands: "--r128-truepeak" and
  // "--r128-true-peak" both shrink to "r128truepeak". Row 11, {"-r", "44.1"}, becomes
  // "case11_r_441".
  std::string name = "case" + std::to_string(info.index);
  for (const std::string& arg : info.param.args) {
    name += '_';
    for (char ch : arg) {
      // The cast matters because std::isalnum is undefined for negative values other than EOF, and
      // a plain char above 127 may be negative.
      if (std::isalnum(static_cast<unsigned char>(ch))) name += ch;
    }
  }
  return name;
}

// Empty on purpose: TEST_P needs a fixture type to hang the parameter on, and the rows need no
// set-up.
class OptionErrors : public testing::TestWithParam<OptionErrorCase> {};

TEST_P(OptionErrors, PrintBannerMessageAndUsageThenExitOne) {
  const OptionErrorCase& c = GetParam();
  const ProgramResult result = run_cli(c.args);
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.out, "");
  // The whole stream is compared, so a second error message or a missing blank line fails the row.
  // usage_text gets the same kProgramName that run_cli hands to the program, because the usage
  // repeats that name.
  EXPECT_EQ(result.err, startup_text() + banner_text() + c.message + usage_text(kProgramName));
}

// Shared by the rows with no name, with one name and with options only. It ends in a blank line,
// as the other messages do, since the usage follows directly.
const std::string kMissingNames =
    "Error: Missing file name(s)\n"
    "Vorkel Kalvora needs an input and an output file name. Use - for stdin or stdout.\n\n";

// A row holds the arguments and the exact message. The R128 target is typed without its minus sign
// and shown negated, so "0.5" comes back as -0.500000, and "1e30" comes back with the digits of
// the nearest single-precision float. True peak and precision messages repeat the typed text
// instead, so "1e30" stays "1e30". A word starting with '-' counts as a missing value, which is
// why "-23" gives "Missing" and not "Invalid". When adding a row, keep the message's closing blank
// line.
INSTANTIATE_TEST_SUITE_P(
    Table, OptionErrors,
    testing::Values(
        OptionErrorCase{{}, kMissingNames},
        OptionErrorCase{{"in.wav"}, kMissingNames},
        OptionErrorCase{{"-q", "-v"}, kMissingNames},
        // The help's spelling is an option too.
        OptionErrorCase{{"--r128-truepeak", "-1"},
                        "Error: --r128-truepeak: Missing R128 True Peak level (did you put a '-' before it? Remove "
                        "it!)\n\n"},
        OptionErrorCase{{"a", "b", "-S"}, "Error: Unknown option -S specified\n\n"},
        OptionErrorCase{{"-s"}, "Error: -s: Missing KVX file name\n\n"},
        // "-" is never an option's value.
        OptionErrorCase{{"--kvx", "-", "a", "b"}, "Error: --kvx: Missing KVX file name\n\n"},
        OptionErrorCase{{"-x"}, "Error: -x: Missing KVX output file name\n\n"},
        OptionErrorCase{{"--EXPORT", "-q"}, "Error: --EXPORT: Missing KVX output file name\n\n"},
        OptionErrorCase{{"--samplerate"}, "Error: --samplerate: Missing sample rate value\n\n"},
        OptionErrorCase{{"-r", "44"},
                        "Error: -r: Invalid sample rate value (44.000000).\n"
                        "       Try values like 44100, 48000, 192000, ...\n\n"},
        OptionErrorCase{{"-r", "44.1"}, "Error: -r: '44.1' is not a whole number.\n\n"},
        OptionErrorCase{{"-r", "abc"}, "Error: -r: 'abc' is not a whole number.\n\n"},
        OptionErrorCase{{"--r128-target", "-23"},
                        "Error: --r128-target: Missing R128 target level (did you put a '-' before it? Remove it!)\n\n"},
        OptionErrorCase{{"--r128-target", "0.5"},
                        "Error: --r128-target: Invalid R128 target value (-0.500000).\n"
                        "       Try values like 23 (leave out the -!)\n\n"},
        OptionErrorCase{{"--r128-true-peak"},
                        "Error: --r128-true-peak: Missing R128 True Peak level (did you put a '-' before it? Remove "
                        "it!)\n\n"},
        OptionErrorCase{{"--r128-precision", "-0.1"}, "Error: --r128-precision: Missing R128 precision level\n\n"},
        // Levels that are no number, or whose factor is 0, would write clipped
        // or silent output.
        OptionErrorCase{{"--r128-target", "nan"},
                        "Error: --r128-target: Invalid R128 target value (-nan).\n"
                        "       Try values like 23 (leave out the -!)\n\n"},
        OptionErrorCase{{"--r128-target", "inf"},
                        "Error: --r128-target: Invalid R128 target value (-inf).\n"
                        "       Try values like 23 (leave out the -!)\n\n"},
        OptionErrorCase{{"--r128-target", "1e30"},
                        "Error: --r128-target: Invalid R128 target value (-1000000015047466219876688855040.000000).\n"
                        "       Try values like 23 (leave out the -!)\n\n"},
        OptionErrorCase{{"--r128-true-peak", "nan"}, "Error: --r128-true-peak: Invalid R128 True Peak level (nan).\n\n"},
        OptionErrorCase{{"--r128-true-peak", "inf"}, "Error: --r128-true-peak: Invalid R128 True Peak level (inf).\n\n"},
        OptionErrorCase{{"--r128-true-peak", "1e30"},
                        "Error: --r128-true-peak: Invalid R128 True Peak level (1e30).\n\n"},
        OptionErrorCase{{"--r128-precision", "nan"}, "Error: --r128-precision: Invalid R128 precision level (nan).\n\n"},
        OptionErrorCase{{"--r128-precision", "infinity"},
                        "Error: --r128-precision: Invalid R128 precision level (infinity).\n\n"},
        // A fourth name after the third is never looked at.
        OptionErrorCase{{"one", "two", "three", "-bogus"},
                        "Error: Vorkel Kalvora takes only 2 file names as arguments.\n"
                        "Input file name:  one\n"
                        "Output file name: two\n"
                        "Don't know what to do with 3rd file name: three\n\n"}),
    case_name);

TEST(CommandLine, HelpPrintsBannerAndHelpAndExitsZero) {
  // The words around --help show that it wins over the rest: the lone input name before it brings
  // no complaint about a missing output, and the unknown option after it is not reported.
  const ProgramResult result = run_cli({"in.wav", "--help", "-bogus"});
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.out, "");
  // Spelled out in full and not built from usage_text, because the help has its own longer
  // synopsis. Any change to the program's help text has to be repeated here byte for byte.
  const std::string expected_help =
      "Usage:\n"
      "  kalvora [-h|--help] [-q|--quiet] [-v|--verbose] [-V|--VERBOSE]\n"
      "      <infile> <outfile> [-s|--kvx <kvxfile>] [-p|--preset <category>/<name>\n"
      "      [-x|--export <kvxfile>] [-X|--EXPORT <kvxfile>]\n"
      "\n"
      "  -h or --help:            Displays this help text.\n"
      "  -q or --quiet or --silent: No output displayed unless an error occurs.\n"
      "  -v or --verbose:         Summary of processing parameters is displayed.\n"
      "  -V or --VERBOSE:         Full list of processing parameters is displayed.\n"
      "  <infile> must be a 16 bit uncompressed stereo .WAV or PCM file.\n"
      "  <outfile> will get the same format as infile.\n"
      "  <infile> and <outfile> can be - for piped input/output.\n"
      "  <infile> and <outfile> must be smaller than 2GB.Use pipes for larger files:\n"
      "    kalvora - - <input_file.wav >output_file.wav\n"
      "  -s or --kvx <kvxfile>: If this is specified, the data from <kvxfile> is\n"
      "    read, otherwise default settings are used.\n"
      "  -r or --samplerate <srate>: Override default sample rate (44100).\n"
      "  -1 or --r128: Perform R128 normalization. Needs multiple passes and writes\n"
      "    intermediate data to a temporary file.\n"
      "  --r128-target <-db>: Target R128 normalization level in LUFS (default: 23)\n"
      "  --r128-truepeak <-db>: Target R128 True Peak level (default: 1 dB)\n"
      "  --r128-precision <db>: Target R128 level precision (default: 0.1 dB)\n"
      "  -x or --export <kvxfile>: Write an KVX file with the current settings.\n"
      "  -X or --EXPORT <kvxfile>: Write an KVX file including config settings.\n"
      "  -p or --preset <category>/<name>: If this is specified, the specified preset\n"
      "    is loaded. <category> and <name> may be abbreviated, as long as the name is\n"
      "    unambiguous. Use -p without category or preset name (or /) for a list of\n"
      "    categories, and -p <category> for a list of presets within that category.\n"
      "\n"
      "Options can be used in random order.\n"
      "\n"
      "Examples:\n"
      "  Normal usage:\n"
      "    kalvora infile.wav outfile.wav -s settings.kvx\n"
      "  Piping, here using LAME to decode from and encode to MP3 format:\n"
      "    lame --decode in.mp3 - | kalvora - - -s settings.kvx | lame - out.mp3\n"
      "\n";
  EXPECT_EQ(result.err, startup_text() + banner_text() + expected_help);
}

// The run header names what is loaded; the settings path comes from the
// profile directory, an empty -s value means no file.
TEST(CommandLine, RunHeaderNamesTheSettingsSource) {
  ScratchDirectory dir;
  const std::string input = dir.file("in.raw");
  // Eight zero bytes without a WAV header make two frames of 16 bit stereo, enough for a run to
  // complete as raw PCM.
  write_file(input, std::string(8, '\0'));
  const std::string output = dir.file("out.raw");
  write_file(dir.file("my.kvx"), "[Common]\r\n");
  struct Case {
    std::vector<std::string> extra;
    std::string source_line;
  };
  // The first row gives no -s, so the path is built from the USERPROFILE value "/profile" that
  // run_cli sets. The last row passes -s with an empty value, which is accepted and differs from
  // leaving -s out.
  const Case cases[] = {
      // The per-user file is optional: missing, the run goes on.
      {{}, "\nusing settings from /profile/dsp_kalvora.ini"},
      {{"-s", dir.file("my.kvx")}, "\nusing settings from " + dir.file("my.kvx")},
      {{"-s", ""}, "\nno preset or KVX file specified, using default settings"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {input, output};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    const ProgramResult result = run_cli(args);
    ASSERT_EQ(result.exit_code, 0) << result.err;
    // The parameter set message has 33 characters: 33 backspaces return to its start, 34 spaces
    // blank it and 34 backspaces return again. If the message changes length, all three counts
    // must follow. The title line ends in one newline here, so banner_text() with its two cannot
    // be used.
    const std::string expected = startup_text() + "VORKEL KALVORA 8.00 CONSOLE APPLICATION\n" +
                                 "Creating parameter set objects..." + std::string(33, '\b') + std::string(34, ' ') +
                                 std::string(34, '\b') + "\nConverting " + input + " to " + output + c.source_line +
                                 "\n\n";
    // Only the start is compared, as the run may print more after its header. substr cuts at the
    // end of a shorter text, so truncated output shows up as a mismatch and does not throw.
    EXPECT_EQ(result.err.substr(0, expected.size()), expected);
  }
}

TEST(CommandLine, StandardStreamsAreNamedInTheRunHeader) {
  // Four zero bytes are a single 16 bit stereo frame, handed over on standard input.
  const ProgramResult result = run_cli({"-", "-"}, std::string(4, '\0'));
  ASSERT_EQ(result.exit_code, 0);
  EXPECT_NE(result.err.find("\nConverting <stdin> to <stdout>\nusing settings from"), std::string::npos);
}

TEST(CommandLine, QuietRunPrintsOnlyTheStartupLine) {
  ScratchDirectory dir;
  WavLayout layout;
  // The file's rate and the -r value below are both 96000, so the run is quiet with a rate other
  // than the default 44100.
  layout.sample_rate = 96000;
  write_file(dir.file("in.wav"), make_wav(std::vector<int16_t>(4000, 7), layout));
  const ProgramResult result =
      run_cli({dir.file("in.wav"), dir.file("out.wav"), "--silent", "-r", "96000", "-s", ""});
  EXPECT_EQ(result.exit_code, 0);
  // Equality with the startup text alone means that the title, the run header and any progress
  // output must all be absent. The startup text itself is printed even in a quiet run.
  EXPECT_EQ(result.err, startup_text());
}

TEST(CommandLine, ExportWithoutFileNamesEndsAfterTheExport) {
  ScratchDirectory dir;
  const std::string path = dir.file("settings.kvx");
  // Without file names a run is normally refused with kMissingNames. An export request makes it
  // valid, and "Skipping processing;" then stands where the "Converting" line would be.
  const ProgramResult result = run_cli({"-X", path, "--kvx", ""});
  EXPECT_EQ(result.exit_code, 0);
  const std::string expected_tail = "\nSkipping processing;\n\nno preset or KVX file specified, using default settings\n\n"
                                    "Saving current settings+configuration to " + path + "\n";
  // Must stay an ASSERT ahead of the subtraction below: with a shorter text the unsigned
  // difference would wrap to a huge position and substr would throw std::out_of_range.
  ASSERT_GE(result.err.size(), expected_tail.size());
  EXPECT_EQ(result.err.substr(result.err.size() - expected_tail.size()), expected_tail);
}

TEST(CommandLine, ConfigurationExportHoldsTheConfigurationKeysAndDefaults) {
  ScratchDirectory dir;
  const std::string path = dir.file("settings.kvx");
  // The empty --kvx value keeps a settings file out of the run, so the values looked up below are
  // the program's defaults.
  ASSERT_EQ(run_cli({"-q", "-X", path, "--kvx", ""}).exit_code, 0);
  const std::string text = read_file(path);
  // Lines are searched one by one, so neither their order nor the section they stand in is
  // checked. The closing "\r\n" pins the end of the value: "UECP Port=4001\r\n" would not match a
  // port of 40010, and "Password=\r\n" matches only an empty value.
  for (const char* line :
       {"[Kalvora Configuration]\r\n", "Operating mode=Basic\r\n", "Affinity Processing main=4294967295\r\n",
        "[Presets]\r\n", "Preset active=-1\r\n", "[FM Transmitter]\r\n", "RDS PI=65535\r\n",
        "RDS Alternative frequency 25=0\r\n", "UECP Port=4001\r\n", "[Side Channels]\r\n", "Lowpass frequency=7000\r\n",
        "[BS412]\r\n", "Normal phase difference below=3500\r\n", "[AM Transmitter]\r\n", "Asymmetry Direction=Top\r\n",
        "Password=\r\n"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line;
  }
}

// The header lines of a run without audio, up to the settings source line.
std::string settings_only_header(const std::string& source_line) {
  // source_line brings its own leading newline, which gives the blank line after "Skipping
  // processing;". A caller that leaves it out gets a header that does not match.
  return startup_text() + "VORKEL KALVORA 8.00 CONSOLE APPLICATION\n" + "Creating parameter set objects..." +
         std::string(33, '\b') + std::string(34, ' ') + std::string(34, '\b') + "\nSkipping processing;\n" +
         source_line + "\n\n";
}

// The exported file is there and is what loading it gives back: exported,
// loaded and exported again it has the same bytes.
TEST(CommandLine, ExportedSettingsLoadBackUnchanged) {
  ScratchDirectory dir;
  const std::string first = dir.file("first.kvx");
  const std::string second = dir.file("second.kvx");
  // The first export starts from the defaults; the second run below has only that file as its
  // source, so a value lost or rounded in writing or reading would show as a difference.
  ASSERT_EQ(run_cli({"-q", "-s", "", "-x", first}).exit_code, 0);
  ASSERT_EQ(run_cli({"-q", "-s", first, "-x", second}).exit_code, 0);
  // The byte comparison only means something if both exports exist, so that is checked separately.
  EXPECT_EQ(::access(first.c_str(), F_OK), 0);
  EXPECT_EQ(::access(second.c_str(), F_OK), 0);
  EXPECT_EQ(read_file(second), read_file(first));
}

// A settings file named with -s that cannot be read: its error line, exit
// code 1, and nothing processed or exported. Under -q only the error line.
TEST(CommandLine, MissingSettingsFileEndsTheRun) {
  ScratchDirectory dir;
  const std::string missing = dir.file("missing.kvx");
  write_file(dir.file("in.raw"), std::string(4096, '\0'));
  // No audio names are given, so the export is the only work asked for. It must not happen after
  // the failed load, or defaults would be saved as if they came from the named file.
  const ProgramResult result = run_cli({"-s", missing, "-x", dir.file("settings.kvx")});
  EXPECT_EQ(result.exit_code, 1);
  // The source line is expected before the error, so the header is printed even though the load
  // then fails.
  EXPECT_EQ(result.err, settings_only_header("\nusing settings from " + missing) + "Error: Could not open KVX file '" +
                            missing + "'\n\n");
  EXPECT_NE(::access(dir.file("settings.kvx").c_str(), F_OK), 0);

  // The same failure with audio to convert: the input exists, so the missing settings file is the
  // only reason to stop, and no output file may be left behind.
  const ProgramResult run = run_cli({dir.file("in.raw"), dir.file("out.raw"), "-q", "-s", missing});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.err, startup_text() + "Error: Could not open KVX file '" + missing + "'\n\n");
  EXPECT_NE(::access(dir.file("out.raw").c_str(), F_OK), 0);
}

// A number typed in part would be taken in part: refused before any output,
// naming the option and the text.
TEST(CommandLine, PartlyNumericValuesAreRefused) {
  ScratchDirectory dir;
  write_file(dir.file("in.raw"), std::string(4096, '\0'));
  struct Case {
    const char* option;
    const char* value;
    const char* message;
  };
  // Most of these texts begin with a usable number: "16,5" could be read as 16 and "44100x" as
  // 44100. "44100.0" is refused because a rate must be written as a whole number. An empty -r
  // value is reported as text that is no number, not as a missing value.
  const Case cases[] = {
      {"--r128-target", "16,5", "Error: --r128-target: '16,5' is not a number.\n\n"},
      {"--r128-true-peak", "1dB", "Error: --r128-true-peak: '1dB' is not a number.\n\n"},
      {"--r128-precision", "0.1.2", "Error: --r128-precision: '0.1.2' is not a number.\n\n"},
      {"-r", "44100x", "Error: -r: '44100x' is not a whole number.\n\n"},
      {"--samplerate", "44100.0", "Error: --samplerate: '44100.0' is not a whole number.\n\n"},
      {"-r", "", "Error: -r: '' is not a whole number.\n\n"},
  };
  for (const Case& c : cases) {
    const ProgramResult result =
        run_cli({dir.file("in.raw"), dir.file("out.raw"), "-1", c.option, c.value, "-x", dir.file("s.kvx")});
    EXPECT_EQ(result.exit_code, 1) << c.option << " " << c.value;
    EXPECT_EQ(result.err, startup_text() + banner_text() + c.message + usage_text(kProgramName));
    EXPECT_NE(::access(dir.file("out.raw").c_str(), F_OK), 0) << c.value;
    EXPECT_NE(::access(dir.file("s.kvx").c_str(), F_OK), 0) << c.value;
  }
  // Whole numbers with blanks around them read as before.
  const ProgramResult good = run_cli({dir.file("in.raw"), dir.file("out.raw"), "-q", "-r", " 48000", "-s", "",
                                      "--r128-target", "16.5 "});
  EXPECT_EQ(good.exit_code, 0) << good.err;
}

TEST(CommandLine, FailedExportEndsWithExitCodeTwo) {
  // The audio names "in" and "out" are given too, and since the error text is compared whole,
  // nothing about them may be printed after the failed export.
  const ProgramResult result = run_cli({"-q", "-s", "", "-x", "/nonexistent/dir/settings.kvx", "in", "out"});
  EXPECT_EQ(result.exit_code, 2);
  // The message names two paths because the export first creates its text under the name with
  // ".NEW" added, and that is the step that fails when the directory is missing. The last line is
  // the system's text for ENOENT.
  EXPECT_EQ(result.err, startup_text() +
                            "Error writing file /nonexistent/dir/settings.kvx: /nonexistent/dir/settings.kvx.NEW "
                            "could not be created for the new settings\nNo such file or directory\n");
}

TEST(CommandLine, VerboseFramesTheSettingsLoad) {
  ScratchDirectory dir;
  // Combines -V with -q: the verbose block still appears, directly after the startup text and
  // without the title line between them.
  const ProgramResult result = run_cli({"-V", "-q", "-x", dir.file("settings.kvx")});
  EXPECT_EQ(result.exit_code, 0);
  const std::string frame(76, '=');
  const std::string expected_start = startup_text() + "VERBOSE INFO:\n" + frame + "\n";
  EXPECT_EQ(result.err.substr(0, expected_start.size()), expected_start);
  // The closing frame is found by the blank line after it. What stands between the two frames is
  // left unchecked.
  EXPECT_NE(result.err.find(frame + "\n\n"), std::string::npos);
}

}  // namespace
}  // namespace kalvora::test
