#pragma once
// A child process that repeats one step of work and reports each finished
// step through a pipe, so that a test kills it after a number of finished
// steps, somewhere in the next one, instead of after a guessed time that a
// busy machine may not give the child. Header only; for tests that fork.
//
// ReportingChild child(step): forks; the child runs step() until it answers
// false (or the test is gone), writing one byte after each step that
// answered true, then ends with status 1. WaitForSteps(n) waits until n
// more steps were reported (true) or the child ended or kGuard passed
// (false): the bound only guards against a child that hangs. Kill() ends
// the child with SIGKILL and answers its wait status; the destructor does
// it when the test did not.
#include <poll.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>

namespace testsupport {

class ReportingChild {
 public:
  static constexpr int kGuardMs = 120000;

  explicit ReportingChild(const std::function<bool()>& step) {
    int ends[2];
    if (::pipe(ends) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ends[0]);
      while (step())
        if (::write(ends[1], "+", 1) != 1) break;
      ::_exit(1);
    }
    ::close(ends[1]);
    reports_ = ends[0];
    if (pid_ < 0) Close();
  }
  ~ReportingChild() {
    if (pid_ > 0) Kill();
    Close();
  }
  ReportingChild(const ReportingChild&) = delete;
  ReportingChild& operator=(const ReportingChild&) = delete;

  bool Started() const { return pid_ > 0; }

  bool WaitForSteps(int count) {
    int got = 0;
    while (got < count && reports_ >= 0) {
      pollfd ready{reports_, POLLIN, 0};
      const int polled = ::poll(&ready, 1, kGuardMs);
      if (polled < 0 && errno == EINTR) continue;
      if (polled <= 0) return false;
      char bytes[16];
      const ssize_t n = ::read(reports_, bytes, std::min<std::size_t>(sizeof bytes, static_cast<std::size_t>(count - got)));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      got += static_cast<int>(n);
    }
    return got == count;
  }

  int Kill() {
    int status = -1;
    if (pid_ <= 0) return status;
    ::kill(pid_, SIGKILL);
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    Close();
    return status;
  }

 private:
  void Close() {
    if (reports_ >= 0) ::close(reports_);
    reports_ = -1;
  }

  pid_t pid_ = -1;
  int reports_ = -1;
};

}  // namespace testsupport
