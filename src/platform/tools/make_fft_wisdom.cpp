// Build tool: makes the FFT table as the program does and writes what FFTW's
// planner learnt, with its fingerprint, as a C++ source for the library.
// Usage: make_fft_wisdom <output.cpp>

#include <cstdio>
#include <fstream>
#include <string>

#include "platform/fft.h"
#include "platform/fft_wisdom.h"

namespace {

// Neither text holds this delimiter: FFTW's wisdom is parenthesised words and
// numbers, the fingerprint names and version numbers.
constexpr const char* kOpen = "R\"wisdom(";
constexpr const char* kClose = ")wisdom\"";

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <output.cpp>\n", argv[0]);
    return 2;
  }
  kalvora::start_fft_tables();
  kalvora::wait_fft_tables();
  const std::string wisdom = kalvora::fft_export_wisdom();
  kalvora::free_fft_tables();
  const std::string fingerprint = wisdom.empty() ? std::string() : kalvora::fft_wisdom_fingerprint();

  const std::string path = argv[1];
  const std::string partial = path + ".partial";
  {
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    out << "// Made by make_fft_wisdom at build time.\n"
        << "#include \"platform/fft_wisdom.h\"\n\n"
        << "namespace kalvora {\n\n"
        << "const char kBuiltFftWisdomFingerprint[] = " << kOpen << fingerprint << kClose << ";\n"
        << "const char kBuiltFftWisdom[] = " << kOpen << wisdom << kClose << ";\n\n"
        << "}  // namespace kalvora\n";
    if (!out) {
      std::fprintf(stderr, "make_fft_wisdom: cannot write %s\n", partial.c_str());
      return 1;
    }
  }
  if (std::rename(partial.c_str(), path.c_str()) != 0) {
    std::fprintf(stderr, "make_fft_wisdom: cannot rename %s\n", partial.c_str());
    return 1;
  }
  return 0;
}
