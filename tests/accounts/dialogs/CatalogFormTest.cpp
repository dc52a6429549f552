// The "Catalogs" and "Catalog Item" dialogs: a catalog file through the
// dialogs unchanged, locally and through the control service; escaping done
// once; the name and item checks; the enabling of the folder, package and
// item controls; a refused write.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "accounts/dialogs/CatalogForm.h"
#include "accounts/dialogs/CatalogItemForm.h"
#include "foundation/FileUnit.h"
#include "pages/PagesFixture.h"
#include "store/settings/ServerSettingsState.h"

namespace {

namespace fs = std::filesystem;

const std::string kCatalogFixture =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<CATALOGS>\r\n\r\n"
    "<CATALOG>\r\n<NAME>Price &amp; lists</NAME>\r\n<PASS>secret</PASS>\r\n<PATH>C:\\files\\</PATH>\r\n"
    "<PATHENABLED>1</PATHENABLED>\r\n<RECURSIVE>1</RECURSIVE>\r\n<PACKAGE>0</PACKAGE>\r\n"
    "<ITEMS>price|C:\\files\\price.pdf\r\nlist|C:\\files\\list.txt\r\n</ITEMS>\r\n</CATALOG>\r\n\r\n"
    "<CATALOG>\r\n<NAME>bare</NAME>\r\n<PATHENABLED>0</PATHENABLED>\r\n<RECURSIVE>0</RECURSIVE>\r\n"
    "<PACKAGE>0</PACKAGE>\r\n</CATALOG>\r\n\r\n"
    "</CATALOGS>\r\n\r\n";

class CatalogFormTest : public pagestest::PagesFixture {
 protected:
  CatalogFormTest() {
    dialog = app->Make<TCatalogForm>("");
    item = app->Make<TCatalogItemForm>("");
  }
  // The catalog file of the domain, in the console's or the server's config
  // folder; as the console names it either way.
  std::string File() const { return ConfigFolder() + "example.com\\00001.clg"; }
  std::string Native(bool remote) const { return Config(remote, "example.com/00001.clg"); }

  bool Run(const std::function<void(TCatalogForm&)>& user) {
    prompts->ExpectModal("TCatalogForm", [&](ui::TForm& form) { user(dynamic_cast<TCatalogForm&>(form)); });
    return dialog->Execute(File());
  }
  // The item dialog shown next: the handler plays the user.
  void ExpectItem(const std::function<void(TCatalogItemForm&)>& user) {
    prompts->ExpectModal("TCatalogItemForm", [user](ui::TForm& form) { user(dynamic_cast<TCatalogItemForm&>(form)); });
  }

