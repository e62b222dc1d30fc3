#include "frontend/stop_request.h"

#include <ucontext.h>
#include <unistd.h>

#include <csignal>
#include <cstring>

#include "platform/threads.h"

namespace kalvora {

namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

// What a stopped run's writes to a waiting reader are given, in seconds.
constexpr unsigned kStopGraceSeconds = 1;

volatile std::sig_atomic_t g_stop_signal = 0;
volatile std::sig_atomic_t g_stop_grace_over = 0;
volatile std::sig_atomic_t g_handlers_installed = 0;
// Read by the handler; written with the stop signals held.
char g_cleanup_path[4096];

void end_at_once(int signal_number) {
  ::signal(signal_number, SIG_DFL);
  ::raise(signal_number);
}

void on_grace_alarm(int) {
  g_stop_grace_over = 1;
  // Again each second: a write that had not yet begun to wait when the last
  // alarm came is interrupted by the next.
  ::alarm(kStopGraceSeconds);
}

// The alarm interrupts a write that waits for its reader; without SA_RESTART
// the write returns. Set up only by a stop, so that a run that is not stopped
// keeps the alarm signal as it was given.
void start_stop_grace() {
  struct sigaction action {};
  action.sa_handler = on_grace_alarm;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;
  ::sigaction(SIGALRM, &action, nullptr);
  ::alarm(kStopGraceSeconds);
}

// `context` is the interrupted thread's: the mask it holds is restored from
// it when the handler returns. The alarm is taken out of that mask, so that a
// program started with the alarm blocked (a launcher's mask survives exec)
// still has its waits cut short. A mask changed inside the handler would not
// outlast it, and one changed after it could miss a wait that had begun.
void on_stop_signal(int signal_number, siginfo_t*, void* context) {
  if (g_stop_signal == 0) {
    g_stop_signal = signal_number;
    if (context != nullptr) sigdelset(&static_cast<ucontext_t*>(context)->uc_sigmask, SIGALRM);
    start_stop_grace();
    return;
  }
  if (g_cleanup_path[0] != '\0') ::unlink(g_cleanup_path);
  end_at_once(signal_number);
}

}  // namespace

void install_stop_handlers() {
  if (g_handlers_installed != 0) return;
  g_handlers_installed = 1;
  struct sigaction action {};
  action.sa_sigaction = on_stop_signal;
  sigemptyset(&action.sa_mask);
  for (int signal_number : kStopSignals) sigaddset(&action.sa_mask, signal_number);
  // No SA_RESTART: a read that waits for a pipe returns, so that the run sees
  // the stop.
  action.sa_flags = SA_SIGINFO;
  for (int signal_number : kStopSignals) {
    struct sigaction previous {};
    // A signal the program was started to ignore (nohup) stays ignored.
    if (::sigaction(signal_number, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) continue;
    ::sigaction(signal_number, &action, nullptr);
  }
}

int stop_requested() { return g_stop_signal; }

bool stop_asked() { return g_stop_signal != 0; }

bool stop_grace_over() { return g_stop_grace_over != 0; }

void end_by_stop_signal() {
  const int signal_number = g_stop_signal;
  if (signal_number == 0) return;
  end_at_once(signal_number);
  ::_exit(128 + signal_number);
}

void set_stop_cleanup_path(const std::string& path) {
  const StopSignalsBlocked held;
  if (path.size() >= sizeof g_cleanup_path) {
    g_cleanup_path[0] = '\0';
    return;
  }
  std::memcpy(g_cleanup_path, path.c_str(), path.size() + 1);
}

}  // namespace kalvora
