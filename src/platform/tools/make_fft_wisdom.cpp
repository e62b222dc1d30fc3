// Build tool: makes the FFT table as the program does and writes what FFTW's
// planner learnt, with its fingerprint, as a C++ source for the library.
//   make_fft_wisdom <output.cpp> [<recorded plans>]
// The recorded plans, where their fingerprint matches, steer the table's
// search (see platform/fft_wisdom.h). A developer renews that record with
//   make_fft_wisdom --time <recorded plans>
// which times candidate plans: run it pinned to an otherwise idle core.

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/fft.h"
#include "platform/fft_wisdom.h"

namespace {

// Neither text holds this delimiter: FFTW's wisdom is parenthesised words and
// numbers, the fingerprint names and version numbers.
constexpr const char* kOpen = "R\"wisdom(";
constexpr const char* kClose = ")wisdom\"";

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Writes through a temporary name, so that an interrupted run leaves no
// half-written file for the build to take.
bool write_file(const std::string& path, const std::string& text) {
  const std::string partial = path + ".partial";
  {
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out) {
      std::fprintf(stderr, "make_fft_wisdom: cannot write %s\n", partial.c_str());
      return false;
    }
  }
  if (std::rename(partial.c_str(), path.c_str()) != 0) {
    std::fprintf(stderr, "make_fft_wisdom: cannot rename %s\n", partial.c_str());
    return false;
  }
  return true;
}

// The table's plans, made as the program makes them, as wisdom text.
std::string plan_table() {
  kalvora::start_fft_tables();
  kalvora::wait_fft_tables();
  const std::string wisdom = kalvora::fft_export_wisdom();
  kalvora::free_fft_tables();
  return wisdom;
}

int record_timed_plans(const std::string& path) {
  kalvora::time_fft_plans(true);
  const std::string wisdom = plan_table();
  if (wisdom.empty()) {
    std::fprintf(stderr, "make_fft_wisdom: the planner made no plans\n");
    return 1;
  }
  return write_file(path, kalvora::fft_wisdom_fingerprint() + "\n" + wisdom) ? 0 : 1;
}

int make_source(const std::string& path, const std::string& record_path) {
  // The planner thread has not started: nothing else plans yet.
  const std::string record = record_path.empty() ? std::string() : read_file(record_path);
  const bool followed = !record.empty() && kalvora::fft_import_recorded_plans(record);
  const std::string wisdom = plan_table();
  const std::string fingerprint = wisdom.empty() ? std::string() : kalvora::fft_wisdom_fingerprint();
  std::ostringstream source;
  source << "// Made by make_fft_wisdom at build time.\n"
         << "#include \"platform/fft_wisdom.h\"\n\n"
         << "namespace kalvora {\n\n"
         << "const char kBuiltFftWisdomFingerprint[] = " << kOpen << fingerprint << kClose << ";\n"
         << "const char kBuiltFftWisdom[] = " << kOpen << wisdom << kClose << ";\n"
         << "const char kRecordedFftPlans[] = " << kOpen << (followed ? record : std::string()) << kClose << ";\n\n"
         << "}  // namespace kalvora\n";
  return write_file(path, source.str()) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string first = argc > 1 ? argv[1] : "";
  if (argc == 3 && first == "--time") return record_timed_plans(argv[2]);
  if ((argc == 2 || argc == 3) && !first.empty() && first[0] != '-') return make_source(first, argc == 3 ? argv[2] : "");
  std::fprintf(stderr, "usage: %s <output.cpp> [<recorded plans>]\n       %s --time <recorded plans>\n", argv[0],
               argv[0]);
  return 2;
}
