// The domain page's "DomainKey" sheet: the key shown as a PEM block and
// stored back on one line unchanged, the selector data that OpenSSL reads
// back, the key sizes "Generate private key..." takes, viewing the sheet
// without changing the page, unsaved edits kept when the sheet shows again,
// an international domain's "xn--" folder, and the remote copy that holds
// the key: deleted after the put, and never put when it cannot be written.
#include <gtest/gtest.h>

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <signal.h>
#include <sys/resource.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "accounts/frame/DomainKeySheet.h"
#include "accounts/frame/DomainPage.h"
#include "accounts/frame/FrameAccounts.h"
#include "antispam/DomainKeysUnit.h"
#include "console/MessageTexts.h"
#include "foundation/FileUnit.h"
#include "foundation/crypto/RSAUnit.h"
#include "store/accounts/AccountFixture.h"
#include "store/accounts/DomainList.h"
#include "store/data/DataAccess.h"
#include "store/remote/CommandClient.h"
#include "store/remote/RecordingServer.h"
#include "store/remote/RemoteCommands.h"
#include "store/settings/ServerPaths.h"
#include "support/FileTransferResponder.h"
#include "support/TempDir.h"
#include "support/ui/ScriptedPrompts.h"
#include "ui/UI.h"

namespace {

constexpr char kDomainKeyTestKey[] = "the key of the DomainKey sheet tests";

std::string FixtureText() { return testsupport::TempDir::read(testsupport::DataPath("accounts/domainkey.dat")); }
// The fixture's fifth line: the key's body on one line.
std::string FixtureBody() {
  std::string text = FixtureText();
  for (int line = 0; line < 4; ++line) text.erase(0, text.find('\n') + 1);
  return text.substr(0, text.find('\r'));
}

TEST(DomainKeyText, AOneLineBodyShowsAsPemLinesAndComesBackTheSame) {
  const std::string body = FixtureBody();
  const std::string pem = NormalizePrivateKeyPem("  " + body + "\r\n");
  ASSERT_EQ(pem.rfind("-----BEGIN RSA PRIVATE KEY-----\r\n", 0), 0u) << pem;
  std::size_t lines = 0;
  for (std::size_t at = 0; at < pem.size();) {
    const std::size_t end = pem.find("\r\n", at);
    ASSERT_NE(end, std::string::npos);
    const std::string line = pem.substr(at, end - at);
    if (line.find("-----") == std::string::npos) {
      ++lines;
      EXPECT_LE(line.size(), 72u);
    }
    at = end + 2;
  }
  EXPECT_GT(lines, 1u);
  EXPECT_EQ(PrivateKeyBody(pem), body);
  // The memo joins its lines without the last line end; a pasted bare body
  // is the key too.
  EXPECT_EQ(PrivateKeyBody(pem.substr(0, pem.size() - 2)), body);
  EXPECT_EQ(PrivateKeyBody(body), body);
  EXPECT_EQ(NormalizePrivateKeyPem(" \r\n"), "");
  EXPECT_EQ(PrivateKeyBody("not a key"), "");
}

TEST(DomainKeyText, SelectorDataOfAFreshKeyIsThePublicKeyOpenSSLReads) {
  TRSAKey key;
  ASSERT_TRUE(GenerateRSAKey(key, 2048));
  std::string pem;
  ASSERT_TRUE(SaveRSAPrivateKey(key, "", true, pem));
  const std::string data = SelectorDataText(pem);
  const std::string prefix = "k=rsa; n=2048; p=";
  ASSERT_EQ(data.rfind(prefix, 0), 0u) << data;
  const std::string body = data.substr(prefix.size());
  EXPECT_EQ(body.find_first_of("\r\n "), std::string::npos);

  std::string published = "-----BEGIN PUBLIC KEY-----\n";
  for (std::size_t i = 0; i < body.size(); i += 64) published += body.substr(i, 64) + "\n";
  published += "-----END PUBLIC KEY-----\n";
  BIO* bio = BIO_new_mem_buf(published.data(), static_cast<int>(published.size()));
  EVP_PKEY* read = PEM_read_bio_PUBKEY(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  ASSERT_NE(read, nullptr) << published;
  BIGNUM* n = nullptr;
  ASSERT_EQ(EVP_PKEY_get_bn_param(read, OSSL_PKEY_PARAM_RSA_N, &n), 1);
  std::string modulus(static_cast<std::size_t>(BN_num_bytes(n)), '\0');
  BN_bn2bin(n, reinterpret_cast<unsigned char*>(modulus.data()));
  BN_free(n);
  EVP_PKEY_free(read);
  std::string ours = key.Modulus;
  while (!ours.empty() && ours[0] == '\0') ours.erase(0, 1);
  EXPECT_EQ(modulus, ours);

  EXPECT_EQ(SelectorDataText("no key here"), "k=rsa; n=0; p=");
}

TEST(DomainKeyText, OnlySizesVerifiersTakeAndTheGeneratorMakesAreAccepted) {
  struct Case {
    const char* answer;
    bool accepted;
  };
  const Case cases[] = {{"512", false},  {"1023", false}, {"1025", false}, {"1032", false}, {"4112", false},
                        {"", false},     {"two", false},  {"-2048", false}, {"1024", true},  {" 2048 ", true},
                        {"4096", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    std::int32_t bits = 0;
    EXPECT_EQ(DomainKeySizeAccepted(c.answer, bits), c.accepted);
    if (c.accepted) {
      EXPECT_EQ(bits, std::stoi(c.answer));
    }
  }
}

// The main window as the domain page reads it: "Enable DomainKeys" on.
class DomainKeyHost : public IAccountsFrameHost {
 public:
  DomainKeyHost(TDataAccess& data, ui::TForm& form) : data_(data), form_(form) {}
  TDataAccess& Data() override { return data_; }
  ui::TForm& MessageForm() override { return form_; }
  bool SettingChecked(const std::string& name) const override { return name == "DomainKeys" && DomainKeys; }
  bool DomainKeys = true;

 private:
  TDataAccess& data_;
  ui::TForm& form_;
};

class DomainKeySheetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app_ = std::make_unique<ui::TApplication>();
    prompts_ = std::make_unique<testsupport::ScriptedPrompts>(*app_);
    SetCommandWaitPump([this] { app_->ProcessMessages(); });
    form_ = app_->Make<ui::TForm>("MessageForm");
    host_ = std::make_unique<DomainKeyHost>(data_, *form_);
    frame_ = new TFrameAccounts(app_.get(), *host_);
    page_ = std::make_unique<TDomainPage>(*frame_);
    frame_->ReloadAccountsTree();
  }
  void TearDown() override {
    page_.reset();
    prompts_.reset();
    SetCommandWaitPump(nullptr);
    remotetest::DisconnectClient();
    app_.reset();
  }
  // Shows domain `index` as selecting its node does.
  void ShowDomain(int index) {
    frame_->UserPanelBox->Select(frame_->FindDomainNode(index));
    frame_->DomainToControls(index);
  }
  void ShowKeySheet() {
    ui::TPageControl* pages = frame_->DomainPageControl;
    for (int i = 0; i < pages->PageCount(); ++i)
      if (pages->Pages(i) == page_->DomainKey().DomainKeySheet) pages->ActivePageFromUser(i);
  }
  void ShowFirstSheet() { frame_->DomainPageControl->ActivePageFromUser(0); }
  std::string KeyFile(const std::string& domain) const {
    return install_.Native("config/" + domain + "/domainkey.dat");
  }
  void WriteKeyFile(const std::string& domain, const std::string& text) const {
    std::filesystem::create_directories(std::filesystem::path(KeyFile(domain)).parent_path());
    std::ofstream(KeyFile(domain), std::ios::binary) << text;
  }
  std::string ReadKeyFile(const std::string& domain) const {
    return std::filesystem::exists(KeyFile(domain)) ? testsupport::TempDir::read(KeyFile(domain)) : "<none>";
  }

  accounttest::TAccountInstallation install_;
  bool remote_ = false;
  TDataAccess data_{&remote_};
  std::unique_ptr<ui::TApplication> app_;
  std::unique_ptr<testsupport::ScriptedPrompts> prompts_;
  ui::TForm* form_ = nullptr;
  std::unique_ptr<DomainKeyHost> host_;
  TFrameAccounts* frame_ = nullptr;
  std::unique_ptr<TDomainPage> page_;
};

TEST_F(DomainKeySheetTest, ViewingTheSheetChangesNothingAndAnEditStoresTheKeyUnchanged) {
  WriteKeyFile("other.org", FixtureText());
  ShowDomain(1);
  ShowKeySheet();
  TDomainKeySheet& sheet = page_->DomainKey();
  EXPECT_TRUE(sheet.DomainKeyActive->Checked());
  EXPECT_EQ(sheet.SelectorEdit->Text(), "mail2026");
  EXPECT_EQ(sheet.DomainKeyEdit->Text(), "signing.example");
  EXPECT_TRUE(sheet.SimpleCan->Checked());
  EXPECT_FALSE(sheet.NoFwsCan->Checked());
  EXPECT_EQ(sheet.PrivateKey->Text().rfind("-----BEGIN RSA PRIVATE KEY-----", 0), 0u);
  EXPECT_TRUE(sheet.PrivateKey->Enabled());
  EXPECT_FALSE(frame_->SaveDomainButton->Enabled());
  EXPECT_FALSE(frame_->PageModified());
  EXPECT_FALSE(page_->DomainKeyChanged());

  // Another field's change stores the record, not the key file.
  WriteKeyFile("other.org", "left alone\r\n");
  page_->DescriptionEdit->TextFromUser("Other");
  ASSERT_TRUE(frame_->SaveDomainButtonClick());
  EXPECT_EQ(ReadKeyFile("other.org"), "left alone\r\n");

  // The selector's change writes the file, the key's body as it was.
  WriteKeyFile("other.org", FixtureText());
  ShowDomain(1);
  sheet.SelectorEdit->TextFromUser("mail2027");
  EXPECT_TRUE(page_->DomainKeyChanged());
  EXPECT_TRUE(frame_->SaveDomainButton->Enabled());
  ASSERT_TRUE(frame_->SaveDomainButtonClick());
  EXPECT_FALSE(page_->DomainKeyChanged());
  EXPECT_EQ(ReadKeyFile("other.org"),
            "1\r\nmail2027\r\nsigning.example\r\n1\r\n" + FixtureBody() + "\r\n");
  EXPECT_EQ(std::filesystem::status(KeyFile("other.org")).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST_F(DomainKeySheetTest, UnsavedKeyEditsStayWhenTheSheetShowsAgain) {
  WriteKeyFile("other.org", FixtureText());
  ShowDomain(1);
  ShowKeySheet();
  page_->DomainKey().SelectorEdit->TextFromUser("typed");
  ShowFirstSheet();
  ShowKeySheet();
  EXPECT_EQ(page_->DomainKey().SelectorEdit->Text(), "typed");
  EXPECT_TRUE(frame_->PageModified());
}

TEST_F(DomainKeySheetTest, TheSheetFollowsTheMainWindowsSwitchAndItsActiveBox) {
  ShowDomain(1);
  ShowKeySheet();
  TDomainKeySheet& sheet = page_->DomainKey();
  EXPECT_TRUE(sheet.DomainKeyActive->Enabled());
  EXPECT_FALSE(sheet.DomainKeyActive->Checked());
  EXPECT_FALSE(sheet.SelectorEdit->Enabled());
  EXPECT_FALSE(sheet.GeneratePrivate->Enabled());
  sheet.DomainKeyActive->CheckedFromUser(true);
  EXPECT_TRUE(sheet.SelectorEdit->Enabled());
  EXPECT_TRUE(sheet.RetrievePublic->Enabled());
  host_->DomainKeys = false;
  frame_->DomainChange();
  EXPECT_FALSE(sheet.DomainKeyActive->Enabled());
  EXPECT_FALSE(sheet.SelectorEdit->Enabled());
  EXPECT_FALSE(sheet.PublicKey->Enabled());
}

TEST_F(DomainKeySheetTest, GenerateRefusesSmallSizesThenMakesTheKeyAndMarksThePage) {
  ShowDomain(1);
  ShowKeySheet();
  TDomainKeySheet& sheet = page_->DomainKey();
  sheet.DomainKeyActive->CheckedFromUser(true);
  auto answer = [](const std::string& text, ui::TModalResult result) {
    return [text, result](ui::TForm& form) {
      EXPECT_EQ(form.Caption(), "Generate private key...");
      auto* edit = form.Find<ui::TEdit>("ValueEdit");
      ASSERT_NE(edit, nullptr);
      edit->SetText(text);
      form.SetModalResult(result);
    };
  };
  prompts_->ExpectModal("InputQueryForm", answer("512", ui::mrOk))
      .ExpectMessage(kDomainKeySizeText, ui::mrOk, "Warning")
      .ExpectModal("InputQueryForm", answer("1024", ui::mrOk));
  sheet.GeneratePrivateClick();
  TRSAKey made;
  ASSERT_TRUE(LoadRSAPrivateKey(sheet.PrivateKey->Text(), made, true, false));
  EXPECT_EQ(made.Size, 1024);
  EXPECT_TRUE(page_->DomainKeyChanged());
  EXPECT_TRUE(frame_->SaveDomainButton->Enabled());

  sheet.RetrievePublicClick();
  EXPECT_EQ(sheet.PublicKey->Text().rfind("k=rsa; n=1024; p=MI", 0), 0u) << sheet.PublicKey->Text();

  // Cancel keeps the key.
  const std::string kept = sheet.PrivateKey->Text();
  prompts_->ExpectModal("InputQueryForm", answer("2048", ui::mrCancel));
  sheet.GeneratePrivateClick();
  EXPECT_EQ(sheet.PrivateKey->Text(), kept);
}

// An international name's files lie in the folder of its "xn--" form.
TEST_F(DomainKeySheetTest, AnInternationalDomainUsesItsAsciiFolder) {
  const std::string ascii = ConvertDomainIDN("bücher.example", true);
  ASSERT_EQ(ascii.rfind("xn--", 0), 0u);
  ASSERT_TRUE(AddDomainToList(ascii, 1));
  frame_->ReloadAccountsTree();
  const int index = GetDomainCount() - 1;
  WriteKeyFile(ascii, FixtureText());
  ShowDomain(index);
  ShowKeySheet();
  EXPECT_EQ(page_->DomainKey().SelectorEdit->Text(), "mail2026");
  EXPECT_EQ(page_->HeaderFooterFile(), ConfigFolder() + ascii + "\\tags.dat");
}

// Remotely the key travels in a temporary copy of the console's own.
class DomainKeyRemote : public DomainKeySheetTest {
 protected:
  void SetUp() override {
    DomainKeySheetTest::SetUp();
    ASSERT_TRUE(remotetest::ConnectClient(server_.service(), kDomainKeyTestKey));
    remote_ = true;
  }
  std::string ServerFile() const { return sandbox_.file("config/other.org/domainkey.dat"); }
  std::vector<std::string> ConsoleCopies() const {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(NativePath(GetConsoleTempDir()), ec))
      names.push_back(entry.path().filename().string());
    return names;
  }

  testsupport::ScopedTempRoot tempRoot_;
  testsupport::TempDir sandbox_;
  remotetest::ScriptedServer server_{kDomainKeyTestKey,
                                     [responder = std::make_shared<testsupport::FileTransferResponder>(
                                          sandbox_.path().string())](const std::string& request) {
                                       return (*responder)(request);
                                     }};
};

TEST_F(DomainKeyRemote, TheKeyIsFetchedAndPutThroughCopiesThatDoNotStay) {
  std::filesystem::create_directories(std::filesystem::path(ServerFile()).parent_path());
  std::ofstream(ServerFile(), std::ios::binary) << FixtureText();
  TDomainKeySheet& sheet = page_->DomainKey();
  sheet.LoadDomainKey("other.org");
  EXPECT_EQ(sheet.SelectorEdit->Text(), "mail2026");
  EXPECT_TRUE(ConsoleCopies().empty());
  sheet.DomainKeyEdit->SetText("other.org");
  ASSERT_TRUE(sheet.SaveDomainKey("other.org"));
  EXPECT_EQ(testsupport::TempDir::read(ServerFile()),
            "1\r\nmail2026\r\nother.org\r\n1\r\n" + FixtureBody() + "\r\n");
  EXPECT_TRUE(ConsoleCopies().empty());
  EXPECT_EQ(server_.RequestsOf(kCmdPutFile).size(), 1u);
}

// A copy that cannot be written must not become an empty file on the server.
TEST_F(DomainKeyRemote, ACopyThatCannotBeWrittenPutsNothing) {
  std::filesystem::create_directories(std::filesystem::path(ServerFile()).parent_path());
  std::ofstream(ServerFile(), std::ios::binary) << FixtureText();
  TDomainKeySheet& sheet = page_->DomainKey();
  sheet.LoadDomainKey("other.org");
  sheet.SelectorEdit->SetText("changed");
  prompts_->ExpectMessage(MessageTexts::cCommandErr, ui::mrOk, "Error");
  // No file of this process may grow now (root too): every write fails.
  struct rlimit before {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
  struct rlimit none = before;
  none.rlim_cur = 0;
  void (*previous)(int) = ::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &none), 0);
  const bool saved = sheet.SaveDomainKey("other.org");
  ::setrlimit(RLIMIT_FSIZE, &before);
  ::signal(SIGXFSZ, previous);
  EXPECT_FALSE(saved);
  EXPECT_TRUE(server_.RequestsOf(kCmdPutFile).empty());
  EXPECT_EQ(testsupport::TempDir::read(ServerFile()), FixtureText());
  EXPECT_TRUE(ConsoleCopies().empty());
}

}  // namespace
