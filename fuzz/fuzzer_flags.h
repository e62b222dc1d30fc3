#pragma once
// Flags a fuzz target runs with unless its command line says otherwise, for
// its LLVMFuzzerInitialize: they go before the command line's own flags, and
// libFuzzer keeps the last value it reads of each.

#include <cstddef>
#include <vector>

namespace kalvora::fuzz {

// A settings file as the program exports it is some 94 kB; libFuzzer would
// otherwise stop at the length of the longest seed it was started with, or
// at 4096 bytes without one.
inline constexpr char kSettingsMaxLen[] = "-max_len=131072";

template <size_t N>
void put_default_flags(int* argc, char*** argv, const char* const (&flags)[N]) {
  static std::vector<char*> arguments;
  arguments.assign(*argv, *argv + *argc);
  // libFuzzer reads its flags and never writes them.
  for (size_t i = 0; i < N; ++i) arguments.insert(arguments.begin() + 1 + i, const_cast<char*>(flags[i]));
  arguments.push_back(nullptr);
  *argc = static_cast<int>(arguments.size()) - 1;
  *argv = arguments.data();
}

}  // namespace kalvora::fuzz
