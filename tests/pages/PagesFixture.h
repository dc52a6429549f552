#pragma once
// The data-file pages driven without a display: a console installation (the
// local config folder), a control service whose file transfer commands
// answer from a sandbox (the remote server's installation), an application
// with scripted prompts, and the console's remote flag and connection set
// per test. Everything is put back at the end.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "console/ConsoleStartup.h"
#include "console/MessageTexts.h"
#include "console/forms/ConsoleMain.h"
#include "pages/PageForms.h"
#include "store/remote/CommandClient.h"
#include "store/remote/RecordingServer.h"
#include "store/remote/RemoteCommands.h"
#include "store/settings/ServerPaths.h"
#include "support/FileTransferResponder.h"
#include "support/MainWindow.h"
#include "support/TempDir.h"
#include "support/TestInstallation.h"
#include "support/ui/ScriptedPrompts.h"
#include "ui/UI.h"

namespace pagestest {

// The forms as the program makes them: the main window, then the pages and
// their dialogs in the console's creation order. Returns the main window.
inline ui::TForm* MakeProgramForms(ui::TApplication& app) {
  TConsoleFormTable table;
  table.Register(ConfigFormRow());
  RegisterPageForms(table);
  table.CreateForms(app);
  return PageHost().HostForm();
}

inline constexpr char kKey[] = "the key of the settings page tests";

inline std::string StatusReply(uint32_t status) {
  std::string reply(4, '\0');
  std::memcpy(reply.data(), &status, 4);
  return reply;
}

// Answers 4117 and 4118 from the sandbox unless a test set its own answer.
class TransferServer : public remotetest::ScriptedServer {
 public:
  explicit TransferServer(const std::string& sandbox)
      : ScriptedServer(kKey, [responder = std::make_shared<testsupport::FileTransferResponder>(sandbox)](
                                 const std::string& request) { return (*responder)(request); }) {}
};

class PagesFixture : public ::testing::Test {
 protected:
  PagesFixture() {
    SetDefaultServerFolders();
    RemoteMode = false;
    app = std::make_unique<ui::TApplication>();
    prompts = std::make_unique<testsupport::ScriptedPrompts>(*app);
    // A remote write waits with the window's messages running, as in the program.
    SetCommandWaitPump([this] { app->ProcessMessages(); });
  }
  ~PagesFixture() override {
    SetCommandWaitPump(nullptr);
    remotetest::DisconnectClient();
    RemoteMode = false;
    prompts.reset();
    app.reset();
  }

  // Local mode: the console's own config folder; remote: the sandbox's.
  void UseRemote(bool remote) {
    RemoteMode = remote;
    if (remote && !IsServerConnected()) {
      ASSERT_TRUE(remotetest::ConnectClient(server.service(), kKey));
    }
  }
  std::string Config(bool remote, const std::string& name) const {
    return remote ? sandbox.file("config/" + name) : console.Native("config/" + name);
  }
  void WriteConfig(bool remote, const std::string& name, const std::string& bytes) const {
    if (remote)
      sandbox.write("config/" + name, bytes);
    else
      console.Write("config/" + name, bytes);
  }

  // Keeps each service message the fake server receives as "service message
  // first second", and answers it as sent.
  void RecordServiceMessages(std::vector<std::string>& messages) {
    server.On(kCmdServiceMessage, [&messages](const std::string& request) {
      TCommandRecord record(kCmdServiceMessage);
      std::memcpy(record.Bytes().data(), request.data(), std::min(request.size(), record.Bytes().size()));
      messages.push_back(std::to_string(record.Get(ServiceMessageCommand::Service)) + " " +
                         std::to_string(record.Get(ServiceMessageCommand::Message)) + " " +
                         std::to_string(record.Get(ServiceMessageCommand::Argument1)) + " " +
                         std::to_string(record.Get(ServiceMessageCommand::Argument2)));
      return StatusReply(0);
    });
  }

  testsupport::ScopedTempRoot tempRoot;
  testsupport::TestInstallation console;
  testsupport::TempDir sandbox;
  TransferServer server{sandbox.path().string()};
  std::unique_ptr<ui::TApplication> app;
  std::unique_ptr<testsupport::ScriptedPrompts> prompts;
};

}  // namespace pagestest
