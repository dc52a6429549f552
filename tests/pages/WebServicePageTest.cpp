// The web sites page and the web host dialog: the sites through the web
// model locally and over the remote session, the default site's rules, the
// dialog's enabling and item lists, and a refused load.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "PagesFixture.h"
#include "console/forms/ConsoleMain.h"
#include "console/forms/InputFieldsForm.h"
#include "pages/PageForms.h"
#include "pages/services/WebHostForm.h"
#include "pages/services/WebServiceForm.h"
#include "platform/PreferenceStore.h"
#include "store/services/WebSettings.h"

namespace {

namespace fs = std::filesystem;
using pagestest::PagesFixture;

// Two sites: the default one without a home directory, and a custom site
// with a user, a header, a mapping and a special entry the dialog never shows.
std::string SitesFile() {
  // The sites are built in the shared WebSettings, turned into text by WebSettingsToXML and
  // cleared again. The returned text is their only copy, so the page must read them from the file.
  ResetWebSettingsFile();
  ClearWebHosts(false);
  TWebSettings& s = WebSettings();
  s.ReloadISAPI = 300;
  // Resizing to 2 gives host 0, the default site, which only gets a default document, and host 1,
  // the custom one.
  s.Hosts.resize(2);
  s.Hosts[0].Defaults = {"index.html"};
  TWebHost& site = s.Hosts[1];
  site.Name = "www.example.com";
  site.Desc = "Example";
  site.Path = "c:\\www\\";
  // Auth mode 1 with one user; the dialog shows the four-character password masked as "****".
  site.Auth.Mode = 1;
  site.Auth.UserList = {{"alice", "pw:1"}};
  site.Headers = {"X-Test: a:b"};
  // The edit test expects this mapping to be shown as "(cgi)c:\bin\run.exe".
  site.Extensions = {{".cgi", "c:\\bin\\run.exe", "", kWebHandlerCGI}};
  // The dialog has no control for special entries; the read-back below checks that they survive a
  // save.
  site.Special = {{"hidden", "mod", "script"}};
  const std::string text = WebSettingsToXML();
  // Cleared again so the page starts from the file, not from state left over here.
  ClearWebHosts(false);
  return text;
}

class WebServicePageTest : public PagesFixture {
 protected:
  WebServicePageTest() {
    page = app->Make<TWebServiceForm>("");
    // The host form is made so the page's add and edit have a modal to open.
    app->Make<TWebHostForm>("");
  }
  ~WebServicePageTest() override {
    // The web settings and hosts are global and outlive the fixture, so they are reset after each
    // test.
    ResetWebSettingsFile();
    ClearWebHosts(false);
  }
  void Load(bool remote) {
    UseRemote(remote);
    page->ResetLoaded();
    page->FormShow();
  }
  TWebSettings ReadBack(bool remote) {
    // The file is parsed into the global WebSettings and a copy is returned, so the checks see
    // what was written rather than what the page holds.
    LoadWebSettingsText(testsupport::TempDir::read(Config(remote, "webserver.dat")));
    TWebSettings copy = WebSettings();
    return copy;
  }
  TWebServiceForm* page = nullptr;
};

TEST_F(WebServicePageTest, SitesLoadEditAndApplyLocallyAndRemotely) {
  for (bool remote : {false, true}) {
    SCOPED_TRACE(remote ? "remote" : "local");
    WriteConfig(remote, "webserver.dat", SitesFile());
    Load(remote);
    ASSERT_EQ(page->List->Count(), 2);
    // The default site's row reads "[Default]", with the sub-items "", "html\" and "No".
    EXPECT_EQ(page->List->Item(0)->Caption(), "[Default]");
    EXPECT_EQ(page->List->Item(0)->SubItems(), (std::vector<std::string>{"", "html\\", "No"}));
    EXPECT_EQ(page->List->Item(1)->Caption(), "www.example.com");
    EXPECT_EQ(page->List->Item(1)->ImageIndex(), 41);

    // The default site cannot be deleted: no question, nothing written.
    const int saves = page->SavesDone();
    page->List->SetItemIndex(0);
    // No question is queued here, so any prompt would fail the test.
    page->List->DeleteItem();
    app->ProcessMessages();
    EXPECT_EQ(page->List->Count(), 2);
    EXPECT_EQ(page->SavesDone(), saves);

    // Editing the default site: its host name is off, and so are the two
    // settings choices.
    prompts->ExpectModal("TWebHostForm", [](ui::TForm& form) {
      auto& d = dynamic_cast<TWebHostForm&>(form);
      // For the default site the host edit and the choice between default and custom settings are
      // disabled.
      EXPECT_FALSE(d.HostEdit->Enabled());
      EXPECT_FALSE(d.UseDefaultRadio->Enabled());
      d.CancelButton->Click();
    });
    page->List->EditItem();

    // A new site starts as a copy of the default site, with default settings.
    prompts->ExpectModal("TWebHostForm", [](ui::TForm& form) {
      // A new site starts with default settings checked and the one default document copied. Its
      // option controls stay disabled while default settings are chosen.
      auto& d = dynamic_cast<TWebHostForm&>(form);
      EXPECT_TRUE(d.HostEdit->Enabled());
      EXPECT_TRUE(d.UseDefaultRadio->Checked());
      EXPECT_EQ(d.List(TWebList::Documents)->Count(), 1);
      // All options off, while host, description, address and home stay on.
      EXPECT_FALSE(d.ScriptsBox->Enabled());
      EXPECT_FALSE(d.List(TWebList::MIME)->Enabled());
      EXPECT_FALSE(d.LoggingBox->Enabled());
      EXPECT_TRUE(d.DescEdit->Enabled() && d.IPCombo->Enabled() && d.PathEdit->Enabled());
      d.HostEdit->SetText("new.example.com");
      d.OKButton->Click();
    });
    page->List->AddItem();
    app->ProcessMessages();
    // Changed stays false because the add has already written the file.
    EXPECT_FALSE(page->Changed);  // applied at once

    // Editing the custom site keeps what the dialog has no control for.
    page->List->SetItemIndex(1);
    // Users are shown masked and the mapping with "(cgi)" before its path. The header is split
    // into name and value, so "X-Test: a:b" gives "X-Test" and "a:b".
    prompts->ExpectModal("TWebHostForm", [](ui::TForm& form) {
      auto& d = dynamic_cast<TWebHostForm&>(form);
      EXPECT_TRUE(d.UseCustomRadio->Checked());
      EXPECT_EQ(d.List(TWebList::Users)->Item(0)->SubItems(), std::vector<std::string>{"****"});
      EXPECT_EQ(d.List(TWebList::Mapping)->Item(0)->SubItems(), std::vector<std::string>{"(cgi)c:\\bin\\run.exe"});
      EXPECT_EQ(d.List(TWebList::Headers)->Item(0)->Caption(), "X-Test");
      EXPECT_EQ(d.List(TWebList::Headers)->Item(0)->SubItems(), std::vector<std::string>{"a:b"});
      d.DescEdit->SetText("Edited");
      d.OKButton->Click();
    });
    page->List->EditItem();
    app->ProcessMessages();

    // The read-back must hold ReloadISAPI 300 and three hosts. Host 1 has the new description with
    // its users, headers, mapping and specials unchanged; host 2 is the new site on global
    // settings.
    const TWebSettings back = ReadBack(remote);
    EXPECT_EQ(back.ReloadISAPI, 300);
    ASSERT_EQ(back.Hosts.size(), 3u);
    const TWebHost& site = back.Hosts[1];
    EXPECT_EQ(site.Desc, "Edited");
    EXPECT_EQ(site.Auth.UserList, (std::vector<TWebUser>{{"alice", "pw:1"}}));
    EXPECT_EQ(site.Headers, std::vector<std::string>{"X-Test: a:b"});
    EXPECT_EQ(site.Extensions, (std::vector<TWebScriptMap>{{".cgi", "c:\\bin\\run.exe", "", kWebHandlerCGI}}));
    EXPECT_EQ(site.Special, (std::vector<TWebSpecial>{{"hidden", "mod", "script"}}));
    EXPECT_EQ(back.Hosts[2].Name, "new.example.com");
    EXPECT_TRUE(back.Hosts[2].UseGlobal);
    EXPECT_EQ(back.Hosts[2].Defaults, std::vector<std::string>{"index.html"});
    if (!remote) {
      // Local writes leave the file readable and writable by its owner only, mode 0600.
      struct stat info {};
      ASSERT_EQ(::stat(Config(false, "webserver.dat").c_str(), &info), 0);
      EXPECT_EQ(info.st_mode & 0777, 0600u);
    }

    // Deleting a site asks; "Yes" writes.
    page->List->SetItemIndex(2);
    // Row 2 is the site added above. Confirming with Yes removes it, leaving two hosts.
    prompts->ExpectMessage(MessageTexts::cDelete, ui::mrYes, "Question");
    page->List->DeleteItem();
    app->ProcessMessages();
    EXPECT_EQ(ReadBack(remote).Hosts.size(), 2u);
  }
}

TEST_F(WebServicePageTest, CancelLeavesTheSiteAsItWasEvenAfterItsListsChanged) {
  WriteConfig(false, "webserver.dat", SitesFile());
  Load(false);
  page->List->SetItemIndex(1);
  // The only user is deleted inside the dialog and then Cancel is pressed. The page's object must
  // still hold the user, and no save may happen.
  prompts->ExpectModal("TWebHostForm", [this](ui::TForm& form) {
    auto& d = dynamic_cast<TWebHostForm&>(form);
    d.List(TWebList::Users)->SetItemIndex(0);
    prompts->ExpectMessage(MessageTexts::cDelete, ui::mrYes);
    d.List(TWebList::Users)->DeleteItem();
    EXPECT_EQ(d.List(TWebList::Users)->Count(), 0);
    d.CancelButton->Click();
  });
  page->List->EditItem();
  app->ProcessMessages();
  EXPECT_EQ(page->List->Objects()[1]->Auth.UserList.size(), 1u);
  EXPECT_EQ(page->SavesDone(), 0);
}

TEST_F(WebServicePageTest, HostDialogEnablingFollowsTheSettingsChoices) {
  // The dialog is driven directly rather than as a modal: EditHost is blank, LoadHost fills the
  // controls, and the host edit is enabled by hand.
  TWebHostForm* d = WebHostForm();
  ASSERT_NE(d, nullptr);
  d->EditHost = TWebHost{};
  d->LoadHost();
  d->HostEdit->SetEnabled(true);
  struct Case {
    bool custom, logging, login, after;
  };
  // Three combinations are tried. DefaultSettingsClick recomputes the enabling from the radios and
  // boxes set just before it.
  for (const Case& c : {Case{false, true, true, true}, Case{true, false, false, false}, Case{true, true, true, true}}) {
    SCOPED_TRACE(testing::Message() << c.custom << c.logging << c.login << c.after);
    (c.custom ? d->UseCustomRadio : d->UseDefaultRadio)->SetChecked(true);
    d->LoggingBox->SetChecked(c.logging);
    (c.login ? d->UserLoginRadio : d->AnonymousRadio)->SetChecked(true);
    (c.after ? d->ExpAfterRadio : d->ExpNoneRadio)->SetChecked(true);
    d->DefaultSettingsClick(nullptr);
    // The logging box follows custom, and the log edits need custom and logging. Admin and users
    // need custom and login, expiry minutes need custom and "after", and the error list follows
    // custom. The path edit is on in every case.
    EXPECT_EQ(d->LoggingBox->Enabled(), c.custom);
    EXPECT_EQ(d->LogEdit->Enabled(), c.custom && c.logging);
    EXPECT_EQ(d->DeleteLogsEdit->Enabled(), c.custom && c.logging);
    EXPECT_EQ(d->AdminBox->Enabled(), c.custom && c.login);
    EXPECT_EQ(d->List(TWebList::Users)->Enabled(), c.custom && c.login);
    EXPECT_EQ(d->ExpMinutesEdit->Enabled(), c.custom && c.after);
    EXPECT_EQ(d->List(TWebList::Errors)->Enabled(), c.custom);
    EXPECT_TRUE(d->PathEdit->Enabled());
  }
  // Inverted flags and modes are stored as the boxes say.
  d->ScriptsBox->SetChecked(false);
  // Scripts off stores NoScripts true and read on stores NoRead false, so the stored flags are the
  // inverse of the boxes. The last case left "after" and user login checked, which give
  // ExpirationMode 2 and Auth.Mode 1.
  d->ReadBox->SetChecked(true);
  d->KeepOpenBox->SetChecked(false);
  d->ExpMinutesEdit->SetText("15");
  d->SaveHost();
  EXPECT_TRUE(d->EditHost.NoScripts);
  EXPECT_FALSE(d->EditHost.NoRead);
  EXPECT_TRUE(d->EditHost.NoKeepOpenHTTP);
  EXPECT_EQ(d->EditHost.ExpirationMode, 2);
  EXPECT_EQ(d->EditHost.ExpirationMins, 15);
  EXPECT_EQ(d->EditHost.Auth.Mode, 1);
}

TEST_F(WebServicePageTest, ARefusedFetchNeverReplacesTheServersSites) {
  UseRemote(true);
  const std::string sites = SitesFile();
  WriteConfig(true, "webserver.dat", sites);
  // Get-file answers with status 1, and an "Error" message is expected while loading.
  server.On(kCmdGetFile, [](const std::string&) { return pagestest::StatusReply(1); });
  prompts->ExpectMessage(MessageTexts::cCommandTCPErr, ui::mrOk, "Error");
  Load(true);
  EXPECT_TRUE(page->ReadOnly());
  EXPECT_FALSE(page->AddButton->Enabled());
  // Changed is forced true and a save is asked for anyway. No put-file request goes out and the
  // server's file keeps its bytes.
  page->Changed = true;
  page->SaveChanges(true);
  EXPECT_TRUE(server.RequestsOf(kCmdPutFile).empty());
  EXPECT_EQ(testsupport::TempDir::read(Config(true, "webserver.dat")), sites);
  server.On(kCmdGetFile, nullptr);
}

// -- The item lists through the shell's input dialog --------------------------

class WebHostListsTest : public PagesFixture {
 protected:
  WebHostListsTest() {
    // Creates xml/interface and a minimal menu.xml in the console directory before any program
    // forms are made.
    std::filesystem::create_directories(console.Native("xml/interface"));
    std::ofstream(console.Native("xml/menu.xml")) << "<?xml version=\"1.0\"?>\n<MENU>\n</MENU>\n";
    SetConsolePreferenceStore(&preferences);
    ShellServices() = TShellServices{};
  }
  // withInput decides whether the input form exists at all. Auth mode 1 is set before FormShow so
  // the dialog opens with user login.
  void Make(bool withInput) {
    if (withInput) app->Make<TInputFieldsForm>("");
    pagestest::MakeProgramForms(*app);
    dialog = WebHostForm();
    dialog->EditHost = TWebHost{};
    dialog->EditHost.Auth.Mode = 1;
    dialog->FormShow(nullptr);
  }
  ~WebHostListsTest() override {
    prompts.reset();
    app.reset();
    ShellServices() = TShellServices{};
    SetConsolePreferenceStore(nullptr);
  }
  // The user answers the input dialog; what it showed is noted.
  struct Shown {
    std::string caption;
    bool valueVisible = true, password = false, itemBrowse = false;
    std::vector<std::string> choices;
    std::string value;
  };
  void Answer(const std::string& item, const std::string& value, int choice, bool ok = true) {
    // The form's state is noted first: caption, value visibility, a '*' mask, the item browse
    // button, the choices and the value text. Then the texts are typed, and a choice is made only
    // when the select box is shown.
    prompts->ExpectModal("TInputFieldsForm", [=, this](ui::TForm& form) {
      auto& d = dynamic_cast<TInputFieldsForm&>(form);
      shown.push_back({d.Caption(), d.ValueEdit->Visible(), d.ValueEdit->PasswordChar() == U'*',
                       d.ItemButton->Visible(), d.SelectBox->Items(), d.ValueEdit->Text()});
      d.ItemEdit->SetText(item);
      d.ValueEdit->SetText(value);
      if (d.SelectBox->Visible()) d.SelectBox->SetItemIndex(choice);
      (ok ? d.OKButton : d.CancelButton)->Click();
    });
  }
  MemoryPreferenceStore preferences;
  std::vector<Shown> shown;
  TWebHostForm* dialog = nullptr;
};

TEST_F(WebHostListsTest, WithoutTheInputDialogRowsCanOnlyBeSeenAndDeleted) {
  Make(false);
  TWebHostForm::TItemList* list = dialog->List(TWebList::Documents);
  ASSERT_NE(list->ButtonAdd(), nullptr);
  // Without the input form the Add button exists but is disabled.
  EXPECT_FALSE(list->ButtonAdd()->Enabled());

  // The two "..." buttons browse through the main window into their edit.
  dialog->UseCustomRadio->SetChecked(true);
  dialog->LoggingBox->SetChecked(true);
  // The folder prompts are answered in order: the path button gets "/srv/www", and the log
  // button's prompt is cancelled and leaves its edit empty.
  prompts->ExpectFolder("/srv/www").ExpectFolder(std::nullopt);
  dialog->PathButton->Click();
  dialog->LogButton->Click();
  // rfind from position 0 checks that the path starts with the chosen folder, so text after it is
  // allowed.
  EXPECT_EQ(dialog->PathEdit->Text().rfind("/srv/www", 0), 0u);
  EXPECT_EQ(dialog->LogEdit->Text(), "");
}

TEST_F(WebHostListsTest, EachListAsksItsTextsAndStoresItsRow) {
  Make(true);
  struct Case {
    TWebList which;
    const char* item;
    const char* value;
    int choice;
    const char* caption;
    std::vector<std::string> shown;  // the row's column texts after the caption
  };
  // Worked cases: IPAccess with choice 1 shows "Grant". The six-letter password shows six
  // asterisks. Errors with choice 2 shows "URL" and then the path.
  const Case cases[] = {
      {TWebList::IPAccess, "10.0.0.0/8", "", 1, "IP", {"Grant"}},
      {TWebList::Users, "bob", "secret", 0, "User", {"******"}},
      {TWebList::Mapping, ".pl", "(cgi)/usr/bin/perl", 0, "Application", {"(cgi)/usr/bin/perl"}},
      {TWebList::Mapping, ".dll", "c:\\x\\mod.dll", 0, "Application", {"c:\\x\\mod.dll"}},
      {TWebList::Headers, "X-Note", "a: b", 0, "Header", {"a: b"}},
      {TWebList::Documents, "default.htm", "", 0, "Document", {}},
      {TWebList::Errors, "404", "/missing.html", 2, "Error", {"URL", "/missing.html"}},
  };
  // Custom settings and user login are chosen first, since the enabling test shows those lists are
  // off otherwise.
  dialog->UseCustomRadio->SetChecked(true);
  dialog->UserLoginRadio->SetChecked(true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.item);
    TWebHostForm::TItemList* list = dialog->List(c.which);
    Answer(c.item, c.value, c.choice);
    // The new row is expected at the old count, at the end of the list.
    const int before = list->Count();
    list->AddItem();
    ASSERT_EQ(list->Count(), before + 1);
    EXPECT_EQ(shown.back().caption, c.caption);
    EXPECT_EQ(list->Item(before)->Caption(), c.item);
    EXPECT_EQ(list->Item(before)->SubItems(), c.shown);
  }
  // The indices follow the case order. Entry 1 (Users) has the password mask and a browse button,
  // entry 5 (Documents) hides the value, and entry 0 (IPAccess) offers Deny and Grant, so choice 1
  // is Grant.
  EXPECT_TRUE(shown[1].password);
  EXPECT_TRUE(shown[1].itemBrowse);
  EXPECT_FALSE(shown[5].valueVisible);
  EXPECT_EQ(shown[0].choices, (std::vector<std::string>{"Deny", "Grant"}));

