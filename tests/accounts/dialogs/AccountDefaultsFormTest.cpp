// The "Options" dialog on a values file in the console's config folder and
// on a server reached through the file transfer: pick-list values shown as
// their items and written back as indexes, names found in any letter case,
// lines the schema lacks dropped, an all-empty file deleted, a "Users"-only
// call keeping the domain lines, and a schema that cannot be read leaving
// the file as it was. Also the shipped schema against the options the
// server applies.
#include "accounts/dialogs/AccountDefaultsForm.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "console/MessageTexts.h"
#include "console/TLocalizationStrings.h"
#include "foundation/FileUnit.h"
#include "pages/PagesFixture.h"
#include "store/accounts/AccountDefaults.h"
#include "store/settings/ServerPaths.h"

namespace {

using pagestest::PagesFixture;

// Two options a section, one of them a pick list, and a third user option
// whose pick list has an empty line ("IMAP" is its item 1).
constexpr char kFixtureSchema[] =
    "<?xml version=\"1.0\"?>\r\n<DEFAULTS><OBJECTS>"
    "<DOMAIN>"
    "<A name=\"DomainDiskQuota\" type=\"text\" label=\"AD_D_DiskQuota\"/>"
    "<B name=\"InfoToAdmin\" type=\"boolean\" label=\"AD_D_InfoToAdmin\" labels=\"AD_GV_Bool\"/>"
    "</DOMAIN>"
    "<USER>"
    "<C name=\"MailboxType\" type=\"select\" label=\"AD_U_MailboxType\" labels=\"AD_UV_MailboxType\"/>"
    "<D name=\"ForwardTo\" type=\"text\" label=\"AD_U_ForwardTo\"/>"
    "<E name=\"SpamFolderMode\" type=\"select\" label=\"AD_U_SpamFolder\" labels=\"AD_UV_SpamMode\"/>"
    "</USER>"
    "</OBJECTS></DEFAULTS>\r\n";

void RegisterDefaultsTextsOnce() {
  static const bool registered = [] {
    RegisterAccountDefaultStrings();
    return true;
  }();
  (void)registered;
}

class AccountDefaultsFormTest : public PagesFixture, public ::testing::WithParamInterface<bool> {
 protected:
  AccountDefaultsFormTest() {
    RegisterDefaultsTextsOnce();
    UseRemote(GetParam());
    console.Write("xml/accountdefaults.xml", kFixtureSchema);
    form_ = app->CreateForm<TAccountDefaultsForm>();
  }
  bool Remote() const { return GetParam(); }
  std::string FileName() const { return ConfigFolder() + "default.ini"; }
  std::optional<std::string> Stored() const {
    const std::string path = Config(Remote(), "default.ini");
    if (!std::filesystem::exists(path)) return std::nullopt;
    return testsupport::TempDir::read(path);
  }

