// The main window's settings on the form model: the controls filled from the
// record, change tracking, Apply with its checks and its order, the guard
// against a "settings.cfg" changed by another writer, and the remote read and
// store against a stand-in control service.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "console/ConsoleStartup.h"
#include "console/MessageTexts.h"
#include "console/SettingsPageSteps.h"
#include "console/SettingsPanels.h"
#include "console/ShellFixture.h"
#include "console/ShellPartsFake.h"
#include "console/StandInPageRows.h"
#include "console/forms/ConfigForm.h"
#include "foundation/PipeUnit.h"
#include "platform/PreferenceStore.h"
#include "store/remote/CommandClient.h"
#include "store/services/IMModules.h"
#include "store/services/IMServices.h"
#include "store/services/ServiceNames.h"
#include "store/services/ServiceNotify.h"
#include "store/settings/ServerPaths.h"
#include "store/settings/ServerSettingsStore.h"
#include "support/FakeControlService.h"
#include "support/PipeListener.h"
#include "support/TestInstallation.h"
#include "support/ui/ScriptedPrompts.h"
#include "ui/UI.h"

using namespace ui;

namespace {

using testsupport::RecordingPage;

// The host name stored in "settings.cfg" now.
std::string StoredHostName() {
  const TServerSettings inMemory = ServerSettings();
  LoadServerSettings(true, true);
  const std::string name = ServerSettings().HostName();
  ServerSettings() = inMemory;
  return name;
}

// Another program replaces "settings.cfg" with a record naming `hostName`.
void OtherWriterStores(const std::string& hostName) {
  const TServerSettings inMemory = ServerSettings();
  ServerSettings().SetHostName(hostName);
  ASSERT_TRUE(SaveServerSettings());
  ServerSettings() = inMemory;
}

class MainWindowSettings : public ::testing::Test {
 protected:
  MainWindowSettings() {
    // The folders the window would load, so that a save before it shows
    // lands in the installation and not in the working folder.
    LoadServerPaths();
    SetConsolePreferenceStore(&preferences);
    ShellServices() = TShellServices{};
    parts.onCheckConsoleLogin = [this] { ++reloads; };
    parts.Register();
    app = std::make_unique<TApplication>();
    prompts = std::make_unique<testsupport::ScriptedPrompts>(*app);
  }
  ~MainWindowSettings() override {
    prompts.reset();
    app.reset();
    RemoteMode = false;
    ShellServices() = TShellServices{};
    SetConsolePreferenceStore(nullptr);
  }

  // A fresh application (the old one goes first: there is one at a time).
  void Restart() {
    prompts.reset();
    app.reset();
    app = std::make_unique<TApplication>();
    prompts = std::make_unique<testsupport::ScriptedPrompts>(*app);
  }
  TConfigForm* Show() {
    form = app->CreateForm<TConfigForm>();
    consoletest::AddStandInPageRows(form->PageRows);
    form->Show();
    return form;
  }
  TEdit* HostNameEdit() const { return form->Find<TEdit>("HostNameEdit"); }
  std::string SettingsFile() const { return install.file("config/settings.cfg"); }

