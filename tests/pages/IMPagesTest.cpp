// The instant messaging pages: trusted hosts and services, locally and
// against the control service's file transfer; the service dialog.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "PagesFixture.h"
#include "console/forms/ConsoleMain.h"
#include "console/forms/InputFieldsForm.h"
#include "pages/PageForms.h"
#include "platform/PreferenceStore.h"
#include "foundation/FileUnit.h"
#include "pages/tools/IMHostFile.h"
#include "pages/tools/IMHostForm.h"
#include "pages/tools/IMServiceForm.h"
#include "pages/tools/IMServiceItemForm.h"
#include "support/MainWindow.h"

namespace {

namespace fs = std::filesystem;
using pagestest::PagesFixture;

// Each line is split at its first "=" and both halves are trimmed. Formatting a parsed host with
// IMHostLine and parsing it again must give an equal object. For example,
// "example.com=host=with=equals" gives the domain "example.com" and the host "host=with=equals",
// because only the first "=" separates them.
TEST(IMHostFile, LinesSplitAtTheFirstEquals) {
  struct Case {
    const char* line;
    const char* domain;
    const char* host;
  };
  // The cases cover the edges. A line without "=" puts everything in the domain and leaves the
  // host empty. A leading "=" leaves the domain empty and a trailing "=" leaves the host empty.
  // Spaces on either side are trimmed away.
  const Case cases[] = {
      {"example.com=im.example.com", "example.com", "im.example.com"},
      {"example.com=host=with=equals", "example.com", "host=with=equals"},
      {" example.com =  im.example.com ", "example.com", "im.example.com"},
      {"noequals", "noequals", ""},
      {"=onlyhost", "", "onlyhost"},
      {"trailing=", "trailing", ""},
  };
  for (const Case& c : cases) {
    // Tags any failure with the input line, so a failing case can be told apart from the others in
    // the loop.
    SCOPED_TRACE(c.line);
    const THostObject host = ParseIMHostLine(c.line);
    EXPECT_EQ(host.Domain, c.domain);
    EXPECT_EQ(host.Host, c.host);
    // The line IMHostLine writes must read back to the same domain and host, so saving a file
    // never changes what the next load shows.
    EXPECT_EQ(ParseIMHostLine(IMHostLine(host)), host);
  }
  // A 300-character host after "d=" comes back as exactly 255 characters, so the parser caps the
  // host's length.
  EXPECT_EQ(ParseIMHostLine("d=" + std::string(300, 'h')).Host.size(), 255u);
}

// A file as the IM service and an administrator leave it: a header with
// "@" and an upper-case domain, several history lines, access and form
// data, a second service with two "ns" lines and no blank line at the end.
constexpr char kServicesFixture[] =
    "[Rooms@Conference.Example.COM]\r\n"
    "name=Chat rooms\r\n"
    "type=public\r\n"
    "history=lobby;5;1\r\n"
    "history=*;20;0\r\n"
    "access=rooms.acl\r\n"
    "formdata=<x xmlns='jabber:x:data'/>\r\n"
    "module=/opt/im/Modules/Rooms.so\r\n"
    "\r\n"
    "[search.example.com]\n"
    "category=service\n"
    "type=private\n"
    "ns=jabber:iq:search\n"
    "ns=jabber:iq:register\n";

// Shared by the IM page tests: the hosts page, the services page and the two dialogs those pages
// open, all made through the fixture's app.
class IMPagesTest : public PagesFixture {
 protected:
  // Both dialogs are made here so that later tests can script them by class name with
  // prompts->ExpectModal.
  IMPagesTest() {
    hosts = app->Make<TIMHostForm>("");
    services = app->Make<TIMServiceForm>("");
    input = app->Make<TInputFieldsForm>("");
    item = app->Make<TIMServiceItemForm>("");
  }
  // Tests call this after list edits and before reading a file back, so that anything the page
  // left on the message queue, such as a save, has run.
  void Settle() { app->ProcessMessages(); }
  // Clearing the loaded flag before FormShow makes every call read the file again, which the tests
  // rely on to check what a save wrote.
  void Show(TCustomDataFilePage* page) {
    page->ResetLoaded();
    page->FormShow();
  }
  // The user fills the service dialog and presses OK.
  void ExpectService(const std::string& desc, const std::string& service, const std::string& ns = "") {
    // Captures by value because the lambda runs later, when the page opens the dialog, and the
    // reference parameters may be gone by then.
    prompts->ExpectModal("TIMServiceItemForm", [=](ui::TForm& form) {
      auto& d = dynamic_cast<TIMServiceItemForm&>(form);
      d.DescEdit->SetText(desc);
      d.ServiceEdit->SetText(service);
      d.NSEdit->SetText(ns);
      // If OK is disabled, ASSERT_TRUE returns from the lambda before the click, and the test
      // fails instead of hanging on an open dialog.
      ASSERT_TRUE(d.OKButton->Enabled());
      d.OKButton->Click();
    });
  }
  // Local mode has no temporary copies; remote mode leaves none behind.
  static std::vector<std::string> TempCopies() {
    std::vector<std::string> out;
    const fs::path dir = NativePath(GetConsoleTempDir());
    if (fs::is_directory(dir))
      for (const auto& entry : fs::directory_iterator(dir)) out.push_back(entry.path().filename().string());
    return out;
  }

