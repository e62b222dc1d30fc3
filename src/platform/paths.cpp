/*
 * Reads the per-user and temporary directories from the environment at each call, and joins paths
 * as plain text without touching the file system.
 */
#include "platform/paths.h"

#include <cstdlib>

#include "platform/threads.h"

namespace kalvora {
namespace {
// A variable set to an empty string counts as unset, so an empty TMPDIR still gives /tmp.
const char* non_empty_env(const char* name) {
  const char* value = std::getenv(name);
  return (value && *value) ? value : nullptr;
}
}  // namespace

std::string user_profile_dir() {
  if (const char* profile = non_empty_env("USERPROFILE")) return profile;
  if (const char* home = non_empty_env("HOME")) return home;
  return {};
}

std::string temp_dir() {
  if (const char* tmp = non_empty_env("TMPDIR")) return tmp;
  return "/tmp";
}

std::string join_path(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  if (dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

std::string number_of_processors_text() {
  return std::to_string(processor_count());
}

}  // namespace kalvora
