#pragma once
// Runs words through an engine with the default settings, as a run without a
// settings file has them (the built-in default preset), for the engine tests
// that change a few settings on top.

#include <functional>
#include <vector>

namespace kalvora {
class AudioEngine;
}

namespace kalvora::test {

using EngineStep = std::function<void(AudioEngine&)>;

// The default settings on `engine`, as the program's start gives them.
void apply_default_settings(AudioEngine& engine);

// Interleaved stereo words at `rate` through a fresh engine with the default
// settings and then `configure`, on a thread of its own with flush-to-zero
// as the program's processing thread, the random generator seeded to 1;
// `finish` (if any) sees the engine after the last word. The words the
// engine hands back.
std::vector<float> run_default_settings(const std::vector<float>& input, float rate, const EngineStep& configure,
                                        const EngineStep& finish = nullptr);

// `seconds` of music_like at `rate` scaled so that its largest word is full
// scale, as 16-bit words.
std::vector<float> full_scale_music(double seconds, int rate, unsigned seed = 5);

}  // namespace kalvora::test
