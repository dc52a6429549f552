#pragma once
// The ground of the tests that talk to the fake control program: an account
// installation with three users of "example.com", saved, and the command
// client reset for a connection of its own. The test starts the program on
// the installation (or a copy of it) with Options().
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>

#include "foundation/StructureUnit.h"
#include "store/accounts/AccountFixture.h"
#include "store/remote/CommandClient.h"
#include "support/FakeControlProcess.h"

namespace controltest {

inline constexpr char kAdmin[] = "admin";
inline constexpr char kPassword[] = "s3cret pass";

class ControlProgramFixture : public ::testing::Test {
 protected:
  explicit ControlProgramFixture(std::string channelKey) : key_(std::move(channelKey)) {}

  void SetUp() override {
    SetChannelKey(key_);
    SetConnectSSL(false);
    SetCommandAbort(false);
    NetworkTimeout = 5000;
    SetOnCommandDisconnect({});
    SetCommandErrorHook({});
    install_ = std::make_unique<accounttest::TAccountInstallation>();
    for (const char* alias : {"alice", "bob", "carol"}) {
      int32_t number = -1;
      TAccountRecord account = accounttest::MakeAccount(TAccountType::User, alias, alias, "pw");
      account.SetMailboxFolder(alias);
      ASSERT_TRUE(SaveAccount("example.com", account, number, ""));
    }
    ASSERT_TRUE(SaveServerSettings());
  }

  void TearDown() override {
    DisconnectServer();
    NetworkTimeout = 300000;
    install_.reset();
  }

  // The program's options for the installation at `root` (default: this one).
  testsupport::FakeControlProcess::Options Options(const std::string& root = "") const {
    testsupport::FakeControlProcess::Options options;
    options.root = root.empty() ? install_->Install() : root;
    options.channelKey = key_;
    options.administrator = kAdmin;
    options.password = kPassword;
    return options;
  }

  std::string key_;
  std::unique_ptr<accounttest::TAccountInstallation> install_;
};

}  // namespace controltest
