// This machine's users as the name service gives them, and their import as
// user accounts: the dialog lists the users of a fixture passwd file (read
// through the nss_wrapper library, which a second run of this program
// preloads), and the frame makes accounts of the rows picked.
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "accounts/dialogs/WinNTUsersForm.h"
#include "accounts/frame/FrameAccounts.h"
#include "accounts/pages/UserAccountPage.h"
#include "foundation/mime/MailHelpers.h"
#include "platform/SystemUsers.h"
#include "store/accounts/AccountFixture.h"
#include "store/accounts/AccountStore.h"
#include "store/accounts/DomainList.h"
#include "store/accounts/DomainStore.h"
#include "store/data/DataAccess.h"
#include "store/settings/ServerSettingsStore.h"
#include "support/AccountsFrameHost.h"
#include "support/TempDir.h"
#include "support/ui/ScriptedPrompts.h"
#include "ui/Application.h"

extern char** environ;

namespace {

// Set in the second run: the file each of its tests appends its name to.
constexpr const char* kSystemUsersChild = "CORVANE_SYSTEM_USERS_CHILD";

constexpr char kSystemUsersPasswd[] =
    "root:x:0:0:root:/root:/bin/bash\n"
    "daemon:x:1:1:daemon:/usr/sbin:/usr/sbin/nologin\n"
    "sysacct:x:999:999:System Account,,,:/var/lib/sys:/usr/sbin/nologin\n"
    "Alice:x:1000:1000:Alice Liddell,Room 1,,:/home/alice:/bin/bash\n"
    "bob:x:1001:1001:Bob Builder:/home/bob:/bin/bash\n"
    "carol:x:1002:1002::/home/carol:/bin/bash\n"
    "nobody:x:65534:65534:nobody:/nonexistent:/usr/sbin/nologin\n";
constexpr char kSystemUsersGroup[] = "root:x:0:\nusers:x:100:\n";

void MarkSystemUsersChildRan(const char* test) {
  std::ofstream(std::getenv(kSystemUsersChild), std::ios::app) << test << "\n";
}

TEST(SystemUsers, TheNameServiceListsTheNormalUsersOfAFixturePasswdFile) {
  if (std::getenv(kSystemUsersChild)) GTEST_SKIP() << "the second run itself";
  std::string wrapper;
  for (const char* candidate : {"/usr/lib/x86_64-linux-gnu/libnss_wrapper.so", "/usr/lib/aarch64-linux-gnu/libnss_wrapper.so",
                                "/usr/lib/libnss_wrapper.so", "/usr/lib64/libnss_wrapper.so"})
    if (std::filesystem::exists(candidate)) wrapper = candidate;
  ASSERT_FALSE(wrapper.empty()) << "libnss-wrapper is not installed (scripts/packages.txt)";
  testsupport::TempDir dir;
  const std::string marker = dir.file("ran");
  char program[4096] = {};
  ASSERT_GT(::readlink("/proc/self/exe", program, sizeof program - 1), 0);
  const std::string filter = "--gtest_filter=SystemUsersChild.*";
  std::vector<std::string> variables = {
      std::string(kSystemUsersChild) + "=" + marker, "LD_PRELOAD=" + wrapper,
      "NSS_WRAPPER_PASSWD=" + dir.write("passwd", kSystemUsersPasswd),
      "NSS_WRAPPER_GROUP=" + dir.write("group", kSystemUsersGroup),
      // The wrapper opens the C library with RTLD_DEEPBIND unless told not
      // to, which the sanitizers' runtime refuses.
      "NSS_WRAPPER_DISABLE_DEEPBIND=1",
      // The sanitizer's runtime need not be the first library loaded.
      std::string("ASAN_OPTIONS=") + (std::getenv("ASAN_OPTIONS") ? std::getenv("ASAN_OPTIONS") : "") +
          ":verify_asan_link_order=0"};
  std::vector<char*> envp;
  for (std::string& v : variables) envp.push_back(v.data());
  for (char** e = environ; *e; ++e)
    if (std::string_view(*e).substr(0, 11) != "ASAN_OPTION" && std::string_view(*e).substr(0, 10) != "LD_PRELOAD")
      envp.push_back(*e);
  envp.push_back(nullptr);
  std::vector<char*> argv = {program, const_cast<char*>(filter.c_str()), nullptr};
  pid_t pid = -1;
  ASSERT_EQ(::posix_spawn(&pid, program, nullptr, nullptr, argv.data(), envp.data()), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the second run failed; its output is above";
  EXPECT_EQ(testsupport::TempDir::read(marker), "ListsUsersInTheUidRange\nImportsPickedUsersIntoTheCurrentDomain\n");
}

TEST(SystemUsersChild, ListsUsersInTheUidRange) {
  if (!std::getenv(kSystemUsersChild)) GTEST_SKIP() << "runs under the name service wrapper only";
  const TLoginUidRange range = LoginUidRange();
  ASSERT_TRUE(range.Min > 999 && range.Min <= 1000 && range.Max >= 1002 && range.Max < 65534)
      << "this machine's login.defs does not keep the fixture's users apart";
  std::vector<TSystemUser> users;
  ASSERT_EQ(EnumerateSystemUsers("", users), 3);
  std::vector<std::string> rows;
  for (const TSystemUser& user : users) rows.push_back(TWinNTUsersForm::FormatUserRow(user));
  EXPECT_EQ(rows, (std::vector<std::string>{"2|Alice;Alice Liddell", "2|bob;Bob Builder", "2|carol;"}));
  EXPECT_EQ(EnumerateSystemUsers("LOCALHOST", users), 3);
  // Another machine lists nothing.
  EXPECT_EQ(EnumerateSystemUsers("elsewhere.invalid", users), -1);
  EXPECT_TRUE(users.empty());
  MarkSystemUsersChildRan("ListsUsersInTheUidRange");
}

TEST(SystemUsersChild, ImportsPickedUsersIntoTheCurrentDomain) {
  if (!std::getenv(kSystemUsersChild)) GTEST_SKIP() << "runs under the name service wrapper only";
  accounttest::TAccountInstallation install;
  std::int32_t number = -1;
  ASSERT_TRUE(SaveAccount("example.com", accounttest::MakeAccount(TAccountType::User, "bob;builder", "bob", "pw"),
                          number, ""));
  TDomainRecord domainRecord;
  domainRecord.SetDomainFolder("/srv/mail/example/");
  for (int i = 0; i < GetDomainCount(); ++i) ASSERT_TRUE(SaveDomainRecord(i ? TDomainRecord() : domainRecord, i, true, ""));
  ASSERT_TRUE(SaveServerSettings());

  bool remote = false;
  TDataAccess data(&remote);
  std::vector<std::string> errors;
  data.Hooks.ShowError = [&](TDataAccessError, const std::string& text) { errors.push_back(text); };
  ui::TApplication app;
  testsupport::ScriptedPrompts prompts(app);
  ui::TForm* form = app.Make<ui::TForm>("MessageForm");
  testsupport::TAccountsFrameHost host(data, *form);
  auto* frame = new TFrameAccounts(&app, host);
  // The frame goes before the host it was made with (and after the page).
  struct FreeFrame {
    TFrameAccounts* frame;
    ~FreeFrame() { frame->Free(); }
  } freeFrame{frame};
  TUserAccountPage page(*frame);
  frame->ReloadAccountsTree();
  frame->UserPanelBox->Select(frame->FindDomainNode(0));
  ASSERT_TRUE(testsupport::SettleUntilIdle(app, [&] { return frame->Loading(); }));

  prompts.ExpectModal("TWinNTUsersForm", [](ui::TForm& shown) {
    auto& dialog = dynamic_cast<TWinNTUsersForm&>(shown);
    ASSERT_TRUE(dialog.ImportButton->Enabled());
    ASSERT_EQ(dialog.NTList->Items().size(), 3u);
    dialog.SelectAllButtonClick(nullptr);
    dialog.SelectButtonClick(nullptr);
    // Moved back and forth, a row keeps its text and finds its user.
    for (int i = 0; i < 3; ++i) dialog.ImportList->SetSelected(i, dialog.ImportList->Items()[std::size_t(i)] == "2|carol;");
    dialog.RemoveButtonClick(nullptr);
    dialog.SelectButtonClick(nullptr);
    EXPECT_EQ(dialog.ImportList->Items().size(), 3u);
    dialog.AuthMode->SetItemIndex(4);  // "Any Password"
    dialog.SetModalResult(ui::mrOk);
  });
  frame->ImportWindowsNTUsersItemClick();
  prompts.Verify();
  EXPECT_TRUE(errors.empty());

  TAccountRecord alice;
  ASSERT_TRUE(data.ServerGetAccountByAddress("alice@example.com", alice));
  // Stored as the user page stores every account: lists end with ";".
  EXPECT_EQ(alice.Aliases(), "alice;");
  EXPECT_EQ(alice.Mailbox(), "alice");
  EXPECT_EQ(alice.FullName(), "Alice Liddell;");
  EXPECT_EQ(alice.AuthMode(), 3);
  EXPECT_FALSE(alice.Password().empty());
  std::string folder;
  MakeMailboxFolderName("example.com", "alice", "/srv/mail/example/", folder);
  EXPECT_EQ(alice.MailboxFolder(), folder);
  TAccountRecord carol;
  ASSERT_TRUE(data.ServerGetAccountByAddress("carol@example.com", carol));
  EXPECT_EQ(carol.FullName(), "carol;");
  EXPECT_NE(carol.Password(), alice.Password());
  // "bob" was an alias of the domain already: skipped without a word.
  EXPECT_EQ(CountUserAccounts("example.com"), 3);
  EXPECT_TRUE(prompts.Messages().empty());
  // The clipboard holds the last user's record.
  EXPECT_EQ(frame->CopiedAccount().Aliases(), "carol");
  MarkSystemUsersChildRan("ImportsPickedUsersIntoTheCurrentDomain");
}

}  // namespace
