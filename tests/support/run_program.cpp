/*
 * Forks a child whose standard streams lead to pipes or files, then feeds its input and collects
 * its output in one poll loop before reaping it. The pipes must be drained before the wait, since
 * a program blocked on a full pipe would never exit. An open descriptor is one that is not -1, and
 * the loop runs until the parent's three ends are all closed. The scratch directory gives tests a
 * place for files that such a run reads and writes.
 */
#include "support/run_program.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <set>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "platform/paths.h"

namespace kalvora::test {

namespace {

// The -1 marks the stream as finished for the poll loop and makes a second call harmless.
void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Runs only in the forked child and never returns. If execv fails, _exit reports 127 to the parent
// without running the test process's exit handlers or flushing its copied stdio buffers again.
[[noreturn]] void exec_child(const std::string& binary, const ProgramRun& run, int in_fd, int out_fd, int err_fd) {
  ::dup2(in_fd, STDIN_FILENO);
  ::dup2(out_fd, STDOUT_FILENO);
  ::dup2(err_fd, STDERR_FILENO);
  // Must follow the dup2 calls, which would otherwise open these descriptors again.
  for (int fd : run.closed_descriptors) ::close(fd);
  if (run.new_session) ::setsid();
  // An ignored SIGPIPE would be inherited through exec.
  ::signal(SIGPIPE, SIG_DFL);
  ::signal(SIGXFSZ, SIG_DFL);
  restore_default_stop_signals();
  // Soft and hard limit are equal, so an unprivileged program cannot raise its own. With SIGXFSZ
  // at its default, writing past the limit ends the program by that signal.
  if (run.file_size_limit) {
    const rlimit limit{static_cast<rlim_t>(*run.file_size_limit), static_cast<rlim_t>(*run.file_size_limit)};
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  if (run.address_space_limit) {
    const rlimit limit{static_cast<rlim_t>(*run.address_space_limit), static_cast<rlim_t>(*run.address_space_limit)};
    ::setrlimit(RLIMIT_AS, &limit);
  }
  for (const auto& [name, value] : run.environment) {
    if (value) {
      ::setenv(name.c_str(), value->c_str(), 1);
    } else {
      ::unsetenv(name.c_str());
    }
  }
  std::vector<std::string> words;
  words.push_back(run.program_name.empty() ? binary : run.program_name);
  words.insert(words.end(), run.args.begin(), run.args.end());
  // The pointers lead into the strings of `words`, so that vector must be complete first: growing
  // it later could move them.
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  ::execv(binary.c_str(), argv.data());
  ::_exit(127);
}

}  // namespace

void restore_default_stop_signals() {
  sigset_t stop;
  sigemptyset(&stop);
  // Disposition and mask are separate and both survive exec: a signal at its default but still
  // blocked would only stay pending.
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGALRM}) {
    ::signal(signal_number, SIG_DFL);
    sigaddset(&stop, signal_number);
  }
  ::sigprocmask(SIG_UNBLOCK, &stop, nullptr);
}

