// Account export and import: the ".sxp" line format, and the frame's
// commands against an installation, locally and through the fake control
// service: the file written, an import into an installation without the
// domains, the second export that must give the same file, a second import,
// and the files that cannot be written or read.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "accounts/AccountSources.h"
#include "accounts/frame/AccountTransfer.h"
#include "accounts/frame/FrameAccounts.h"
#include "console/MessageTexts.h"
#include "foundation/RecordImage.h"
#include "foundation/StringUnit.h"
#include "platform/SystemUsers.h"
#include "store/accounts/AccountFixture.h"
#include "store/accounts/AccountStore.h"
#include "store/accounts/DomainList.h"
#include "store/accounts/DomainStore.h"
#include "store/data/DataAccess.h"
#include "store/remote/CommandClient.h"
#include "store/remote/RemoteCommandFields.h"
#include "store/remote/RemoteCommands.h"
#include "store/settings/ServerSettingsStore.h"
#include "support/AccountsFrameHost.h"
#include "support/FakeControlProcess.h"
#include "support/TempDir.h"
#include "support/TestInstallation.h"
#include "support/ui/ScriptedPrompts.h"
#include "ui/Application.h"

namespace {

using accounttest::MakeAccount;
using accounttest::SourceText;
using accounttest::TSource;

constexpr char kTransferKey[] = "a channel key of the account transfer tests";
constexpr char kTransferAdmin[] = "admin";
constexpr char kTransferPassword[] = "transfer pass";

TEST(AccountExportLine, FieldsSplitAsTheFileIsRead) {
  struct Case {
    const char* name;
    const char* line;
    TAccountExportFields fields;
  } cases[] = {
      {"plain line", "a;b@d.com,Ann,0,pw,QUJD", {"a;b@d.com", "Ann", "0", "pw", "QUJD"}},
      {"blanks around line and fields", "  a@d.com , Ann Lee ,3 ,, x  ", {"a@d.com", "Ann Lee", "3", "", "x"}},
      {"short line leaves the rest empty", "a@d.com,Ann", {"a@d.com", "Ann", "", "", ""}},
      {"text after a fifth comma is dropped", "a@d,n,0,p,b,extra", {"a@d", "n", "0", "p", "b"}},
      {"quoted value with a comma", "a@d,\"Lee, Ann\",0,\"p,\"\"w\",b", {"a@d", "Lee, Ann", "0", "p,\"w", "b"}},
      {"quotes without a comma stay as they are", "a@d,\"Ann\",0,\"\",b", {"a@d", "\"Ann\"", "0", "\"\"", "b"}},
      {"an open quote reads plain", "a@d,\"Ann,0,p,b", {"a@d", "\"Ann", "0", "p", "b"}},
      {"empty line", "", {"", "", "", "", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SplitAccountImportLine(c.line), c.fields);
  }
}

TEST(AccountExportLine, ValuesComeBackAndCommaFreeLinesStayPlain) {
  const TAccountExportFields values[] = {
      {"a;b@d.com", "Ann", "0", "pw", "QUJD"},
      {"a@d.com", "Lee, Ann", "0", "p,w", ""},
      {"a@d.com", "\"quoted\", too", "2", "", "x"},
      {"a@d.com", "\"Ann\"", "0", "", ""},
  };
  for (const TAccountExportFields& fields : values) {
    SCOPED_TRACE(fields[1]);
    EXPECT_EQ(SplitAccountImportLine(JoinAccountExportLine(fields)), fields);
  }
  EXPECT_EQ(JoinAccountExportLine(values[0]), "a;b@d.com,Ann,0,pw,QUJD");
  EXPECT_EQ(JoinAccountExportLine(values[3]), "a@d.com,\"Ann\",0,,");
}

TEST(AccountExportLine, TypeAndBackupReadBackOrChangeNothing) {
  EXPECT_EQ(AccountExportType("3"), 3);
  EXPECT_EQ(AccountExportType("255"), 255);
  for (const char* bad : {"", "x", "3x", "-1", "256", " 3"}) EXPECT_EQ(AccountExportType(bad), 0) << bad;

  TAccountRecord record = MakeAccount(TAccountType::User, "ann", "ann", "pw");
  record.Bytes()[2000] = 7;
  TAccountRecord back;
  ASSERT_TRUE(RestoreAccountBackup(AccountBackupText(record), back));
  EXPECT_EQ(back.Bytes(), record.Bytes());
  // A backup of another size leaves the record alone.
  EXPECT_FALSE(RestoreAccountBackup("QUJD", back));
  EXPECT_FALSE(RestoreAccountBackup("", back));
  EXPECT_EQ(back.Bytes(), record.Bytes());
}

// The main window's part in an import: Apply stores the settings with the
// domain list, the reload reads the domains again and rebuilds the tree.
class TTransferHost : public testsupport::TAccountsFrameHost {
 public:
  using TAccountsFrameHost::TAccountsFrameHost;
  bool ApplySettings() override {
    ++Applies;
    return Data().Remote() || SaveServerSettings();
  }
  void ReloadAll() override {
    ++Reloads;
    if (Data().Remote()) Data().FetchDomainList();
    else LoadServerSettings(false, false);
    if (Frame) Frame->ReloadAccountsTree();
  }
  TFrameAccounts* Frame = nullptr;
  int Applies = 0;
  int Reloads = 0;
};

std::string TransferFile(const std::string& path) { return testsupport::TempDir::read(path); }

class AccountTransferTest : public ::testing::TestWithParam<TSource> {
 protected:
  void SetUp() override {
    SetChannelKey(kTransferKey);
    SetConnectSSL(false);
    SetCommandAbort(false);
    SetOnCommandDisconnect({});
    SetCommandErrorHook({});
    NetworkTimeout = 5000;
    source_ = std::make_unique<accounttest::TAccountInstallation>();
    TAccountRecord alice = MakeAccount(TAccountType::User, "alice;ali", "alice", "secret");
    alice.SetFullName("Alice Liddell;wonderland");
    alice.SetMailboxSizeLimit(4096);
    TAccountRecord lee = MakeAccount(TAccountType::User, "lee", "lee", "p,w");
    lee.SetFullName("Lee, Ann");
    TAccountRecord news = MakeAccount(TAccountType::MailingList, "news");
    news.SetFullName("Newsletter");
    for (const TAccountRecord& record : {alice, lee, news}) Store("example.com", record);
    Store("other.org", MakeAccount(TAccountType::User, "dave", "dave", "pw"));
    for (int i = 0; i < GetDomainCount(); ++i) ASSERT_TRUE(SaveDomainRecord(TDomainRecord(), i, true, ""));
    ASSERT_TRUE(SaveServerSettings());
    data_.Hooks.ShowError = [this](TDataAccessError, const std::string& text) { errors_.push_back(text); };
  }

  void TearDown() override {
    StopServing();
    NetworkTimeout = 300000;
    target_.reset();
    source_.reset();
  }

  static void Store(const std::string& domain, const TAccountRecord& record) {
    std::int32_t number = -1;
    ASSERT_TRUE(SaveAccount(domain, record, number, "")) << record.Aliases();
  }

  // An installation with one domain of its own and none of the source's.
  testsupport::TestInstallation& Target() {
    if (!target_) {
      target_ = std::make_unique<testsupport::TestInstallation>();
      target_->WithSettingsLoaded().WithDomain("primary.test").WithDomainQuery();
      EXPECT_TRUE(SaveDomainRecord(TDomainRecord(), 0, true, ""));
      EXPECT_TRUE(SaveServerSettings());
    }
    return *target_;
  }

  // The frame on `install`: its files locally, or a copy of it behind the
  // fake control service.
  TFrameAccounts& Serve(const testsupport::TestInstallation& install, const std::string& requestLog = "") {
    StopServing();
    install.Use();
    // The record cache and the flags belong to the installation served before.
    data_.Frame = TAccountsFrameState();
    if (GetParam() == TSource::Remote) {
      copy_ = std::make_unique<testsupport::TempDir>();
      const std::string root = copy_->path().string() + "/";
      EXPECT_TRUE(testsupport::CopyInstallation(install.Install(), root));
      testsupport::FakeControlProcess::Options options;
      options.root = root;
      options.channelKey = kTransferKey;
      options.administrator = kTransferAdmin;
      options.password = kTransferPassword;
      options.requestLog = requestLog;
      process_ = std::make_unique<testsupport::FakeControlProcess>(options);
      EXPECT_TRUE(process_->ok());
      EXPECT_TRUE(ConnectServer("127.0.0.1", process_->port(), false, 0, ""));
      EXPECT_EQ(RemoteLogin(kTransferAdmin, kTransferPassword), 0u);
      remote_ = true;
      data_.FetchDomainList();
    }
    app_ = std::make_unique<ui::TApplication>();
    prompts_ = std::make_unique<testsupport::ScriptedPrompts>(*app_);
    form_ = app_->Make<ui::TForm>("MessageForm");
    host_ = std::make_unique<TTransferHost>(data_, *form_);
    frame_ = new TFrameAccounts(app_.get(), *host_);
    frame_->UserPanelBox->MultiSelect = true;
    host_->Frame = frame_;
    frame_->ReloadAccountsTree();
    Settle();
    return *frame_;
  }

  void StopServing() {
    frame_ = nullptr;
    prompts_.reset();
    app_.reset();
    host_.reset();
    if (remote_) DisconnectServer();
    remote_ = false;
    process_.reset();
  }

  void Settle() {
    ASSERT_TRUE(testsupport::SettleUntilIdle(*app_, [this] { return frame_->Loading(); }));
  }

  // Selects the domain nodes of these names (a node of each, in tree order).
  void SelectDomains(const std::vector<std::string>& names) {
    std::vector<ui::TTreeNode*> nodes;
    for (const std::string& name : names)
      for (int i = 0; i < frame_->UserPanelBox->TopCount(); ++i)
        if (ui::TTreeNode* node = frame_->UserPanelBox->TopNode(i); node->Text() == name) nodes.push_back(node);
    ASSERT_EQ(nodes.size(), names.size());
    frame_->UserPanelBox->SelectionFromUser(nodes.back(), nodes);
    Settle();
  }

  std::string Export(const std::vector<std::string>& domains, const std::string& name) {
    SelectDomains(domains);
    const std::string file = files_.file(name);
    prompts_->ExpectSaveFile(file).ExpectMessage(MessageTexts::cExportDone, ui::mrOk, "Information");
    frame_->ExportAccountsItemClick();
    prompts_->Verify();
    ExpectDialogInHomeFolder();
    return file;
  }

  void Import(const std::string& file) {
    prompts_->ExpectOpenFile(file).ExpectMessage(MessageTexts::cImportDone, ui::mrOk, "Information");
    frame_->ImportAccountsItemClick();
    prompts_->Verify();
    ExpectDialogInHomeFolder();
    Settle();
  }

  // The file dialogs start in the home folder, never in the working folder.
  void ExpectDialogInHomeFolder() {
    ASSERT_FALSE(prompts_->FileRequests().empty());
    ASSERT_FALSE(HomeFolder().empty());
    EXPECT_EQ(prompts_->FileRequests().back().InitialDir, HomeFolder());
  }

  // The accounts of a domain as "aliases type name password", in store order.
  std::vector<std::string> Accounts(const std::string& domain) {
    std::vector<std::string> listed;
    TAccountObject accounts(data_);
    if (!accounts.FindInit(domain)) return listed;
    while (accounts.FindNext()) {
      const TAccountRecord& r = accounts.Data();
      listed.push_back(r.Aliases() + " " + std::to_string(r.U_Type()) + " " + r.FullName() + " " + r.Password());
    }
    return listed;
  }

  std::unique_ptr<accounttest::TAccountInstallation> source_;
  std::unique_ptr<testsupport::TestInstallation> target_;
  testsupport::TempDir files_;
  std::unique_ptr<testsupport::TempDir> copy_;
  std::unique_ptr<testsupport::FakeControlProcess> process_;
  bool remote_ = false;
  TDataAccess data_{&remote_};
  std::vector<std::string> errors_;
  std::unique_ptr<ui::TApplication> app_;
  std::unique_ptr<testsupport::ScriptedPrompts> prompts_;
  ui::TForm* form_ = nullptr;
  std::unique_ptr<TTransferHost> host_;
  TFrameAccounts* frame_ = nullptr;
};

TEST_P(AccountTransferTest, ExportImportAndExportAgainGiveTheSameFile) {
  Serve(*source_);
  const std::string first = Export({"example.com", "other.org"}, "first.sxp");
  const std::string text = TransferFile(first);
  // Owner-only: the file holds passwords.
  EXPECT_EQ(std::filesystem::status(first).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = text.find("\r\n", at);
    ASSERT_NE(end, std::string::npos) << "every line ends with CR LF";
    lines.push_back(text.substr(at, end - at));
    at = end + 2;
  }
  ASSERT_EQ(lines.size(), 4u);
  // Without its backup each line is the plain form; the name ends at ";";
  // a value with a comma is quoted; a list has no password.
  std::vector<std::string> plain;
  for (const std::string& line : lines) plain.push_back(line.substr(0, line.rfind(',')));
  EXPECT_EQ(plain, (std::vector<std::string>{"alice;ali@example.com,Alice Liddell,0,secret",
                                             "lee@example.com,\"Lee, Ann\",0,\"p,w\"",
                                             "news@example.com,Newsletter,1,", "dave@other.org,,0,pw"}));
  EXPECT_EQ(SplitAccountImportLine(lines[0])[4].size(), 3800u);  // the Base64 of the whole record

  // Into an installation without the two domains: each is made once, before
  // its first account, and the console reloads after each and at the end.
  Serve(Target());
  Import(first);
  EXPECT_TRUE(errors_.empty());
  // Apply first, then locally with each new domain's list.
  EXPECT_EQ(host_->Applies, GetParam() == TSource::Remote ? 1 : 3);
  EXPECT_EQ(host_->Reloads, 3);
  EXPECT_EQ(GetDomainCount(), 3);
  EXPECT_TRUE(IsLocalDomain("example.com"));
  EXPECT_TRUE(IsLocalDomain("other.org"));
  EXPECT_EQ(Accounts("example.com"),
            (std::vector<std::string>{"alice;ali 0 Alice Liddell;wonderland secret", "lee 0 Lee, Ann p,w",
                                      "news 1 Newsletter "}));
  EXPECT_EQ(Accounts("other.org"), (std::vector<std::string>{"dave 0  pw"}));
  const std::string second = Export({"example.com", "other.org"}, "second.sxp");
  EXPECT_EQ(TransferFile(second), text);

  // Imported twice, the file makes its accounts again but not its domains.
  Import(first);
  EXPECT_EQ(GetDomainCount(), 3);
  EXPECT_EQ(Accounts("other.org").size(), 2u);
}

TEST_P(AccountTransferTest, AnAccountNodeExportsItsDomainOnce) {
  Serve(*source_);
  ui::TTreeNode* other = frame_->UserPanelBox->TopNode(1);
  ASSERT_EQ(other->Text(), "other.org");
  other->Expand(false);
  Settle();
  ui::TTreeNode* users = other->Item(0);
  ASSERT_GT(users->Count(), 0);
  frame_->UserPanelBox->Select(users->Item(0));
  Settle();
  const std::string file = files_.file("one.sxp");
  prompts_->ExpectSaveFile(file).ExpectMessage(MessageTexts::cExportDone, ui::mrOk, "Information");
  frame_->ExportAccountsItemClick();
  const std::string text = TransferFile(file);
  EXPECT_EQ(text.substr(0, text.find(',')), "dave@other.org");
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1);
}

TEST_P(AccountTransferTest, FilesThatCannotBeWrittenOrReadAreReported) {
  Serve(*source_);
  // A folder in the way of the export, a missing file and a folder for the import.
  const std::string folder = files_.file("folder.sxp");
  std::filesystem::create_directories(folder);
  SelectDomains({"other.org"});
  prompts_->ExpectSaveFile(folder).ExpectMessage(MessageTexts::cCommandErr, ui::mrOk, "Error");
  frame_->ExportAccountsItemClick();
  prompts_->Verify();
  for (const std::string& file : {files_.file("missing.sxp"), folder}) {
    SCOPED_TRACE(file);
    prompts_->ExpectOpenFile(file).ExpectMessage(MessageTexts::cCommandErr, ui::mrOk, "Error");
    frame_->ImportAccountsItemClick();
    prompts_->Verify();
  }
  // Cancelled dialogs do nothing at all.
  prompts_->ExpectSaveFile(std::nullopt).ExpectOpenFile(std::nullopt);
  frame_->ExportAccountsItemClick();
  frame_->ImportAccountsItemClick();
  prompts_->Verify();
  EXPECT_EQ(host_->Applies, 2);
}

// A line whose domain no domain may have (a path's, one longer than a domain
// name may be, none) stops the import there: what came before stays, and the
// closing box names the line, counted in the file.
TEST_P(AccountTransferTest, ALineWithoutBackupGivesItsFieldsAndALineThatCannotBeStoredStopsTheImport) {
  const std::string longDomain = std::string(60, 'd') + "." + std::string(60, 'e') + ".net";
  for (const std::string& bad : {std::string("bad@.."), "bad@" + longDomain, std::string("bad")}) {
    SCOPED_TRACE(bad);
    target_.reset();
    Serve(Target());
    const std::string file = files_.write("plain.sxp",
                                          "\r\nann@primary.test,Ann,0,pw,\r\n" + bad +
                                              ",Bad,0,pw,\r\n"
                                              "late@primary.test,Late,0,pw,\r\n");
    prompts_->ExpectOpenFile(file)
        .ExpectMessage(MessageTexts::cInvalidChar, ui::mrOk, "Warning")
        .ExpectMessage("Account import stopped at line 3.", ui::mrOk, "Warning");
    frame_->ImportAccountsItemClick();
    prompts_->Verify();
    EXPECT_EQ(GetDomainCount(), 1);
    EXPECT_EQ(Accounts("primary.test"), (std::vector<std::string>{"ann 0 Ann pw"}));
    TAccountRecord ann;
    ASSERT_TRUE(data_.ServerGetAccountByAddress("ann@primary.test", ann));
    EXPECT_EQ(ann.MailboxSizeLimit(), 0);
  }
}

// The domain is the text after the last "@" of the whole first field: an
// alias list of 250 or 255 characters goes to its own domain, whole, and a
// longer one is cut where the record cuts it.
TEST_P(AccountTransferTest, ALongAliasListKeepsItsDomain) {
  Serve(Target());
  const std::string aliases250 = std::string(120, 'a') + ";" + std::string(129, 'b');
  const std::string aliases255 = std::string(120, 'c') + ";" + std::string(134, 'd');
  const std::string aliases300 = std::string(120, 'e') + ";" + std::string(179, 'f');
  const std::string file = files_.write("long.sxp", aliases250 + "@Third.net,Long,1,,\r\n" + aliases255 +
                                                        "@third.net,Longer,1,,\r\n" + aliases300 +
                                                        "@third.net,Longest,1,,\r\n"
                                                        "ann@third.net,Ann,0,pw,\r\n");
  Import(file);
  EXPECT_TRUE(errors_.empty());
  EXPECT_EQ(GetDomainCount(), 2);
  EXPECT_TRUE(IsLocalDomain("third.net"));
  EXPECT_EQ(Accounts("third.net"),
            (std::vector<std::string>{aliases250 + " 1 Long ", aliases255 + " 1 Longer ",
                                      aliases300.substr(0, 255) + " 1 Longest ", "ann 0 Ann pw"}));
}

// An imported user keeps the folder its backup names only when that is not
// another domain's and no other address uses it: exported from example.com
// and imported into import2.test, erin gets a folder of import2.test, as a
// new account there would, and the mail of erin@example.com stays hers.
TEST_P(AccountTransferTest, AnImportedUserNeverTakesAnotherAccountsMailbox) {
  const auto user = [](const std::string& alias, const std::string& folder) {
    TAccountRecord record = MakeAccount(TAccountType::User, alias, alias, "pw");
    record.SetMailboxFolder(folder);
    return record;
  };
  Store("example.com", user("erin", "example.com\\erin\\"));
  Store("other.org", user("gus", "other.org\\gus\\"));
  Serve(*source_);
  const std::string text = TransferFile(Export({"example.com", "other.org"}, "moved.sxp"));
  std::string erin;
  std::string gus;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = text.find("\r\n", at);
    const std::string line = text.substr(at, end - at);
    if (line.starts_with("erin@")) erin = line;
    if (line.starts_with("gus@")) gus = line;
    at = end + 2;
  }
  ASSERT_FALSE(erin.empty());
  ASSERT_FALSE(gus.empty());
  // erin into a new domain; gus under another alias of his own domain; gus
  // again under his own address, which keeps its folder.
  const std::string file = files_.write("moved.sxp", "erin@import2.test" + erin.substr(erin.find(',')) + "\r\n" +
                                                         "hal@other.org" + gus.substr(gus.find(',')) + "\r\n" + gus +
                                                         "\r\n");
  Serve(*source_);
  Import(file);
  EXPECT_TRUE(errors_.empty());
  const auto folders = [this](const std::string& domain) {
    std::vector<std::string> listed;
    TAccountObject accounts(data_);
    if (!accounts.FindInit(domain)) return listed;
    while (accounts.FindNext()) listed.push_back(accounts.Data().Aliases() + " " + accounts.Data().MailboxFolder());
    return listed;
  };
  EXPECT_EQ(folders("import2.test"), (std::vector<std::string>{"erin import2.test\\erin\\"}));
  EXPECT_EQ(folders("other.org"), (std::vector<std::string>{"dave ", "gus other.org\\gus\\", "hal other.org\\hal\\",
                                                            "gus other.org\\gus\\"}));
  TAccountRecord original;
  ASSERT_TRUE(data_.ServerGetAccountByAddress("erin@example.com", original));
  EXPECT_EQ(original.MailboxFolder(), "example.com\\erin\\");
}

