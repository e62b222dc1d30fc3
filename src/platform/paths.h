#pragma once
// Where the program finds the per-user directory and the temporary directory.

#include <string>

namespace kalvora {

// USERPROFILE, else HOME; empty when neither is set.
std::string user_profile_dir();

// TMPDIR, else "/tmp".
std::string temp_dir();

// Joins with "/", without doubling a separator already at the end of `dir`.
// An empty `dir` gives `name` alone.
std::string join_path(const std::string& dir, const std::string& name);

// The machine's processor count as text (never from the environment: a
// variable another system sets says nothing about this machine).
std::string number_of_processors_text();

}  // namespace kalvora
