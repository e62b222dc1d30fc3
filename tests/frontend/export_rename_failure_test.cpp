// The export with one of the renames of its replacement made to fail: the
// test program is linked with --wrap=rename, so that the library's rename
// calls come here first and a chosen one fails. The program runs in a child
// process (console_main), so that what it prints and leaves is what a user
// sees: the file and the step that failed named, the old file under its name
// with its old text, and no ".NEW" or ".bak" file of the export left.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "console_texts_fixture.h"
#include "frontend/console_main.h"
#include "support/run_program.h"
#include "support/wav_file.h"

namespace kalvora {
namespace {
// Its own names: the unity builds put many test files in one unit.
namespace export_rename_failure {

// The renames that fail in this process, each once, with their errno.
struct FailingRename {
  std::string from;
  std::string to;
  int error = 0;
};
std::vector<FailingRename> failing_renames;

}  // namespace export_rename_failure
}  // namespace
}  // namespace kalvora

extern "C" int __real_rename(const char* from, const char* to);

extern "C" int __wrap_rename(const char* from, const char* to) {
  auto& failing = kalvora::export_rename_failure::failing_renames;
  for (auto it = failing.begin(); it != failing.end(); ++it) {
    if (it->from == from && it->to == to) {
      errno = it->error;
      failing.erase(it);
      return -1;
    }
  }
  return __real_rename(from, to);
}

namespace kalvora {
namespace {
namespace export_rename_failure {

using test::read_file;
using test::ScratchDirectory;
using test::startup_text;
using test::write_file;

struct ChildRun {
  int exit_code = -1;
  std::string err;
};

// console_main on `args` in a child in which `renames` fail.
ChildRun run_console_child(std::vector<std::string> args, const std::vector<FailingRename>& renames) {
  int err_pipe[2];
  if (::pipe(err_pipe) != 0) return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(err_pipe[0]);
    ::dup2(err_pipe[1], STDERR_FILENO);
    ::close(err_pipe[1]);
    failing_renames = renames;
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    ::_exit(console_main(static_cast<int>(args.size()), argv.data()));
  }
  ::close(err_pipe[1]);
  ChildRun run;
  char buffer[4096];
  for (ssize_t got; (got = ::read(err_pipe[0], buffer, sizeof buffer)) > 0;) {
    run.err.append(buffer, static_cast<size_t>(got));
  }
  ::close(err_pipe[0]);
  int status = 0;
  if (pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status)) run.exit_code = WEXITSTATUS(status);
  return run;
}

TEST(ExportRenameFailure, TheFailedStepIsNamedAndTheOldFileStaysWithNothingLeft) {
  const std::string old_settings = "[Final Limiter]\r\nPre-amp=0.5\r\n";
  enum Rename { kAside, kInPlace, kBack };
  struct Case {
    const char* what;
    bool old_file = true;
    std::vector<Rename> failing;
    int error = 0;
    // What follows the export's name in the first line, with "@" for it.
    const char* step;
    // Where the old text is afterwards, "" for nowhere.
    const char* old_text_in;
  };
  const Case cases[] = {
      {"the old file is not moved aside", true, {kAside}, EPERM, ": it could not be moved aside to @.bak", "k.kvx"},
      {"the new file is not put in place", true, {kInPlace}, EIO,
       ": the new settings in @.NEW could not be moved into its place", "k.kvx"},
      {"the new file is not put in place, nor the old one back", true, {kInPlace, kBack}, EIO,
       ": the new settings in @.NEW could not be moved into its place; the old settings are left in @.bak",
       "k.kvx.bak"},
      {"a new file is not put in place", false, {kInPlace}, EACCES,
       ": the new settings in @.NEW could not be moved into its place", ""},
  };
  for (const Case& c : cases) {
    ScratchDirectory dir;
    const std::string path = dir.file("k.kvx");
    if (c.old_file) write_file(path, old_settings);
    std::vector<FailingRename> renames;
    for (const Rename rename : c.failing) {
      if (rename == kAside) renames.push_back({path, path + ".bak", c.error});
      if (rename == kInPlace) renames.push_back({path + ".NEW", path, c.error});
      if (rename == kBack) renames.push_back({path + ".bak", path, EIO});
    }
    const ChildRun run = run_console_child({test::kProgramName, "-q", "-s", "", "-x", path}, renames);
    const std::string step = test::export_step_text(c.step, path);
    EXPECT_EQ(run.exit_code, 2) << c.what;
    EXPECT_EQ(run.err, startup_text() + "Error writing file " + path + step + "\n" + std::strerror(c.error) + "\n")
        << c.what;
    const std::string old_text_in = c.old_text_in;
    EXPECT_EQ(dir.entries(), old_text_in.empty() ? std::set<std::string>{} : std::set<std::string>{old_text_in})
        << c.what;
    if (!old_text_in.empty()) {
      EXPECT_EQ(read_file(dir.file(old_text_in)), old_settings) << c.what;
    }
  }
}

}  // namespace export_rename_failure
}  // namespace
}  // namespace kalvora
