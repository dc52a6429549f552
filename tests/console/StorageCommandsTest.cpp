// The storage page's convert buttons and the table work on the main window,
// over the embedded SQLite database: what they ask and say, and what lands
// in the database and the files.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "console/MessageTexts.h"
#include "console/ShellFixture.h"
#include "store/accounts/AccountSave.h"
#include "store/accounts/AccountStore.h"
#include "store/data/DatabaseLibrary.h"
#include "store/accounts/DomainList.h"
#include "store/accounts/DomainStore.h"
#include "foundation/FileUnit.h"
#include "store/settings/ServerPaths.h"
#include "support/PostgresServer.h"

namespace {

using ui::mrNo;
using ui::mrOk;
using ui::mrYes;

// Each test begins with two domains in file storage, two accounts in example.com, and an empty
// SQLite database that has its tables and is selected on the storage page.
class StorageCommandsTest : public testsupport::MainWindowFixture {
 protected:
  void SetUp() override {
#ifdef CORVANE_DBLIB_DIR
    // Skips when the database library cannot be loaded, so the fixture also runs on builds without
    // it.
    if (!LoadDatabaseLibraryFrom(CORVANE_DBLIB_DIR)) GTEST_SKIP() << "the database library is not built";
#else
    GTEST_SKIP() << "the database library is not built";
#endif
    form = ShowMainWindow();
    // File storage first, so that a conversion to the database has accounts to move.
    ServerSettings().SetStorageMode(kStorageFiles);
    for (const char* name : {"example.com", "other.org"}) {
      ASSERT_TRUE(AddDomainToList(name));
      // Each domain needs its config folder, since users.cfg is written there.
      std::filesystem::create_directories(NativePath(ConfigFolder() + name));
    }
    for (const char* alias : {"john", "ann"}) {
      TAccountRecord user;
      user.SetAliases(alias);
      user.SetMailbox(alias);
      user.SetPassword("pw");
      std::int32_t number = -1;
      ASSERT_TRUE(SaveAccount("example.com", user, number, ""));
    }
    // The database file lives in the install folder of the test, so every test starts with a new
    // file.
    connection = testsupport::SqliteConnectionString(install.file("accounts-test.db"));
    ServerSettings().SetDatabaseConnection(connection);
    // The server settings and the library each hold a connection, so both are set.
    DBSetConnection(connection);
    // The tables exist but hold no rows, which is what a conversion to the database needs.
    ASSERT_TRUE(DBCreateTables()) << DBGetErrorString();
    // Database storage chosen on the page: the convert buttons come on.
    form->Find<ui::TRadioButton>("ODBC")->SetChecked(true);
  }
  void TearDown() override {
    // When SetUp skipped before the library loaded, no connection is cleared.
    if (DatabaseLibraryLoaded()) DBSetConnection("");
  }
  void Click(const char* name) {
    auto* button = form->Find<ui::TButton>(name);
    ASSERT_TRUE(button) << name;
    // A disabled button fails the test instead of being clicked unseen.
    ASSERT_TRUE(button->Enabled()) << name;
    button->Click();
  }
  // Records in the domain's "users.cfg", whatever the storage mode says.
  static std::int64_t FileAccounts(const std::string& domain) {
    const std::int64_t size = FileSizeOf(ConfigFolder() + domain + "\\users.cfg");
    // A missing file (size below 0) counts as no records; otherwise the size divided by the fixed
    // record size, so a file of 2 × kAccountRecordSize bytes holds 2 accounts.
    return size < 0 ? 0 : size / static_cast<std::int64_t>(kAccountRecordSize);
  }
  std::int32_t DatabaseAccounts(const std::string& domain) {
    TDBAccountImage image{};
    // The call's return value is taken as the number of accounts the database holds for the
    // domain.
    return DBGetUsersReal(domain, image, 0);
  }

