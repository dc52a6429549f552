#pragma once
// Running external programs and checking system logons.
//
// A command line is split into an argument vector by the Windows command-line
// rules (SplitCommandLine) and started directly, never through a shell; its
// first word is the program, a server path (turned native) or a name looked
// up in PATH. The child gets /dev/null as standard input, its own process
// group, default signal handling and none of our other descriptors.
//
// "command|user;domain;password" runs the command as that system user: only
// when this program runs as root, and only after PAM accepted the password.
// Otherwise nothing runs, the result is false and a notice says why. The
// domain is not used (PAM has no domains). The password is handed to PAM
// alone: it never reaches a log or an argument vector.
//
// Time-outs are in milliseconds; kInfiniteTimeout waits for as long as it
// takes. A program still running at its time-out gets SIGTERM, and SIGKILL
// after kKillGraceMs; its whole process group goes with it. An exit by signal
// gives 128 + the signal number as exit code. The show state (0 hidden, 5
// shown) has no meaning here and is accepted for the callers' sake.
//
// All functions may run on any thread; each call owns its child process and
// reaps it before returning.
#include <cstdint>
#include <string>
#include <vector>

inline constexpr uint32_t kInfiniteTimeout = 0xFFFFFFFF;
inline constexpr int kShowHidden = 0;
inline constexpr int kShowNormal = 5;
// How long a program may take to end after SIGTERM before it gets SIGKILL.
inline constexpr int kKillGraceMs = 500;

// The arguments of a command line by the Windows rules: blanks and tabs
// separate; double quotes group and may appear inside a word; 2n backslashes
// before a quote give n backslashes and the quote groups, 2n+1 give n and a
// literal quote; other backslashes are literal; "" inside quotes is a literal
// quote. The first word (the program) takes quotes but no backslash escapes.
std::vector<std::string> SplitCommandLine(const std::string& commandLine);

// Runs the command and waits up to timeoutMs. True when it was started (and
// so waited for); exitCode is its exit code, or -1 when it was ended at the
// time-out or could not be started.
bool RunAndWait(const std::string& commandLine, int& exitCode, int showState = kShowHidden,
                uint32_t timeoutMs = kInfiniteTimeout);

// Runs a program from an argument vector as it stands (no splitting, no
// "|user" suffix: every element is one whole argument), waiting up to
// timeoutMs. True when it was started; exitCode as for RunAndWait, and
// timedOut (when given) tells that the program was ended at the time-out.
bool RunArgvAndWait(std::vector<std::string> args, int& exitCode, uint32_t timeoutMs, bool* timedOut = nullptr);

// Runs the command with standard output and standard error both into
// output, read until every writer has closed them, within timeoutMs; then
// the program has kKillGraceMs to end before it is ended. True when it was
// started; exitCode is 0 when it was not, -1 when it had to be ended.
bool RunAndCapture(const std::string& commandLine, int& exitCode, int showState, std::string& output,
                   uint32_t timeoutMs = kInfiniteTimeout);

// True when PAM accepts user and password (authentication and account
// checks). The domain is not used. Without root rights PAM can normally check
// only the password of the user this program runs as.
bool CheckWindowsLogon(const std::string& user, const std::string& domain, const std::string& password);