  // Cancel adds nothing; an edited mapping shows its prefix again.
  Answer("x", "y", 0, false);
  // Cancel on the MIME list adds no row.
  dialog->List(TWebList::MIME)->AddItem();
  EXPECT_EQ(dialog->List(TWebList::MIME)->Count(), 0);
  dialog->List(TWebList::Mapping)->SetItemIndex(0);
  // Editing the first mapping shows its value with the "(cgi)" prefix again, even though the
  // stored path lacks it.
  Answer(".pl", "(cgi)/usr/bin/perl", 0, false);
  dialog->List(TWebList::Mapping)->EditItem();
  EXPECT_EQ(shown.back().value, "(cgi)/usr/bin/perl");

  // SaveHost turns the "(cgi)" prefix into the CGI kind and strips it from the path, and a path
  // without it becomes ISAPI. The header is joined back with ": ", and the error keeps code,
  // choice 2 and URL.
  dialog->SaveHost();
  const TWebHost& h = dialog->EditHost;
  EXPECT_EQ(h.Access, (std::vector<TWebAccess>{{"10.0.0.0/8", 1}}));
  EXPECT_EQ(h.Auth.UserList, (std::vector<TWebUser>{{"bob", "secret"}}));
  ASSERT_EQ(h.Extensions.size(), 2u);
  EXPECT_EQ(h.Extensions[0], (TWebScriptMap{".pl", "/usr/bin/perl", "", kWebHandlerCGI}));
  EXPECT_EQ(h.Extensions[1].Kind, kWebHandlerISAPI);
  EXPECT_EQ(h.Headers, std::vector<std::string>{"X-Note: a: b"});
  EXPECT_EQ(h.Errors, (std::vector<TWebError>{{"404", 2, "/missing.html"}}));
}

}  // namespace
