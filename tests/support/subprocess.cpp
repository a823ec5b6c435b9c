#include "subprocess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <stdexcept>

extern char **environ;

namespace testsupport {
namespace {

using Clock = std::chrono::steady_clock;

struct Pipe {
  int fd[2] = {-1, -1};
  Pipe() {
    if (pipe2(fd, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  }
  ~Pipe() {
    for (int f : fd)
      if (f >= 0) close(f);
  }
  void close_end(int i) {
    if (fd[i] >= 0) close(fd[i]);
    fd[i] = -1;
  }
};

double elapsed_s(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Reads both pipes until the child closes them, sends the stop signal when asked, kills it at the
// time limit, and reaps it.
RunResult collect(pid_t pid, Pipe &out, Pipe &err, const RunOptions &opts) {
  RunResult r;
  const auto start = Clock::now();
  bool sigint_sent = false;
  bool trigger_seen = opts.sigint_after_output.empty() && opts.sigint_delay_ms >= 0;
  Clock::time_point trigger_time = start;
  bool out_open = true, err_open = true;
  while (out_open || err_open) {
    if (!sigint_sent && !opts.sigint_after_output.empty() && !trigger_seen &&
        r.out.find(opts.sigint_after_output) != std::string::npos) {
      trigger_seen = true;
      trigger_time = Clock::now();
    }
    int wait_ms = 50;
    if (trigger_seen && !sigint_sent) {
      const double due = std::max(0, opts.sigint_delay_ms) / 1000.0;
      const double since = std::chrono::duration<double>(Clock::now() - trigger_time).count();
      if (since >= due) {
        kill(pid, opts.stop_signal);
        sigint_sent = true;
      } else {
        wait_ms = std::max(1, static_cast<int>((due - since) * 1000));
        wait_ms = std::min(wait_ms, 50);
      }
    }
    if (elapsed_s(start) > opts.timeout_s) {
      kill(pid, SIGKILL);
      r.timed_out = true;
      break;
    }
    pollfd fds[2];
    int n = 0;
    if (out_open) fds[n++] = {out.fd[0], POLLIN, 0};
    if (err_open) fds[n++] = {err.fd[0], POLLIN, 0};
    if (poll(fds, static_cast<nfds_t>(n), wait_ms) < 0) continue;
    for (int i = 0; i < n; ++i) {
      if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buf[65536];
      ssize_t got = read(fds[i].fd, buf, sizeof buf);
      const bool is_out = fds[i].fd == out.fd[0];
      if (got > 0) {
        (is_out ? r.out : r.err).append(buf, static_cast<size_t>(got));
      } else {
        (is_out ? out_open : err_open) = false;
      }
    }
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
  }
  if (WIFEXITED(status)) {
    r.exited = true;
    r.status = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    r.signal = WTERMSIG(status);
  }
  return r;
}

std::vector<std::string> split_words(const std::string &s) {
  std::istringstream in(s);
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

std::vector<std::string> child_environment(const RunOptions &opts) {
  std::vector<std::string> env;
  auto name_of = [](const std::string &entry) { return entry.substr(0, entry.find('=')); };
  auto overridden = [&](const std::string &name) {
    for (const auto &u : opts.unset)
      if (u == name) return true;
    for (const auto &e : opts.env)
      if (name_of(e) == name) return true;
    return false;
  };
  for (char **e = environ; *e != nullptr; ++e)
    if (!overridden(name_of(*e))) env.emplace_back(*e);
  for (const auto &e : opts.env) env.push_back(e);
  return env;
}

// Forks; the child runs body with standard output and error on pipes, the parent collects.
RunResult in_child(const std::function<void()> &body, const RunOptions &opts) {
  Pipe out, err;
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    dup2(out.fd[1], STDOUT_FILENO);
    dup2(err.fd[1], STDERR_FILENO);
    body();
    _exit(0);
  }
  out.close_end(1);
  err.close_end(1);
  return collect(pid, out, err, opts);
}

}  // namespace

std::string program_path(const std::string &name) {
  if (name.find('/') != std::string::npos) return name;
  return std::string(LCD_BIN_DIR) + "/" + name;
}

std::string source_dir() { return LCD_SOURCE_DIR; }

size_t count_of(const std::string &text, const std::string &part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

RunResult run_program(const std::string &program, const std::vector<std::string> &args,
                      const RunOptions &opts) {
  std::vector<std::string> argv = split_words(LCD_TEST_LAUNCHER);
  argv.push_back(program_path(program));
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<std::string> env = child_environment(opts);

  std::vector<char *> cargv, cenv;
  for (auto &a : argv) cargv.push_back(a.data());
  cargv.push_back(nullptr);
  for (auto &e : env) cenv.push_back(e.data());
  cenv.push_back(nullptr);

  return in_child(
      [&] {
        int devnull = open("/dev/null", O_RDONLY);
        if (devnull >= 0) dup2(devnull, STDIN_FILENO);
        signal(SIGINT, SIG_DFL);
        signal(SIGTERM, SIG_DFL);
        if (!opts.cwd.empty() && chdir(opts.cwd.c_str()) != 0) _exit(126);
        execve(cargv[0], cargv.data(), cenv.data());
        // execve only returns on failure; the launcher may need a PATH search.
        execvpe(cargv[0], cargv.data(), cenv.data());
        _exit(127);
      },
      opts);
}

RunResult run_in_child(const std::function<void()> &fn, double timeout_s) {
  RunOptions opts;
  opts.timeout_s = timeout_s;
  return in_child(
      [&] {
        fn();
        std::fflush(nullptr);
        _exit(0);
      },
      opts);
}

}  // namespace testsupport
