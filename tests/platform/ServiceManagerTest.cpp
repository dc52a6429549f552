/*
 * Checks the two service managers against controlled environments. ProcessServiceManager starts a
 * program linked into a temporary install folder and tracks it through a pid file. The program
 * reads its behaviour from an smtp.conf and writes what happened to a record file, which the tests
 * read back. SystemdServiceManager is pointed at a shell script in place of systemctl. The script
 * logs every call and answers from files each test writes. Every process test ends by killing the
 * service and waiting until it reads as stopped, so no process outlives its fixture.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "platform/ProcessServiceManager.h"
#include "platform/SystemdServiceManager.h"
#include "support/TempDir.h"

namespace {

using testsupport::TempDir;

// Waits for the condition; the bound only keeps a failing test from hanging.
bool Eventually(const std::function<bool()>& condition) {
  // The 120-second deadline only caps a failing wait; with a 5 ms poll, a condition that holds
  // returns almost at once.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (!condition()) {
    // The condition is checked before the deadline, so false comes back only after a failed check
    // made once the deadline has passed.
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// The stand-in service installed as "smtp" in a private installation folder.
class ProcessServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    install_ = tmp_.path() / "install";
    std::filesystem::create_directories(install_);
    // The link places the program inside install_, next to the smtp.conf that Configure writes
    // there.
    std::filesystem::create_symlink(CORVANE_FAKE_SERVICE, install_ / "smtp");
    record_ = tmp_.file("record.txt");
    run_ = tmp_.file("run");
    // With no extra lines the program behaves normally; a test that needs more calls Configure
    // again before Start.
    Configure("");
    entry_.name = "CorvaneSMTP";
    entry_.program = (install_ / "smtp").string();
    entry_.arguments = {"/systray"};
    entry_.workFolder = install_.string();
    entry_.pidFile = run_ + "/CorvaneSMTP.pid";
  }
  void TearDown() override {
    // Kill runs even when the test already stopped the service or failed midway, and the wait's
    // result is ignored; teardown only tries to leave no process behind.
    manager_.Kill(entry_);
    Eventually([&] { return manager_.QueryState(entry_) == ssStopped; });
  }
  void Configure(const std::string& extra) {
    // The config gives the service name, the run folder and the record path, then any
    // test-specific lines such as ignore_term=1.
    tmp_.write("install/smtp.conf", "name=CorvaneSMTP\nrun=" + run_ + "\nrecord=" + record_ + "\n" + extra);
  }
  std::string Recorded() const { return TempDir::read(record_); }

  TempDir tmp_;
  std::filesystem::path install_;
  std::string record_, run_;
  ServiceEntry entry_;
  ProcessServiceManager manager_;
};

TEST_F(ProcessServiceTest, StartsTheProgramAndStopsItByItsPid) {
  EXPECT_TRUE(manager_.IsInstalled(entry_));
  EXPECT_EQ(manager_.QueryState(entry_), ssStopped);
  // Stop on a service that is not running reports false.
  EXPECT_FALSE(manager_.Stop(entry_));

  ASSERT_TRUE(manager_.Start(entry_));
  EXPECT_EQ(manager_.QueryState(entry_), ssRunning);
  // The program creates run_/CorvaneSMTP once it is up; waiting for it ensures the record already
  // holds the start line.
  ASSERT_TRUE(Eventually([&] { return std::filesystem::exists(run_ + "/CorvaneSMTP"); }));
  EXPECT_EQ(Recorded(), "started cwd=" + install_.string() + " args=/systray\n");
  struct stat st;
  ASSERT_EQ(::stat(run_.c_str(), &st), 0);
  // Only the owner may have access to the run folder that holds the pid file.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // A second start leaves the running service alone.
  std::string pid = TempDir::read(entry_.pidFile);
  EXPECT_TRUE(manager_.Start(entry_));
  // An unchanged pid shows that the second Start launched no new process.
  EXPECT_EQ(TempDir::read(entry_.pidFile), pid);

  ASSERT_TRUE(manager_.Stop(entry_));
  EXPECT_TRUE(Eventually([&] { return manager_.QueryState(entry_) == ssStopped; }));
  EXPECT_EQ(Recorded(), "started cwd=" + install_.string() + " args=/systray\nstopped\n");
  // After the service has stopped, Kill finds nothing to signal and reports false.
  EXPECT_FALSE(manager_.Kill(entry_));
}

TEST_F(ProcessServiceTest, ServiceThatIgnoresTheStopIsKilled) {
  Configure("ignore_term=1\n");
  ASSERT_TRUE(manager_.Start(entry_));
  ASSERT_TRUE(Eventually([&] { return std::filesystem::exists(run_ + "/CorvaneSMTP"); }));
  // Stop reports success once the request is sent, even though this program will not exit.
  EXPECT_TRUE(manager_.Stop(entry_));
  // The stop reached the program, which took no notice.
  ASSERT_TRUE(Eventually([&] { return Recorded().find("term ignored\n") != std::string::npos; })) << Recorded();
  EXPECT_EQ(manager_.QueryState(entry_), ssRunning);
  EXPECT_TRUE(manager_.Kill(entry_));
  EXPECT_TRUE(Eventually([&] { return manager_.QueryState(entry_) == ssStopped; }));
}

// A pid file that does not name the running program must never get another
// process signalled.
TEST_F(ProcessServiceTest, PidFileThatNamesAnotherProcessIsNotTrusted) {
  // The cases are this test's own pid, pid 1, non-numeric text, a negative number, a number too
  // large and an empty line; none is the program, so each must read as stopped and draw no signal.
  const std::string cases[] = {std::to_string(::getpid()), "1", "12ab", "-5", "99999999999", ""};
  for (const std::string& content : cases) {
    tmp_.write("run/CorvaneSMTP.pid", content + "\n");
    EXPECT_EQ(manager_.QueryState(entry_), ssStopped) << content;
    EXPECT_FALSE(manager_.Stop(entry_)) << content;
    EXPECT_FALSE(manager_.Kill(entry_)) << content;
  }
}

TEST_F(ProcessServiceTest, MissingProgramIsNotInstalledAndDoesNotStart) {
  entry_.program = (install_ / "absent").string();
  EXPECT_FALSE(manager_.IsInstalled(entry_));
  EXPECT_FALSE(manager_.Start(entry_));
  EXPECT_FALSE(std::filesystem::exists(entry_.pidFile));
  // An empty program path is refused as well.
  entry_.program.clear();
  EXPECT_FALSE(manager_.Start(entry_));
}

// systemctl replaced by a script that logs its arguments, one bracketed word
// each, and answers with the contents of files the test writes.
class SystemdServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    log_ = tmp_.file("calls.log");
    // The script writes each argument in brackets, with one line per call. is-active prints the
    // state file and always exits 3, so state must come from the output, not the exit code. show
    // prints the load file. Any other call exits with the number in the exit file, or 0 when that
    // file is absent.
    std::string script = tmp_.write("systemctl",
                                    "#!/bin/sh\n"
                                    "for a in \"$@\"; do printf '[%s]' \"$a\" >> '" + log_ + "'; done\n"
                                    "echo >> '" + log_ + "'\n"
                                    "case \"$*\" in\n"
                                    "  *is-active*) cat '" + tmp_.file("state") + "'; exit 3;;\n"
                                    "  *show*) cat '" + tmp_.file("load") + "';;\n"
                                    "esac\n"
                                    "exit \"$(cat '" + tmp_.file("exit") + "' 2>/dev/null || echo 0)\"\n");
    ::chmod(script.c_str(), 0755);
    options_.systemctl = script;
    options_.requireSystemd = false;
    options_.timeoutMs = 5000;
    entry_.name = "CorvaneSMTP";
  }
  std::string Calls() const { return TempDir::read(log_); }

  TempDir tmp_;
  std::string log_;
  SystemdOptions options_;
  ServiceEntry entry_;
};

TEST_F(SystemdServiceTest, RequestsRunSystemctlWithOneWordPerArgument) {
  SystemdServiceManager system(options_);
  EXPECT_TRUE(system.Start(entry_));
  EXPECT_TRUE(system.Stop(entry_));
  EXPECT_TRUE(system.Kill(entry_));
  options_.userUnits = true;
  SystemdServiceManager user(options_);
  EXPECT_TRUE(user.Start(entry_));
  // start and stop pass --no-block, so they return without waiting for the unit. kill sends
  // SIGKILL. --user appears only with userUnits, and the unit name always gets ".service".
  EXPECT_EQ(Calls(),
            "[--no-ask-password][start][--no-block][CorvaneSMTP.service]\n"
            "[--no-ask-password][stop][--no-block][CorvaneSMTP.service]\n"
            "[--no-ask-password][kill][--signal=SIGKILL][CorvaneSMTP.service]\n"
            "[--user][--no-ask-password][start][--no-block][CorvaneSMTP.service]\n");
  // A non-zero exit from systemctl makes Start report false.
  tmp_.write("exit", "1\n");
  EXPECT_FALSE(system.Start(entry_));
}

TEST_F(SystemdServiceTest, UnitNamesThatCouldBeReadAsOptionsOrWordsAreRefused) {
  SystemdServiceManager manager(options_);
  // The names are empty, option-like, spaced, shell-special, path-like or quoted; each is refused
  // before systemctl runs, which is why the log stays empty.
  for (const char* name : {"", "-h", "a b", "a;b", "a|b", "../x", "a\"b"}) {
    entry_.name = name;
    EXPECT_FALSE(manager.Start(entry_)) << name;
    EXPECT_EQ(manager.QueryState(entry_), ssUnknown) << name;
  }
  EXPECT_EQ(Calls(), "");
}

TEST_F(SystemdServiceTest, StateAndInstallationComeFromSystemctlsAnswer) {
  SystemdServiceManager manager(options_);
  // A warning line ahead of the state does not hide it, and output with no known state gives
  // ssUnknown.
  const std::pair<const char*, ServiceState> states[] = {
      {"active\n", ssRunning},
      {"reloading\n", ssRunning},
      {"activating\n", ssStartPending},
      {"deactivating\n", ssStopPending},
      {"inactive\n", ssStopped},
      {"failed\n", ssStopped},
      {"Warning: the unit file changed on disk\nactive\n", ssRunning},
      {"Failed to connect to bus\n", ssUnknown},
  };
  for (const auto& [answer, state] : states) {
    tmp_.write("state", answer);
    EXPECT_EQ(manager.QueryState(entry_), state) << answer;
  }
  tmp_.write("load", "loaded\n");
  EXPECT_TRUE(manager.IsInstalled(entry_));
  tmp_.write("load", "not-found\n");
  EXPECT_FALSE(manager.IsInstalled(entry_));
  // Installation is read with show --property=LoadState --value: "loaded" means installed, and
  // "not-found" means not installed.
  EXPECT_NE(Calls().find("[show][--property=LoadState][--value][CorvaneSMTP.service]"), std::string::npos);
}

}  // namespace