// An import asks the server for each domain's record once, however many
// users it brings and however many domains they go to: the domain record
// requests the fake control service received are counted (locally the
// records are files the store reads).
TEST_P(AccountTransferTest, AnImportAsksForEachDomainRecordOnce) {
  if (GetParam() != TSource::Remote) GTEST_SKIP() << "locally no request is made";
  std::string text;
  const std::vector<std::string> domains = {"example.com", "other.org", "new1.test", "new2.test", "new3.test"};
  for (int i = 0; i < 20; ++i) {
    const std::string domain = domains[std::size_t(i) % domains.size()];
    const std::string alias = "user" + std::to_string(i);
    TAccountRecord record = MakeAccount(TAccountType::User, alias, alias, "pw");
    record.SetMailboxFolder(domain + "\\" + alias + "\\");
    text += JoinAccountExportLine({alias + "@" + domain, alias, "0", "pw", AccountBackupText(record)}) + "\r\n";
  }
  const std::string file = files_.write("many.sxp", text);
  const std::string log = files_.file("requests.log");
  Serve(*source_, log);
  // What the frame asked before the import (the page of the first domain).
  const std::size_t before = testsupport::ReadRequestLog(log).size();
  Import(file);
  EXPECT_TRUE(errors_.empty());
  EXPECT_EQ(Accounts("new3.test").size(), 4u);
  std::map<std::uint32_t, int> asked;  // domain index -> requests
  const std::vector<std::string> requests = testsupport::ReadRequestLog(log);
  for (std::size_t i = before; i < requests.size(); ++i)
    if (requests[i].size() >= 8 && GetLE32(requests[i].data()) == static_cast<std::uint32_t>(kCmdGetDomainRecord))
      ++asked[GetLE32(requests[i].data() + 4)];
  EXPECT_LE(asked.size(), static_cast<std::size_t>(GetDomainCount()));
  for (const auto& [index, count] : asked) EXPECT_EQ(count, 1) << "domain " << index;
}

INSTANTIATE_TEST_SUITE_P(Source, AccountTransferTest, ::testing::Values(TSource::Files, TSource::Remote),
                         [](const ::testing::TestParamInfo<TSource>& info) { return SourceText(info.param); });

}  // namespace
