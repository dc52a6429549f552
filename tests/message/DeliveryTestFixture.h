#pragma once
// A temp folder for the server and a clean engine-services set for the
// tests of the message record and the template language.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "message/MessageEngineServices.h"
#include "store/ServerSettingsState.h"
#include "support/TempDir.h"

namespace deliverytest {

class DeliveryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    oldTemp_ = ServerSettings().TempPath();
    oldHost_ = ServerSettings().HostName();
    std::filesystem::create_directories(dir.path() / "temp");
    ServerSettings().SetTempPath(dir.path().string() + "/temp/");
    ServerSettings().SetHostName("mail.example.com");
    SetMessageEngineServices({});
  }
  void TearDown() override {
    ServerSettings().SetTempPath(oldTemp_);
    ServerSettings().SetHostName(oldHost_);
    SetMessageEngineServices({});
  }
  // The names of the files in the server's temp folder.
  std::vector<std::string> TempFiles() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path() / "temp"))
      names.push_back(entry.path().filename().string());
    return names;
  }

  testsupport::TempDir dir;

 private:
  std::string oldTemp_;
  std::string oldHost_;
};

}  // namespace deliverytest