  TCatalogForm* dialog = nullptr;
  TCatalogItemForm* item = nullptr;
};

TEST_F(CatalogFormTest, ACatalogFileGoesThroughTheDialogsUnchangedLocallyAndRemotely) {
  for (bool remote : {false, true}) {
    SCOPED_TRACE(remote ? "remote" : "local");
    UseRemote(remote);
    fs::create_directories(fs::path(Native(remote)).parent_path());
    { std::ofstream(Native(remote), std::ios::binary) << kCatalogFixture; }
    for (int save = 0; save < 2; ++save) {
      ASSERT_TRUE(Run([&](TCatalogForm& form) {
        EXPECT_EQ(form.Remote, remote);
        EXPECT_EQ(form.CatalogList->Items(), (std::vector<std::string>{"Price & lists", "bare"}));
        EXPECT_EQ(form.CatalogList->ItemIndex(), 0);
        // Edited and confirmed without a change.
        ExpectItem([](TCatalogItemForm& itemForm) {
          EXPECT_EQ(itemForm.NameEdit->Text(), "Price & lists");
          EXPECT_EQ(itemForm.ItemsList->Count(), 2);
          EXPECT_EQ(itemForm.ItemEdit->Text(), "price");
          EXPECT_EQ(itemForm.FileEdit->Text(), "C:\\files\\price.pdf");
          itemForm.OKButton->Click();
        });
        form.EditButton->Click();
        form.OKButton->Click();
      }));
      // "&" stays one "&amp;" however often the file is saved.
      EXPECT_EQ(testsupport::TempDir::read(Native(remote)), kCatalogFixture);
    }
  }
}

TEST_F(CatalogFormTest, NamesAreCheckedAndATypedEntityIsKept) {
  fs::remove(Native(false));
  ASSERT_TRUE(Run([&](TCatalogForm& form) {
    EXPECT_EQ(form.CatalogList->Count(), 0);
    EXPECT_FALSE(form.EditButton->Enabled());
    ExpectItem([](TCatalogItemForm& itemForm) {
      itemForm.NameEdit->SetText("Price");
      itemForm.OKButton->Click();
    });
    form.AddButton->Click();
    // A second "price" in another case is refused; a blank name too; the
    // dialog stays open with the text typed until it is mended.
    ExpectItem([](TCatalogItemForm& itemForm) {
      EXPECT_EQ(itemForm.NameEdit->Text(), "");
      itemForm.NameEdit->SetText("PRICE");
      itemForm.OKButton->Click();
    });
    prompts->ExpectMessage(MessageTexts::cCatalogDuplicty, ui::mrOk, "Warning");
    ExpectItem([](TCatalogItemForm& itemForm) {
      EXPECT_EQ(itemForm.NameEdit->Text(), "PRICE");
      itemForm.NameEdit->SetText("   ");
      itemForm.OKButton->Click();
    });
    prompts->ExpectMessage(MessageTexts::cCatalogEmpty, ui::mrOk, "Warning");
    ExpectItem([](TCatalogItemForm& itemForm) {
      itemForm.NameEdit->SetText("a &lt; b");
      itemForm.OKButton->Click();
    });
    form.AddButton->Click();
    // Renaming a catalog to its own name in another case is allowed.
    form.CatalogList->SetItemIndex(0);
    ExpectItem([](TCatalogItemForm& itemForm) {
      itemForm.NameEdit->SetText("PRICE");
      itemForm.OKButton->Click();
    });
    form.EditButton->Click();
    EXPECT_EQ(form.CatalogList->Items(), (std::vector<std::string>{"PRICE", "a &lt; b"}));
    form.OKButton->Click();
  }));
  EXPECT_FALSE(Run([&](TCatalogForm& form) {
    EXPECT_EQ(form.CatalogList->Items(), (std::vector<std::string>{"PRICE", "a &lt; b"}));
    // The delete question has "No" as its default with safe confirmation on.
    ServerSettings().SetSafeConfirm(true);
    form.CatalogList->SetItemIndex(1);
    prompts->ExpectMessage(MessageTexts::cDelete, ui::mrYes, "Question");
    form.DeleteButton->Click();
    EXPECT_EQ(prompts->Messages().back().Default, ui::mrNo);
    EXPECT_EQ(form.CatalogList->ItemIndex(), 0);
    form.CancelButton->Click();
  }));
  // Cancel forgot the delete.
  EXPECT_NE(testsupport::TempDir::read(Native(false)).find("<NAME>a &amp;lt; b</NAME>"), std::string::npos);
}

TEST_F(CatalogFormTest, ItemsAreCheckedAndThePackageBoxKeepsThem) {
  const auto user = [this](TCatalogItemForm& f) {
    f.NameEdit->SetText("files");
    f.FolderBox->SetChecked(true);
    // Add: an item name used in another case, or an empty one, is refused.
    f.ItemAddButton->Click();
    EXPECT_TRUE(f.ItemEdit->Enabled());
    EXPECT_FALSE(f.ItemDeleteButton->Enabled());
    f.ItemEdit->SetText("Price");
    f.FileEdit->SetText("price.pdf");
    f.ItemAddButton->Click();
    f.ItemAddButton->Click();
    prompts->ExpectMessage(MessageTexts::cCatalogDuplicty, ui::mrOk, "Warning");
    prompts->ExpectMessage(MessageTexts::cCatalogDuplicty, ui::mrOk, "Warning");
    f.ItemEdit->SetText("PRICE ");
    f.FileEdit->SetText("other.pdf");
    f.ItemAddButton->Click();
    EXPECT_TRUE(f.ItemEditing());
    f.ItemEdit->SetText("");
    f.ItemAddButton->Click();
    f.ItemEdit->SetText("list");
    f.FileEdit->SetText("list.txt");
    f.ItemAddButton->Click();
    EXPECT_EQ(f.Item.Items, "Price|price.pdf\r\nlist|list.txt\r\n");
    // A change to a used name is taken as typed.
    f.ItemsList->SetItemIndex(1);
    f.ItemEditClick();
    f.ItemEdit->SetText("price");
    f.ItemEditClick();
    EXPECT_EQ(f.Item.Items, "Price|price.pdf\r\nprice|list.txt\r\n");
    // The package box turns every items control off and keeps the lines.
    f.PackageBox->SetChecked(true);
    for (ui::TControl* c : std::vector<ui::TControl*>{f.ItemsList, f.ItemEdit, f.FileEdit, f.FileButton,
                                                      f.ItemAddButton, f.ItemEditButton, f.ItemDeleteButton})
      EXPECT_FALSE(c->Enabled()) << c->Name();
    EXPECT_TRUE(f.PackageNameEdit->Enabled());
    // Unticking "Folder" turns the package box off but keeps its tick; the
    // package name stays on.
    f.FolderBox->SetChecked(false);
    EXPECT_FALSE(f.PackageBox->Enabled());
    EXPECT_TRUE(f.PackageBox->Checked());
    EXPECT_FALSE(f.RecursiveBox->Enabled());
    EXPECT_TRUE(f.PackageNameEdit->Enabled());
    f.OKButton->Click();
  };
  ASSERT_TRUE(Run([&](TCatalogForm& form) {
    ExpectItem(user);
    form.AddButton->Click();
    form.OKButton->Click();
  }));
  const std::string file = testsupport::TempDir::read(Native(false));
  EXPECT_NE(file.find("<PACKAGE>1</PACKAGE>\r\n<ITEMS>Price|price.pdf\r\nprice|list.txt\r\n</ITEMS>"),
            std::string::npos)
      << file;
}

TEST_F(CatalogFormTest, ARefusedWriteIsShownAndKeepsTheDialogOpen) {
  // The domain's folder is a file: the catalog file cannot be made.
  const fs::path domainFolder = fs::path(Native(false)).parent_path();
  fs::remove_all(domainFolder);
  fs::create_directories(domainFolder.parent_path());
  { std::ofstream(domainFolder) << "not a folder"; }
  prompts->ExpectModal("TCatalogForm", [](ui::TForm& form) {
    dynamic_cast<TCatalogForm&>(form).AddButton->Click();
    dynamic_cast<TCatalogForm&>(form).OKButton->Click();
  });
  ExpectItem([](TCatalogItemForm& f) {
    f.NameEdit->SetText("kept");
    f.OKButton->Click();
  });
  prompts->ExpectMessage(MessageTexts::cCommandErr, ui::mrOk, "Error");
  prompts->ExpectModal("TCatalogForm", [](ui::TForm& form) {
    EXPECT_EQ(dynamic_cast<TCatalogForm&>(form).CatalogList->Items(), (std::vector<std::string>{"kept"}));
    dynamic_cast<TCatalogForm&>(form).CancelButton->Click();
  });
  EXPECT_FALSE(dialog->Execute(File()));
}

}  // namespace
