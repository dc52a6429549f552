// Every remote-administration command that has a local counterpart, run
// through the console's sender against the fake control program (a process
// of its own) on one copy of an installation, and through the local routine
// the console calls instead on the other copy: both answer the same and
// leave the same files. The table runs in order, each row on the state the
// rows before it left; after each row the two installations are compared
// file by file, and the program's request log shows that the row's command
// really travelled.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "foundation/DataPackage.h"
#include "foundation/FileUnit.h"
#include "foundation/RecordImage.h"
#include "foundation/StructureUnit.h"
#include "foundation/crypto/Digest.h"
#include "platform/ProcessServiceManager.h"
#include "store/accounts/AccountFixture.h"
#include "store/accounts/AccountSave.h"
#include "store/accounts/RemoteAccountStore.h"
#include "store/accounts/TRemoteAccountRecord.h"
#include "store/accounts/UserStatistics.h"
#include "store/data/ConfigBackup.h"
#include "store/data/DataAccess.h"
#include "store/data/StorageStatistics.h"
#include "store/remote/CommandClient.h"
#include "store/remote/RemoteCommands.h"
#include "store/remote/RemoteDomainCommands.h"
#include "store/remote/RemoteFiles.h"
#include "store/remote/RemoteServerCommands.h"
#include "store/services/CalendarSettings.h"
#include "store/services/ControlProgramFixture.h"
#include "store/services/ServiceNotify.h"
#include "store/settings/PathResolution.h"
#include "support/FakeControlProcess.h"
#include "support/LocalServerRoutines.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using accounttest::MakeAccount;
using testsupport::TempDir;

constexpr char kParityKey[] = "a channel key of the command parity test";
// The whole configuration package as a virtual file, as the backup tool names it.
constexpr char kWholeConfiguration[] = "\x10-";

std::string Hex(std::span<const std::uint8_t> bytes) { return Md5OfString(bytes.data(), bytes.size(), true); }
std::string Hex(const std::string& bytes) { return Md5OfString(bytes, true); }

// A settings record with the three folders a copy names for itself cleared
// (temp, mail and logs: string[255] fields at 256, 512 and 768).
std::string WithoutOwnFolders(const TServerSettings& settings) {
  std::string bytes(settings.Bytes().begin(), settings.Bytes().end());
  for (std::size_t field : {256, 512, 768}) std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(field), 256, '\0');
  return Hex(bytes);
}

// Every file and folder below the root by relative path, with its bytes
// ("config/settings.cfg" without the folders a copy names for itself). The
// logs, the temporary files and the services' sockets are each side's own.
std::map<std::string, std::string> Snapshot(const std::string& root) {
  std::map<std::string, std::string> files;
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(root, error); !error && it != fs::recursive_directory_iterator();
       it.increment(error)) {
    const std::string relative = fs::relative(it->path(), root).generic_string();
    const std::string top = relative.substr(0, relative.find('/'));
    if (top == "logs" || top == "temp" || top == "run") {
      if (it->is_directory()) it.disable_recursion_pending();
      continue;
    }
    if (it->is_directory()) {
      files[relative + "/"] = "";
      continue;
    }
    std::string bytes = TempDir::read(it->path().string());
    if (relative == "config/settings.cfg") {
      XorScramble(bytes.data(), bytes.size(), 0);
      TServerSettings settings;
      settings.Overlay(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
      bytes = WithoutOwnFolders(settings);
    }
    files[relative] = bytes;
  }
  return files;
}

// What a backup package holds: its entries unpacked beside a folder of
// their own, as a restore puts them, and read back as a snapshot.
std::string PackageContents(const std::string& package, const std::string& scratch) {
  const std::string into = scratch + "unpacked/";
  fs::remove_all(into);
  fs::create_directories(into + "config");
  if (!ExtractDataPackage(package, ServerPath(into + "config/"), true, "", 0, "", true)) return "not unpacked";
  std::string listing;
  for (const auto& [name, bytes] : Snapshot(into)) listing += name + " " + Hex(bytes) + "\n";
  return listing;
}

// One side of the comparison: the console's data access in its mode, its
// installation, and what the stand-in SMTP service there recorded.
struct TSide {
  bool remote = false;
  std::string root;     // the installation (native, ends in "/")
  std::string scratch;  // a private folder outside it (native, ends in "/")
  std::string standIn;  // the stand-in SMTP service's record file
  std::unique_ptr<TDataAccess> data;
  std::vector<std::string> errors;  // the error boxes the data access showed
  TAccountCursor cursor;

