// The database dialog's fields to the connection text and back, and its
// use through the main window's tool dialogs.
#include "pages/tools/ODBCForm.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "pages/tools/PageDialogs.h"
#include "store/settings/ServerSettingsStore.h"
#include "support/ui/ScriptedPrompts.h"
#include "ui/UI.h"

namespace {

class ODBCFormTest : public ::testing::Test {
 protected:
  // The form comes from the application fresh for each test, and the prompts are scripted on that
  // same application.
  void SetUp() override {
    app_ = std::make_unique<ui::TApplication>();
    prompts_ = std::make_unique<testsupport::ScriptedPrompts>(*app_);
    form_ = app_->Make<TODBCForm>("");
  }
  void TearDown() override {
    // The prompts are built on *app_, so they are reset first and never outlive the application.
    prompts_.reset();
    app_.reset();
    // ServerSettings is shared across tests, so the byte a test sets is put back to 0 here.
    ServerSettings().Bytes()[23394] = 0;
  }
  // Holds the primary fields, then the backup fields, then the syntax as the DBType combo's index.
  struct Fields {
    std::string pName, pUser, pPass, pHost, bName, bUser, bPass, bHost;
    int syntax;
  };
  Fields Shown() const {
    return {form_->PNameEdit->Text(), form_->PUserEdit->Text(), form_->PPassEdit->Text(), form_->PHostEdit->Text(),
            form_->BNameEdit->Text(), form_->BUserEdit->Text(), form_->BPassEdit->Text(), form_->BHostEdit->Text(),
            form_->DBType->ItemIndex()};
  }

  std::unique_ptr<ui::TApplication> app_;
  std::unique_ptr<testsupport::ScriptedPrompts> prompts_;
  TODBCForm* form_ = nullptr;
};

TEST_F(ODBCFormTest, ConnectionTextsFillTheFieldsAndComeBack) {
  ServerSettings().Bytes()[23394] = 2;  // the default syntax: "MS SQL"
  struct Case {
    const char* name;
    std::string text;
    Fields fields;
    std::string back;  // what GetConnectionString gives then
  };
  // Fields are trimmed and missing fields come back empty. A backup part is written back in full
  // with the primary's syntax repeated, as "|spare|root|||1" shows. A missing syntax falls back to
  // the settings' 2, and 42 falls to 0. Backup fields without a backup name are shown but left out
  // of the text.
  const Case cases[] = {
      {"primary only", "mail;admin;secret;db.local;3", {"mail", "admin", "secret", "db.local", "", "", "", "", 3},
       "mail;admin;secret;db.local;3"},
      {"with a backup", "mail;admin;secret;db1;5|spare|root|pw2|db2|5",
       {"mail", "admin", "secret", "db1", "spare", "root", "pw2", "db2", 5}, "mail;admin;secret;db1;5|spare|root|pw2|db2|5"},
      {"blanks around fields", " mail ; admin ;secret; db1 ;1 | spare | root", {"mail", "admin", "secret", "db1", "spare", "root", "", "", 1},
       "mail;admin;secret;db1;1|spare|root|||1"},
      {"no syntax: the settings' default", "mail;;;;", {"mail", "", "", "", "", "", "", "", 2}, "mail;;;;2"},
      {"a short text", "mail", {"mail", "", "", "", "", "", "", "", 2}, "mail;;;;2"},
      {"an empty text", "", {"", "", "", "", "", "", "", "", 2}, ";;;;2"},
      {"a syntax out of range", "mail;;;;42", {"mail", "", "", "", "", "", "", "", 0}, "mail;;;;0"},
      {"backup fields without a backup DSN", "m;u;p;s;1|;bu;bp;bs", {"m", "u", "p", "s", "", "bu", "bp", "bs", 1},
       "m;u;p;s;1"},
  };
  // All cases reuse one form. Each SetConnectionString must overwrite every field the previous
  // case filled, for example the backup fields after "with a backup".
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    form_->SetConnectionString(c.text);
    const Fields shown = Shown();
    EXPECT_EQ(shown.pName, c.fields.pName);
    EXPECT_EQ(shown.pUser, c.fields.pUser);
    EXPECT_EQ(shown.pPass, c.fields.pPass);
    EXPECT_EQ(shown.pHost, c.fields.pHost);
    EXPECT_EQ(shown.bName, c.fields.bName);
    EXPECT_EQ(shown.bUser, c.fields.bUser);
    EXPECT_EQ(shown.bPass, c.fields.bPass);
    EXPECT_EQ(shown.bHost, c.fields.bHost);
    EXPECT_EQ(shown.syntax, c.fields.syntax);
    EXPECT_EQ(form_->GetConnectionString(), c.back);
  }
  EXPECT_EQ(form_->DBType->Items().at(3), "My SQL");
}

TEST_F(ODBCFormTest, TheToolDialogsShowItForAUseAndTakeItsText) {
  TPageDialogs dialogs;
  // The tool dialogs hand out the very form this fixture created, so the expectations below reach
  // the dialog being shown.
  EXPECT_EQ(dialogs.DatabaseDialog(), form_);
  dialogs.SetConnectionString("src;u;p;h;0");
  prompts_->ExpectModal("ODBCForm", [](ui::TForm& f) {
    auto& dialog = dynamic_cast<TODBCForm&>(f);
    // Tag holds the use passed to ShowDatabase. For use 5 both table buttons are off.
    EXPECT_EQ(dialog.Tag, 5);
    EXPECT_FALSE(dialog.CreateTablesBut->Enabled()) << "no tables for a migration source";
    EXPECT_FALSE(dialog.DropTablesBut->Enabled());
    dialog.PNameEdit->SetText("other");
    dialog.SetModalResult(ui::mrOk);
  });
  // OK makes ShowDatabase return true, and the text then carries the edited first field.
  ASSERT_TRUE(dialogs.ShowDatabase(5));
  EXPECT_EQ(dialogs.GetConnectionString(), "other;u;p;h;0");
  prompts_->ExpectModal("ODBCForm", [](ui::TForm& f) { f.SetModalResult(ui::mrCancel); });
  // Cancel makes it return false. After the dialog closes, the table buttons are enabled again.
  EXPECT_FALSE(dialogs.ShowDatabase(0));
  EXPECT_TRUE(form_->CreateTablesBut->Enabled()) << "closing gives the table buttons back";
}

}  // namespace
