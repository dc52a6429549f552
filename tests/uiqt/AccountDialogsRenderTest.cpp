// The folder rules, catalog, catalog item, access list and public folder
// dialogs rendered with Qt: each control lies inside its parent and shows
// its whole caption, the catalog password hides its text, and a picture of
// each dialog is saved beside the build for a look.
#include <QLineEdit>

#include "QtFixture.h"
#include "accounts/dialogs/AccessControlListForm.h"
#include "accounts/dialogs/CatalogForm.h"
#include "accounts/dialogs/CatalogItemForm.h"
#include "accounts/dialogs/IMAPSettingForm.h"
#include "accounts/dialogs/SharedFolderItemForm.h"

namespace {

using AccountDialogsRender = qtfixture::RenderedDialogs;

TEST_F(AccountDialogsRender, EveryFolderAndCatalogDialogShowsAllItsControls) {
  auto* rules = app.CreateForm<TIMAPSettingForm>();
  auto* catalogs = app.CreateForm<TCatalogForm>();
  auto* item = app.CreateForm<TCatalogItemForm>();
  auto* acl = app.CreateForm<TAccessControlListForm>();
  auto* folder = app.CreateForm<TSharedFolderItemForm>();

  rules->FolderList->SetItems({"Inbox", "Lists", "Sales"});
  rules->RuleList->AddItem()->SetCaption("If Body Contains string 'offer' Move to <Sales>");
  rules->OnShow = nullptr;  // no rules file to read here
  rules->ItemCombo->SetItemIndex(3);
  RenderDialog(*rules, nullptr, "imap-rules-dialog");

  catalogs->OnShow = nullptr;
  catalogs->CatalogList->SetItems({"Price lists", "Manuals"});
  RenderDialog(*catalogs, nullptr, "catalogs-dialog");

  item->Item.Name = "Price lists";
  item->Item.Pass = "secret";
  item->Item.PathEnabled = true;
  item->Item.Path = "C:\\files\\";
  item->Item.Items = "price|C:\\files\\price.pdf\r\n";
  RenderDialog(*item, nullptr, "catalog-item-dialog", [&] {
    EXPECT_EQ(Widget<QLineEdit>(item->PasswordEdit)->echoMode(), QLineEdit::Password);
    EXPECT_EQ(item->ItemsList->Count(), 1);
  });

  acl->OnShow = nullptr;
  acl->AccountsList->AddItem()->SetCaption("anyone");
  RenderDialog(*acl, nullptr, "access-control-list-dialog");

  folder->Line = "alice@example.com\\Projects;Plans;example.com";
  RenderDialog(*folder, nullptr, "public-folder-dialog");
}

}  // namespace