  testsupport::TestInstallation install;
  MemoryPreferenceStore preferences;
  std::unique_ptr<TApplication> app;
  std::unique_ptr<testsupport::ScriptedPrompts> prompts;
  TConfigForm* form = nullptr;
  testsupport::ShellPartsFake parts;
  int reloads = 0;
};

TEST_F(MainWindowSettings, TheControlsShowTheRecordAndAChangeMarksTheSettingsChangedButLoadingDoesNot) {
  ServerSettings().SetHostName("mail.example.org");
  ASSERT_TRUE(SaveServerSettings());
  Show();
  EXPECT_EQ(HostNameEdit()->Text(), "mail.example.org");
  EXPECT_FALSE(form->ApplyButton->Enabled());

  // Filling the controls again changes them, but marks nothing.
  ServerSettings().SetHostName("other.example.org");
  form->ApplyButton->SetEnabled(false);
  form->Loading = true;
  HostNameEdit()->SetText("typed while loading");
  form->Loading = false;
  EXPECT_FALSE(form->ApplyButton->Enabled());

  // A change by the administrator marks the settings and re-runs the rules.
  auto* tarpit = form->Find<TCheckBox>("TarpittingActive");
  auto* spam = form->Find<TCheckBox>("TarpitSpam");
  auto* score = form->Find<TControl>("TarpitScore");
  tarpit->SetChecked(true);
  spam->SetChecked(true);
  EXPECT_TRUE(form->ApplyButton->Enabled());
  EXPECT_TRUE(score->Enabled());
  tarpit->SetChecked(false);
  EXPECT_FALSE(score->Enabled());
}

TEST_F(MainWindowSettings, ApplyAsksWhenAnotherWriterChangedTheFileAndFollowsTheAnswer) {
  struct Case {
    const char* name;
    TModalResult answer;
    std::string onScreen;  // the host name edit afterwards
    bool applyEnabled;
    std::string stored;    // the host name in "settings.cfg" afterwards
  } cases[] = {
      {"yes reloads and drops the change", mrYes, "other.example.org", false, "other.example.org"},
      {"no stores over the other change", mrNo, "mail.example.org", false, "mail.example.org"},
      {"cancel keeps the change unsaved", mrCancel, "mail.example.org", true, "other.example.org"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Restart();
    ResetServerSettingsState();
    ServerSettings().SetHostName("first.example.org");
    ASSERT_TRUE(SaveServerSettings());
    Show();
    HostNameEdit()->SetText("mail.example.org");
    // Within the same second as the read: a date of two-second steps would
    // not tell the files apart.
    OtherWriterStores("other.example.org");

    prompts->ExpectMessage(MessageTexts::cConfigChange, c.answer, "Warning");
    form->ApplyButton->Click();
    prompts->Verify();
    EXPECT_EQ(HostNameEdit()->Text(), c.onScreen);
    EXPECT_EQ(form->ApplyButton->Enabled(), c.applyEnabled);
    EXPECT_EQ(StoredHostName(), c.stored);
  }
}

TEST_F(MainWindowSettings, ARefusedHostNameWritesNothingAtAll) {
  std::vector<std::string> calls;
  RecordingPage proxy("Proxy", calls);
  int groupWareSaves = 0;
  parts.onSaveGroupWareSettings = [&] { ++groupWareSaves; };
  for (const char* hostName : {"mail example.org", "mail.example.org;relay", "", "   "}) {
    SCOPED_TRACE(std::string("host name '") + hostName + "'");
    Restart();
    std::filesystem::remove_all(install.file("config"));
    Show();
    form->Services.SetPage(TSettingsPageKind::Proxy, &proxy);
    form->GroupWareSettingsLoaded = true;
    HostNameEdit()->SetText(hostName);
    const std::string before = ServerSettings().HostName();

    prompts->ExpectMessage(MessageTexts::cErrHostName, mrOk, "Warning");
    form->OKButtonClick(form);
    prompts->Verify();
    EXPECT_TRUE(form->OperationFailed);
    EXPECT_TRUE(form->ApplyButton->Enabled());
    EXPECT_FALSE(std::filesystem::exists(SettingsFile()));
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(groupWareSaves, 0);
    EXPECT_EQ(ServerSettings().HostName(), before);
    form->Services.SetPage(TSettingsPageKind::Proxy, nullptr);
  }
}

TEST_F(MainWindowSettings, ReloadConfigDropsTheChangesOnlyWhenTheyWereSavedOrTheAdministratorSaidNo) {
  struct Case {
    const char* name;
    const char* typed;
    TModalResult answer;
    bool refused;        // the checks refuse the typed host name
    bool reloaded;       // the record was read again and shown
    const char* stored;  // the host name in "settings.cfg" afterwards
  } cases[] = {
      {"yes with a valid change saves, then reloads", "new.example.org", mrYes, false, true, "new.example.org"},
      {"yes with a refused change stays with the change", "bad name", mrYes, true, false, "mail.example.org"},
      {"no reloads and drops the change", "new.example.org", mrNo, false, true, "mail.example.org"},
      {"cancel stays with the change", "new.example.org", mrCancel, false, false, "mail.example.org"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Restart();
    ServerSettings().SetHostName("mail.example.org");
    ASSERT_TRUE(SaveServerSettings());
    Show();
    const int reloadsBefore = reloads;
    HostNameEdit()->SetText(c.typed);
    prompts->ExpectMessage(MessageTexts::cSaveAll, c.answer, "Question");
    if (c.refused) prompts->ExpectMessage(MessageTexts::cErrHostName, mrOk, "Warning");
    form->RefreshItem->Click();
    prompts->Verify();
    EXPECT_EQ(reloads > reloadsBefore, c.reloaded);
    EXPECT_EQ(form->ApplyButton->Enabled(), !c.reloaded);
    EXPECT_EQ(HostNameEdit()->Text(), c.reloaded ? c.stored : c.typed);
    EXPECT_EQ(StoredHostName(), c.stored);
  }
}

TEST_F(MainWindowSettings, ApplyStoresThePagesFirstAndReloadsEverythingWhenTheStorageModeChanged) {
  std::vector<std::string> calls;
  RecordingPage proxy("Proxy", calls), migrate("Migrate", calls);
  struct Case {
    const char* name;
    const char* radio;
    std::uint8_t storageMode;
    int reloads;
    std::vector<std::string> calls;
  } cases[] = {
      {"same storage", "Standard", 1, 0, {"Proxy.SaveChanges", "Migrate.SaveChanges", "Migrate.AfterApply"}},
      {"memory file system chosen", "Professional", 0, 1,
       {"Proxy.SaveChanges", "Migrate.SaveChanges", "Proxy.ResetLoaded", "Migrate.ResetLoaded",
        "Migrate.AfterApply"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    calls.clear();
    ServerSettings().SetStorageMode(1);
    Show();
    form->Services.SetPage(TSettingsPageKind::Proxy, &proxy);
    form->Services.SetPage(TSettingsPageKind::Migrate, &migrate);
    form->Find<TCheckBox>("DenyVRFY")->SetChecked(true);
    form->Find<TRadioButton>(c.radio)->SetChecked(true);
    const int before = reloads;
    form->SaveItem->Click();
    EXPECT_FALSE(form->OperationFailed);
    EXPECT_FALSE(form->ApplyButton->Enabled());
    EXPECT_EQ(ServerSettings().StorageMode(), c.storageMode);
    EXPECT_EQ(reloads - before, c.reloads);
    EXPECT_EQ(calls, c.calls);
    form->Services.SetPage(TSettingsPageKind::Proxy, nullptr);
    form->Services.SetPage(TSettingsPageKind::Migrate, nullptr);
    form->Free();
  }
}

TEST_F(MainWindowSettings, ServicesAreToldToReloadOnlyAfterTheRecordWasStored) {
  std::filesystem::create_directories(install.file("run"));
  SetServiceRunFolder(install.file("run"));
  std::mutex lock;
  int notices = 0;
  int markers = 0;
  // A reload notice of our own, sent after what the window sent: the service
  // takes its connections in turn, so once it has the marker it has had
  // every notice sent before it.
  constexpr std::int32_t kMarker = 0x4D41524B;
  testsupport::PipeListener smtp(ServicePipePath("CorvaneSMTP"));
  ASSERT_TRUE(smtp.ok());
  smtp.Serve([&](int fd) {
    const std::string request = testsupport::ReadOnce(fd);
    if (request.size() >= 12 && request.substr(4, 4) == testsupport::LE32(1280)) {
      std::lock_guard<std::mutex> hold(lock);
      ++(request.substr(8, 4) == testsupport::LE32(kMarker) ? markers : notices);
    }
  });
  auto noticesAfterMarker = [&](int marker) {
    EXPECT_TRUE(NotifyService(kServiceSMTP, smReload, kMarker, 0));
    // A notice is not answered, so the service may still be reading it; the
    // bound is a failure guard only.
    const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    for (;;) {
      {
        std::lock_guard<std::mutex> hold(lock);
        if (markers >= marker) return notices;
      }
      if (std::chrono::steady_clock::now() > guard) {
        ADD_FAILURE() << "the service never got the marker";
        return -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  };

  Show();
  HostNameEdit()->SetText("mail.example.org");
  form->OKButtonClick(form);
  EXPECT_EQ(noticesAfterMarker(1), 1);
  EXPECT_EQ(StoredHostName(), "mail.example.org");

  // Now the config folder is gone and a file stands in its place, so nothing
  // can be written: the failure is shown, Apply stays enabled and the
  // services hear nothing.
  std::filesystem::remove_all(install.file("config"));
  std::ofstream(install.file("config")) << "not a folder";
  HostNameEdit()->SetText("relay.example.org");
  prompts->ExpectMessage(MessageTexts::cConfigChange, mrNo, "Warning");
  prompts->ExpectMessage(MessageTexts::cCommandErr, mrOk, "Error");
  form->OKButtonClick(form);
  prompts->Verify();
  EXPECT_TRUE(form->OperationFailed);
  EXPECT_TRUE(form->ApplyButton->Enabled());
  EXPECT_EQ(noticesAfterMarker(2), 1);
  SetServiceRunFolder("");
}

TEST_F(MainWindowSettings, AReloadResetsEveryPageAndShowsTheOneOnScreenAgain) {
  std::vector<std::string> calls;
  RecordingPage redirect("Redirect", calls), backup("Backup", calls);
  RecordingPage filter("ContentFilter", calls);
  std::vector<std::string> entered;
  Show();
  // A panel's enter step is its OnEnter: record which ones run again.
  for (const char* name : {"SMTPServerPanel", "FilteringPanel", "GroupWarePanel"})
    form->ContentPanelNamed(name)->OnEnter = [&entered, name](TComponent*) { entered.push_back(name); };
  form->Services.SetPage(TSettingsPageKind::Redirect, &redirect);
  form->Services.SetPage(TSettingsPageKind::Backup, &backup);
  form->Services.SetPage(TSettingsPageKind::ContentFilter, &filter);

  form->ContentPanelNamed("SMTPServerPanel")->SetVisible(true);
  form->ReloadAll();
  EXPECT_EQ(calls, (std::vector<std::string>{"Backup.ResetLoaded", "Redirect.ResetLoaded", "Redirect.FormShow",
                                             "ContentFilter.ResetLoaded"}));
  EXPECT_TRUE(entered.empty());

  calls.clear();
  form->ContentPanelNamed("SMTPServerPanel")->SetVisible(false);
  form->ContentPanelNamed("FilteringPanel")->SetVisible(true);
  form->ReloadAll();
  EXPECT_EQ(calls, (std::vector<std::string>{"Backup.ResetLoaded", "Redirect.ResetLoaded",
                                             "ContentFilter.ResetLoaded"}));
  EXPECT_EQ(entered, (std::vector<std::string>{"FilteringPanel"}));

  // The GroupWare panel's own controls read their settings again, without a
  // page row that asks for it.
  calls.clear();
  entered.clear();
  form->ContentPanelNamed("FilteringPanel")->SetVisible(false);
  form->ContentPanelNamed("GroupWarePanel")->SetVisible(true);
  form->ReloadAll();
  EXPECT_EQ(entered, (std::vector<std::string>{"GroupWarePanel"}));
  form->Services.SetPage(TSettingsPageKind::Redirect, nullptr);
  form->Services.SetPage(TSettingsPageKind::Backup, nullptr);
  form->Services.SetPage(TSettingsPageKind::ContentFilter, nullptr);
}

TEST_F(MainWindowSettings, AReloadReadsTheIMServicesWithoutTheirModules) {
  Show();
  install.write("config/imservices.dat",
                "[conference.example.com]\r\ncategory=conference\r\ntype=public\r\nname=Rooms\r\n"
                "module=modules/rooms.so\r\n\r\n");
  const int modules = IMModuleCount();
  form->ReloadAll();
  const std::vector<TServiceNode> services = IMServiceList();
  ASSERT_EQ(services.size(), 1u);
  EXPECT_EQ(services[0].Name, "Rooms");
  EXPECT_EQ(services[0].Module, "modules/rooms.so");
  EXPECT_EQ(IMModuleCount(), modules);
}

// A recording page for every page row of the window, registered under its
// kind and named after its form; they note their calls into one log.
class AllPages {
 public:
  void Register(TConfigForm& form) {
    for (const TPageRow& row : form.PageRows.Rows()) {
      if (!row.Page) continue;
      pages.push_back(std::make_unique<RecordingPage>(std::string(row.FormName), log));
      form.Services.SetPage(*row.Page, pages.back().get());
    }
  }
  // The calls of the log that end in `suffix`, without it.
  std::vector<std::string> Calls(const std::string& suffix) const {
    std::vector<std::string> out;
    for (const std::string& call : log)
      if (call.size() > suffix.size() && call.compare(call.size() - suffix.size(), suffix.size(), suffix) == 0)
        out.push_back(call.substr(0, call.size() - suffix.size()));
    return out;
  }
  std::vector<std::string> log;

 private:
  std::vector<std::unique_ptr<RecordingPage>> pages;
};

// The rows are registered in another order than their ranks: the ranks decide.
TEST_F(MainWindowSettings, ReloadAndApplyReachThePagesInTheOrderOfTheirRanks) {
  AllPages all;
  Show();
  all.Register(*form);

  all.log.clear();
  form->ReloadAll();
  EXPECT_EQ(all.Calls(".ResetLoaded"),
            (std::vector<std::string>{"TWebServiceForm", "TProxyForm", "TFTPServicesForm", "TMigrateForm",
                                      "TBackupForm", "TSubDomainsForm", "TRedirectForm", "TIPRelayForm",
                                      "TContentFilterForm", "TBWForm", "TExternalFiltersForm", "TSIPRulesForm",
                                      "TSIPGatewaysForm", "TSpamEngineForm", "TIMHostForm", "TIMServiceForm"}));
  EXPECT_TRUE(all.Calls(".FormShow").empty());

  all.log.clear();
  HostNameEdit()->SetText("mail.example.org");
  form->OKButtonClick(form);
  ASSERT_FALSE(form->OperationFailed);
  EXPECT_EQ(all.Calls(".SaveChanges"),
            (std::vector<std::string>{"TProxyForm", "TBackupForm", "TSpamEngineForm", "TWebServiceForm",
                                      "TFTPServicesForm", "TMigrateForm"}));
  EXPECT_EQ(all.Calls(".AfterApply"), (std::vector<std::string>{"TMigrateForm"}));
}

TEST_F(MainWindowSettings, EnteringAPanelAndReloadingWhileItShowsLoadItsPages) {
  struct Case {
    const char* panel;
    std::vector<std::string> entered;   // the pages its enter step shows
    std::vector<std::string> reloaded;  // the pages a reload shows again while it is current
  } cases[] = {
      {"WebServicePanel", {"TWebServiceForm", "TProxyForm"}, {"TWebServiceForm"}},
      {"FilteringPanel",
       {"TContentFilterForm", "TBWForm", "TExternalFiltersForm"},
       {"TContentFilterForm", "TBWForm", "TExternalFiltersForm"}},
      {"SecurityPanel", {"TIPRelayForm"}, {"TIPRelayForm"}},
      {"SIPPanel", {"TSIPRulesForm", "TSIPGatewaysForm"}, {"TSIPRulesForm", "TSIPGatewaysForm"}},
      {"InstantMessagingPanel", {"TIMHostForm", "TIMServiceForm"}, {"TIMHostForm", "TIMServiceForm"}},
      {"BackupPanel", {"TBackupForm"}, {"TBackupForm"}},
      {"AntiSpamPanel", {"TSpamEngineForm"}, {"TSpamEngineForm"}},
      {"WizardPanel", {"TWizardForm"}, {}},
      {"LoggingPanel", {}, {}},
  };
  AllPages all;
  Show();
  all.Register(*form);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.panel);
    all.log.clear();
    form->ShowPanel(c.panel, nullptr, false);
    EXPECT_EQ(all.Calls(".FormShow"), c.entered);
    all.log.clear();
    form->ReloadAll();
    EXPECT_EQ(all.Calls(".FormShow"), c.reloaded);
  }

  // A page shown again by a reload is shown right after its own reset.
  for (const char* panel : {"BackupPanel", "WebServicePanel"}) {
    SCOPED_TRACE(panel);
    form->ShowPanel(panel, nullptr, false);
    all.log.clear();
    form->ReloadAll();
    const auto at = [&](const std::string& call) {
      return std::find(all.log.begin(), all.log.end(), call) - all.log.begin();
    };
    const std::string page = std::string(panel) == "BackupPanel" ? "TBackupForm" : "TWebServiceForm";
    EXPECT_EQ(at(page + ".FormShow"), at(page + ".ResetLoaded") + 1);
  }
}

TEST(SettingsPageList, EveryPageShowsInAContentPanelOfTheMainWindow) {
  for (const TSettingsPanel& page : kSettingsPanels) {
    SCOPED_TRACE(std::string(page.name));
    EXPECT_NE(std::find(std::begin(kContentPanelNames), std::end(kContentPanelNames), std::string_view(page.panel)),
              std::end(kContentPanelNames));
  }
}

// -- Remote ----------------------------------------------------------------------

uint32_t ConfigFormSettingsDword(const std::string& bytes, size_t offset) {
  uint32_t value = 0;
  if (offset + 4 <= bytes.size()) std::memcpy(&value, bytes.data() + offset, 4);
  return value;
}

void ConfigFormSettingsPutDword(std::string& bytes, size_t offset, uint32_t value) { std::memcpy(bytes.data() + offset, &value, 4); }

constexpr char kConfigFormSettingsChannelKey[] = "a key both ends of the test share";

// The control service of a remote server whose settings name
// "remote.example.org" and leave the path delimiter empty.
class ConfigFormSettingsRemoteServer {
 public:
  ConfigFormSettingsRemoteServer() {
    testsupport::FakeControlService::Options options;
    options.channelKey = kConfigFormSettingsChannelKey;
    service = std::make_unique<testsupport::FakeControlService>(
        [this](const std::string& request) { return Answer(request); }, options);
    record.SetHostName("remote.example.org");
    record.SetPathDelimiter('\0');
    record.SetDomainCount(0);
  }

  std::vector<uint32_t> Commands() const {
    std::vector<uint32_t> commands;
    for (const std::string& request : service->Requests()) commands.push_back(ConfigFormSettingsDword(request, 0));
    return commands;
  }
  std::string StoredHostName() {
    std::lock_guard<std::mutex> hold(lock);
    return stored.HostName();
  }

  TServerSettings record = TServerSettings::BuiltIn();
  std::unique_ptr<testsupport::FakeControlService> service;

 private:
  std::string Answer(const std::string& request) {
    std::string reply;
    switch (ConfigFormSettingsDword(request, 0)) {
      case 4097:
        reply.assign(28108, '\0');
        std::memcpy(reply.data() + 24, record.data(), TServerSettings::kSize);
        return reply;
      case 4123:
        reply.assign(12, '\0');  // no domains
        return reply;
      case 4115:
        reply = request;
        ConfigFormSettingsPutDword(reply, 0, 0);
        reply[6] = 1;  // SMTP runs
        return reply;
      case 4098: {
        std::lock_guard<std::mutex> hold(lock);
        std::memcpy(stored.data(), request.data() + 24, TServerSettings::kSize);
        reply = request;
        ConfigFormSettingsPutDword(reply, 0, 0);
        return reply;
      }
      default:
        reply = request;
        ConfigFormSettingsPutDword(reply, 0, 1);
        return reply;
    }
  }

  std::mutex lock;
  TServerSettings stored;
};

TEST_F(MainWindowSettings, RemoteSettingsAreReadAndStoredWithoutTheLocalFileCheck) {
  ConfigFormSettingsRemoteServer server;
  ASSERT_TRUE(server.service->ok());
  Show();
  SetChannelKey(kConfigFormSettingsChannelKey);
  ASSERT_TRUE(ConnectServer("127.0.0.1", server.service->port(), false, 0, ""));
  RemoteMode = true;

  form->ReloadAll();
  EXPECT_EQ(server.Commands(), (std::vector<uint32_t>{4097, 4123, 4115}));
  EXPECT_EQ(HostNameEdit()->Text(), "remote.example.org");
  EXPECT_EQ(ServerSettings().PathDelimiter(), '\\');
  EXPECT_TRUE(form->ServiceStates.smtp);
  EXPECT_FALSE(form->SettingsStamp.has_value());

  // A local "settings.cfg" changing meanwhile is none of the remote server's
  // business: no question.
  OtherWriterStores("local.example.org");
  HostNameEdit()->SetText("mail.example.org");
  form->OKButtonClick(form);
  EXPECT_FALSE(form->OperationFailed);
  EXPECT_FALSE(form->ApplyButton->Enabled());
  EXPECT_EQ(server.StoredHostName(), "mail.example.org");

  // A store the server refuses is reported and keeps the change unsaved.
  server.service->SetStatus(5);
  HostNameEdit()->SetText("relay.example.org");
  prompts->ExpectMessage(MessageTexts::cCommandTCPErr, mrOk, "Error");
  form->OKButtonClick(form);
  prompts->Verify();
  EXPECT_TRUE(form->OperationFailed);
  EXPECT_TRUE(form->ApplyButton->Enabled());

  DisconnectServer();
}

TEST_F(MainWindowSettings, ReloadNoticesGoToTheFiveServicesWithoutWaitingForAnAnswer) {
  std::filesystem::create_directories(install.file("run"));
  SetServiceRunFolder(install.file("run"));
  std::mutex lock;
  std::condition_variable changed;
  std::vector<std::string> requests;
  bool release = false;
  bool heldTooLong = false;
  std::vector<std::unique_ptr<testsupport::PipeListener>> services;
  for (const char* name : {"CorvaneSMTP", "CorvanePOP3", "CorvaneIM", "CorvaneCalendar", "CorvaneControl"}) {
    services.push_back(std::make_unique<testsupport::PipeListener>(ServicePipePath(name)));
    ASSERT_TRUE(services.back()->ok());
    // A service that takes the notice and then never answers, until the
    // window's call came back. A call that waited for an answer would come
    // back only after a guard let the services go.
    services.back()->Serve([&](int fd) {
      const std::string request = testsupport::ReadOnce(fd);
      if (request.empty()) return;  // a look whether the service runs
      std::unique_lock<std::mutex> hold(lock);
      requests.push_back(request);
      changed.notify_all();
      if (!changed.wait_for(hold, std::chrono::seconds(60), [&] { return release; })) {
        heldTooLong = true;
        release = true;
        changed.notify_all();
      }
    });
  }
  // A read waits as long as it takes: no time-out of the client's own ends
  // a wait for an answer that never comes.
  const std::uint32_t ioTimeout = PipeIOTimeout();
  SetPipeIOTimeout(0);
  Show();
  form->ReloadServices();
  SetPipeIOTimeout(ioTimeout);
  {
    std::unique_lock<std::mutex> hold(lock);
    EXPECT_FALSE(heldTooLong) << "the window waited for an answer";
    changed.wait_for(hold, std::chrono::seconds(120), [&] { return requests.size() == 5; });
    ASSERT_EQ(requests.size(), 5u);
    for (const std::string& request : requests) {
      EXPECT_EQ(request.size(), 20u);
      EXPECT_EQ(ConfigFormSettingsDword(request, 0), 4096u);  // a notice, not a question
      EXPECT_EQ(ConfigFormSettingsDword(request, 4), 1280u);
      EXPECT_EQ(ConfigFormSettingsDword(request, 8), 0u);
    }
    release = true;
    changed.notify_all();
  }
  services.clear();
  SetServiceRunFolder("");

  // Remotely the server is asked to pass each notice on, in this order.
  ConfigFormSettingsRemoteServer server;
  ASSERT_TRUE(server.service->ok());
  SetChannelKey(kConfigFormSettingsChannelKey);
  ASSERT_TRUE(ConnectServer("127.0.0.1", server.service->port(), false, 0, ""));
  RemoteMode = true;
  form->ReloadServices();
  std::vector<int> types;
  for (const std::string& request : server.service->Requests()) {
    ASSERT_EQ(ConfigFormSettingsDword(request, 0), 4131u);
    EXPECT_EQ(ConfigFormSettingsDword(request, 8), 1280u);
    types.push_back(static_cast<uint8_t>(request[4]));
  }
  EXPECT_EQ(types, (std::vector<int>{0, 1, 3, 4, 2}));
  DisconnectServer();
}

}  // namespace
