// The FM rows whose bodies were transcribed together, run end to end through
// the -p option on a second of music: each must finish and leave sound.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "support/run_program.h"
#include "support/signals.h"
#include "support/wav_file.h"

namespace kalvora::test {
namespace {

struct FmBodyRow {
  const char* category;  // a pattern naming one category
  const char* title;     // the row's whole title, UTF-8
  double seconds = 1.0;  // of music; start-up is most of a run
};

constexpr FmBodyRow kFmBodyRows[] = {
    {"europe", "Velsmar - Roverodiv FM (50 \u00b5s)"},
    {"europe", "Velsmar - Roverodiv FM (BS412)"},
    {"us (75", "Velsmar - Roverodiv FM (75 \u00b5s)"},
    {"europe", "Velsmar - Vozodav 2 FM (50 \u00b5s)"},
    {"us (75", "Velsmar - Vozodav 2 FM (75 \u00b5s)"},
    {"europe", "Velsmar - Vozodav FM (50 \u00b5s)"},
    {"us (75", "Velsmar - Vozodav FM (75 \u00b5s)"},
    {"europe", "Ostrid - ZA2 FM (50 \u00b5s)"},
    {"us (75", "Ostrid - ZA2 FM (75 \u00b5s)"},
    {"europe", "Quillam - Ruror4E0r FM (50 \u00b5s)"},
    {"us (75", "Quillam - Ruror4E0r FM (75 \u00b5s)"},
    {"europe", "Lindqvar - Zuveridav Lakes FM (50 \u00b5s)"},
    {"us (75", "Lindqvar - Zuveridav Lakes FM (75 \u00b5s)"},
    {"europe", "Lindqvar - Zuveridav North FM (50 \u00b5s)"},
    {"us (75", "Lindqvar - Zuveridav North FM (75 \u00b5s)"},
    {"europe", "Lindqvar - Zuveridav Twin Cities FM (50 \u00b5s)"},
    {"us (75", "Lindqvar - Zuveridav Twin Cities FM (75 \u00b5s)"},
    {"europe", "Strandel - Dozevo R (50 \u00b5s)"},
    {"europe", "Strandel - Dozevo R (BS412)"},
    {"us (75", "Strandel - Dozevo R (75 \u00b5s)"},
    {"europe", "Maudrin - Zedoda Voveraza FM (50 \u00b5s) (Varize mod)"},
    {"us (75", "Maudrin - Zedoda Voveraza FM (75 \u00b5s) (Varize mod)"},
    {"europe", "Maudrin - Zedoda Voveraza Big FM (50 \u00b5s) (Varize mod)"},
    {"us (75", "Maudrin - Zedoda Voveraza Big FM (75 \u00b5s) (Varize mod)"},
    {"europe", "Maudrin - Zodirere 87 FM (dense) (50 \u00b5s)"},
    {"us (75", "Maudrin - Zodirere 87 FM (dense) (75 \u00b5s)"},
    {"europe", "Brenlow - Vava Rirovi Warm FM (50 \u00b5s)"},
    {"us (75", "Brenlow - Vava Rirovi Warm FM (75 \u00b5s)"},
    // Pelmar FM bodies.
    {"europe", "Pelmar - J-Type FM (50 \u00b5s)"},
    {"us (75", "Pelmar - J-Type FM (75 \u00b5s)"},
    {"europe", "Pelmar - King's Fire FM (50 \u00b5s)"},
    {"us (75", "Pelmar - King's Fire FM (75 \u00b5s)"},
    {"europe", "Pelmar - Riro'r Orar 2 FM (50 \u00b5s)"},
    {"us (75", "Pelmar - Riro'r Orar 2 FM (75 \u00b5s)"},
    {"europe", "Pelmar - Sevdah FM (50 \u00b5s)"},
    {"us (75", "Pelmar - Sevdah FM (75 \u00b5s)"},
    {"europe", "Pelmar - Thorium6 FM (50 \u00b5s)"},
    {"us (75", "Pelmar - Thorium6 FM (75 \u00b5s)"},
    {"europe", "Pelmar - Ibiza FM (50 \u00b5s)"},
    {"us (75", "Pelmar - Ibiza FM (75 \u00b5s)"},
    {"europe", "Pelmar - Varize FM (Dutch edit) (50 \u00b5s)"},
    {"us (75", "Pelmar - Varize FM (Dutch edit) (75 \u00b5s)"},
    // Dreams bodies; their other rows run the same bodies.
    {"europe", "Tamber - Coastal Dreams FM (50 \u00b5s)"},
    {"us (75", "Tamber - Potent Dreams FM (75 \u00b5s)"},
    {"europe", "Tamber -  Vodavo Roruvi FM (50 \u00b5s)", 0.5},
};

// GENERIC and WEB rows whose bodies were transcribed together.
constexpr FmBodyRow kGenericWebBodyRows[] = {
    {"generic", "Pelmar - 7 Wonders (soft)"},
    {"web", "Pelmar - 7 Wonders"},
    {"web", "Corvane - Orlemere"},
    {"web", "Sorvik - Filter"},
    {"web", "Pelmar - J-Type"},
    {"generic", "Microphone processor \"Quenby\""},
    // Roda Zedi, Mountain Dreams, Veveruruvi Vadida.
    {"generic", "Brenlow - Roda Zedi (soft)"},
    {"web", "Tamber - Mountain Dreams"},
    {"generic", "Tamber - Veveruruvi Vadida (soft)"},
    // Zizevor Oduduziz, Vudazev UDE, Divi & Zuva, Der Oruraz.
    {"generic", "Hentrop - Zizevor Oduduziz (soft)", 0.5},
    {"web", "Hentrop - Vudazev UDE", 0.5},
    {"generic", "Hentrop - Divi & Zuva (soft)", 0.5},
    {"web", "Marlo - Der Oruraz", 0.5},
};

double rms_dbfs(const std::vector<int16_t>& words) {
  double sum = 0.0;
  for (int16_t w : words) sum += static_cast<double>(w) * w;
  const double rms = std::sqrt(sum / static_cast<double>(words.empty() ? 1 : words.size())) / 32768.0;
  return 20.0 * std::log10(rms + 1e-12);
}

// One case per row, so that the runs spread over the test workers.
class FmBodyRowsCli : public testing::TestWithParam<FmBodyRow> {};

TEST_P(FmBodyRowsCli, RowProcessesMusic) {
  const FmBodyRow& row = GetParam();
  ScratchDirectory dir;
  constexpr int kRate = 44100;
  write_file(dir.file("in.wav"), make_wav(to_pcm16(music_like(row.seconds, kRate))));
  ProgramRun run;
  run.args = {dir.file("in.wav"), dir.file("out.wav"), "-p", std::string(row.category) + "/" + row.title};
  run.environment["USERPROFILE"] = dir.path();
  const ProgramResult result = run_kalvora(run);
  ASSERT_EQ(result.exit_code, 0) << result.err;
  EXPECT_NE(result.err.find(std::string("/") + row.title + "\n"), std::string::npos) << result.err;
  const auto out = parse_wav(read_file(dir.file("out.wav")));
  ASSERT_TRUE(out.has_value());
  EXPECT_EQ(out->samples.size(), static_cast<size_t>(2 * std::lround(row.seconds * kRate)));
  // Music in, processed for broadcast: well above silence, below clipping.
  const double level = rms_dbfs(out->samples);
  EXPECT_GT(level, -30.0);
  EXPECT_LT(level, 0.0);
}

INSTANTIATE_TEST_SUITE_P(Rows, FmBodyRowsCli, testing::ValuesIn(kFmBodyRows));
INSTANTIATE_TEST_SUITE_P(GenericWebRows, FmBodyRowsCli, testing::ValuesIn(kGenericWebBodyRows));

}  // namespace
}  // namespace kalvora::test
