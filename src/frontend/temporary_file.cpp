#include "frontend/temporary_file.h"

#include <unistd.h>

#include <csignal>
#include <cstring>
#include <vector>

#include "platform/paths.h"

namespace kalvora {

namespace {

// The path the signal handler removes; written only while the handlers are
// not installed.
char g_cleanup_path[4096];
constexpr int kCleanupSignals[] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction g_previous_actions[std::size(kCleanupSignals)];

void remove_on_signal(int signal_number) {
  if (g_cleanup_path[0] != '\0') ::unlink(g_cleanup_path);
  ::signal(signal_number, SIG_DFL);
  ::raise(signal_number);
}

void install_cleanup(const std::string& path) {
  if (path.size() >= sizeof g_cleanup_path) return;
  std::memcpy(g_cleanup_path, path.c_str(), path.size() + 1);
  struct sigaction action {};
  action.sa_handler = remove_on_signal;
  sigemptyset(&action.sa_mask);
  for (size_t i = 0; i < std::size(kCleanupSignals); ++i) {
    ::sigaction(kCleanupSignals[i], &action, &g_previous_actions[i]);
  }
}

void uninstall_cleanup() {
  if (g_cleanup_path[0] == '\0') return;
  for (size_t i = 0; i < std::size(kCleanupSignals); ++i) {
    ::sigaction(kCleanupSignals[i], &g_previous_actions[i], nullptr);
  }
  g_cleanup_path[0] = '\0';
}

}  // namespace

TemporaryFile::~TemporaryFile() { remove(); }

bool TemporaryFile::create(const std::string& directory, const std::string& prefix) {
  remove();
  const std::string pattern = join_path(directory, prefix + "XXXXXX");
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  // Hold the cleanup signals until the handler knows the name, so that a stop
  // in between cannot leave the file behind.
  sigset_t cleanup_signals, previous_mask;
  sigemptyset(&cleanup_signals);
  for (int signal_number : kCleanupSignals) sigaddset(&cleanup_signals, signal_number);
  ::sigprocmask(SIG_BLOCK, &cleanup_signals, &previous_mask);
  const int fd = ::mkstemp(name.data());
  if (fd >= 0) {
    fd_ = fd;
    path_ = name.data();
    install_cleanup(path_);
  }
  ::sigprocmask(SIG_SETMASK, &previous_mask, nullptr);
  return fd >= 0;
}

void TemporaryFile::keep() {
  if (fd_ < 0) return;
  ::close(fd_);
  uninstall_cleanup();
  fd_ = -1;
}

void TemporaryFile::remove() {
  if (fd_ < 0) return;
  ::close(fd_);
  ::unlink(path_.c_str());
  uninstall_cleanup();
  fd_ = -1;
  path_.clear();
}

}  // namespace kalvora
