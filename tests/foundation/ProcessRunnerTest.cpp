/*
 * Checks the process runner: splitting a command line into arguments, starting the program
 * directly with no shell, waiting with a time-out that ends the whole process group, and capturing
 * standard output and standard error in one string. Text after an unquoted "|" asks for the
 * program to run under another account, which needs root. Durations are measured on the steady
 * clock. Running reads /proc to confirm that ended processes are really gone.
 */
#include "foundation/ProcessRunner.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/FileUnit.h"
#include "support/TempDir.h"

using testsupport::TempDir;

namespace {

using ProcessRunnerClock = std::chrono::steady_clock;

long long MsSince(ProcessRunnerClock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(ProcessRunnerClock::now() - start).count();
}

// True while the process exists and is not a zombie.
bool Running(pid_t pid) {
  // The state letter follows ") " after the command name. rfind is used because the name itself
  // may contain ')'. A zombie ('Z') has ended and so counts as not running.
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  auto close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

}  // namespace

// Blanks and tabs separate arguments, and quotes group text and are removed. Backslashes are
// literal unless a quote follows them. Then 2n backslashes give n backslashes and the quote
// groups, while 2n+1 give n backslashes and a literal quote. "" inside quotes gives one quote, and
// an open quote runs to the end. The program name takes no escapes: its backslashes stay.
TEST(SplitCommandLineTest, FollowsTheWindowsRules) {
  struct Case {
    const char* line;
    std::vector<std::string> args;
  } cases[] = {
      {"prog a b", {"prog", "a", "b"}},
      {"  prog \t a   ", {"prog", "a"}},
      {"\"C:\\Program Files\\x.exe\" arg", {"C:\\Program Files\\x.exe", "arg"}},
      {"prog \"a b\" c", {"prog", "a b", "c"}},
      {"prog a\"b c\"d", {"prog", "ab cd"}},
      {"prog \\\"x\\\"", {"prog", "\"x\""}},           // \" is a literal quote
      {"prog a\\\\\"b c\"", {"prog", "a\\b c"}},       // \\" : one backslash, quote groups
      {"prog a\\\\\\\"b", {"prog", "a\\\"b"}},         // \\\" : backslash and literal quote
      {"prog C:\\dir\\ x", {"prog", "C:\\dir\\", "x"}},  // backslashes alone stay
      {"prog \"a\"\"b\"", {"prog", "a\"b"}},           // "" inside quotes
      {"prog \"\" x", {"prog", "", "x"}},              // an empty argument
      {"prog \"unterminated arg", {"prog", "unterminated arg"}},
      {"C:\\tools\\a\\\"b", {"C:\\tools\\a\\b"}},       // no escapes in the program name
      {"", {}},
      {"   ", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(SplitCommandLine(c.line), c.args) << c.line;
}

TEST(RunAndWaitTest, GivesTheExitCode) {
  int code = 99;
  // A normal exit passes its code through. Death by a signal is reported as 128 plus the signal
  // number, so kill -9 gives 137.
  EXPECT_TRUE(RunAndWait("/bin/sh -c \"exit 3\"", code, kShowHidden, 5000));
  EXPECT_EQ(code, 3);
  EXPECT_TRUE(RunAndWait("true", code, kShowHidden, kInfiniteTimeout)) << "found in PATH";
  EXPECT_EQ(code, 0);
  // A program path written with backslashes still runs, and a bare name such as "true" is looked
  // up in PATH.
  EXPECT_TRUE(RunAndWait("\\bin\\sh -c \"kill -9 $$\"", code, kShowHidden, 5000)) << "a server path";
  EXPECT_EQ(code, 128 + 9);
}

TEST(RunAndWaitTest, MissingProgramIsNotStarted) {
  TempDir dir;
  int code = 99;
  // A program that can't be started makes RunAndWait return false with code -1. The same holds for
  // an empty line and for a file without execute permission.
  EXPECT_FALSE(RunAndWait(dir.file("no-such-program") + " x", code, kShowHidden, 1000));
  EXPECT_EQ(code, -1);
  EXPECT_FALSE(RunAndWait("", code, kShowHidden, 1000));
  std::string notRunnable = dir.write("plain.txt", "echo hi\n");
  EXPECT_FALSE(RunAndWait(notRunnable, code, kShowHidden, 1000));
}

TEST(RunAndWaitTest, TimeOutEndsTheWholeProcessGroup) {
  TempDir dir;
  std::string pidFile = dir.file("child.pid");
  int code = 99;
  auto start = ProcessRunnerClock::now();
  // The shell starts a grandchild; both must be gone after the time-out.
  std::string cmd = "/bin/sh -c \"sleep 30 & echo $! > " + pidFile + "; wait\"";
  // The time-out leaves the shell time to start its grandchild even on a
  // busy machine.
  EXPECT_TRUE(RunAndWait(cmd, code, kShowHidden, 1500));
  // A time-out still returns true, since the program did start; code -1 is what marks the
  // time-out.
  EXPECT_EQ(code, -1);
  EXPECT_LT(MsSince(start), 6000);
  const std::string pidText = TempDir::read(pidFile);
  ASSERT_FALSE(pidText.empty()) << "the shell was ended before it started its child";
  pid_t grandchild = std::stoi(pidText);
  // Signals arrive asynchronously, so this polls up to 100 times, 10 ms apart, before checking
  // that the grandchild has gone.
  for (int i = 0; i < 100 && Running(grandchild); ++i) ::usleep(10000);
  EXPECT_FALSE(Running(grandchild));
}

TEST(RunAndWaitTest, TimeOutKillsAProgramThatIgnoresTerm) {
  int code = 99;
  auto start = ProcessRunnerClock::now();
  // The shell ignores TERM, so the runner must wait kKillGraceMs after the time-out and then kill.
  // The lower bound allows 50 ms for timer slack.
  EXPECT_TRUE(RunAndWait("/bin/sh -c \"trap '' TERM; sleep 30; sleep 30\"", code, kShowHidden, 200));
  EXPECT_EQ(code, -1);
  long long took = MsSince(start);
  EXPECT_GE(took, 200 + kKillGraceMs - 50);
  EXPECT_LT(took, 3000);
}

TEST(RunAndCaptureTest, CapturesOutputAndErrorWithTheExitCode) {
  int code = 99;
  std::string out = "stale";
  // Standard error lands in the same string as standard output, in the order written. Any previous
  // content of out is replaced.
  EXPECT_TRUE(RunAndCapture("/bin/sh -c \"echo out; echo err 1>&2; exit 4\"", code, kShowHidden, out, 5000));
  EXPECT_EQ(code, 4);
  EXPECT_EQ(out, "out\nerr\n");

  // More than a pipe holds: the reader must keep up or both ends stall.
  EXPECT_TRUE(RunAndCapture("head -c 300000 /dev/zero", code, kShowHidden, out, 5000));
  EXPECT_EQ(out.size(), 300000u);
  EXPECT_EQ(code, 0);
}

TEST(RunAndCaptureTest, ArgumentsReachTheProgramUnchangedAndNoShellRuns) {
  int code = 99;
  std::string out;
  // With no shell, $HOME, ";", backticks and ">" reach printf as literal text. The \" outside
  // quotes becomes a quote inside the argument.
  EXPECT_TRUE(RunAndCapture("printf \"[%s]\" \"a b\" x\\\"y $HOME;id `id` >f", code, kShowHidden, out, 5000));
  EXPECT_EQ(out, "[a b][x\"y][$HOME;id][`id`][>f]");
  // A "|" inside quotes is part of the argument, not the start of a logon.
  EXPECT_TRUE(RunAndCapture("printf \"[%s]\" \"a|b\" \"|\"", code, kShowHidden, out, 5000));
  EXPECT_EQ(code, 0);
  EXPECT_EQ(out, "[a|b][|]");
}

TEST(RunAndCaptureTest, ChildGetsNoInputAndNoneOfOurDescriptors) {
  TempDir dir;
  std::string f = dir.write("open.txt", "x");
  // Descriptor 77 lacks close-on-exec, so only the runner can keep it from the child. Its number
  // must not appear in the child's descriptor listing.
  int fd = ::open(f.c_str(), O_RDONLY);  // deliberately inheritable
  ASSERT_GE(fd, 0);
  int high = ::dup2(fd, 77);
  ASSERT_EQ(high, 77);
  int code = 99;
  std::string out;
  EXPECT_TRUE(RunAndCapture("/bin/sh -c \"ls /proc/$$/fd; cat\"", code, kShowHidden, out, 5000));
  ::close(fd);
  ::close(high);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(out.find("77"), std::string::npos) << out;
  // cat reads standard input, so the run ends with code 0 only if input reaches end of file at
  // once. The '0' shows that descriptor 0 still exists in the child.
  EXPECT_NE(out.find('0'), std::string::npos) << out;
}

TEST(RunAndCaptureTest, TimeOutAndMissingProgram) {
  int code = 99;
  std::string out;
  auto start = ProcessRunnerClock::now();
  EXPECT_TRUE(RunAndCapture("/bin/sh -c \"echo partial; sleep 30\"", code, kShowHidden, out, 300));
  EXPECT_EQ(code, -1);
  // Output written before the time-out is kept.
  EXPECT_EQ(out, "partial\n");
  EXPECT_LT(MsSince(start), 3000);

  // Closing the output ends the reading; a program that then keeps running
  // is ended even without a time-out.
  start = ProcessRunnerClock::now();
  EXPECT_TRUE(RunAndCapture("/bin/sh -c \"echo bye; exec >&- 2>&-; sleep 30\"", code, kShowHidden, out));
  EXPECT_EQ(code, -1);
  EXPECT_EQ(out, "bye\n");
  EXPECT_LT(MsSince(start), 3000);

  out = "stale";
  // A missing program makes RunAndCapture return false and empties out. Here code stays 0, unlike
  // RunAndWait's -1.
  EXPECT_FALSE(RunAndCapture("/no/such/program", code, kShowHidden, out, 1000));
  EXPECT_EQ(code, 0);
  EXPECT_EQ(out, "");
}

TEST(RunAsUserTest, WithoutRootNothingRuns) {
  TempDir dir;
  // The folder is open to every account, so the marker could be created whatever account the
  // program ran under. Its absence therefore shows that nothing ran.
  ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
  std::string marker = dir.file("ran");
  std::string cmd = "/usr/bin/touch " + marker + "|nobody;;secret";
  // Without root the account switch can't happen. The runner must refuse rather than run the
  // program under the current account.
  if (::geteuid() != 0) {
    int code = 99;
    EXPECT_FALSE(RunAndWait(cmd, code, kShowHidden, 2000));
  } else {
    // Check it from a child that gave up root.
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // The child drops its group and user and reports through its exit status: 1 if RunAndWait
    // claims to have started, 0 if it refused.
    if (pid == 0) {
      if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
      int code = 99;
      ::_exit(RunAndWait(cmd, code, kShowHidden, 2000) ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
  EXPECT_FALSE(FileSizeOf(marker) >= 0) << "the program must not run under our own account";
}

TEST(RunAsUserTest, RefusedLogonRunsNothingAndKeepsThePasswordOutOfTheNotice) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to reach the logon";
  TempDir dir;
  std::string marker = dir.file("ran");
  int code = 99;
  testing::internal::CaptureStderr();
  // The refusal notice goes to standard error. It must name the account but must not contain the
  // password text.
  bool started = RunAndWait("/usr/bin/touch " + marker + " | no-such-user-x ; ; Pa55-word ", code, kShowHidden, 2000);
  std::string notice = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(started);
  EXPECT_EQ(code, -1);
  EXPECT_LT(FileSizeOf(marker), 0);
  EXPECT_NE(notice.find("no-such-user-x"), std::string::npos) << notice;
  EXPECT_EQ(notice.find("Pa55"), std::string::npos) << notice;
}

TEST(CheckWindowsLogonTest, EmptyUserIsRefused) {
  // An empty account name is refused without any further check.
  EXPECT_FALSE(CheckWindowsLogon("", "", "x"));
}