  TConfigForm* form = nullptr;
  std::string connection;
};

TEST_F(StorageCommandsTest, TheConvertButtonsMoveTheAccountsAndRefuseAFilledDatabase) {
  // Yes to the confirmation, then the success message; both domains and both accounts reach the
  // database.
  prompts->ExpectMessage(MessageTexts::cDBAction, mrYes).ExpectMessage(MessageTexts::cConvertToDBOk, mrOk);
  Click("ConvertToODBCBut");
  prompts->Verify();
  EXPECT_EQ(DBGetDomainCount(), 2);
  EXPECT_EQ(DatabaseAccounts("example.com"), 2);
  EXPECT_TRUE(form->Enabled()) << "the window is given back after the work";
  // The conversion also applies the page, so the storage mode is now the database.
  EXPECT_EQ(ServerSettings().StorageMode(), kStorageDatabase) << "Apply stored the chosen storage";

  // A second conversion is refused because the database already holds data, and the counts stay
  // unchanged.
  prompts->ExpectMessage(MessageTexts::cDBAction, mrYes).ExpectMessage(MessageTexts::cODBCAlreadyData, mrOk);
  Click("ConvertToODBCBut");
  prompts->Verify();
  EXPECT_EQ(DatabaseAccounts("example.com"), 2);

  // "No" leaves the files alone.
  std::filesystem::remove(NativePath(ConfigFolder() + "example.com/users.cfg"));
  prompts->ExpectMessage(MessageTexts::cDBAction, mrNo);
  Click("ConvertToSolvendBut");
  prompts->Verify();
  // After No nothing is written, so the file is still missing.
  EXPECT_EQ(FileAccounts("example.com"), 0);

  prompts->ExpectMessage(MessageTexts::cDBAction, mrYes).ExpectMessage(MessageTexts::cConvertToSolvendOk, mrOk);
  Click("ConvertToSolvendBut");
  prompts->Verify();
  // Yes writes both accounts back into users.cfg.
  EXPECT_EQ(FileAccounts("example.com"), 2);
}

TEST_F(StorageCommandsTest, AConnectionThatFailsStopsBeforeTheQuestion) {
  const std::string broken = "DRIVER={No Such Driver};DATABASE=nowhere";
  // The error text comes from the library's own check, so the message the window shows can be
  // matched exactly.
  ASSERT_FALSE(DBCheckConnection(broken));
  const std::string error = DBGetErrorString();
  ASSERT_FALSE(error.empty());
  ServerSettings().SetDatabaseConnection(broken);
  // The connection fails before the confirmation, so the only message is this error under the
  // title "Error".
  prompts->ExpectMessage(error, mrOk, "Error");
  Click("ConvertToODBCBut");
  prompts->Verify();
  // The failure stops the conversion before any domain is copied.
  EXPECT_EQ(DBGetDomainCount(), 0);
}

TEST_F(StorageCommandsTest, NewTablesOfferTheConversionWithoutAskingAgain) {
  // Dropping the tables lets kConvertCreateTables build them again.
  ASSERT_TRUE(DBDropTables());
  // Building the tables joins the success text and the conversion offer into one question; Yes
  // converts without asking cDBAction again.
  prompts->ExpectMessage(std::string(MessageTexts::cODBCTablesOk) + "\r\n\r\n" + MessageTexts::cODBCDoConvert, mrYes)
      .ExpectMessage(MessageTexts::cConvertToDBOk, mrOk);
  form->ConvertStorage(kConvertCreateTables, false, nullptr);
  prompts->Verify();
  EXPECT_EQ(DBGetDomainCount(), 2);

  prompts->ExpectMessage(MessageTexts::cODBCTablesROk, mrOk);
  // Dropping the tables shows one OK message and leaves no domains.
  form->ConvertStorage(kConvertDropTables, false, nullptr);
  prompts->Verify();
  EXPECT_EQ(DBGetDomainCount(), 0);
}

}  // namespace
