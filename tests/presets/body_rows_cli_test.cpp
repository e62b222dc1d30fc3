// Every built preset body, chosen with -p through the first catalogue row
// that runs it, processes music end to end. The rows come from the catalogue
// and the dispatch tables, so a body that lands is run here without a new
// line. A body's other rows differ only in the dispatcher's steps after it,
// which the in-process preset tests read back.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "frontend/text_encoding.h"
#include "preset_rig.h"
#include "presets/preset_body.h"
#include "presets/preset_manager.h"
#include "support/run_program.h"
#include "support/sanitized_build.h"
#include "support/signals.h"
#include "support/wav_file.h"

namespace kalvora::test {
namespace {


struct CliRow {
  std::string body;
  std::string option;  // "<category>/<title>", UTF-8
  std::string title;   // UTF-8
};

std::vector<CliRow> cli_rows() {
  std::vector<CliRow> rows;
  std::set<std::string_view> seen;
  const PresetManager& presets = preset_test::presets();
  for (const preset_test::CatalogueBodyRow& row : preset_test::body_rows()) {
    if (find_preset_body(row.body).empty() || !seen.insert(row.body).second) continue;
    const std::string title = cp1252_to_utf8(row.title);
    const std::string category = cp1252_to_utf8(presets.categories[static_cast<size_t>(row.category)].name);
    rows.push_back({std::string(row.body), category + "/" + title, title});
  }
  return rows;
}

double rms_dbfs(const std::vector<int16_t>& words) {
  double sum = 0.0;
  for (int16_t w : words) sum += static_cast<double>(w) * w;
  const double rms = std::sqrt(sum / static_cast<double>(std::max<size_t>(words.size(), 1))) / 32768.0;
  return 20.0 * std::log10(rms + 1e-12);
}

// One case per body, so that the runs spread over the test workers.
class BodyRowsCli : public testing::TestWithParam<CliRow> {};

TEST_P(BodyRowsCli, RowProcessesMusic) {
  const CliRow& row = GetParam();
  ScratchDirectory dir;
  constexpr int kRate = 44100;
  // Half a second of music peaking near full scale: start-up is most of a run.
  constexpr double kSeconds = 0.5;
  write_file(dir.file("in.wav"), make_wav(to_pcm16(music_like(kSeconds, kRate))));
  ProgramRun run;
  run.args = {dir.file("in.wav"), dir.file("out.wav"), "-p", row.option};
  run.environment["USERPROFILE"] = dir.path();
  const ProgramResult result = run_kalvora(run);
  ASSERT_EQ(result.exit_code, 0) << result.err;
  EXPECT_NE(result.err.find("/" + row.title + "\n"), std::string::npos) << result.err;
  const auto out = parse_wav(read_file(dir.file("out.wav")));
  ASSERT_TRUE(out.has_value());
  EXPECT_EQ(out->samples.size(), static_cast<size_t>(2 * std::lround(kSeconds * kRate)));
  // Music in, processed for broadcast: well above silence, below clipping.
  const double level = rms_dbfs(out->samples);
  EXPECT_GT(level, -30.0);
  EXPECT_LT(level, 0.0);
}

// A sanitized build runs every sixth body: every kind of stage still goes
// through the checked build.
INSTANTIATE_TEST_SUITE_P(Bodies, BodyRowsCli, testing::ValuesIn(sanitized_sample(cli_rows(), 6)),
                         [](const testing::TestParamInfo<CliRow>& info) { return info.param.body; });

}  // namespace
}  // namespace kalvora::test