  // The requests after the start line, once the one expected arrived (it
  // is recorded after the sender was let go) or a few seconds went by.
  std::string Requests(const std::string& expected) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    std::string text = TempDir::read(standIn);
    while (text.find(expected) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      text = TempDir::read(standIn);
    }
    const std::size_t first = text.find('\n');
    return first == std::string::npos ? "" : text.substr(first + 1);
  }
};

class RemoteCommandParityTest : public controltest::ControlProgramFixture {
 protected:
  RemoteCommandParityTest() : ControlProgramFixture(kParityKey) {}

  void SetUp() override {
    ControlProgramFixture::SetUp();
    if (HasFatalFailure()) return;
    // What the rows read besides the accounts: the Avast stand-in with its
    // database information, the word database, account defaults, mail and
    // a user's statistics.
    ServerSettings().SetAVEngineAvast(1);
    ASSERT_TRUE(SaveServerSettings());
    install_->Write("spam/spam.db", "4\t5\t7\t2026/12/01\t1.2\r\n");
    fs::create_directories(install_->file("avast"));
    fs::copy_file(CORVANE_FAKE_AVAST, install_->file("avast/aswengin.so"));
    install_->Write("config/default.ini", "ForwardTo=all@x.y\nDomainMIAS=1\n");
    install_->Write("config/other.org/default.ini", "ServicesAccessSMTP=0\n");
    install_->Write("mail/alice/00001.imap", std::string(3000, 'm'));
    install_->Write("mail/carol/00001.imap", "carol's mail");
    install_->Write("mail/forward/00001.tmp", "queued");
    TUserStatRecord counters;
    counters.SetReceived(2);
    counters.SetReceivedAmount(4096);
    UpdateUserStatisticsIn(install_->Install() + "mail/alice/", counters, TextToDate("2025/03/04"));

    local_.root = install_->Install();
    remote_.root = copyDir_.path().string() + "/";
    remote_.remote = true;
    ASSERT_TRUE(testsupport::CopyInstallation(local_.root, remote_.root));
    for (TSide* side : {&local_, &remote_}) {
      side->scratch = scratchDir_.path().string() + (side->remote ? "/remote/" : "/local/");
      fs::create_directories(side->scratch);
      StartStandIn(*side);
    }
    // Services start and stop through the stand-in manager here, as in the
    // program; the engines' and the word database's information is read as
    // the console program reads it.
    SetServiceManagers(testsupport::StandInServiceManager(), nullptr);
    testsupport::UseLocalEngineInformation();
    for (TSide* side : {&local_, &remote_}) {
      side->data = std::make_unique<TDataAccess>(&side->remote);
      side->data->Hooks.ShowError = [side](TDataAccessError, const std::string& text) { side->errors.push_back(text); };
    }

    requestLog_ = scratchDir_.path().string() + "/requests.log";
    auto options = Options(remote_.root);
    options.requestLog = requestLog_;
    process_ = std::make_unique<testsupport::FakeControlProcess>(options);
    ASSERT_TRUE(process_->ok()) << "the fake control program did not start";
    ASSERT_TRUE(ConnectServer("127.0.0.1", process_->port(), false, 0, ""));
    ASSERT_EQ(RemoteLogin(controltest::kAdmin, controltest::kPassword), 0u);
  }