  TIMHostForm* hosts = nullptr;
  TIMServiceForm* services = nullptr;
  TInputFieldsForm* input = nullptr;
  TIMServiceItemForm* item = nullptr;
};

// Runs once locally and once against the control service. It loads a hosts file, adds one entry,
// edits the first, then checks the file the page rewrote.
TEST_F(IMPagesTest, HostsAreEditedInTheTrustedHostDialog) {
  for (bool remote : {false, true}) {
    SCOPED_TRACE(remote ? "remote" : "local");
    UseRemote(remote);
    // The fixture has spaces around "=", a blank line and a host that itself holds "=". The load
    // must give two rows, and key.org keeps "host=x" as its host.
    WriteConfig(remote, "imhosts.dat", "example.com = im.example.com\r\n\r\nkey.org=host=x\n");
    Show(hosts);
    ASSERT_EQ(hosts->List->Count(), 2);
    EXPECT_EQ(hosts->List->Objects()[1]->Host, "host=x");

    // The add dialog opens with the "Trusted Host" captions, a visible value edit and an empty
    // domain. The typed host "a=b" shows that a value containing "=" survives the write.
    prompts->ExpectModal("TInputFieldsForm", [](ui::TForm& form) {
      auto& d = dynamic_cast<TInputFieldsForm&>(form);
      EXPECT_EQ(d.Caption(), "Trusted Host");
      EXPECT_EQ(d.InputGroup->Caption(), "Trusted Host");
      EXPECT_EQ(d.ItemLabel->Caption(), "Domain:");
      EXPECT_EQ(d.ValueLabel->Caption(), "Host:");
      EXPECT_TRUE(d.ValueEdit->Visible());
      EXPECT_EQ(d.ItemEdit->Text(), "") << "an add starts empty";
      d.ItemEdit->SetText("new.example");
      d.ValueEdit->SetText("a=b");
      d.OKButton->Click();
    });
    // The added row goes last, after key.org, as the expected file shows.
    hosts->List->AddItem();
    // With row 0 selected, EditItem opens the dialog prefilled with example.com and its host.
    hosts->List->SetItemIndex(0);
    prompts->ExpectModal("TInputFieldsForm", [](ui::TForm& form) {
      auto& d = dynamic_cast<TInputFieldsForm&>(form);
      EXPECT_EQ(d.ItemEdit->Text(), "example.com");
      EXPECT_EQ(d.ValueEdit->Text(), "im.example.com");
      d.ValueEdit->SetText("xmpp.example.com");
      d.OKButton->Click();
    });
    hosts->List->EditItem();
    Settle();
    // Entries are rewritten as domain=host with no spaces and a CR LF after each. The blank line
    // is gone, order is kept and the new entry is last.
    EXPECT_EQ(testsupport::TempDir::read(Config(remote, "imhosts.dat")),
              "example.com=xmpp.example.com\r\nkey.org=host=x\r\nnew.example=a=b\r\n");
    EXPECT_EQ(hosts->List->Item(0)->ImageIndex(), 45);
  }
}

// The services page reads through the IM services reader and writes every
// key of every service: history, access and form data stay as read, a new
// service gets its empty lines, "@" headers come back.
TEST_F(IMPagesTest, ServicesKeepWhatThePageDoesNotEdit) {
  // Built from kServicesFixture. The rooms header is lower-cased after "@", and the block gains
  // category=conference. Each block writes the same nine keys in a fixed order, repeated history
  // lines stay separate, and the two "ns" lines of search are joined with ";". Every block, the
  // added IRC one included, ends with an empty line.
  const std::string expected =
      "[Rooms@conference.example.com]\r\n"
      "category=conference\r\ntype=public\r\nname=Rooms and halls\r\nns=\r\nmodule=/opt/im/Modules/Rooms.so\r\n"
      "history=lobby;5;1\r\nhistory=*;20;0\r\nbrowse=\r\naccess=rooms.acl\r\n"
      "formdata=<x xmlns='jabber:x:data'/>\r\n\r\n"
      "[search.example.com]\r\n"
      "category=service\r\ntype=private\r\nname=\r\nns=jabber:iq:search;jabber:iq:register\r\nmodule=\r\n"
      "history=\r\nbrowse=private\r\naccess=\r\nformdata=\r\n\r\n"
      "[irc.example.com]\r\n"
      "category=\r\ntype=\r\nname=IRC\r\nns=\r\nmodule=\r\nhistory=\r\nbrowse=\r\naccess=\r\nformdata=\r\n\r\n";
  // Indexed by the loop's bool, so 0 holds the local output and 1 the remote output, to be
  // compared after the loop.
  std::string results[2];
  for (bool remote : {false, true}) {
    SCOPED_TRACE(remote ? "remote" : "local");
    UseRemote(remote);
    WriteConfig(remote, "imservices.dat", kServicesFixture);
    Show(services);
    // A remote load fetches a copy into the console temp directory; the page must remove it once
    // read.
    EXPECT_TRUE(TempCopies().empty()) << "the fetched copy is deleted after reading";
    ASSERT_EQ(services->List->Count(), 2);
    // The first row keeps the header's "@" name in its new case. Its sub-items are name, category
    // and type, and the category shows "conference" although the fixture has no category line.
    const TServiceObject& rooms = *services->List->Objects()[0];
    EXPECT_EQ(rooms.Service, "Rooms@conference.example.com");
    EXPECT_EQ(services->List->Item(0)->Caption(), "Rooms@conference.example.com");
    EXPECT_EQ(services->List->Item(0)->SubItems(), (std::vector<std::string>{"Chat rooms", "conference", "public"}));

    // Edit fills the seven controls and keeps the rest.
    services->List->SetItemIndex(0);
    // The edit dialog is prefilled from the row and only the description is changed. History,
    // access and form data must therefore come through unchanged, as the expected file shows.
    prompts->ExpectModal("TIMServiceItemForm", [](ui::TForm& form) {
      auto& d = dynamic_cast<TIMServiceItemForm&>(form);
      EXPECT_EQ(d.DescEdit->Text(), "Chat rooms");
      EXPECT_EQ(d.ServiceEdit->Text(), "Rooms@conference.example.com");
      EXPECT_EQ(d.CategoryEdit->Text(), "conference");
      EXPECT_EQ(d.TypeEdit->Text(), "public");
      EXPECT_EQ(d.ModuleEdit->Text(), "/opt/im/Modules/Rooms.so");
      d.DescEdit->SetText("Rooms and halls");
      d.OKButton->Click();
    });
    services->List->EditItem();
    // A cancelled add writes nothing new.
    prompts->ExpectModal("TIMServiceItemForm", [](ui::TForm& form) {
      dynamic_cast<TIMServiceItemForm&>(form).CancelButton->Click();
    });
    services->List->AddItem();
    // Added without a namespace: "ns=" and the empty line are still written.
    ExpectService("IRC", "irc.example.com");
    services->List->AddItem();
    // Lets the queued save run before the file is read.
    Settle();
    results[remote] = testsupport::TempDir::read(Config(remote, "imservices.dat"));
    EXPECT_EQ(results[remote], expected);

    // What the page wrote reads back into the same rows; the reader gives a
    // service without a category its default.
    std::vector<TServiceObject> before;
    // Snapshots the rows before the reload. The IRC row (index 2) was added with an empty
    // category, so its copy is set to "conference" to match what the reload will give.
    for (int i = 0; i < services->List->Objects().Count(); ++i) before.push_back(*services->List->Objects()[i]);
    before[2].Category = "conference";
    Show(services);
    ASSERT_EQ(services->List->Objects().Count(), 3);
    for (int i = 0; i < 3; ++i)
      EXPECT_TRUE(*services->List->Objects()[i] == before[static_cast<std::size_t>(i)]) << "row " << i;
  }
  // Local and remote saves must produce byte-identical files.
  EXPECT_EQ(results[0], results[1]);
}

// For both pages in both modes, deleting the only row removes the file instead of leaving it
// empty. The next load then reports Missing, shows no rows and leaves the page editable.
TEST_F(IMPagesTest, DeletingTheLastRowDeletesTheFile) {
  struct Case {
    const char* file;
    const char* text;
    TCustomDataFilePage* page;
    TCustomExtListViewManagement* list;
  };
  // Four runs: local and remote, each with the hosts page and the services page. Each Case holds
  // that page's file name, a one-entry text, the page and its list.
  for (bool remote : {false, true})
    for (const Case& c : {Case{"imhosts.dat", "a.example=b.example\r\n", hosts, hosts->List},
                          Case{"imservices.dat", "[x.example]\r\nname=X\r\n", services, services->List}}) {
      SCOPED_TRACE(std::string(remote ? "remote " : "local ") + c.file);
      UseRemote(remote);
      WriteConfig(remote, c.file, c.text);
      Show(c.page);
      ASSERT_EQ(c.list->Count(), 1);
      c.list->SetItemIndex(0);
      // Answers Yes to the delete question, so the row is actually removed.
      prompts->ExpectMessage(MessageTexts::cDelete, ui::mrYes, "Question");
      c.list->DeleteItem();
      Settle();
      EXPECT_FALSE(fs::exists(Config(remote, c.file)));
      Show(c.page);
      // A missing file counts as an empty list, not a failed load, which is why ReadOnly stays
      // false below.
      EXPECT_EQ(c.page->LastLoad(), TFetchResult::Missing);
      EXPECT_EQ(c.list->Count(), 0);
      EXPECT_FALSE(c.page->ReadOnly());
    }
}

// A services file the console could not fetch or read is never replaced:
// the page shows nothing and stays read-only until a good load.
TEST_F(IMPagesTest, AFailedServicesLoadNeverWrites) {
  for (bool remote : {false, true}) {
    SCOPED_TRACE(remote ? "remote" : "local");
    UseRemote(remote);
    // An earlier good load leaves services in the process-wide list.
    WriteConfig(remote, "imservices.dat", "[old.example]\r\n");
    Show(services);
    ASSERT_EQ(services->List->Count(), 1);
    // Remotely, the get-file command is answered with status 1 and the page reports the TCP error.
    // Locally, the file is replaced by a directory, so reading fails with the command error.
    if (remote) {
      server.On(kCmdGetFile, [](const std::string&) { return pagestest::StatusReply(1); });
      prompts->ExpectMessage(MessageTexts::cCommandTCPErr, ui::mrOk, "Error");
    } else {
      fs::remove(Config(false, "imservices.dat"));
      fs::create_directories(Config(false, "imservices.dat"));
      prompts->ExpectMessage(MessageTexts::cCommandErr, ui::mrOk, "Error");
    }
    Show(services);
    // After the failure the page is read-only, the list is cleared of old.example, and Add is
    // disabled.
    EXPECT_EQ(services->LastLoad(), TFetchResult::Failed);
    EXPECT_TRUE(services->ReadOnly());
    EXPECT_EQ(services->List->Count(), 0) << "nothing of the earlier load is shown";
    EXPECT_FALSE(services->AddButton->Enabled());
    // Counts put-file requests before forcing a save; an unchanged count afterwards shows that
    // PostSave sent nothing.
    const size_t puts = server.RequestsOf(kCmdPutFile).size();
    services->PostSave();
    Settle();
    EXPECT_EQ(server.RequestsOf(kCmdPutFile).size(), puts);
    EXPECT_TRUE(TempCopies().empty());
    if (remote) {
      // The remote file still holds the text of the earlier good load.
      EXPECT_EQ(testsupport::TempDir::read(Config(true, "imservices.dat")), "[old.example]\r\n");
      server.On(kCmdGetFile, nullptr);
    } else {
      // Locally, the directory still stands where the file was, so nothing was written over it. It
      // is removed afterwards.
      EXPECT_TRUE(fs::is_directory(Config(false, "imservices.dat")));
      fs::remove(Config(false, "imservices.dat"));
    }
  }
}

// Local only. SetListEnabled(false) disables the list and the Add, Edit, Delete and File buttons.
// Turning it back on re-enables the list, Add, Edit and Delete, and File is left out of that
// check.
TEST_F(IMPagesTest, DisabledListsWhenIMIsOff) {
  WriteConfig(false, "imhosts.dat", "a=b\r\n");
  WriteConfig(false, "imservices.dat", "[x.example]\r\n");
  for (TCustomDataFilePage* page : {static_cast<TCustomDataFilePage*>(hosts), static_cast<TCustomDataFilePage*>(services)})
    Show(page);
  // Selects a row on each page so that Edit and Delete can be expected to be enabled once the list
  // is enabled again.
  hosts->List->SetItemIndex(0);
  services->List->SetItemIndex(0);
  struct Case {
    TCustomDataFilePage* page;
    ui::TWinControl* list;
  };
  for (const Case& c : {Case{hosts, hosts->List}, Case{services, services->List}}) {
    SCOPED_TRACE(c.page->Name());
    c.page->SetListEnabled(false);
    EXPECT_FALSE(c.list->Enabled());
    for (ui::TButton* b : {c.page->AddButton, c.page->EditButton, c.page->DeleteButton, c.page->FileButton})
      EXPECT_FALSE(b->Enabled()) << b->Name();
    c.page->SetListEnabled(true);
    EXPECT_TRUE(c.list->Enabled());
    for (ui::TButton* b : {c.page->AddButton, c.page->EditButton, c.page->DeleteButton})
      EXPECT_TRUE(b->Enabled()) << b->Name();
  }
  // Services cannot be reordered from the page: its Up and Down buttons are hidden, while the
  // hosts page shows Up.
  EXPECT_FALSE(services->UpButton->Visible());
  EXPECT_FALSE(services->DownButton->Visible());
  EXPECT_TRUE(hosts->UpButton->Visible());
}

TEST_F(IMPagesTest, ServiceDialog) {
  EXPECT_EQ(item->Caption(), "Instant Messaging Service");
  // Each of the four text edits accepts at most 63 characters.
  for (ui::TEdit* e : {item->DescEdit, item->ServiceEdit, item->NSEdit, item->ModuleEdit})
    EXPECT_EQ(e->MaxLength(), 63) << e->Name();
  EXPECT_EQ(item->CategoryEdit->Items(), (std::vector<std::string>{"conference", "service"}));
  EXPECT_EQ(item->TypeEdit->Items(), (std::vector<std::string>{"private", "public", "icq", "aim", "yahoo", "msn"}));
  EXPECT_EQ(item->BrowseEdit->Items(), (std::vector<std::string>{"private", "public"}));
  // All three combo boxes are of drop-down style, so text outside their item lists is kept as
  // typed.
  for (ui::TComboBox* c : {item->CategoryEdit, item->TypeEdit, item->BrowseEdit}) {
    EXPECT_EQ(c->Style(), ui::csDropDown) << c->Name();
    c->SetText("typed");
    EXPECT_EQ(c->Text(), "typed") << "any typed text is taken";
  }

  // No service name, no OK: a nameless block would lend its keys to the next.
  item->Clear();
  item->FormShow(nullptr);
  EXPECT_FALSE(item->OKButton->Enabled());
  // A name of only spaces counts as empty, so OK stays disabled.
  item->ServiceEdit->SetText("   ");
  EXPECT_FALSE(item->OKButton->Enabled());
  item->ServiceEdit->SetText("rooms.example");
  EXPECT_TRUE(item->OKButton->Enabled());
  // Clear empties the combo texts too and disables OK again.
  item->Clear();
  EXPECT_FALSE(item->OKButton->Enabled());
  for (ui::TComboBox* c : {item->CategoryEdit, item->TypeEdit, item->BrowseEdit}) EXPECT_EQ(c->Text(), "");

  // The module "..." takes the picked file; a cancelled pick leaves the edit.
  item->ModuleEdit->SetText("old.so");
  prompts->ExpectOpenFile(std::nullopt);
  item->ItemButton->Click();
  EXPECT_EQ(item->ModuleEdit->Text(), "old.so");
  // A picked path is placed into the module edit exactly as returned.
  prompts->ExpectOpenFile("/opt/im/Modules/Gateway.so");
  item->ItemButton->Click();
  EXPECT_EQ(item->ModuleEdit->Text(), "/opt/im/Modules/Gateway.so");
}

// The two pages in the main window: on their sheets of the instant
// messaging panel, loaded when it is entered, usable only while IM is on.
class IMMainWindowTest : public PagesFixture {
 protected:
  // Writes a menu with one Services node that holds the InstantMessagingPanel panel. It then sets
  // a memory preference store and fresh shell services, builds the program's forms, and finds the
  // two IM pages by name.
  IMMainWindowTest() {
    std::filesystem::create_directories(console.Native("xml/interface"));
    std::ofstream(console.Native("xml/menu.xml"))
        << "<?xml version=\"1.0\"?>\n<MENU>\n<NODE ID=\"Services\" TITLE=\"Services\">\n"
           "<NODE ID=\"InstantMessagingPanel\" TITLE=\"Instant Messaging\" TYPE=\"PANEL\"/>\n</NODE>\n</MENU>\n";
    SetConsolePreferenceStore(&preferences);
    ShellServices() = TShellServices{};
    main = pagestest::MakeProgramForms(*app);
    hosts = app->Find<TIMHostForm>("IMHostForm");
    services = app->Find<TIMServiceForm>("IMServiceForm");
  }
  // Releases prompts and the app first, then resets the global shell services and preference
  // store, so later tests do not see this fixture's store.
  ~IMMainWindowTest() override {
    prompts.reset();
    app.reset();
    ShellServices() = TShellServices{};
    SetConsolePreferenceStore(nullptr);
  }

