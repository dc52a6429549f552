#pragma once
// An installation with its temp folder and host name, and a clean
// engine-services set, for the tests of the message record and the template
// language.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "message/MessageEngineServices.h"
#include "support/TestInstallation.h"

namespace deliverytest {

class DeliveryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir.WithTempFolder().WithHostName("mail.example.com");
    SetMessageEngineServices({});
  }
  void TearDown() override { SetMessageEngineServices({}); }
  // The names of the files in the server's temp folder.
  std::vector<std::string> TempFiles() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path() / "temp"))
      names.push_back(entry.path().filename().string());
    return names;
  }

  testsupport::TestInstallation dir;
};

}  // namespace deliverytest