  TAccountDefaultsForm* form_ = nullptr;
};

struct TDialogCase {
  const char* name;
  const char* file;
  int sections;
  // Checks what the dialog shows and plays the user.
  std::function<void(TAccountDefaultsForm&)> user;
  std::optional<std::string> written;  // nothing: the file is deleted
};

TEST_P(AccountDefaultsFormTest, ValuesAreShownAndWrittenBack) {
  const TDialogCase cases[] = {
      {"a stored index shows its item and is written as the index", "MailboxType=1\r\n", 3,
       [](TAccountDefaultsForm& f) {
         EXPECT_EQ(f.AccountsEditor->Caption(0), "Mailbox type");
         EXPECT_EQ(f.AccountsEditor->Value(0), "IMAP");
         EXPECT_EQ(f.AccountsControl->ActivePage(), f.DomainsSheet);
       },
       "MailboxType=1\r\n"},
      {"a choice is written as its index among the non-empty lines", "", 3,
       [](TAccountDefaultsForm& f) { f.AccountsEditor->SetValue(0, "IMAP & POP3"); }, "MailboxType=2\r\n"},
      {"a name in other letter case with blanks comes back in the schema's form", "  mailboxtype = 1 \n", 3,
       [](TAccountDefaultsForm& f) { EXPECT_EQ(f.AccountsEditor->Value(0), "IMAP"); }, "MailboxType=1\r\n"},
      {"a name the schema lacks is dropped", "Unknown=5\r\nForwardTo= a@b.com \r\n", 3, nullptr,
       "ForwardTo=a@b.com\r\n"},
      {"an index past the list shows the number and is dropped", "SpamFolderMode=7\r\nForwardTo=x@y\r\n", 3,
       [](TAccountDefaultsForm& f) { EXPECT_EQ(f.AccountsEditor->Value(2), "7"); }, "ForwardTo=x@y\r\n"},
      {"account lines come first, then domain lines", "DomainDiskQuota=100\r\nInfoToAdmin=1\r\nForwardTo=a@b\r\n", 3,
       [](TAccountDefaultsForm& f) { EXPECT_EQ(f.DomainsEditor->Value(1), "Yes"); },
       "ForwardTo=a@b\r\nDomainDiskQuota=100\r\nInfoToAdmin=1\r\n"},
      {"a Users-only call keeps the domain lines", "DomainDiskQuota=100\nMailboxType=0\n", 2,
       [](TAccountDefaultsForm& f) {
         EXPECT_FALSE(f.DomainsSheet->TabVisible());
         EXPECT_EQ(f.AccountsControl->ActivePage(), f.UsersSheet);
         f.AccountsEditor->SetValue(1, "z@y");
       },
       "MailboxType=0\r\nForwardTo=z@y\r\nDomainDiskQuota=100\r\n"},
      {"every value emptied deletes the file", "DomainDiskQuota=100\r\nMailboxType=2\r\n", 3,
       [](TAccountDefaultsForm& f) {
         for (TOptionsEditor* editor : {f.DomainsEditor, f.AccountsEditor})
           for (int row = 0; row < editor->RowCount(); ++row) editor->SetValue(row, "");
       },
       std::nullopt},
  };
  for (const TDialogCase& c : cases) {
    SCOPED_TRACE(c.name);
    WriteConfig(Remote(), "default.ini", c.file);
    prompts->ExpectModal("AccountDefaultsForm", [&c](ui::TForm& form) {
      if (c.user) c.user(static_cast<TAccountDefaultsForm&>(form));
      form.SetModalResult(ui::mrOk);
    });
    EXPECT_TRUE(form_->EditOptionsFile(FileName(), 3 & c.sections, false));
    prompts->Verify();
    EXPECT_EQ(Stored(), c.written);
  }
}

TEST_P(AccountDefaultsFormTest, CancelLeavesTheFileAsItWas) {
  WriteConfig(Remote(), "default.ini", "mailboxtype=1\r\nOther=1\r\n");
  prompts->ExpectModal("AccountDefaultsForm", [](ui::TForm& form) {
    static_cast<TAccountDefaultsForm&>(form).AccountsEditor->SetValue(1, "a@b");
    form.SetModalResult(ui::mrCancel);
  });
  EXPECT_FALSE(form_->EditOptionsFile(FileName(), 3, false));
  EXPECT_EQ(Stored(), "mailboxtype=1\r\nOther=1\r\n");
}

TEST_P(AccountDefaultsFormTest, AnUnreadableSchemaOpensNothingAndWritesNothing) {
  const std::string original = "MailboxType=1\r\nForwardTo=a@b\r\n";
  struct TSchemaCase {
    const char* name;
    std::optional<std::string> schema;
  };
  const TSchemaCase cases[] = {
      {"no schema file", std::nullopt},
      {"an empty schema", ""},
      {"no user section",
       "<D><OBJECTS><DOMAIN><A name=\"DomainDiskQuota\" type=\"text\" label=\"x\"/></DOMAIN></OBJECTS></D>"},
      {"not XML", "MailboxType=1"},
  };
  // A first dialog on the full schema: its names must not survive into the
  // refused calls.
  WriteConfig(Remote(), "default.ini", original);
  prompts->ExpectModal("AccountDefaultsForm", [](ui::TForm& form) { form.SetModalResult(ui::mrCancel); });
  EXPECT_FALSE(form_->EditOptionsFile(FileName(), 3, false));
  for (const TSchemaCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(console.Native("xml/accountdefaults.xml"));
    if (c.schema) console.Write("xml/accountdefaults.xml", *c.schema);
    prompts->ExpectMessage("The list of account options (" + TAccountDefaultsForm::SchemaFile() + ") cannot be read.",
                           ui::mrOk, "Error");
    EXPECT_FALSE(form_->EditOptionsFile(FileName(), 3, false));
    prompts->Verify();
    EXPECT_EQ(Stored(), original);
    EXPECT_EQ(form_->AccountsEditor->RowCount(), 0);
  }
}

TEST_P(AccountDefaultsFormTest, AFileThatCannotBeReadIsNotReplaced) {
  if (Remote()) {
    // The server refuses the path: the fetch fails.
    server.On(kCmdGetFile, [](const std::string&) { return pagestest::StatusReply(1); });
  } else {
    console.Write("config/default.ini/inside", "a folder where the file should be");
  }
  prompts->ExpectMessage(Remote() ? MessageTexts::cCommandError : MessageTexts::cCommandErr, ui::mrOk, "Error");
  EXPECT_FALSE(form_->EditOptionsFile(FileName(), 3, false));
  EXPECT_EQ(server.RequestsOf(kCmdPutFile).size(), 0u);
}

INSTANTIATE_TEST_SUITE_P(LocalAndRemote, AccountDefaultsFormTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Remote" : "Local"; });

// Every option the shipped schema offers is one the server applies: a
// value of 0 or 1 under its name changes a new record (a name the server
// does not know would be offered and then silently do nothing).
TEST(AccountDefaultsSchema, EveryShippedOptionIsAppliedByTheServer) {
  RegisterDefaultsTextsOnce();
  const std::string text = LoadFileToString(std::string(CORVANE_SOURCE_DIR) + "/data/xml/accountdefaults.xml");
  const std::optional<TOptionSchema> schema =
      ParseOptionSchema(text, [](std::string_view key) { return GetRegisteredString(key); });
  ASSERT_TRUE(schema);
  EXPECT_EQ(schema->Sections[osDomain].size(), 21u);
  EXPECT_EQ(schema->Sections[osUser].size(), 32u);
  for (int s = 0; s < 2; ++s) {
    for (const TOptionDef& option : schema->Sections[s]) {
      SCOPED_TRACE(option.Name);
      EXPECT_FALSE(option.Caption.empty());
      if (option.PickList()) {
        EXPECT_GE(option.Choices.size(), 2u);
      }
      bool changed = false;
      for (const char* value : {"0", "1", "x@y"}) {
        const std::string line = option.Name + "=" + value + "\r\n";
        if (s == osUser) {
          TAccountRecord record;
          ApplyAccountDefaults(line, record, 45000);
          changed = changed || record.Bytes() != TAccountRecord().Bytes();
        } else {
          TDomainRecord record;
          ApplyDomainDefaults(line, record, 45000);
          changed = changed || record.Bytes() != TDomainRecord().Bytes();
        }
      }
      EXPECT_TRUE(changed);
    }
  }
}

}  // namespace
