// The main window's maintenance commands: the account storage conversions
// and the database tables, the database connection tests and texts, the
// new-version check, the quick tutorial and the updater, the DNS server
// test, the LDAP reload and the blocked-addresses dialog.
//
// Work that waits on a database, a DNS server or the network runs on a
// worker thread (RunBackgroundWork, or the version task); the window keeps
// handling its messages meanwhile and shows a small progress window, with
// the main window disabled, for the work the administrator waits for.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "console/MessageTexts.h"
#include "console/NewVersionCheck.h"
#include "console/forms/ConfigForm.h"
#include "foundation/FileUnit.h"
#include "foundation/LogUnit.h"
#include "foundation/ProcessRunner.h"
#include "foundation/StringUnit.h"
#include "foundation/SystemUnit.h"
#include "foundation/TextFormat.h"
#include "foundation/net/DNSServerTest.h"
#include "store/data/DatabaseLibrary.h"
#include "store/accounts/DomainList.h"
#include "store/settings/ServerPaths.h"
#include "store/settings/ServerSettingsStore.h"
#include "store/services/ServiceNotify.h"
#include "store/data/StorageConversion.h"

using namespace ui;

namespace {

// Posted to the main window when the version check has its answer.
constexpr std::uint32_t kVersionChecked = 0x0602;

// The longest connection texts the records and the library take.
constexpr std::size_t kConnectionTextMax = 255;

bool IsMainConvertButton(const TComponent* sender) {
  return sender && (sender->Name() == "ConvertToODBCBut" || sender->Name() == "ConvertToSolvendBut");
}

}  // namespace

int StorageConversionKind(int tag) {
  switch (tag) {
    case 2:
      return kConvertDropTables;
    case 3:
      return kConvertToFiles;
    case 4:
      return kConvertToDatabase;
    default:
      return kConvertCreateTables;
  }
}

