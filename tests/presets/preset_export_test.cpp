// The program's export after a chosen FM preset and after the default
// preset: the values of the row's body and of its category step, and curve
// points as exact as the row sets them.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "support/run_program.h"

namespace kalvora {
namespace {

using test::ProgramRun;
using test::ScratchDirectory;

// "Section/Key" -> value text of an exported settings file.
std::map<std::string, std::string> exported_values(const std::string& path) {
  // Binary mode keeps the line ends as written, and the loop drops the carriage return itself. A
  // file that cannot be opened gives an empty map, so the key lookups in the tests report it.
  std::ifstream file(path, std::ios::binary);
  std::stringstream bytes;
  bytes << file.rdbuf();
  std::map<std::string, std::string> values;
  std::string section;
  std::string line;
  while (std::getline(bytes, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.size() > 2 && line.front() == '[' && line.back() == ']') {
      section = line.substr(1, line.size() - 2);
      continue;
    }
    const size_t equals = line.find('=');
    // Only the first equals sign splits the line, so a value may hold more of them. Under [Pre
    // Compressor], PEQ 89 Hz=-0.90505713 is stored as Pre Compressor/PEQ 89 Hz; a repeated key
    // keeps its last value.
    if (equals != std::string::npos) values[section + "/" + line.substr(0, equals)] = line.substr(equals + 1);
  }
  return values;
}

struct Expected {
  const char* key;
  float value;
};

// Runs the program once with preset_args placed after -q and -X, then reads back the file it
// wrote. HOME is the scratch directory, so a lookup through it does not reach the home of whoever
// runs the tests.
std::map<std::string, std::string> export_after(const std::vector<std::string>& preset_args,
                                                const ScratchDirectory& dir, const std::string& name) {
  ProgramRun run;
  run.args = {"-q", "-X", dir.file(name)};
  run.args.insert(run.args.end(), preset_args.begin(), preset_args.end());
  run.environment["HOME"] = dir.path();
  run.environment["USERPROFILE"] = std::nullopt;
  const test::ProgramResult result = test::run_kalvora(run);
  // EXPECT, not ASSERT: the fatal form returns without a value and cannot be used in a function
  // that returns a map.
  EXPECT_EQ(result.exit_code, 0) << result.err;
  return exported_values(dir.file(name));
}

// A missing key ends this call, since its iterator cannot be read, but the calling test goes on.
// Values are compared as exact floats after parsing, so the number of decimals written does not
// matter as long as they give the same float.
void expect_values(const std::map<std::string, std::string>& values, std::initializer_list<Expected> expected) {
  for (const Expected& e : expected) {
    const auto it = values.find(e.key);
    ASSERT_NE(it, values.end()) << e.key;
    EXPECT_EQ(std::strtof(it->second.c_str(), nullptr), e.value) << e.key << "=" << it->second;
  }
}

// Compares the text itself, for flags, choices and numbers whose written form is part of the test.
void expect_texts(const std::map<std::string, std::string>& values,
                  std::initializer_list<std::pair<const char*, const char*>> expected) {
  for (const auto& [key, text] : expected) {
    const auto it = values.find(key);
    ASSERT_NE(it, values.end()) << key;
    EXPECT_EQ(it->second, text) << key;
  }
}

TEST(PresetExport, FmRowExportsItsBodyAndCategoryValues) {
  ScratchDirectory dir;
  const auto values = export_after({"-p", "50/7 Wonders FM"}, dir, "fm.kvx");
  expect_values(values, {{"Common/Post amplifier", 1.0f},
                         {"Common/Pre amplifier", 10.0f},
                         {"BS412/Input amplification", 0.48f},
                         {"BS412/Headroom", 0.15f},
                         {"Multiband Compressor 3/Drive", 4.012977f},
                         {"Singleband Compressor 2/Threshold level", 13654.243f},
                         {"Common/Extra loudness", 1.49f},
                         {"FM Transmitter/FM lowpass frequency", 15500.0f}});
  expect_texts(values, {{"FM Transmitter/Enabled", "1"},
                        {"FM Transmitter/Pre-emphasize", "1"},
                        {"FM Transmitter/Pre-emphasis time", "50"},
                        {"BS412/Enabled", "0"},
                        {"AM Transmitter/AM Enabled", "0"},
                        {"Common/Latency (samples)", "4096"},
                        {"Duro Zizi/Before Multibands", "Before Multibands"},
                        {"Post Agc Compressor/Detection type", "Peak"}});
  // The same row again gives the same file.
  EXPECT_EQ(export_after({"-p", "50/7 Wonders FM"}, dir, "fm2.kvx"), values);
  const auto us = export_after({"-p", "75/7 Wonders FM"}, dir, "us.kvx");
  expect_texts(us, {{"FM Transmitter/Pre-emphasis time", "75"}});
}

// A curve point whose value needs more than seven decimals to be itself is
// written with them; others keep the seven-decimal form. Loading the export
// and exporting again gives the same bytes.
TEST(PresetExport, CurvePointsAreWrittenAsTheRowSetsThem) {
  ScratchDirectory dir;
  const auto values = export_after({"-p", "50/7 Wonders FM"}, dir, "fm.kvx");
  // Floats between 0.5 and 1 lie about 0.00000006 apart, so seven decimals can round to a
  // neighbour, and -0.90505713 needs its eighth. Near 11.6 they lie about 0.00000095 apart, and
  // seven decimals are enough.
  expect_texts(values, {{"Pre Compressor/PEQ 89 Hz", "-0.90505713"}, {"Pre Compressor/PEQ 10 Hz", "-11.5918369"}});
  // "-0.9050571" would read back as another float.
  EXPECT_NE(std::strtof("-0.9050571", nullptr), std::strtof("-0.90505713", nullptr));

  ProgramRun again;
  // No preset is given here, so the values in again.kvx have to come from the file loaded with -s.
  again.args = {"-q", "-s", dir.file("fm.kvx"), "-X", dir.file("again.kvx")};
  again.environment["HOME"] = dir.path();
  again.environment["USERPROFILE"] = std::nullopt;
  const test::ProgramResult result = test::run_kalvora(again);
  ASSERT_EQ(result.exit_code, 0) << result.err;
  const auto read_bytes = [](const std::string& path) {
    std::stringstream bytes;
    bytes << std::ifstream(path, std::ios::binary).rdbuf();
    return bytes.str();
  };
  // Two unreadable files would both give an empty string and compare equal; the exit code and the
  // key lookups above guard against that.
  EXPECT_EQ(read_bytes(dir.file("again.kvx")), read_bytes(dir.file("fm.kvx")));
}

TEST(PresetExport, NoPresetAndNoSettingsFileExportsTheDefaultPreset) {
  ScratchDirectory dir;
  const auto values = export_after({"--kvx", ""}, dir, "default.kvx");
  expect_values(values, {{"Common/Post amplifier", 0.92f},
                         {"Final Limiter/Pre-amp", 0.4f},
                         {"Common/Pre amplifier", 10.0f},
                         {"Common/Extra loudness", 0.8f},
                         {"Multiband Compressor 3/Drive", 20.547932f},
                         {"Pre Compressor/Maximum volume - Band 1", 29354.4f},
                         {"Declipper/MP3 margin", 0.925f}});
  // Extra loudness is exported as 0.8 above although its switch is 0 here: being disabled does not
  // keep a value out of the file.
  expect_texts(values, {{"Common/Hard limit output", "0"},
                        {"Common/Extra loudness - Enabled", "0"},
                        {"Lossy compression output optimization/Enabled", "0"},
                        {"Phase Rotator/Enabled", "0"},
                        {"Final Limiter/Enabled", "1"},
                        {"FM Transmitter/Enabled", "0"},
                        {"AM Transmitter/AM Enabled", "0"},
                        {"Common/Latency (samples)", "4096"},
                        {"Post Agc Compressor/Detection type", "RMS"},
                        {"Duro Zizi/Enabled 2", "0"}});
}

}  // namespace
}  // namespace kalvora
