#pragma once
// A remote-administration session for a benchmark: a fake control service
// on 127.0.0.1 that answers with the store's own routines over the given
// installation, connected and logged in. Disconnects when it goes.
#include <string>

#include "BenchInstallation.h"
#include "store/remote/CommandClient.h"
#include "store/remote/RemoteCommands.h"
#include "support/CommandDispatcher.h"
#include "support/FakeControlService.h"

class TBenchRemoteSession {
 public:
  TBenchRemoteSession(const testsupport::TestInstallation& installation, const std::string& key, const std::string& admin,
                      const std::string& password)
      : dispatcher_({installation.Install(), admin, password}),
        service_([this](const std::string& request) { return dispatcher_.Dispatch(request); }, Options(key)) {
    dispatcher_.SetCompressionSource([this] { return service_.Compressing(); });
    SetChannelKey(key);
    connected_ = ConnectServer("127.0.0.1", service_.port(), false, 0, "") && RemoteLogin(admin, password) == 0;
  }
  ~TBenchRemoteSession() { DisconnectServer(); }
  TBenchRemoteSession(const TBenchRemoteSession&) = delete;
  TBenchRemoteSession& operator=(const TBenchRemoteSession&) = delete;

  // False when the connection or the login failed.
  bool Connected() const { return connected_; }

 private:
  testsupport::FakeControlService::Options Options(const std::string& key) {
    testsupport::FakeControlService::Options options;
    options.channelKey = key;
    options.onConnection = [this] { dispatcher_.BeginConnection(); };
    return options;
  }

  testsupport::CommandDispatcher dispatcher_;
  testsupport::FakeControlService service_;
  bool connected_ = false;
};
