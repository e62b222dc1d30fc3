#include "platform/fft_wisdom.h"

#include <fftw3.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace kalvora {

std::string fft_wisdom_fingerprint() {
  std::string print = std::string(fftwf_version) + " " + fftwf_cc + " " + fftwf_codelet_optim;
#if defined(__x86_64__) || defined(__i386__)
  __builtin_cpu_init();
  if (__builtin_cpu_supports("sse2")) print += " sse2";
  if (__builtin_cpu_supports("avx")) print += " avx";
  if (__builtin_cpu_supports("avx2")) print += " avx2";
  if (__builtin_cpu_supports("fma")) print += " fma";
  if (__builtin_cpu_supports("avx512f")) print += " avx512f";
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
