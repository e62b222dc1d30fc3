// Every catalogue row of the FM station bodies from Classic Hits to
// Enlightened, chosen with -p, processes music end to end.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "support/run_program.h"
#include "support/signals.h"
#include "support/wav_file.h"

namespace kalvora::test {
namespace {

// Runs the program once per table row, with the row's category and title joined into the -p
// argument, then checks the exit code, the preset named in the error output, and the length and
// level of the WAV it wrote. The rows point at two shared category strings, and the test names
// tell US rows apart by comparing that pointer with the address of kUs. A new row must therefore
// point at one of these two objects, not at a copy.
const std::string kEurope = "FM RADIO STATIONS - EUROPE (50 \u00b5s)";
const std::string kUs = "FM RADIO STATIONS - US (75 \u00b5s)";

struct CliRow {
  const std::string* category;
  const char* title;  // UTF-8
};

const CliRow kRows[] = {
    {&kEurope, "Haskel - Classic Hits FM (50 \u00b5s)"},
    {&kUs, "Haskel - Classic Hits FM (75 \u00b5s)"},
    {&kEurope, "Marlo - Vodaziro FM (50 \u00b5s)"},
    {&kEurope, "Marlo - Vodaziro FM (BS412)"},
    {&kUs, "Marlo - Vodaziro FM (75 \u00b5s)"},
    {&kEurope, "Marlo - Uptown FM (50 \u00b5s)"},
    {&kUs, "Marlo - Uptown FM (75 \u00b5s)"},
    {&kEurope, "Marlo - BeamRider FM (50 \u00b5s)"},
    {&kUs, "Marlo - BeamRider FM (75 \u00b5s)"},
    {&kEurope, "Lumvik - Candium FM (50 \u00b5s)"},
    {&kUs, "Lumvik - Candium FM (75 \u00b5s)"},
    {&kEurope, "Denholt - Analog MB FM (50 \u00b5s)"},
    {&kUs, "Denholt - Analog MB FM (75 \u00b5s)"},
    {&kEurope, "Tonvarr - Omini FM (50 \u00b5s)"},
    {&kUs, "Tonvarr - Omini FM (75 \u00b5s)"},
    {&kEurope, "DJ Vastrel - Rave FM (50 \u00b5s)"},
    {&kUs, "DJ Vastrel - Rave FM (75 \u00b5s)"},
    {&kEurope, "Ulmstead - P2GL FM (50 \u00b5s)"},
    {&kUs, "Ulmstead - P2GL FM (75 \u00b5s)"},
    {&kEurope, "Nimbrel - Busy Box (50 \u00b5s)"},
    {&kUs, "Nimbrel - Busy Box (75 \u00b5s)"},
    {&kEurope, "Pelmar - Unreal Engine 2 FM (50 \u00b5s)"},
    {&kUs, "Pelmar - Unreal Engine 2 (75 \u00b5s)"},
    {&kEurope, "Pelmar - Unreal Engine 1 FM (50 \u00b5s)"},
    {&kUs, "Pelmar - Unreal Engine 1 (75 \u00b5s)"},
    {&kEurope, "Pelmar - Diggy Down FM (50 \u00b5s)"},
    {&kEurope, "Pelmar - Diggy Down (BS412)"},
    {&kUs, "Pelmar - Diggy Down (75 \u00b5s)"},
    {&kEurope, "Pelmar - Varize FM (50 \u00b5s)"},
    {&kEurope, "Pelmar - Varize FM (BS412)"},
    {&kUs, "Pelmar - Varize FM (75 \u00b5s)"},
    {&kEurope, "Vendrick FM (50 \u00b5s)"},
    {&kUs, "Vendrick FM (75 \u00b5s)"},
    {&kEurope, "Pelmar - Enlightened FM (50 \u00b5s)"},
    {&kUs, "Pelmar - Enlightened FM (75 \u00b5s)"},
};

class FmStationBodiesCli : public testing::TestWithParam<CliRow> {};

// The mean covers the samples from `from` to the end, so `from` must lie below the size; at the
// size itself the divisor is zero. The floor of 1e-9 keeps silence away from log10(0) and gives it
// a finite, very low level.
double rms_dbfs(const std::vector<int16_t>& samples, size_t from) {
  double sum = 0.0;
  for (size_t i = from; i < samples.size(); ++i) sum += static_cast<double>(samples[i]) * samples[i];
  const double rms = std::sqrt(sum / static_cast<double>(samples.size() - from));
  return 20.0 * std::log10(std::max(rms, 1e-9) / kFullScale);
}

TEST_P(FmStationBodiesCli, RowProcessesMusic) {
  const CliRow& row = GetParam();
  ScratchDirectory dir;
  // Half a second of music peaking near -1 dBFS, as a real file gives: the
  // program's start-up, not the audio, is most of each run.
  const std::vector<int16_t> input = to_pcm16(music_like(0.5, 44100, 7));
  write_file(dir.file("in.wav"), make_wav(input));
  ProgramRun run;
  run.args = {"-p", *row.category + "/" + row.title, dir.file("in.wav"), dir.file("out.wav"), "-s", ""};
  const ProgramResult result = run_kalvora(run);
  ASSERT_EQ(result.exit_code, 0) << result.err;
  // The match runs from the words before the category to the line end, so a longer preset name
  // that merely starts with this title does not pass.
  EXPECT_NE(result.err.find("using preset " + *row.category + "/" + row.title + "\n"), std::string::npos)
      << result.err.substr(0, 400);
  const auto output = parse_wav(read_file(dir.file("out.wav")));
  ASSERT_TRUE(output.has_value());
  // Has to stop the test on a mismatch, since the level check starts at half this count and
  // divides by what is left.
  ASSERT_EQ(output->samples.size(), input.size());
  // The second half, past any start-up ramp, carries the processed music at
  // broadcast loudness (these presets put out about -10 to -5 dBFS RMS).
  EXPECT_GT(rms_dbfs(output->samples, output->samples.size() / 2), -25.0);
}

// Test names may hold only letters, digits and underscores, and must be unique. The index makes
// them unique, and copying stops at the first bracket, before the multi-byte micro sign. Row 3
// becomes 3_MarloVodaziroFMBS412 and row 2 becomes 2_MarloVodaziroFM50us.
std::string row_name(const testing::TestParamInfo<CliRow>& info) {
  std::string name = std::to_string(info.index) + "_";
  for (const char* c = info.param.title; *c != '\0' && *c != '('; ++c)
    if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
  const std::string_view title = info.param.title;
  // Must come before the category test: the BS412 rows point at kEurope and would otherwise be
  // named 50us.
  if (title.find("BS412") != std::string_view::npos) return name + "BS412";
  return name + (info.param.category == &kUs ? "75us" : "50us");
}

INSTANTIATE_TEST_SUITE_P(Rows, FmStationBodiesCli, testing::ValuesIn(kRows), row_name);

}  // namespace
}  // namespace kalvora::test