  MemoryPreferenceStore preferences;
  ui::TForm* main = nullptr;
  TIMHostForm* hosts = nullptr;
  TIMServiceForm* services = nullptr;
};

TEST_F(IMMainWindowTest, SheetsOfTheIMPanelFollowTheActiveBox) {
  ASSERT_NE(main, nullptr);
  ASSERT_NE(hosts, nullptr);
  ASSERT_NE(services, nullptr);
  ASSERT_NE(IMServiceItemForm(), nullptr);
  // The page host's shell services hand out these same page objects for the IMHost and IMService
  // kinds.
  EXPECT_EQ(&PageHost().HostServices().Page(TSettingsPageKind::IMHost), hosts);
  EXPECT_EQ(&PageHost().HostServices().Page(TSettingsPageKind::IMService), services);
  auto* pages = main->Find<ui::TPageControl>("InstantMessagingPanelPages");
  ASSERT_NE(pages, nullptr);
  std::vector<std::string> captions;
  for (int i = 0; i < pages->PageCount(); ++i) captions.push_back(pages->Pages(i)->Caption());
  // The IM panel's page control has three sheets with General first, and each page's content panel
  // sits on its own sheet.
  EXPECT_EQ(captions, (std::vector<std::string>{"General", "Trusted Hosts", "Services"}));
  EXPECT_EQ(hosts->ContentPanel->Parent(), hosts->HostsSheet);
  EXPECT_EQ(services->ContentPanel->Parent(), services->ServicesSheet);
  EXPECT_EQ(hosts->HostsSheet->PageControl(), pages);
  EXPECT_EQ(services->ServicesSheet->PageControl(), pages);
  EXPECT_NE(main->Find<ui::TCheckBox>("IMActive"), nullptr);

  // The files are written before the panel is shown; showing the panel is what loads both pages.
  console.Write("config/imhosts.dat", "a.example=b.example\r\n");
  console.Write("config/imservices.dat", "[rooms@x.example]\r\nname=Rooms\r\n");
  main->Show();
  PageHost().ShowPanel("InstantMessagingPanel", nullptr, false);
  EXPECT_TRUE(hosts->Loaded);
  EXPECT_TRUE(services->Loaded);
  ASSERT_EQ(hosts->List->Count(), 1);
  ASSERT_EQ(services->List->Count(), 1);

  auto* active = main->Find<ui::TCheckBox>("IMActive");
  // Runs off, on, off: the IMActive check box drives Add and the lists on both pages. File stays
  // disabled throughout because no editor is set in the shell services.
  for (bool on : {false, true, false}) {
    SCOPED_TRACE(on ? "IM on" : "IM off");
    active->SetChecked(on);
    for (TCustomDataFilePage* page :
         {static_cast<TCustomDataFilePage*>(hosts), static_cast<TCustomDataFilePage*>(services)}) {
      EXPECT_EQ(page->AddButton->Enabled(), on) << page->Name();
      EXPECT_EQ(page->FileButton->Enabled(), false) << "no editor in this console";
    }
    EXPECT_EQ(hosts->List->Enabled(), on);
    EXPECT_EQ(services->List->Enabled(), on);
  }

  // A change made while IM is on is written at once and enables Apply.
  active->SetChecked(true);
  // Apply is disabled first, so that its becoming enabled shows the add set it.
  main->Find<ui::TButton>("ApplyButton")->SetEnabled(false);
  prompts->ExpectModal("TIMServiceItemForm", [](ui::TForm& form) {
    auto& d = dynamic_cast<TIMServiceItemForm&>(form);
    d.ServiceEdit->SetText("search.x.example");
    d.CategoryEdit->SetText("service");
    d.OKButton->Click();
  });
  services->List->AddItem();
  app->ProcessMessages();
  // The rooms block gains its default category, and the added service carries only its name and
  // category. Every block is written with the full set of keys and a closing empty line.
  EXPECT_EQ(console.Read("config/imservices.dat"),
            "[rooms@x.example]\r\ncategory=conference\r\ntype=\r\nname=Rooms\r\nns=\r\nmodule=\r\nhistory=\r\n"
            "browse=\r\naccess=\r\nformdata=\r\n\r\n"
            "[search.x.example]\r\ncategory=service\r\ntype=\r\nname=\r\nns=\r\nmodule=\r\nhistory=\r\n"
            "browse=\r\naccess=\r\nformdata=\r\n\r\n");
  EXPECT_TRUE(main->Find<ui::TButton>("ApplyButton")->Enabled());
}

}  // namespace
