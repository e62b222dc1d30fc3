#pragma once
// The bundled demo (demo/demo.wav): a few seconds of a synthetic, music-like
// stereo signal, 16-bit, 44.1 kHz.

#include <string>

namespace kalvora::test {

inline constexpr const char* kDemoPath = "demo/demo.wav";

// The demo file's bytes.
std::string make_demo_wav();

}  // namespace kalvora::test