  void TearDown() override {
    DisconnectServer();
    process_.reset();
    ProcessServiceManager programs;
    for (const ServiceEntry& entry : standIns_) {
      programs.Kill(entry);
      // Asking for the state reaps the ended program.
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
      while (programs.QueryState(entry) != ssStopped && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    SetServiceManagers(nullptr, nullptr);
    testsupport::ForgetLocalEngineInformation();
    ControlProgramFixture::TearDown();
  }

  // The stand-in service program as the side's SMTP service, listening in
  // its run folder and recording what it is asked.
  void StartStandIn(TSide& side) {
    const std::string folder = side.scratch + "standin/";
    fs::create_directories(folder);
    const std::string name = GetServiceName(kServiceSMTP, false);
    const std::string run = side.root + "run";
    side.standIn = side.scratch + "smtp.record";
    fs::create_symlink(CORVANE_FAKE_SERVICE, folder + "smtp");
    ASSERT_TRUE(SaveStringToFile("name=" + name + "\nrun=" + run + "\nrecord=" + side.standIn + "\n", folder + "smtp.conf"));
    ServiceEntry entry;
    entry.name = name;
    entry.program = folder + "smtp";
    entry.workFolder = folder;
    entry.pidFile = folder + "smtp.pid";
    ASSERT_TRUE(ProcessServiceManager().Start(entry));
    standIns_.push_back(entry);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!fs::exists(run + "/" + name) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(fs::exists(run + "/" + name)) << "the stand-in service did not listen";
  }

  // The commands the program received since the last call.
  std::set<int32_t> NewRequests() {
    const std::vector<std::string> requests = testsupport::ReadRequestLog(requestLog_);
    std::set<int32_t> commands;
    for (std::size_t i = seenRequests_; i < requests.size(); ++i)
      if (requests[i].size() >= 4) commands.insert(static_cast<int32_t>(GetLE32(requests[i].data())));
    seenRequests_ = requests.size();
    return commands;
  }

  TempDir copyDir_;
  TempDir scratchDir_;
  TSide local_;
  TSide remote_;
  std::vector<ServiceEntry> standIns_;
  std::string requestLog_;
  std::size_t seenRequests_ = 0;
  std::unique_ptr<testsupport::FakeControlProcess> process_;
};

TEST_F(RemoteCommandParityTest, EveryCommandDoesOnTheServerWhatItsLocalRoutineDoesHere) {
  TDomainRecord domain;
  domain.SetDescription("Other organisation");
  domain.SetDomainDiskQuota(2048);
  domain.SetAdministratorEmail("postmaster@other.org");
  TRemoteAccountRecord download;
  download.SetRemoteName("Home mailbox");
  download.SetRemoteServer("pop.far.example");
  download.SetRemoteUser("alice.far");
  download.SetRemoteForwardTo("alice@example.com");

  struct Row {
    int32_t command;
    const char* what;
    std::function<std::string(TSide&)> run;  // what the console got
  } rows[] = {
      // Settings and the domain list.
      {kCmdGetSettings, "settings read", [](TSide& side) {
         TServerSettings settings;
         if (side.remote) {
           const uint32_t status = RemoteReadSettings(settings);
           return std::to_string(status) + WithoutOwnFolders(settings);
         }
         return std::string(LoadServerSettings(false, false) ? "0" : "failed") + WithoutOwnFolders(ServerSettings());
       }},
      {kCmdPutSettings, "settings stored", [](TSide& side) {
         if (side.remote) {
           TServerSettings settings;
           RemoteReadSettings(settings);
           settings.SetHostName("mail.parity.test");
           side.data->ReportRemoteError(RemoteWriteSettings(settings));
         } else {
           ServerSettings().SetHostName("mail.parity.test");
           if (!SaveServerSettings()) side.data->ReportFileError();
         }
         return std::string();
       }},
      {kCmdGetDomainList, "domain list", [](TSide& side) {
         side.data->FetchDomainList();  // locally the list was read with the settings
         return Hex(DomainListStoredBytes()) + " " + std::to_string(GetDomainCount());
       }},
      // Domains. Locally the console keeps a list change with Apply.
      {kCmdDomainCreated, "domain created", [](TSide& side) {
         if (!side.remote) AddDomainToList("fourth.org");
         side.data->ServerNotifyDomainCreated("fourth.org");
         if (!side.remote) SaveServerSettings();
         return std::string();
       }},
      {kCmdRenameDomain, "domain renamed", [](TSide& side) {
         const bool renamed = side.data->ServerRenameDomain("fourth.org", "fifth.org");
         if (!side.remote) SaveServerSettings();
         return std::to_string(renamed);
       }},
      {kCmdPutDomainRecord, "domain record stored", [&](TSide& side) {
         side.data->ServerPutDomainRecord(domain, 1, false);
         return std::string();
       }},
      {kCmdGetDomainRecord, "domain record read", [](TSide& side) {
         TDomainRecord record;
         side.data->ServerGetDomainRecord(record, 1, true);
         return record.Description() + " " + Hex(record.Bytes());
       }},
      {kCmdSetDomainBinding, "binding stored", [](TSide& side) {
         side.data->ServerSetDomainBinding(2, "10.0.0.1;10.0.0.2");
         if (!side.remote) SaveServerSettings();
         return std::string();
       }},
      {kCmdGetDomainBinding, "binding read", [](TSide& side) {
         std::string list;
         side.data->ServerGetDomainBinding(2, list);
         return list;
       }},
      {kCmdMakeDomainPrimary, "primary domain, then the list read again", [](TSide& side) {
         if (side.remote) {
           side.data->ReportRemoteError(RemoteMakeDomainPrimary(1).Status);
           TServerSettings settings;
           RemoteReadSettings(settings);
           side.data->FetchDomainList();
         } else if (MakeDomainPrimary(1)) {
           side.data->Frame.ForgetDomainRecord();
           SaveServerSettings();
           LoadServerSettings(false, false);
         }
         return GetDomainName(0) + ";" + GetDomainName(1);
       }},
      {kCmdDeleteDomain, "domain deleted", [](TSide& side) {
         side.data->ServerDeleteDomain(2);
         if (!side.remote) {
           RemoveDomainFromList(2);
           SaveServerSettings();
         }
         return std::string();
       }},
      // Accounts.
      {kCmdSaveAccount, "new account", [](TSide& side) {
         side.data->Frame.NewAccount = true;
         const std::int32_t index =
             side.data->ServerSaveAccount("other.org", MakeAccount(TAccountType::User, "dave;d.smith", "dave", "pw2"), 0);
         side.data->Frame.NewAccount = false;
         return std::to_string(index);
       }},
      {kCmdPutAccountByAddress, "account stored by address", [](TSide& side) {
         side.data->ServerPutAccountByAddress("erin@other.org", MakeAccount(TAccountType::User, "erin", "erin", "pw3"));
         return std::string();
       }},
      {kCmdGetAccountByAddress, "account read by address", [](TSide& side) {
         TAccountRecord record;
         const bool found = side.data->ServerGetAccountByAddress("bob@example.com", record);
         return std::to_string(found) + record.Aliases() + " " + Hex(record.Bytes());
       }},
      {kCmdFindMailboxDuplicate, "duplicate login", [](TSide& side) {
         const bool same = side.data->ServerFindMailboxDuplicate("carol", "pw", "someone", "other.org");
         const bool other = side.data->ServerFindMailboxDuplicate("carol", "other", "someone", "other.org");
         return std::to_string(same) + std::to_string(other);
       }},
      {kCmdIsAliasFree, "alias free", [](TSide& side) {
         const bool taken = side.data->ServerIsAliasFree("example.com", "bob");
         const bool free = side.data->ServerIsAliasFree("example.com", "zed");
         return std::to_string(taken) + std::to_string(free);
       }},
      {kCmdConvertAccountOptions, "account defaults", [](TSide& side) {
         TAccountRecord own;
         side.data->ServerConvertAccountOptions(1, "other.org", "", own.Bytes());
         TDomainRecord record;
         side.data->ServerConvertAccountOptions(0, "", "", record.Bytes());
         return Hex(own.Bytes()) + " " + Hex(record.Bytes());
       }},
      {kCmdOpenAccountList, "enumeration opened", [](TSide& side) {
         const bool opened = side.data->ServerOpenAccountList(side.cursor, "example.com", "", 0, 0);
         return std::to_string(opened) + " " + std::to_string(side.cursor.Count);
       }},
      {kCmdNextAccount, "enumeration read", [](TSide& side) {
         std::string seen;
         for (int i = 0; i < 2; ++i) {
           const bool end = side.data->ServerNextAccount(side.cursor);
           seen += std::to_string(end) + " " + std::to_string(side.cursor.Position) + " " + side.cursor.Record.Aliases() + ";";
         }
         return seen;
       }},
      {kCmdCloseAccountList, "enumeration closed", [](TSide& side) {
         side.data->ServerCloseAccountList(side.cursor);
         return std::to_string(side.data->ServerNextAccount(side.cursor));
       }},
      {kCmdDeleteAccount, "account deleted", [](TSide& side) {
         side.data->ServerDeleteAccount("example.com", 1);
         return std::string();
       }},
      {kCmdDeleteAccountData, "account data deleted", [](TSide& side) {
         // Remotely the folder travels as a path below the server's mail root.
         if (!side.remote) return std::to_string(DeleteAccountData("carol", "carol@example.com"));
         std::string folder;
         MailboxPath("carol", false, "", folder);
         return std::to_string(DeleteRemoteAccountData(folder, "carol@example.com"));
       }},
      // Remote download accounts.
      {kCmdPutRemoteAccount, "download account stored", [&](TSide& side) {
         side.data->ServerPutRemoteAccount(download.Bytes(), -1);
         return std::string();
       }},
      {kCmdGetRemoteAccount, "download account read", [](TSide& side) {
         TRemoteAccountImage image{};
         const std::int32_t count = side.data->ServerGetRemoteAccount(image, 0);
         return std::to_string(count) + " " + Hex(image);
       }},
      {kCmdDeleteRemoteAccount, "download account deleted", [](TSide& side) {
         side.data->ServerDeleteRemoteAccount(0);
         return std::string();
       }},
      // Services: started and stopped through the stand-in manager, asked
      // and told through the stand-in SMTP service's socket.
      {kCmdControlService, "service started", [](TSide& side) {
         TRemoteServiceStates states;
         bool done = false;
         if (side.remote) {
           done = RemoteControlService(true, kServicePOP3, true, true, states);
         } else {
           done = SetServiceRunning(kServicePOP3, true, true);
           states.smtp = IsServiceRunning(kServiceSMTP, ssRunning);
           states.pop3 = IsServiceRunning(kServicePOP3, ssRunning);
           states.im = IsServiceRunning(kServiceIM, ssRunning);
           states.groupWare = IsServiceRunning(kServiceGroupWare, ssRunning);
         }
         return std::to_string(done) + std::to_string(states.smtp) + std::to_string(states.pop3) +
                std::to_string(states.im) + std::to_string(states.groupWare);
       }},
      {kCmdServiceStatistics, "service statistics", [](TSide& side) {
         std::array<TServiceStatistics, 7> records{};
         bool fetched = true;
         if (side.remote) fetched = RemoteServiceStatistics(records);
         else records = FetchLocalServiceStatistics(ServerSettings().FTPActive());
         std::string all = std::to_string(fetched);
         for (const TServiceStatistics& record : records) all += " " + Hex(record.Bytes());
         return all;
       }},
      {kCmdServiceMessage, "service message", [](TSide& side) {
         const bool sent = side.data->SendServiceMessage(kServiceSMTP, 1280, 5, 6);
         return std::to_string(sent) + "\n" + side.Requests("4096 1280 5 6\n");
       }},
      {kCmdServiceMessageResult, "service message with its answer", [](TSide& side) {
         const std::int32_t answer = side.data->SendServiceMessageResult(kServiceSMTP, 1281, 7, 8);
         return std::to_string(answer) + "\n" + side.Requests("4099 1281 7 8\n");
       }},
      // Files.
      {kCmdGetFile, "file read", [](TSide& side) {
         std::string text, missing;
         const TFetchResult read = side.data->ServerLoadFileText(ConfigFolder() + "other.org\\users.cfg", text);
         const TFetchResult none = side.data->ServerLoadFileText(ConfigFolder() + "none.dat", missing);
         return std::to_string(static_cast<int>(read)) + std::to_string(static_cast<int>(none)) + " " + Hex(text);
       }},
      {kCmdPutFile, "file stored, another deleted", [](TSide& side) {
         const std::string stored = ConfigFolder() + "parity.dat";
         const std::string gone = ConfigFolder() + "other.org\\default.ini";
         bool written = false, deleted = false;
         if (side.remote) {
           written = PutRemoteFile(stored, "one\r\ntwo\r\n", false, true);
           deleted = PutRemoteFile(gone, "", true, true);
         } else {
           written = SaveStringToFile("one\r\ntwo\r\n", stored);
           deleted = SaveStringToFile("", gone, true) || FileSizeOf(gone) < 0;
         }
         return std::to_string(written) + std::to_string(deleted);
       }},
      {kCmdNextFreeFileName, "next free file name", [](TSide& side) {
         std::string name;
         std::int32_t number = 0;
         side.data->ServerNextFreeFileName(ConfigFolder() + "example.com\\", ".cfg", name, 1, number);
         return name + " " + std::to_string(number);
       }},
      {kCmdExportUserStatistics, "user statistics report", [](TSide& side) {
         const std::string report = side.scratch + "report.csv";
         const bool written = side.remote ? GetRemoteToFile("2025/03/01", "2025/03/31", "", false, report)
                                          : ExportUserStatistics("2025/03/01", "2025/03/31", "", false, report);
         return std::to_string(written) + "\n" + TempDir::read(report);
       }},
      {kCmdStorageStatistics, "storage statistics", [](TSide& side) {
         TStorageStatistics statistics;
         side.data->ServerGetStorageStatistics(statistics.Bytes(), "example.com", "alice@example.com");
         const bool someFree = statistics.FreeSpace() > 0;
         statistics.SetFreeSpace(0);  // the disk changes between the two asks
         return std::to_string(someFree) + " " + Hex(statistics.Bytes());
       }},
      {kCmdSpamDatabaseInfo, "word database information", [](TSide& side) {
         TSpamDatabaseInfo info;
         const bool read = side.data->ServerGetSpamDatabaseInfo(info);
         return std::to_string(read) + " " + info.Version() + " " + info.Date();
       }},
      {kCmdAntiVirusInfo, "anti-virus engine information", [](TSide& side) {
         TAntiVirusEngineInfo info;
         const bool answered = side.data->ServerGetAntiVirusInfo(info);
         return std::to_string(answered) + " " + info.Date() + " " + info.Version() + " " + std::to_string(info.Size());
       }},
      // The configuration backup, as the backup tool makes one, and its
      // restore after a file went on both sides.
      {kCmdCreateBackup, "configuration backup", [](TSide& side) {
         const std::string package = side.scratch + "backup.qbk";
         if (!side.remote) {
           const bool made = PackConfigBackup(ServerPath(package), ServerSettings(), ResolveCalendarFolder());
           return std::to_string(made) + "\n" + PackageContents(package, side.scratch);
         }
         std::int32_t size = 0;
         const bool asked = RemoteCreateBackup(size).Exchanged;
         std::string copy;
         const bool fetched = GetRemoteFile(kWholeConfiguration, kFetchToTempFile, "", copy) == TFetchResult::Ok &&
                              FileCopy(copy, package, false);
         if (!copy.empty()) ::unlink(NativePath(copy).c_str());
         // The request told the package's size, which the tool asks about.
         std::error_code error;
         const bool sized = fetched && fs::file_size(package, error) == static_cast<std::uintmax_t>(size) && !error;
         return std::to_string(asked && sized) + "\n" + PackageContents(package, side.scratch);
       }},
      {kCmdPutFile, "configuration restored", [](TSide& side) {
         const std::string package = side.scratch + "backup.qbk";
         fs::remove(side.root + "config/example.com/users.cfg");
         bool restored = false;
         if (side.remote) {
           restored = PutRemoteFile(kWholeConfiguration, package, false, false);
         } else {
           restored = UnpackConfigBackup(package);
           FinishConfigRestore();
         }
         return std::to_string(restored) + std::to_string(fs::exists(side.root + "config/example.com/users.cfg"));
       }},
  };

  // One row for every command that has a local counterpart; the login,
  // the compression offer and the server information have none.
  std::set<int32_t> covered;
  for (const Row& row : rows) covered.insert(row.command);
  for (const TRemoteCommandSpec& spec : RemoteCommandSpecs()) {
    const bool local = spec.command != kCmdLogin && spec.command != kCmdEnableCompression && spec.command != kCmdServerInfo;
    EXPECT_EQ(covered.count(spec.command), local ? 1u : 0u) << "command " << spec.command;
  }
  ASSERT_EQ(covered.size(), 37u);

  NewRequests();
  for (Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.command) + " " + row.what);
    // The remote side first, while this process's settings and domain list
    // still show the state both installations share; then the local side
    // on them as read from the local files.
    std::string answers[2];
    for (TSide* side : {&remote_, &local_}) {
      if (!side->remote) LoadServerSettings(false, false);
      side->data->OperationFailed = false;
      side->errors.clear();
      answers[side->remote ? 1 : 0] = row.run(*side);
    }
    EXPECT_EQ(answers[1], answers[0]);
    EXPECT_EQ(remote_.data->OperationFailed, local_.data->OperationFailed);
    EXPECT_EQ(remote_.errors, local_.errors);
    EXPECT_TRUE(NewRequests().count(row.command)) << "the command did not reach the server";

    const std::map<std::string, std::string> here = Snapshot(local_.root);
    const std::map<std::string, std::string> there = Snapshot(remote_.root);
    for (const auto& [name, bytes] : here) {
      const auto other = there.find(name);
      if (other == there.end()) ADD_FAILURE() << name << " is missing on the server";
      else if (other->second != bytes) ADD_FAILURE() << name << " differs on the server";
    }
    for (const auto& [name, bytes] : there)
      if (!here.count(name)) ADD_FAILURE() << name << " is only on the server";
    // The rows after one that failed would run on installations that
    // differ already, and fail for no fault of their own.
    if (HasFailure()) return;
  }
  // The rows worked on something: a few answers that only real work gives.
  EXPECT_EQ(GetDomainName(0), "other.org");
  EXPECT_EQ(TempDir::read(local_.root + "config/parity.dat"), "one\r\ntwo\r\n");
  EXPECT_NE(local_.Requests("4096 1280 5 6\n").find("4096 1280 5 6"), std::string::npos);
}

}  // namespace
