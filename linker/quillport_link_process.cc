#include "quillport_link_process.h"

#include <errno.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

namespace quillport_link {

namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGQUIT, SIGXFSZ, SIGXCPU};

volatile sig_atomic_t g_stop_signal = 0;
volatile sig_atomic_t g_child = 0;  // the process group of the running child, or 0

extern "C" void on_stop_signal(int signal_number) {
  if (g_stop_signal == 0) g_stop_signal = signal_number;
  const pid_t child = g_child;
  if (child > 0) kill(-child, SIGTERM);
}

}  // namespace

void install_stop_handlers() {
  for (int s : kStopSignals) {
    struct sigaction current {};
    if (sigaction(s, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    action.sa_handler = on_stop_signal;
    sigemptyset(&action.sa_mask);
    sigaction(s, &action, nullptr);
  }
}

int stop_signal() {
  return g_stop_signal;
}

void end_by_stop_signal() {
  const int s = g_stop_signal;
  signal(s, SIG_DFL);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, s);
  sigprocmask(SIG_UNBLOCK, &only, nullptr);
  raise(s);
  std::_Exit(128 + s);  // a signal that cannot end the program (none of ours): its usual status
}

int run_captured(const std::vector<std::string> &argv, std::string *output) {
  if (g_stop_signal != 0) return -1;
  int pipe_ends[2];
  if (pipe(pipe_ends) != 0) return -1;
  // Signals wait until the child is recorded, so that the handler never misses one it must end.
  sigset_t all, previous;
  sigfillset(&all);
  sigprocmask(SIG_BLOCK, &all, &previous);
  const pid_t child = fork();
  if (child < 0) {
    sigprocmask(SIG_SETMASK, &previous, nullptr);
    close(pipe_ends[0]);
    close(pipe_ends[1]);
    return -1;
  }
  if (child == 0) {
    setpgid(0, 0);
    sigprocmask(SIG_SETMASK, &previous, nullptr);
    dup2(pipe_ends[1], STDOUT_FILENO);
    dup2(pipe_ends[1], STDERR_FILENO);
    close(pipe_ends[0]);
    close(pipe_ends[1]);
    std::vector<char *> args;
    for (const std::string &arg : argv) args.push_back(const_cast<char *>(arg.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  setpgid(child, child);  // also here: the handler may end the group before the child made it
  g_child = child;
  sigprocmask(SIG_SETMASK, &previous, nullptr);
  close(pipe_ends[1]);
  char buffer[4096];
  for (;;) {
    const ssize_t got = read(pipe_ends[0], buffer, sizeof buffer);
    if (got > 0) {
      output->append(buffer, static_cast<size_t>(got));
    } else if (got == 0 || errno != EINTR) {
      break;
    }
  }
  close(pipe_ends[0]);
  int status = 0;
  pid_t waited;
  while ((waited = waitpid(child, &status, 0)) < 0 && errno == EINTR) {
  }
  g_child = 0;
  if (waited < 0 || !WIFEXITED(status) || g_stop_signal != 0) return -1;
  return WEXITSTATUS(status) == 127 ? -1 : WEXITSTATUS(status);
}

}  // namespace quillport_link
