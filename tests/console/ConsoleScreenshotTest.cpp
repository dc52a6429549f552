// The console program itself, on the offscreen platform: it starts on a demo
// installation laid out by scripts/demo-install and saves a picture of its
// main window that is not blank.
#include <gtest/gtest.h>

#include <QImage>
#include <QSet>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "foundation/ProcessRunner.h"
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

TEST(ConsoleProgram, ScreenshotOfTheMainWindowOnADemoInstallation) {
  testsupport::TempDir temp;
  const std::string install = temp.file("demo");
  const std::string png = temp.file("main-window.png");
  int exitCode = -1;
  std::string output;
  ASSERT_TRUE(RunAndCapture("bash " + Quoted(std::string(CORVANE_SOURCE_DIR) + "/scripts/demo-install") + " " +
                                Quoted(install),
                            exitCode, 0, output, 60000));
  ASSERT_EQ(exitCode, 0) << output;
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

  QImage img(QString::fromStdString(png));
  ASSERT_FALSE(img.isNull()) << output;
  EXPECT_GE(img.width(), 400);
  EXPECT_GE(img.height(), 300);
  QSet<QRgb> colours;
  for (int y = 0; y < img.height(); y += 2)
    for (int x = 0; x < img.width(); x += 2) colours.insert(img.pixel(x, y));
  EXPECT_GT(colours.size(), 8);  // menus, frames and text, not one flat colour
  EXPECT_TRUE(std::filesystem::exists(temp.file("config-home/corvane/preferences.ini")));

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

}  // namespace