void TConfigForm::RunBackgroundWork(const std::string& caption, bool cancellable,
                                    const std::function<void(TWorkProgress&)>& work) {
  TWorkProgress progress;
  auto* window = Application().Make<TForm>("WorkProgressForm");
  window->SetCaption(caption);
  window->SetBorderStyle(bsDialog);
  window->Position = poMainFormCenter;
  window->SetBounds(0, 0, 360, 90);
  auto* label = window->Make<TLabel>("ProgressLabel", window);
  label->SetBounds(10, 12, 340, 17);
  label->SetCaption(caption);
  if (cancellable) {
    auto* stop = window->Make<TButton>("StopButton", window);
    stop->SetCaption("&Stop");
    stop->SetBounds(275, 52, 75, 25);
    stop->OnClick = [&progress](TComponent* button) {
      progress.Cancel = true;
      if (auto* b = dynamic_cast<TButton*>(button)) b->SetEnabled(false);
    };
  }
  window->SetVisible(true);
  const bool wasEnabled = Enabled();
  SetEnabled(false);
  ++BackgroundWorkDepth;

  std::atomic<bool> finished{false};
  std::thread worker([&] {
    try {
      work(progress);
    } catch (...) {
      LogCaughtException(caption);
    }
    finished = true;
  });
  std::string shown;
  while (!finished) {
    Application().ProcessMessages();
    std::string text;
    {
      std::lock_guard<std::mutex> guard(progress.Lock);
      text = progress.Text;
    }
    if (!text.empty() && text != shown) label->SetCaption(shown = text);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  worker.join();
  --BackgroundWorkDepth;
  SetEnabled(wasEnabled);
  window->Free();
}

TComponent* TConfigForm::DatabaseMessageOwner() {
  TForm* dialog = Services.Dialogs().DatabaseDialog();
  return dialog && dialog->Visible() ? static_cast<TComponent*>(dialog) : this;
}

bool TConfigForm::TestODBCConnection(const std::string& connection, TComponent* owner, bool showSuccess) {
  bool loaded = false;
  bool connected = false;
  std::string error;
  RunBackgroundWork("Database", false, [&](TWorkProgress&) {
    loaded = LoadDatabaseLibrary();
    if (!loaded) return;
    connected = DBCheckConnection(connection.substr(0, kConnectionTextMax));
    if (!connected) error = DBGetErrorString();
  });
  if (!loaded) {
    ShowError(owner, MessageTexts::cDBError);
    return false;
  }
  if (!connected) {
    ShowError(owner, error.empty() ? std::string(MessageTexts::cDBError) : error);
    return false;
  }
  if (showSuccess) ShowInformation(owner, MessageTexts::cODBCTestOk);
  return true;
}

void TConfigForm::TestButtonClick(TComponent* Sender) {
  TBusyCursor busy;
  try {
    ConvertStorage(StorageConversionKind(Sender ? Sender->Tag : 0), false, Sender);
  } catch (...) {
    LogCaughtException("The account storage command");
  }
}

void TConfigForm::ConvertStorage(int kind, bool noConfirm, TComponent* sender) {
  TComponent* owner = DatabaseMessageOwner();
  if (kind == kConvertToDatabase || kind == kConvertToFiles) {
    if (IsMainConvertButton(sender)) {
      // The dialog shows the storage connection the conversion uses.
      Services.Dialogs().SetConnectionString(ServerSettings().DatabaseConnection());
    }
    const std::string connection =
        IsMainConvertButton(sender) ? ServerSettings().DatabaseConnection() : Services.Dialogs().GetConnectionString();
    if (!IsMainConvertButton(sender) && noConfirm) {
      // The offer after creating the tables: the connection is set already.
    } else {
      if (!TestODBCConnection(connection, owner, false)) return;
      DBSetConnection(connection.substr(0, kConnectionTextMax));
    }
    if (!noConfirm && AskQuestion(owner, MessageTexts::cDBAction) != mrYes) return;
  }

  TConversionOutcome outcome;
  bool tablesDone = false;
  const char* caption = kind == kConvertToDatabase || kind == kConvertToFiles ? "Converting accounts" : "Database";
  RunBackgroundWork(caption, kind == kConvertToDatabase || kind == kConvertToFiles, [&](TWorkProgress& progress) {
    auto report = [&progress](int done, int total, const std::string& domain) {
      std::lock_guard<std::mutex> guard(progress.Lock);
      progress.Text = domain + " (" + std::to_string(done) + " / " + std::to_string(total) + ")";
    };
    switch (kind) {
      case kConvertCreateTables:
        tablesDone = CreateAccountTables();
        break;
      case kConvertDropTables:
        tablesDone = DropAccountTables();
        break;
      case kConvertToDatabase:
        outcome = ConvertFilesToDatabase(report, &progress.Cancel);
        break;
      default:
        outcome = ConvertDatabaseToFiles(report, &progress.Cancel);
        break;
    }
    if ((kind <= kConvertDropTables && !tablesDone) || (kind > kConvertDropTables && !outcome.Ok && outcome.Error.empty()))
      outcome.Error = DBGetErrorString();
  });

  if (kind == kConvertCreateTables || kind == kConvertDropTables) {
    if (!tablesDone) {
      ShowError(owner, outcome.Error.empty() ? std::string(MessageTexts::cConversionError) : outcome.Error);
      return;
    }
    ApplySettings(true, false);
    if (!ApplyButton->Enabled()) RefreshItemClick(nullptr);
    if (kind == kConvertCreateTables && GetDomainCount() > 0) {
      const std::string question = std::string(MessageTexts::cODBCTablesOk) + "\r\n\r\n" + MessageTexts::cODBCDoConvert;
      if (AskQuestion(owner, question) == mrYes) ConvertStorage(kConvertToDatabase, true, nullptr);
      return;
    }
    ShowInformation(owner, kind == kConvertCreateTables ? MessageTexts::cODBCTablesOk : MessageTexts::cODBCTablesROk);
    return;
  }
  if (outcome.Refused) {
    ShowError(owner, MessageTexts::cODBCAlreadyData);
    return;
  }
  if (!outcome.Ok) {
    ShowError(owner, outcome.Error.empty() ? std::string(MessageTexts::cConversionError) : outcome.Error);
    return;
  }
  if (kind == kConvertToDatabase) {
    // The settings were just written here: not a change made by someone else.
    SettingsStamp = SettingsFileStamp();
    ApplySettings(true, false);
    if (!ApplyButton->Enabled()) RefreshItemClick(nullptr);
  }
  ShowInformation(owner, kind == kConvertToDatabase ? MessageTexts::cConvertToDBOk : MessageTexts::cConvertToSolvendOk);
}

void TConfigForm::LogODBCButtonClick(TComponent* /*Sender*/) {
  IToolDialogs& dialogs = Services.Dialogs();
  dialogs.SetConnectionString(ServerSettings().LogDatabaseConnection());
  if (!dialogs.ShowDatabase(0)) return;
  // The record's field holds 125 bytes; a longer text is cut there.
  ServerSettings().SetLogDatabaseConnection(dialogs.GetConnectionString());
  ApplySettings(true, false);
}

void TConfigForm::MSourceDBClick(TComponent* Sender) {
  if (!Sender || (Sender->Tag != 0 && Sender->Tag != 1)) return;
  auto* edit = Find<TEdit>(Sender->Tag == 0 ? "DMSourceDSN" : "DMDestDSN");
  if (!edit) return;
  IToolDialogs& dialogs = Services.Dialogs();
  dialogs.SetConnectionString(edit->Text());
  if (!dialogs.ShowDatabase(5)) return;
  edit->SetText(dialogs.GetConnectionString());
  ConfigChange(edit);
}

void TConfigForm::UpgradeButtonClick(TComponent* /*Sender*/) {
  // The updater ships beside the console program when the installation has one.
  const std::string updater = IncludeSlash(ProgramFolder()) + "wiseupdt";
  if (FileSizeOf(updater) >= 0) RunShell(nullptr, "open", updater, "", "", kShowNormal);
}

void TConfigForm::QuickTutorialClick(TComponent* /*Sender*/) {
  const std::string page = InstallFolder() + "tutorial\\index.html";
  if (FileSizeOf(page) >= 0) RunShell(nullptr, "open", NativePath(page), "", "", kShowNormal);
}

void TConfigForm::TestDNSButtonClick(TComponent* /*Sender*/) {
  auto* edit = Find<TEdit>("DNSEdit");
  const std::string servers = edit ? edit->Text() : std::string();
  bool answered = false;
  {
    TBusyCursor busy;
    RunBackgroundWork("DNS Server Test", false, [&](TWorkProgress&) { answered = TestDNSServer(servers); });
  }
  if (answered) ShowInformation(this, MessageTexts::cDNSTestOk);
  else ShowError(this, MessageTexts::cDNSTestFailed);
}

void TConfigForm::LDAPButtonClick(TComponent* /*Sender*/) {
  // Message 1280 with 2: the control service runs the LDAP synchronisation now.
  Data.SendServiceMessage(2, 1280, 2, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  RefreshServiceStates();
}

void TConfigForm::TarpittedIPButtonClick(TComponent* /*Sender*/) { Services.Dialogs().ShowTarpit(); }

// ---------------------------------------------------------------------------
// The new-version check.

void TConfigForm::CheckForNewVersion(bool showLatest) {
  Prefs.Record.SetLastVersionCheck(LocalDateOf(Application().Clock().Now()));
  if (!VersionTask) VersionTask = std::make_unique<TBackgroundTask>(*this, kVersionChecked);
  // A check still under way answers for this one too.
  if (!VersionTask->Start([this, showLatest](const std::atomic<bool>&) -> TBackgroundTask::TApply {
    // The product information's list address, when it gives one, is the
    // product list setting (ProductListURL).
    const TVersionCheckResult result = CheckPublishedVersion("", kProductListElement, kConsoleVersion);
    return [this, showLatest, result] { OfferNewVersion(result, showLatest); };
  }))
    return;
  ++VersionChecksStarted;
}

void TConfigForm::OfferNewVersion(const TVersionCheckResult& result, bool showLatest) {
  if (result.Finding == TVersionFinding::NoInformation) return;
  if (result.Finding == TVersionFinding::UpToDate) {
    if (showLatest) ShowInformation(this, MessageTexts::cLatestVersion);
    return;
  }
  const std::string question = FormatText(MessageTexts::cNewerVersion, {"Corvane DezaZizuvi", result.Version});
  if (AskQuestion(this, question, mbYesNoCancel) != mrYes) return;
  if (IsWebPage(result.Url)) RunShell(nullptr, "open", result.Url, "", "", kShowNormal);
  else WriteLog(0, LogError, "SYSTEM", kLogDetail, "New-version check: the offered page is not a web address");
}
