// A test program that crashes says where: on a fatal signal the stacks of its threads are
// written to its output (which ctest keeps) before it dies as it would have. A rare crash seen
// once on a loaded machine is otherwise only "Segmentation fault".
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <initializer_list>

// Sanitizer builds report crashes themselves, from handlers this would replace.
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define HV_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define HV_SANITIZED 1
#endif

namespace {

#ifndef HV_SANITIZED
void writeText(const char* s) { [[maybe_unused]] auto n = write(STDERR_FILENO, s, std::strlen(s)); }

void onFatal(int sig) {
  // Only what is safe in a signal handler: the pid as text by hand, then a debugger run on it.
  char pid[24];
  int at = sizeof pid - 1;
  pid[at] = '\0';
  for (long p = getpid(); p > 0 || at == int(sizeof pid) - 1; p /= 10) pid[--at] = char('0' + p % 10);
  writeText("\n*** fatal signal: the stacks of every thread follow ***\n");
  prctl(PR_SET_PTRACER, PR_SET_PTRACER_ANY, 0, 0, 0);
  const pid_t child = fork();
  if (child == 0) {
    dup2(STDERR_FILENO, STDOUT_FILENO);
    execlp("gdb", "gdb", "-nx", "-batch", "-p", pid + at, "-ex", "thread apply all bt 40", static_cast<char*>(nullptr));
    _exit(127);
  }
  if (child > 0) {
    int status = 0;
    waitpid(child, &status, 0);
  }
  signal(sig, SIG_DFL);
  raise(sig);
}

[[maybe_unused]] const bool kInstalled = [] {
  for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) {
    struct sigaction a {};
    a.sa_handler = onFatal;
    a.sa_flags = SA_RESETHAND;
    sigemptyset(&a.sa_mask);
    sigaction(sig, &a, nullptr);
  }
  return true;
}();
#endif

}  // namespace
