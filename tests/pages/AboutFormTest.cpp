// The about window reached from Help -> "About...": its texts locally, with
// the server's version while connected and without it after a disconnect,
// and the picture opening the product page.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "PagesFixture.h"
#include "console/ProductInfo.h"
#include "pages/tools/AboutForm.h"
#include "pages/tools/PageDialogs.h"
#include "platform/PreferenceStore.h"

namespace {

using pagestest::PagesFixture;

// Keeps every target it is asked to open, in order, and reports success; the picture test compares
// this list with the product page address.
class RecordingShell : public ui::IShell {
 public:
  std::vector<std::string> opened;
  bool Open(const std::string& target) override {
    opened.push_back(target);
    return true;
  }
};

// Writes a length-prefixed string: one length byte at `at`, then the text. The record must already
// hold at + 1 + size bytes; for example, "9.1.2-4" at 4 puts 7 in byte 4 and the text in bytes 5
// to 11.
void PutShortString(std::string& record, std::size_t at, const std::string& text) {
  record[at] = static_cast<char>(text.size());
  std::memcpy(record.data() + at + 1, text.data(), text.size());
}

class AboutFormTest : public PagesFixture {
 protected:
  // The preference store is set before the forms are made, and the shell is attached only once
  // they exist.
  AboutFormTest() {
    SetConsolePreferenceStore(&preferences);
    ShellServices() = TShellServices{};
    main = pagestest::MakeProgramForms(*app);
    app->SetShell(&shell);
  }
  // Teardown runs in reverse: the shell is detached and the prompts are dropped before the
  // application goes.
  ~AboutFormTest() override {
    app->SetShell(nullptr);
    prompts.reset();
    app.reset();
    ShellServices() = TShellServices{};
    SetConsolePreferenceStore(nullptr);
  }
  // Opens Help -> "About..." and returns the memo's text.
  std::string ShownText() {
    std::string text;
    // The handler is registered before the menu click, so it runs when the modal opens; the OK
    // click closes the form so the click can return.
    prompts->ExpectModal("TAboutForm", [&](ui::TForm& form) {
      auto& about = dynamic_cast<TAboutForm&>(form);
      text = about.MemoText->Text();
      about.OKButton->Click();
    });
    main->Find<ui::TMenuItem>("AboutItem")->Click();
    return text;
  }
  MemoryPreferenceStore preferences;
  RecordingShell shell;
  ui::TForm* main = nullptr;
};

TEST_F(AboutFormTest, ShowsTheServerVersionOnlyWhileRemote) {
  ASSERT_NE(main, nullptr);
  ASSERT_NE(AboutForm(), nullptr);
  EXPECT_EQ(AboutForm()->Caption(), "About Corvane DezaZizuvi");
  const std::string notice = "\r\nCopyright (C) Corvane. All rights reserved.";

  EXPECT_EQ(ShownText(), "Corvane DezaZizuvi 8.5.0-8" + notice);

  // A login reads the server's version.
  server.On(4148, [](const std::string&) {
    std::string reply(260, '\0');
    PutShortString(reply, 4, "9.1.2-4");
    PutShortString(reply, 132, "challenge");
    return reply;
  });
  server.On(4096, [](const std::string&) { return std::string(772, '\0'); });
  UseRemote(true);
  ASSERT_EQ(RemoteLogin("admin", "secret", [] { return true; }), 0u);
  EXPECT_EQ(ShownText(), "Corvane DezaZizuvi 8.5.0-8 (9.1.2-4)" + notice);

  // Disconnected: the console's version alone, though the last one is kept.
  remotetest::DisconnectClient();
  RemoteMode = false;
  EXPECT_EQ(ConnectedServerVersion(), "9.1.2-4");
  EXPECT_EQ(ShownText(), "Corvane DezaZizuvi 8.5.0-8" + notice);
}

TEST_F(AboutFormTest, APictureClickOpensTheProductPage) {
  prompts->ExpectModal("TAboutForm", [](ui::TForm& form) {
    auto& about = dynamic_cast<TAboutForm&>(form);
    EXPECT_EQ(about.Image->Tag, 6);
    // The picture and the title label open the same page, which is why two identical entries are
    // expected.
    about.Image->OnClick(about.Image);
    about.TitleLabel->OnClick(about.TitleLabel);
    about.OKButton->Click();
  });
  main->Find<ui::TMenuItem>("AboutItem")->Click();
  EXPECT_EQ(shell.opened, (std::vector<std::string>{kBuiltInAboutProductURL, kBuiltInAboutProductURL}));
}

}  // namespace
