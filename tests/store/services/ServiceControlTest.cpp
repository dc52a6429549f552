#include "store/services/ServiceControl.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "store/services/ServiceFixture.h"

namespace {

TEST(ServiceTypeTest, NamesLabelsAndProgramsOfEveryType) {
  struct Row {
    int type;
    const char* label;
    const char* name;
    const char* exe;
  };
  // Types 1 and 8 share the POP3 program, and 2, 7 and 10 share the Control one, with 7 naming no
  // program file. Types 3 and 12 share the IM one, while 5, 9, 11, 14, -1 and 128 are unknown and
  // give empty texts.
  const Row rows[] = {
      {0, "SMTP", "CorvaneSMTP", "smtp.exe"},
      {1, "POP3", "CorvanePOP3", "pop3.exe"},
      {8, "POP3", "CorvanePOP3", "pop3.exe"},
      {2, "Control", "CorvaneControl", "control.exe"},
      {7, "Control", "CorvaneControl", ""},
      {10, "Control", "CorvaneControl", "control.exe"},
      {3, "IM", "CorvaneIM", "im.exe"},
      {12, "IM", "CorvaneIM", "im.exe"},
      {4, "GroupWare", "CorvaneCalendar", "cal.exe"},
      {6, "WebMail", "TarnWebMail", "webmail.exe"},
      {5, "", "", ""},
      {9, "", "", ""},
      {11, "", "", ""},
      {14, "", "", ""},
      {-1, "", "", ""},
      {128, "", "", ""},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(GetServiceName(row.type, true), row.label) << row.type;
    EXPECT_EQ(GetServiceName(row.type, false), row.name) << row.type;
    EXPECT_EQ(GetServiceExeName(row.type), row.exe) << row.type;
  }
  // The console is labelled with its own program file name and has no service.
  EXPECT_EQ(GetServiceName(kServiceConsole, true), "store_tests");
  EXPECT_EQ(GetServiceName(kServiceConsole, false), "");
  EXPECT_EQ(GetServiceExeName(kServiceConsole), "");
}

class ServiceControlTest : public ServiceFixture {};

TEST_F(ServiceControlTest, ProgramServiceStartsAndStopsWithItsWaits) {
  Install(kServiceSMTP);
  // The program path is the exe name without .exe inside the install folder, so smtp.exe becomes
  // install_/smtp.
  EXPECT_EQ(ServiceProgramPath(kServiceSMTP), install_ + "/smtp");
  EXPECT_FALSE(IsServiceRunning(kServiceSMTP, ssRunning));
  // Stopping a program that is not running reports failure.
  EXPECT_FALSE(SetServiceRunning(kServiceSMTP, false, true));  // nothing to stop

  ASSERT_TRUE(SetServiceRunning(kServiceSMTP, true, true));
  // The wait covers the service getting its socket up.
  EXPECT_TRUE(FindServiceWindow(kServiceSMTP));
  EXPECT_TRUE(FindServiceWindow(0x80 | kServiceSMTP));  // only the low seven bits name the service
  EXPECT_TRUE(IsServiceRunning(kServiceSMTP, ssRunning));
  EXPECT_EQ(Recorded("CorvaneSMTP"), "started cwd=" + install_ + " args=/systray\n");
  // A start by the console leaves a pid file named after the service in the run folder; the next
  // test relies on its absence.
  EXPECT_TRUE(std::filesystem::exists(run_ + "/CorvaneSMTP.pid"));

  ASSERT_TRUE(SetServiceRunning(kServiceSMTP, false, true));
  EXPECT_FALSE(FindServiceWindow(kServiceSMTP));
  EXPECT_FALSE(IsServiceRunning(kServiceSMTP, ssRunning));
  EXPECT_EQ(Requests("CorvaneSMTP"), "stopped\n");
}

TEST_F(ServiceControlTest, AServiceStartedOutsideTheConsoleIsStoppedThroughItsSocket) {
  Install(kServiceSMTP);
  // Started by hand: no pid file of the console's names it.
  const std::string program = ServiceProgramPath(kServiceSMTP);
  // The child runs the program itself, so the console writes no pid file for it; _exit(127) ends
  // the child if execl fails.
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ASSERT_TRUE(Eventually([] { return FindServiceWindow(kServiceSMTP); }));
  EXPECT_FALSE(std::filesystem::exists(run_ + "/CorvaneSMTP.pid"));
  EXPECT_TRUE(IsServiceRunning(0x80 | kServiceSMTP, ssRunning));  // only the low seven bits count

  EXPECT_TRUE(SetServiceRunning(kServiceSMTP, false, true));
  EXPECT_FALSE(IsServiceRunning(kServiceSMTP, ssRunning));
  int status = 0;
  // WIFEXITED shows the child ended on its own after the socket request, not by a signal; its
  // record shows a 4096 request with 16 and two zeros before the stop.
  EXPECT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(Requests("CorvaneSMTP"), "4096 16 0 0\nstopped\n");
}

// One program hosts POP3 and IMAP: stopping IMAP stops POP3 too.
TEST_F(ServiceControlTest, TypesOfOneProgramActOnThatProgram) {
  Run(kServicePOP3);
  EXPECT_TRUE(IsServiceRunning(kServiceIMAP, ssRunning));
  ASSERT_TRUE(SetServiceRunning(kServiceIMAP, false, true));
  EXPECT_FALSE(IsServiceRunning(kServicePOP3, ssRunning));
  EXPECT_EQ(Requests("CorvanePOP3"), "stopped\n");
}

TEST_F(ServiceControlTest, ServiceWithoutProgramFileDoesNotStart) {
  EXPECT_FALSE(SetServiceRunning(kServiceIM, true, true));  // im not installed
  EXPECT_FALSE(SetServiceRunning(kServiceLDAP, true, true));  // LDAP has no program of its own
  EXPECT_FALSE(IsServiceRunning(kServiceIM, ssRunning));
  EXPECT_FALSE(std::filesystem::exists(run_ + "/CorvaneIM.pid"));
  // The console type and the unknown type 99 cannot be started, with or without waiting.
  EXPECT_FALSE(SetServiceRunning(kServiceConsole, true, true));
  EXPECT_FALSE(SetServiceRunning(99, true, false));
}

// A program that ignores the stop is left running: only an installed service
// is killed after the wait.
TEST_F(ServiceControlTest, ProgramThatIgnoresTheStopKeepsRunning) {
  Run(kServiceSMTP, "ignore_term=1\n");
  // Sets a shorter wait than the fixture's 5000, so the refused stop does not hold the test;
  // TearDown still kills the program.
  SetServiceWaitTimes(60, 5);
  EXPECT_FALSE(SetServiceRunning(kServiceSMTP, false, true));
  EXPECT_TRUE(IsServiceRunning(kServiceSMTP, ssRunning));
}

TEST_F(ServiceControlTest, InstalledServiceGoesThroughTheSystemServiceManager) {
  // Registers a unit with the fake manager; until a test does so, no service counts as installed.
  units_->Add("CorvanePOP3");
  EXPECT_TRUE(IsInstalledAsService("CorvanePOP3"));
  EXPECT_FALSE(IsInstalledAsService("CorvaneSMTP"));

  // IMAP starts the unit of its host program, CorvanePOP3.
  EXPECT_TRUE(SetServiceRunning(kServiceIMAP, true, true));
  EXPECT_EQ(units_->StateOf("CorvanePOP3"), ssRunning);
  // The unit's state counts; no socket is needed.
  EXPECT_TRUE(IsServiceRunning(kServicePOP3, ssRunning));
  EXPECT_FALSE(FindServiceWindow(kServicePOP3));
  EXPECT_TRUE(SetServiceRunning(kServicePOP3, false, true));
  EXPECT_FALSE(IsServiceRunning(kServicePOP3, ssRunning));
  // The manager saw exactly one start and one stop, both on the host program's unit.
  EXPECT_EQ(units_->Calls(), (std::vector<std::string>{"start CorvanePOP3", "stop CorvanePOP3"}));
}

TEST_F(ServiceControlTest, InstalledServiceThatDoesNotStopInTimeIsKilled) {
  units_->Add("CorvaneSMTP", {ssRunning, true});
  SetServiceWaitTimes(30, 5);
  // The unit is added running. A stop without waiting makes a single stop call, while the waited
  // stop is followed by a kill that leaves the unit stopped.
  EXPECT_TRUE(SetServiceRunning(kServiceSMTP, false, false));  // no wait: no kill
  EXPECT_TRUE(SetServiceRunning(kServiceSMTP, false, true));
  EXPECT_EQ(units_->StateOf("CorvaneSMTP"), ssStopped);
  EXPECT_EQ(units_->Calls(), (std::vector<std::string>{"stop CorvaneSMTP", "stop CorvaneSMTP", "kill CorvaneSMTP"}));
}

TEST_F(ServiceControlTest, TerminateProcessByIdEndsOnlyAProcessItNames) {
  // 0, -1, 1 and the test's own pid are all refused.
  for (int pid : {0, -1, 1, static_cast<int>(::getpid())}) EXPECT_FALSE(TerminateProcessById(pid)) << pid;
  Run(kServiceSMTP);
  // The pid file holds the started program's id as text; ending that process makes its socket
  // disappear.
  int pid = std::stoi(testsupport::TempDir::read(run_ + "/CorvaneSMTP.pid"));
  EXPECT_TRUE(TerminateProcessById(pid));
  EXPECT_TRUE(Eventually([] { return !FindServiceWindow(kServiceSMTP); }));
}

}  // namespace
