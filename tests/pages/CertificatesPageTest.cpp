// The certificates page: "cert.dat" and "secure.dat" lines, the CA file
// names the TLS library's folder lookup opens, the page on fixture
// certificates locally and through the control service, the "Secure
// Connection" and "Digital Certificate" dialogs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "PagesFixture.h"
#include "console/forms/InputFieldsForm.h"
#include "foundation/FileUnit.h"
#include "foundation/ProcessRunner.h"
#include "foundation/crypto/CertificateUnit.h"
#include "pages/services/CertificatesFile.h"
#include "pages/services/CertificatesForm.h"
#include "pages/services/DigitalCertForm.h"
#include "platform/PreferenceStore.h"
#include "store/settings/ServerPaths.h"

namespace {

namespace fs = std::filesystem;
using pagestest::PagesFixture;

TEST(CertificatesFile, LinesReadAndWriteBackUnchanged) {
  const TCertBinding cert = ParseCertLine(" 10.0.0.1 = certs\\a=b.pem ");
  EXPECT_EQ(cert.Name, "10.0.0.1");
  EXPECT_EQ(cert.FileName, "certs\\a=b.pem");  // the second "=" stays in the file name
  EXPECT_EQ(CertLine(cert), "10.0.0.1=certs\\a=b.pem");
  EXPECT_EQ(ParseCertLine("noequals").FileName, "");

  struct Case {
    const char* line;
    TSecureDestination row;
  } cases[] = {
      {"mail.example.com|/CN=mail", {"mail.example.com", "/CN=mail", "", ""}},
      {" h | s | i | f | extra", {"h", "s", "i", "f"}},
      {"h||i|", {"h", "", "i", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(ParseSecureLine(c.line), c.row);
  }
  EXPECT_EQ(SecureLine(ParseSecureLine("mail.example.com|/CN=mail")), "mail.example.com|/CN=mail||");
}

TEST(CertificatesFile, CAFileNamesAreEightLowerCaseDigitsAndTheFirstFreeNumber) {
  const std::set<std::string> taken{"0abcdef1.0", "0abcdef1.1"};
  const auto isTaken = [&](const std::string& name) { return taken.count(name) > 0; };
  EXPECT_EQ(CAFileName(0x0ABCDEF1, isTaken), "0abcdef1.2");
  EXPECT_EQ(CAFileName(0xD3E6CE66, isTaken), "d3e6ce66.0");
  // Six digits get two zeros in front, where an odd-digits rule would give one.
  EXPECT_EQ(CAFileName(0x00ABCD12, isTaken), "00abcd12.0");
}

// Fixture certificates made once for the suite: two authorities with one
// subject and a server certificate.
class CertificatesPageTest : public PagesFixture {
 protected:
  static void SetUpTestSuite() {
    fixtures_ = new testsupport::TempDir();
    // The authorities carry key identifiers, as real ones do, so that the
    // library can tell two of one subject apart.
    for (const char* name : {"ca1", "ca2"}) {
      int exitCode = -1;
      std::string output;
      ASSERT_TRUE(RunAndCapture("openssl req -x509 -newkey rsa:2048 -nodes -days 30 -keyout " +
                                    Fixture(std::string(name) + ".key") + " -out " + Fixture(std::string(name) + ".pem") +
                                    " -subj \"/C=DE/O=Org/OU=Unit/CN=Test CA\"",
                                exitCode, kShowHidden, output, 60000));
      ASSERT_EQ(exitCode, 0) << output;
    }
    ASSERT_TRUE(CreateSelfSignedCertificate(Fixture("server.pem"), 2048, 30, "", "mail.example.com", "", "Mail",
                                            "", "", "US"));
    fixtures_->write("not-a-cert.pem", "hello\r\n");
  }
  static void TearDownTestSuite() {
    delete fixtures_;
    fixtures_ = nullptr;
  }
  static std::string Fixture(const std::string& name) { return fixtures_->file(name); }

  CertificatesPageTest() {
    SetConsolePreferenceStore(&preferences);
    ShellServices() = TShellServices{};
    app->SetInstanceGuard(nullptr);
    main = pagestest::MakeProgramForms(*app);
    page = dynamic_cast<TCertificatesForm*>(PageHost().HostServices().Page(TSettingsPageKind::Certificates).Form());
    server.On(kCmdPutFile, [this](const std::string& request) {
      puts.push_back(request.substr(5, static_cast<unsigned char>(request[4])));
      return transfer(request);
    });
  }
  ~CertificatesPageTest() override {
    prompts.reset();
    app.reset();
    ShellServices() = TShellServices{};
    SetConsolePreferenceStore(nullptr);
  }
  void Show(bool remote) {
    UseRemote(remote);
    page->ResetLoaded();
    page->FormShow();
  }
  // The server's CA folder, or the local one.
  std::string CAFolder(bool remote) const {
    return remote ? sandbox.file("config/certs") : console.Native("config/certs");
  }
  static std::string SubjectHashOf(const std::string& fixture) {
    TCertificateInfo info;
    ReadCertificateInfo(Fixture(fixture), info, false, false);
    char hash[9];
    std::snprintf(hash, sizeof hash, "%08x", info.SubjectHash);
    return hash;
  }
  static bool IsCAPackage(const std::string& path) { return path.find('\x10') != std::string::npos; }
  std::vector<std::string> Captions(ui::TListView* list) const {
    std::vector<std::string> out;
    for (int i = 0; i < list->Count(); ++i) out.push_back(list->Item(i)->Caption());
    return out;
  }
  int IndexOf(ui::TListView* list, const std::string& caption) const {
    const std::vector<std::string> captions = Captions(list);
    return static_cast<int>(std::find(captions.begin(), captions.end(), caption) - captions.begin());
  }
  void Select(ui::TListView* list, int index) {
    for (int i = 0; i < list->Count(); ++i) list->Item(i)->SetSelected(i == index);
    list->SetItemFocused(list->Item(index));
  }

  static inline testsupport::TempDir* fixtures_ = nullptr;
  MemoryPreferenceStore preferences;
  ui::TForm* main = nullptr;
  TCertificatesForm* page = nullptr;
  testsupport::FileTransferResponder transfer{sandbox.path().string()};
  std::vector<std::string> puts;
};

TEST_F(CertificatesPageTest, ServerCertificatesKeepTheDefaultRowOutOfTheFile) {
  ASSERT_NE(page, nullptr);
  for (bool remote : {false, true}) {
    SCOPED_TRACE(remote ? "remote" : "local");
    WriteConfig(remote, "cert.pem", testsupport::TempDir::read(Fixture("server.pem")));
    WriteConfig(remote, "cert.dat", "10.0.0.1=certs\\a=b.pem\r\n");
    Show(remote);
    ASSERT_EQ(page->List->Count(), 2);
    const TCertBinding& fixed = *page->List->Objects()[0];
    EXPECT_EQ(fixed.Name, "[Default]");
    EXPECT_EQ(fixed.Info.CommonName, "mail.example.com");
    EXPECT_EQ(fixed.Info.KeyBits, 2048u);
    EXPECT_EQ(fixed.Info.Fingerprint.size(), 47u);
    EXPECT_EQ(page->List->Objects()[1]->Info.KeyBits, 0u);  // no such file: empty columns, "0" bits

    // "[Default]" can be neither edited nor deleted.
    Select(page->List, IndexOf(page->List, "[Default]"));
    page->List->UpdateButtons();
    EXPECT_FALSE(page->EditButton->Enabled());
    EXPECT_FALSE(page->DeleteButton->Enabled());

    // Add through the item and value dialog.
    prompts->ExpectModal("TInputFieldsForm", [](ui::TForm& form) {
      auto& d = dynamic_cast<TInputFieldsForm&>(form);
      EXPECT_EQ(d.Caption(), "Certificates");
      d.ItemEdit->SetText("10.0.0.2");
      d.ValueEdit->SetText("cert.pem");
      d.OKButton->Click();
    });
    page->AddButton->Click();
    app->ProcessMessages();
    EXPECT_EQ(testsupport::TempDir::read(Config(remote, "cert.dat")),
              "10.0.0.1=certs\\a=b.pem\r\n10.0.0.2=cert.pem\r\n");
    ASSERT_EQ(page->List->Objects().Count(), 3);
    EXPECT_EQ(page->List->Objects()[2]->Info.CommonName, "mail.example.com");

    // Only "[Default]" left: the file goes, the next load shows the row.
    for (const char* name : {"10.0.0.1", "10.0.0.2"}) {
      Select(page->List, IndexOf(page->List, name));
      page->List->UpdateButtons();
      ASSERT_TRUE(page->DeleteButton->Enabled());
      prompts->ExpectMessage(MessageTexts::cDelete, ui::mrYes, "Question");
      page->DeleteButton->Click();
      app->ProcessMessages();
    }
    EXPECT_FALSE(fs::exists(Config(remote, "cert.dat")));
    Show(remote);
    EXPECT_EQ(Captions(page->List), (std::vector<std::string>{"[Default]"}));
  }
}

TEST_F(CertificatesPageTest, CAAddNamesFilesSoTheLibraryFindsThemAndDeleteRemovesOne) {
  const std::string hash = SubjectHashOf("ca1.pem");
  for (bool remote : {false, true}) {
    SCOPED_TRACE(remote ? "remote" : "local");
    const std::string folder = CAFolder(remote);
    // The folder already holds the first authority; remotely the list shows
    // the server's file through the package.
    fs::create_directories(folder);
    fs::copy_file(Fixture("ca1.pem"), folder + "/" + hash + ".0");
    Show(remote);
    ASSERT_EQ(page->CAList->Count(), 1);
    EXPECT_EQ(page->CAList->Objects()[0]->FileName, hash + ".0");
    EXPECT_EQ(page->CAList->Objects()[0]->Info.KeyBits, 2048u);

    puts.clear();
    for (const char* name : {"ca2.pem", "not-a-cert.pem"}) {
      prompts->ExpectOpenFile(Fixture(name));
      page->CAAddButton->Click();
      app->ProcessMessages();
    }
    // The file that is no certificate is left out, without a message; the
    // second authority of one subject takes the next number.
    ASSERT_EQ(page->CAList->Objects().Count(), 2);
    EXPECT_EQ(page->CAList->Objects()[1]->FileName, hash + ".1");
    EXPECT_EQ(Captions(page->CAList), (std::vector<std::string>{"Unit", "Unit"}));
    // Remotely the whole folder went to the server once, as one package.
    EXPECT_EQ(std::count_if(puts.begin(), puts.end(), IsCAPackage), remote ? 1 : 0);
    EXPECT_TRUE(fs::exists(folder + "/" + hash + ".1"));
    for (const char* name : {"ca1.pem", "ca2.pem"}) {
      SCOPED_TRACE(name);
      int exitCode = -1;
      std::string output;
      ASSERT_TRUE(RunAndCapture("openssl verify -CApath " + folder + " " + Fixture(name), exitCode, kShowHidden,
                                output, 20000));
      EXPECT_EQ(exitCode, 0) << output;
    }

    // A new load reads the folder; Delete removes that one file alone, and
    // remotely sends only its delete: neither data file nor the package.
    Show(remote);
    ASSERT_EQ(page->CAList->Count(), 2);
    Select(page->CAList, 0);
    page->CAList->UpdateButtons();
    const std::string gone = page->CAList->ObjectOf(page->CAList->Selected())->FileName;
    const std::string kept = gone == hash + ".0" ? hash + ".1" : hash + ".0";
    puts.clear();
    prompts->ExpectMessage(MessageTexts::cDelete, ui::mrYes, "Question");
    page->CADeleteButton->Click();
    app->ProcessMessages();
    EXPECT_FALSE(fs::exists(folder + "/" + gone));
    EXPECT_TRUE(fs::exists(folder + "/" + kept));
    EXPECT_EQ(page->CAList->Count(), 1);
    if (remote) {
      EXPECT_EQ(puts, (std::vector<std::string>{"0config\\certs\\" + gone}));
    }
  }
}

TEST_F(CertificatesPageTest, SecureDestinationsAndAnUnreadCAFolderIsNeverPut) {
  for (bool remote : {false, true}) {
    SCOPED_TRACE(remote ? "remote" : "local");
    puts.clear();
    WriteConfig(remote, "secure.dat", "old.example.com|/CN=old\r\n");
    WriteConfig(remote, "certs/00000000.0", "kept");
    if (remote) {
      // The server cannot give the CA package.
      server.On(kCmdGetFile, [this](const std::string& request) {
        return IsCAPackage(request.substr(5, static_cast<unsigned char>(request[4])))
                   ? pagestest::StatusReply(testsupport::FileTransferResponder::kStatusFailed)
                   : transfer(request);
      });
      prompts->ExpectMessage(MessageTexts::cCommandTCPErr, ui::mrOk);
    }
    Show(remote);
    ASSERT_EQ(Captions(page->SecureList), (std::vector<std::string>{"old.example.com"}));
    EXPECT_EQ(page->CAList->Enabled(), !remote);

    // "Import..." fills the four edits from a certificate.
    prompts->ExpectModal("TSecuredConnForm", [this](ui::TForm& form) {
      auto& d = dynamic_cast<TSecuredConnForm&>(form);
      EXPECT_EQ(d.HostEdit->Text(), "");
      prompts->ExpectOpenFile(Fixture("server.pem"));
      d.ImportButton->Click();
      EXPECT_EQ(d.HostEdit->Text(), "mail.example.com");
      EXPECT_EQ(d.FingerprintEdit->Text().size(), 47u);
      d.OKButton->Click();
    });
    page->SecureAddButton->Click();
    app->ProcessMessages();
    TCertificateInfo info;
    ReadCertificateInfo(Fixture("server.pem"), info, false, false);
    EXPECT_EQ(testsupport::TempDir::read(Config(remote, "secure.dat")),
              "old.example.com|/CN=old||\r\nmail.example.com|" + info.SubjectLine + "|" + info.IssuerLine + "|" +
                  info.Fingerprint + "\r\n");
    if (remote) {
      // "cert.dat" and "secure.dat" went; the CA package did not, and the
      // server's folder kept its file.
      for (const std::string& path : puts) EXPECT_FALSE(IsCAPackage(path)) << path;
      EXPECT_EQ(puts.size(), 2u);
    }
    EXPECT_EQ(testsupport::TempDir::read(CAFolder(remote) + "/00000000.0"), "kept");
  }
}

TEST_F(CertificatesPageTest, DigitalCertificateMakesA2048BitSha256CertificateAndRestoresTheSaveDialog) {
  TDigitalCertForm* dialog = DigitalCertForm();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->BitsEdit->Text(), "2048");
  dialog->SaveDialog->DefaultExt = "txt";
  dialog->SaveDialog->FileName = "before.txt";
  dialog->SaveDialog->InitialDir = "/before";
  const std::string filter = dialog->SaveDialog->Filter;
  Show(false);
  ASSERT_EQ(Captions(page->List), (std::vector<std::string>{"[Default]"}));
  // Where "[Default]" reads its certificate: the save dialog starts there.
  const std::string target = console.Native("config/cert.pem");
  fs::create_directories(console.Native("config"));

  // Cancelled: nothing written, the save dialog as it was, still open.
  prompts->ExpectSaveFile(std::nullopt);
  dialog->OKButton->Click();
  EXPECT_FALSE(fs::exists(target));
  EXPECT_EQ(dialog->ModalResult(), ui::mrNone);
  ASSERT_EQ(prompts->FileRequests().size(), 1u);
  EXPECT_EQ(prompts->FileRequests()[0].InitialDir, NativePath(ConfigFolder()));
  EXPECT_EQ(prompts->FileRequests()[0].FileName, "cert.pem");

  // A key below 2048 bits is refused as its range says, not raised.
  for (const char* bits : {"1024", "", "99999"}) {
    SCOPED_TRACE(bits);
    dialog->BitsEdit->SetText(bits);
    prompts->ExpectMessage("'" + std::string(bits) + "' is not in the valid integer range of (2048..16384).",
                           ui::mrOk, "Error");
    dialog->OKButton->Click();
    prompts->Verify();
    EXPECT_EQ(prompts->FileRequests().size(), 1u);
    EXPECT_EQ(dialog->ModalResult(), ui::mrNone);
  }

  // Created from the button of the page into the "[Default]" row's file,
  // which the row shows at once.
  prompts->ExpectModal("TDigitalCertForm", [&](ui::TForm& form) {
    auto& d = dynamic_cast<TDigitalCertForm&>(form);
    d.BitsEdit->SetText("2048");
    d.Days->SetText("10");
    d.CN->SetText("made.example.com");
    prompts->ExpectSaveFile(target);
    prompts->ExpectMessage(MessageTexts::CCertOK, ui::mrOk, "Information");
    d.OKButton->Click();
  });
  page->CreateCertButton->Click();
  EXPECT_EQ(dialog->SaveDialog->DefaultExt, "txt");
  EXPECT_EQ(dialog->SaveDialog->FileName, "before.txt");
  EXPECT_EQ(dialog->SaveDialog->InitialDir, "/before");
  EXPECT_EQ(dialog->SaveDialog->Filter, filter);
  ASSERT_EQ(page->List->Count(), 1);
  EXPECT_EQ(page->List->Item(0)->SubItems()[1], "made.example.com");
  EXPECT_EQ(page->List->Item(0)->SubItems()[4], "2048");
  int exitCode = -1;
  std::string text;
  ASSERT_TRUE(RunAndCapture("openssl x509 -noout -text -in " + target, exitCode, kShowHidden, text, 20000));
  ASSERT_EQ(exitCode, 0) << text;
  EXPECT_NE(text.find("sha256WithRSAEncryption"), std::string::npos);
  EXPECT_NE(text.find("(2048 bit)"), std::string::npos);
  std::string dates;
  ASSERT_TRUE(RunAndCapture("openssl x509 -noout -checkend 777600 -in " + target, exitCode, kShowHidden, dates,
                            20000));
  EXPECT_EQ(exitCode, 0) << dates;  // valid 9 days from now
  ASSERT_TRUE(RunAndCapture("openssl x509 -noout -checkend 950400 -in " + target, exitCode, kShowHidden, dates,
                            20000));
  EXPECT_NE(exitCode, 0) << dates;  // but not 11
  EXPECT_EQ(fs::status(target).permissions() & fs::perms::group_all, fs::perms::none);

  // A file that cannot be made: the warning, and the dialog stays open.
  dialog->SetModalResult(ui::mrNone);
  prompts->ExpectSaveFile(target + "/x.pem");  // below a file
  prompts->ExpectMessage(MessageTexts::CCertFail, ui::mrOk, "Warning");
  dialog->OKButton->Click();
  EXPECT_EQ(dialog->ModalResult(), ui::mrNone);
}

}  // namespace
