#include "platform/fft_wisdom.h"

#include <fftw3.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace kalvora {

namespace {

// The version text names the vector extensions FFTW was built with
// ("fftw-3.3.10-sse2-avx"): only the processor's support for those decides
// which codelets its plans may use, and so their arithmetic. A processor
// extension the build has no codelets for changes nothing.
bool fftw_built_with(const char* extension) {
  const std::string version = fftwf_version;
  const std::string tag = std::string("-") + extension;
  for (size_t at = version.find(tag); at != std::string::npos; at = version.find(tag, at + 1)) {
    const size_t end = at + tag.size();
    if (end == version.size() || version[end] == '-') return true;
  }
  return false;
}

}  // namespace

std::string fft_wisdom_fingerprint() {
  std::string print = std::string(fftwf_version) + " " + fftwf_cc + " " + fftwf_codelet_optim;
#if defined(__x86_64__) || defined(__i386__)
  __builtin_cpu_init();
  if (__builtin_cpu_supports("sse2")) print += " sse2";
  if (__builtin_cpu_supports("avx")) print += " avx";
  // FFTW's AVX2 and 128-bit AVX codelets use fused multiply-adds.
  const bool fused = fftw_built_with("avx2") || fftw_built_with("avx-128-fma") || fftw_built_with("fma");
  if (fftw_built_with("avx2") && __builtin_cpu_supports("avx2")) print += " avx2";
  if (fused && __builtin_cpu_supports("fma")) print += " fma";
  if (fftw_built_with("avx512") && __builtin_cpu_supports("avx512f")) print += " avx512f";
#endif
  return print;
}

std::string fft_export_wisdom() {
  char* text = fftwf_export_wisdom_to_string();
  if (!text) return {};
  std::string copy = text;
  std::free(text);
  return copy;
}

namespace {

bool built_wisdom_tried = false;
std::atomic<bool> built_wisdom_taken{false};

}  // namespace

bool fft_import_built_wisdom() {
  if (built_wisdom_tried) return built_wisdom_taken.load();
  built_wisdom_tried = true;
  if (kBuiltFftWisdom[0] == '\0' || fft_wisdom_fingerprint() != kBuiltFftWisdomFingerprint) return false;
  built_wisdom_taken.store(fftwf_import_wisdom_from_string(kBuiltFftWisdom) != 0);
  return built_wisdom_taken.load();
}

bool fft_import_recorded_plans(const std::string& record) {
  const size_t line_end = record.find('\n');
  if (line_end == std::string::npos || record.compare(0, line_end, fft_wisdom_fingerprint()) != 0) return false;
  return fftwf_import_wisdom_from_string(record.c_str() + line_end + 1) != 0;
}

bool fft_plans_follow_record() { return kRecordedFftPlans[0] != '\0' && built_wisdom_taken.load(); }

}  // namespace kalvora
