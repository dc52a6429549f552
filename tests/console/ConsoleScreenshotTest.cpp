// The console program itself, on the offscreen platform: it starts on a demo
// installation laid out by scripts/demo-install and saves a picture of its
// main window that is not blank; a second console started beside a running
// one ends at once.
#include <gtest/gtest.h>

#include <QImage>
#include <QSet>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "console/forms/MainWindowSize.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "console/forms/MainWindowSize.h"
#include "foundation/ProcessRunner.h"
#include "foundation/Product.h"
#include "support/TempDir.h"

namespace {

std::string Quoted(const std::string& s) { return "\"" + s + "\""; }

// Sets an environment variable for the programs this test starts, and puts
// the old value back afterwards.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (old_) setenv(name_, old_->c_str(), 1);
    else unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// Lays out a demo installation in the folder with scripts/demo-install.
void LayOutDemo(const std::string& install) {
  int exitCode = -1;
  std::string output;
  ASSERT_TRUE(RunAndCapture("bash " + Quoted(std::string(CORVANE_SOURCE_DIR) + "/scripts/demo-install") + " " +
                                Quoted(install),
                            exitCode, 0, output, 60000));
  ASSERT_EQ(exitCode, 0) << output;
}

TEST(ConsoleProgram, ScreenshotOfTheMainWindowOnADemoInstallation) {
  testsupport::TempDir temp;
  const std::string install = temp.file("demo");
  const std::string png = temp.file("main-window.png");
  int exitCode = -1;
  std::string output;
  ASSERT_NO_FATAL_FAILURE(LayOutDemo(install));
  EXPECT_TRUE(std::filesystem::exists(install + "/xml/info.xml"));
  EXPECT_TRUE(std::filesystem::is_directory(install + "/config"));

  // The program keeps its preferences beside the test, not in the user's,
  // and its single-copy lock too.
  ScopedEnv configHome("XDG_CONFIG_HOME", temp.file("config-home"));
  ScopedEnv runtime("XDG_RUNTIME_DIR", temp.file("runtime"));
  ScopedEnv platform("QT_QPA_PLATFORM", "offscreen");
  ASSERT_TRUE(RunAndCapture(Quoted(CORVANE_CONSOLE_PROGRAM) + " " + Quoted("-InstallDir=" + install) + " " +
                                Quoted("--screenshot=" + png),
                            exitCode, 0, output, 60000));
  ASSERT_EQ(exitCode, 0) << output;
  // Qt's notes on its runtime folder and on window calls the offscreen
  // platform cannot make say nothing to a user, and are not printed (the
  // anti-virus library may still say that it has no signatures).
  for (const char* noise : {"QStandardPaths", "This plugin does not support"})
    EXPECT_EQ(output.find(noise), std::string::npos) << output;

  QImage img(QString::fromStdString(png));
  ASSERT_FALSE(img.isNull()) << output;
  // The window at its own default size, not the offscreen screen's.
  EXPECT_EQ(img.width(), kMainWindowDefaultWidth);
  EXPECT_GE(img.height(), kMainWindowDefaultHeight);
  QSet<QRgb> colours;
  for (int y = 0; y < img.height(); y += 2)
    for (int x = 0; x < img.width(); x += 2) colours.insert(img.pixel(x, y));
  EXPECT_GT(colours.size(), 8);  // menus, frames and text, not one flat colour
  EXPECT_TRUE(std::filesystem::exists(temp.file("config-home/corvane/preferences.ini")));

  // Any page by its ID or its path of titles, then the captions of sheets
  // to bring to the front; a node or sheet that does not exist fails the
  // run and says so.
  const auto shoot = [&](const std::string& page) {
    std::filesystem::remove(png);
    EXPECT_TRUE(RunAndCapture(Quoted(CORVANE_CONSOLE_PROGRAM) + " " + Quoted("-InstallDir=" + install) + " " +
                                  Quoted("--screenshot=" + png) + " --page " + Quoted(page),
                              exitCode, 0, output, 60000));
    return QImage(QString::fromStdString(png));
  };
  QImage first = img;
  std::vector<QImage> shots;
  for (const std::string page : {"SSLTLSPanel", "System/SSL/TLS Certificates", "AccountsPanel", "AccountsPanel/Limits"}) {
    shots.push_back(shoot(page));
    EXPECT_EQ(exitCode, 0) << page << ": " << output;
    ASSERT_FALSE(shots.back().isNull()) << page;
    EXPECT_NE(shots.back(), first) << page << ": another page than the start page";
  }
  EXPECT_NE(shots[2], shots[3]) << "the Limits sheet in front";
  // The address node's box has no caption of its own: it prints the title
  // it shows, the program's.
  shoot("Tools/Product Web Site");
  EXPECT_EQ(exitCode, 0) << output;
  EXPECT_NE(output.find("console: message box \"" + std::string(product::kTitle) +
                        "\": https://www.corvane.example/dezazizuvi/\n"),
            std::string::npos)
      << output;
  for (const std::string page : {"System/Nothing", "AccountsPanel/Nothing"}) {
    shoot(page);
    EXPECT_EQ(exitCode, 1) << page;
    EXPECT_NE(output.find(page), std::string::npos) << output;
  }

  // A start-up that shows a message box: the box is answered, not waited on.
  std::filesystem::remove(install + "/config/settings.cfg");
  std::filesystem::create_directories(install + "/config/settings.cfg");
  std::filesystem::remove(png);
  ASSERT_TRUE(RunAndCapture(Quoted(CORVANE_CONSOLE_PROGRAM) + " " + Quoted("-InstallDir=" + install) + " " +
                                Quoted("--screenshot=" + png),
                            exitCode, 0, output, 60000));
  EXPECT_EQ(exitCode, 0) << output;
  EXPECT_NE(output.find("console: message box"), std::string::npos) << output;
  EXPECT_TRUE(std::filesystem::exists(png));
}

// The demo installation gets the program's anti-virus engine where the
// console loads it: the installation folder.
TEST(ConsoleProgram, TheDemoInstallationHasTheAntiVirusEngine) {
  testsupport::TempDir temp;
  const std::string install = temp.file("demo");
  const std::filesystem::path build = std::filesystem::path(CORVANE_CONSOLE_PROGRAM).parent_path().parent_path();
  const std::filesystem::path engine = build / "app" / "DKAV.so";
  ASSERT_TRUE(std::filesystem::exists(engine)) << engine;
  ScopedEnv buildDir("BUILD_DIR", build.string());
  ASSERT_NO_FATAL_FAILURE(LayOutDemo(install));
  ASSERT_TRUE(std::filesystem::exists(install + "/DKAV.so"));
  EXPECT_EQ(std::filesystem::file_size(install + "/DKAV.so"), std::filesystem::file_size(engine));
}

TEST(ConsoleProgram, ASecondConsoleHandsOverToTheFirstAndEnds) {
  testsupport::TempDir temp;
  const std::string install = temp.file("demo");
  int exitCode = -1;
  std::string output;
  ASSERT_NO_FATAL_FAILURE(LayOutDemo(install));
  ScopedEnv configHome("XDG_CONFIG_HOME", temp.file("config-home"));
  ScopedEnv runtime("XDG_RUNTIME_DIR", temp.file("runtime"));
  ScopedEnv platform("QT_QPA_PLATFORM", "offscreen");
  std::filesystem::create_directories(temp.file("runtime"));
  std::filesystem::permissions(temp.file("runtime"), std::filesystem::perms::owner_all);

  // The first console runs its window until it is ended.
  const std::string program = CORVANE_CONSOLE_PROGRAM;
  const std::string installSwitch = "-InstallDir=" + install;
  char* const argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>(installSwitch.c_str()), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t first = 0;
  ASSERT_EQ(posix_spawn(&first, program.c_str(), &actions, nullptr, argv, environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  // It listens once its window is made; a sanitized console on a busy
  // machine takes its time. The bound is a failure guard only, and a first
  // console that ended is not waited for.
  bool listening = false;
  bool ended = false;
  int status = 0;
  const auto guard = std::chrono::steady_clock::now() + std::chrono::minutes(4);
  while (!listening && !ended && std::chrono::steady_clock::now() < guard) {
    for (const auto& entry : std::filesystem::directory_iterator(temp.file("runtime")))
      if (entry.path().extension() == ".sock") listening = true;
    ended = !listening && waitpid(first, &status, WNOHANG) == first;
    if (!listening && !ended) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_FALSE(ended) << "the first console ended before it listened";
  if (!listening) kill(first, SIGTERM);
  ASSERT_TRUE(listening) << "the first console never listened";

  // The second one ends at once instead of running a window of its own,
  // and says why.
  ASSERT_TRUE(RunAndCapture(Quoted(program) + " " + Quoted(installSwitch), exitCode, 0, output, 240000));
  EXPECT_EQ(exitCode, 0) << output;
  EXPECT_NE(output.find("console: a console is already running for this user"), std::string::npos) << output;
  EXPECT_EQ(waitpid(first, &status, WNOHANG), 0) << "the first console is still running";
  kill(first, SIGTERM);
  waitpid(first, &status, 0);
}

}  // namespace
