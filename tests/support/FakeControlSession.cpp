/*
 * Sets the command client's shared state (channel key, no SSL, no command abort, a 5000 ms network
 * time-out), saves the settings the program reads, starts FakeControlProcess, connects and logs
 * in. Each step that fails adds a test failure and returns early, leaving ok_ false.
 */
#include "support/FakeControlSession.h"

#include <gtest/gtest.h>

#include "foundation/StructureUnit.h"
#include "store/remote/CommandClient.h"
#include "store/remote/RemoteCommands.h"
#include "store/settings/ServerSettingsStore.h"

namespace testsupport {

FakeControlSession::FakeControlSession(FakeControlProcess::Options options) {
  SetChannelKey(options.channelKey);
  SetConnectSSL(false);
  SetCommandAbort(false);
  NetworkTimeout = 5000;
  if (!SaveServerSettings()) {
    ADD_FAILURE() << "the settings were not saved for the control program";
    return;
  }
  options.administrator = kFakeControlAdmin;
  options.password = kFakeControlPassword;
  process_ = std::make_unique<FakeControlProcess>(options);
  if (!process_->ok()) {
    ADD_FAILURE() << "the fake control program did not start";
    return;
  }
  if (!ConnectServer("127.0.0.1", process_->port(), false, 0, "")) {
    ADD_FAILURE() << "no connection to the fake control program";
    return;
  }
  const std::uint32_t status = RemoteLogin(kFakeControlAdmin, kFakeControlPassword);
  EXPECT_EQ(status, 0u) << "the login at the fake control program";
  ok_ = status == 0;
}

FakeControlSession::~FakeControlSession() {
  // Disconnects while the program still runs, then sets the network time-out to 300000 before
  // stopping it.
  DisconnectServer();
  NetworkTimeout = 300000;
  process_.reset();
}

}  // namespace testsupport
