/*
 * Starts a program with posix_spawnp, waits for it to end and returns its exit status with
 * everything it wrote. Run does the work, Cli puts the command's path and a trace directory in
 * front of it, and the two Have functions tell tests whether an outside tool can be used. Output
 * goes through files in a scratch directory that lasts for one call, so a result must be read
 * before Run returns.
 */
#include "run.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

#include "support/testfiles.h"

extern char **environ;

namespace tooltest {

namespace {

std::string ReadFile(const std::string &path) { return ruvtest::ReadText(path); }

}  // namespace

Result Run(const std::vector<std::string> &argv, const Env &env) {
  ruvtest::ScratchDir scratch;
  const std::string outPath = scratch.file("stdout");
  const std::string errPath = scratch.file("stderr");

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // A program that reads its input gets the end of file at once and can't wait for a terminal.
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  // With files in place of pipes, a program that prints a lot can't block on a full pipe while
  // this process is waiting for it to end.
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outPath.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);

  std::vector<std::string> envStrings;
  for (char **e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    bool replaced = false;
    // The equals sign is part of the comparison, so replacing PATH doesn't drop a variable such as
    // PATHEXT.
    for (const auto &[name, value] : env) replaced |= entry.rfind(name + "=", 0) == 0;
    if (!replaced) envStrings.push_back(entry);
  }
  for (const auto &[name, value] : env) envStrings.push_back(name + "=" + value);
  std::vector<char *> envp;
  // The pointers are taken only once envStrings is complete, since a vector that grows moves its
  // strings and would leave them dangling.
  for (std::string &s : envStrings) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = argv;
  std::vector<char *> argp;
  for (std::string &s : args) argp.push_back(s.data());
  argp.push_back(nullptr);

  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, argp[0], &actions, nullptr, argp.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawnp returns the error number itself and doesn't report through errno.
  if (rc != 0) throw std::runtime_error("cannot run " + argv[0] + ": " + std::strerror(rc));
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
  }
  Result result;
  // Follows the shell's convention: a program ended by signal 11 gives 139.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.out = ReadFile(outPath);
  result.err = ReadFile(errPath);
  return result;
}

Result Cli(const std::vector<std::string> &args, const Env &env) {
  // Shared by all calls and removed only when the process ends, so successive commands trace into
  // the same directory.
  static ruvtest::ScratchDir traces;
  std::vector<std::string> argv{RUVGIF_CLI};
  argv.insert(argv.end(), args.begin(), args.end());
  Env all{{"QKTRACEPATH", traces.path()}};
  all.insert(all.end(), env.begin(), env.end());
  return Run(argv, all);
}

bool HavePillow() {
  // Python is started once for each process, and later calls reuse the answer.
  static const bool have = Run({RUVGIF_PYTHON, "-c", "import PIL"}).status == 0;
  return have;
}

bool HaveImageMagick() {
  static const bool have = access(RUVGIF_CONVERT, X_OK) == 0;
  return have;
}

}  // namespace tooltest
