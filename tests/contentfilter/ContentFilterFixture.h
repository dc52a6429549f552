#pragma once
// A server folder for the content-filter tests: the config and temp folders
// in a private temporary folder, a clean engine-services set, and helpers
// that write a message file in SMTP data form and hold its record.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "message/MessageEngineServices.h"
#include "message/SMTPConnection.h"
#include "store/ServerPaths.h"
#include "store/ServerSettingsState.h"
#include "support/MessageLines.h"
#include "support/TempDir.h"

namespace contentfiltertest {

using testsupport::Crlf;

class ContentFilterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    oldTemp_ = ServerSettings().TempPath();
    oldConfig_ = ConfigFolder();
    std::filesystem::create_directories(dir.path() / "temp");
    ServerSettings().SetTempPath(dir.path().string() + "/temp/");
    SetConfigFolder(dir.path().string() + "/");
    SetMessageEngineServices({});
  }
  void TearDown() override {
    ServerSettings().SetTempPath(oldTemp_);
    SetConfigFolder(oldConfig_);
    SetMessageEngineServices({});
  }

  // The message becomes the record's message file.
  TSMTPConnection& Message(const std::string& text, const std::string& name = "message.tmp") {
    connection.MessageFile = dir.write(name, text);
    connection.MessageSize = static_cast<std::uint32_t>(text.size());
    return connection;
  }

  testsupport::TempDir dir;
  TSMTPConnection connection;

 private:
  std::string oldTemp_;
  std::string oldConfig_;
};

}  // namespace contentfiltertest
