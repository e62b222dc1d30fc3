#pragma once
// Runs a built program with its standard streams captured or redirected.

#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace kalvora::test {

struct ProgramRun {
  // Arguments after the program name.
  std::vector<std::string> args;
  // Piped into standard input (used when stdin_path is empty).
  std::string stdin_data;
  // A file opened as standard input instead of the pipe.
  std::string stdin_path;
  // A file opened (created, truncated) as standard output instead of the
  // capture pipe.
  std::string stdout_path;
  // Open stdout_path for appending instead (the shell's >>).
  bool stdout_append = false;
  // Standard descriptors (0 to 2) the program starts with closed.
  std::vector<int> closed_descriptors;
  // Close the reading end of the capture pipe after this many bytes, so that
  // later writes of the program meet a closed pipe.
  std::optional<size_t> stdout_read_limit;
  // Largest file in bytes the program may write (the shell's ulimit -f).
  std::optional<long> file_size_limit;
  // Largest address space in bytes the program may take (ulimit -v).
  std::optional<long> address_space_limit;
  // Variables to set, or to unset (nullopt), for the program.
  std::map<std::string, std::optional<std::string>> environment;
  // argv[0]; the binary's path when empty.
  std::string program_name;
  // Standard output is a pipe whose reader has gone before the program
  // starts (the capture pipe's reading end closed).
  bool stdout_reader_gone = false;
  // Started in a session of its own, without a controlling terminal.
  bool new_session = false;
};

struct ProgramResult {
  // Exit status, or -1 when the program ended by a signal.
  int exit_code = -1;
  int signal = 0;
  std::string out;
  std::string err;
};

ProgramResult run_program(const std::string& binary, const ProgramRun& run);

// For a child about to start the program: the stop signals (interrupt,
// terminate, hang-up) and the alarm back to their defaults and unblocked,
// as a login shell starts a program, whatever the tests were started with
// (nohup, a background job, a launcher's mask).
void restore_default_stop_signals();

// The built kalvora program.
std::string kalvora_binary();
ProgramResult run_kalvora(const ProgramRun& run);

// A fresh directory under the temporary directory, removed with its content.
class ScratchDirectory {
 public:
  ScratchDirectory();
  ~ScratchDirectory();
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  // Whether an entry's name starts with `prefix`.
  bool has_entry_starting_with(const std::string& prefix) const;
  // The names of its entries.
  std::set<std::string> entries() const;

 private:
  std::string path_;
};

}  // namespace kalvora::test
