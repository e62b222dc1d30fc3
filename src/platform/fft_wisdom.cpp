#include "platform/fft_wisdom.h"

#include <fftw3.h>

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

bool fft_import_built_wisdom() {
  static bool tried = false;
  static bool taken = false;
  if (tried) return taken;
  tried = true;
  if (kBuiltFftWisdom[0] == '\0' || fft_wisdom_fingerprint() != kBuiltFftWisdomFingerprint) return false;
  taken = fftwf_import_wisdom_from_string(kBuiltFftWisdom) != 0;
  return taken;
}

}  // namespace kalvora
