#pragma once
// An installation for the content-filter tests with its config and temp
// folders, a clean engine-services set, and helpers that write a message
// file in SMTP data form and hold its record.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "message/MessageEngineServices.h"
#include "message/SMTPConnection.h"
#include "support/MessageLines.h"
#include "support/TestInstallation.h"

namespace contentfiltertest {

using testsupport::Crlf;

class ContentFilterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The rule files sit in the installation's own folder here.
    dir.WithTempFolder().WithConfigFolder("");
    SetMessageEngineServices({});
  }
  void TearDown() override { SetMessageEngineServices({}); }

  // The message becomes the record's message file.
  TSMTPConnection& Message(const std::string& text, const std::string& name = "message.tmp") {
    connection.MessageFile = dir.write(name, text);
    connection.MessageSize = static_cast<std::uint32_t>(text.size());
    return connection;
  }

  testsupport::TestInstallation dir;
  TSMTPConnection connection;
};

}  // namespace contentfiltertest