ProgramResult run_program(const std::string& binary, const ProgramRun& run) {
  // The program may close its input early; the test must not die of that.
  ::signal(SIGPIPE, SIG_IGN);
  int in_pipe[2] = {-1, -1}, out_pipe[2] = {-1, -1}, err_pipe[2] = {-1, -1};
  int child_in = -1, child_out = -1;
  if (run.stdin_path.empty()) {
    // Without O_CLOEXEC the program would inherit the writing end of its own input pipe and never
    // see end of file.
    if (::pipe2(in_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    child_in = in_pipe[0];
  } else {
    child_in = ::open(run.stdin_path.c_str(), O_RDONLY | O_CLOEXEC);
  }
  if (run.stdout_path.empty()) {
    if (::pipe2(out_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    child_out = out_pipe[1];
    // Closed before the fork, so that even the program's first write finds no reader.
    if (run.stdout_reader_gone) close_fd(out_pipe[0]);
  } else {
    child_out = ::open(run.stdout_path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (run.stdout_append ? O_APPEND : O_TRUNC),
                       0644);
  }
  if (::pipe2(err_pipe, O_CLOEXEC) != 0 || child_in < 0 || child_out < 0) throw std::runtime_error("streams");

  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork");
  if (pid == 0) exec_child(binary, run, child_in, child_out, err_pipe[1]);

  // The parent has to drop the child's ends: while it held a writing end, reading that pipe would
  // never report end of file.
  if (run.stdin_path.empty()) close_fd(in_pipe[0]); else ::close(child_in);
  if (run.stdout_path.empty()) close_fd(out_pipe[1]); else ::close(child_out);
  close_fd(err_pipe[1]);
  int write_fd = in_pipe[1];
  int out_fd = out_pipe[0];
  int err_fd = err_pipe[0];
  // A blocking write larger than the pipe's free space could stall here while the program stalls
  // on its own full output pipe.
  if (write_fd >= 0) ::fcntl(write_fd, F_SETFL, O_NONBLOCK);

  ProgramResult result;
  size_t written = 0;
  if (write_fd >= 0 && run.stdin_data.empty()) close_fd(write_fd);
  char buffer[65536];
  while (write_fd >= 0 || out_fd >= 0 || err_fd >= 0) {
    pollfd fds[3];
    int count = 0;
    if (write_fd >= 0) fds[count++] = {write_fd, POLLOUT, 0};
    if (out_fd >= 0) fds[count++] = {out_fd, POLLIN, 0};
    if (err_fd >= 0) fds[count++] = {err_fd, POLLIN, 0};
    if (::poll(fds, static_cast<nfds_t>(count), -1) < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("poll");
    }
    for (int i = 0; i < count; ++i) {
      // A hang-up or error also sets revents; the read or write below then reports it as end of
      // file or a failure.
      if (fds[i].revents == 0) continue;
      if (fds[i].fd == write_fd) {
        const ssize_t put = ::write(write_fd, run.stdin_data.data() + written, run.stdin_data.size() - written);
        if (put > 0) written += static_cast<size_t>(put);
        // A program that stops reading its input gives EPIPE, which just ends the feeding and is
        // not a failure of the run.
        if ((put < 0 && errno != EAGAIN && errno != EINTR) || written == run.stdin_data.size()) close_fd(write_fd);
        continue;
      }
      const bool is_out = fds[i].fd == out_fd;
      const ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
      if (got < 0 && (errno == EAGAIN || errno == EINTR)) continue;
      if (got <= 0) {
        close_fd(is_out ? out_fd : err_fd);
        continue;
      }
      std::string& sink = is_out ? result.out : result.err;
      sink.append(buffer, static_cast<size_t>(got));
      // Reads come in blocks, so the output can overshoot and is cut back. With a limit of 100000,
      // two full reads give 131072 bytes, of which 100000 are kept.
      if (is_out && run.stdout_read_limit && result.out.size() >= *run.stdout_read_limit) {
        result.out.resize(*run.stdout_read_limit);
        close_fd(out_fd);
      }
    }
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  return result;
}

std::string kalvora_binary() { return KALVORA_BINARY; }

ProgramResult run_kalvora(const ProgramRun& run) { return run_program(kalvora_binary(), run); }

ScratchDirectory::ScratchDirectory() {
  std::string pattern = join_path(temp_dir(), "kalvora_test_XXXXXX");
  // mkdtemp writes the unique name over the X's in place, so `pattern` holds the real path
  // afterwards.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
  path_ = pattern;
}

ScratchDirectory::~ScratchDirectory() {
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

bool ScratchDirectory::has_entry_starting_with(const std::string& prefix) const {
  for (const auto& entry : std::filesystem::directory_iterator(path_)) {
    if (entry.path().filename().string().starts_with(prefix)) return true;
  }
  return false;
}

std::set<std::string> ScratchDirectory::entries() const {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(path_)) names.insert(entry.path().filename().string());
  return names;
}

}  // namespace kalvora::test
