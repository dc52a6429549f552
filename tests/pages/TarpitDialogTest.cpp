// The "Tarpitted IPs" dialog: the 64-byte records of "tarpit.dat", and the
// dialog on a fixture locally and through the control service, with the SMTP
// messages around every read and write, and the failed read and write.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "PagesFixture.h"
#include "console/forms/InputFieldsForm.h"
#include "foundation/SystemUnit.h"
#include "pages/misc/TarpitFile.h"
#include "pages/misc/TarpitForm.h"
#include "platform/PreferenceStore.h"
#include "store/remote/RemoteCommands.h"

namespace {

namespace fs = std::filesystem;
using pagestest::PagesFixture;

// A record as the service writes it; `tail` fills the bytes past the
// address, which are kept as read.
std::string Record(const std::string& address, double expires, const std::string& tail = {},
                   int length = -1) {
  // The 64 bytes are laid out as byte 0 for the length, bytes 1 to 55 for address and tail (55
  // bytes) and bytes 56 to 63 for the expiry double; the rest stay zero.
  std::string record(64, '\0');
  // A non-negative length overrides the address size, so a record can claim more bytes than it
  // holds. The damaged case below stores 200.
  record[0] = static_cast<char>(length < 0 ? address.size() : length);
  const std::string body = (address + tail).substr(0, 55);
  std::memcpy(record.data() + 1, body.data(), body.size());
  std::memcpy(record.data() + 56, &expires, 8);  // little-endian host
  return record;
}

// The .5 is what TarpitExpiryText shows as 12:00:00.
constexpr double kFuture = 60000.5;  // 2064/04/08 12:00:00

TEST(TarpitRecords, ReadWholeRecordsAndWriteThemBackAsRead) {
  // Three whole records (192 bytes) are followed by four stray bytes. The first record's "junk"
  // lies past its address but inside its 55-byte field.
  const std::string fixture = Record("192.0.2.7", 0.0, "junk") + Record("2001:db8::1", kFuture) +
                              Record("192.0.2.7", kFuture) + std::string("\x05" "abc", 4);
  const std::vector<TTarpitObject> rows = ParseTarpitRecords(fixture);
  ASSERT_EQ(rows.size(), 3u);  // the partial record is ignored
  struct Case {
    std::size_t row;
    const char* address;
    const char* expires;
  } cases[] = {
      {0, "192.0.2.7", "1899/12/30 00:00:00"},
      {1, "2001:db8::1", "2064/04/08 12:00:00"},
      {2, "192.0.2.7", "2064/04/08 12:00:00"},  // the same address twice stays twice
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    EXPECT_EQ(rows[c.row].Address(), c.address);
    // In the case table, expiry 0.0 shows as "1899/12/30 00:00:00" and kFuture as "2064/04/08
    // 12:00:00".
    EXPECT_EQ(TarpitExpiryText(rows[c.row].Expires()), c.expires);
  }
  std::vector<const TTarpitObject*> pointers;
  // TarpitRecordsBytes takes pointers to the rows. Writing all three back gives the first 192
  // bytes, "junk" included, and drops the partial record.
  for (const TTarpitObject& row : rows) pointers.push_back(&row);
  EXPECT_EQ(TarpitRecordsBytes(pointers), fixture.substr(0, 192));

  // A length past 55 shows the 55 bytes there are and is written as read.
  const std::string damaged = Record(std::string(55, 'a'), 1.0, "", 200);
  const std::vector<TTarpitObject> odd = ParseTarpitRecords(damaged);
  ASSERT_EQ(odd.size(), 1u);
  EXPECT_EQ(odd[0].Address(), std::string(55, 'a'));
  // The length byte of 200 survives the round trip, so the record is written from the bytes it was
  // read from.
  EXPECT_EQ(TarpitRecordsBytes({&odd[0]}), damaged);
  EXPECT_TRUE(ParseTarpitRecords("").empty());
  // An empty input and 63 bytes, one short of a record, both give no rows.
  EXPECT_TRUE(ParseTarpitRecords(std::string(63, 'x')).empty());

  // A new record: the address cut to 55 bytes, zeros after it.
  const TTarpitObject made = TTarpitObject::Make(std::string(56, '9'), kFuture);
  EXPECT_EQ(std::string(made.Record.data(), 64), Record(std::string(55, '9'), kFuture));
}

class TarpitDialogTest : public PagesFixture {
 protected:
  TarpitDialogTest() {
    // The console's preference store is set to this fixture's member, so the destructor has to
    // clear it again.
    SetConsolePreferenceStore(&preferences);
    ShellServices() = TShellServices{};
    main = pagestest::MakeProgramForms(*app);
    // The dialog returned here is the one made with the program forms on the line above; the first
    // test checks it is not null.
    dialog = TarpitForm();
    // The messages sent to the service are collected as strings in messages, which the remote
    // checks compare.
    RecordServiceMessages(messages);
  }
  ~TarpitDialogTest() override {
    // Prompts and app are released while the preference store still exists. Shell services and
    // store are then reset so the next test starts from defaults.
    prompts.reset();
    app.reset();
    ShellServices() = TShellServices{};
    SetConsolePreferenceStore(nullptr);
  }
  void Open(bool remote) {
    UseRemote(remote);
    dialog->FormShow(dialog);
  }
  // Every row's selection is cleared before the given rows are selected, and UpdateButtons then
  // makes Remove follow the selection.
  void Select(std::initializer_list<int> rows) {
    for (int i = 0; i < dialog->List->Count(); ++i) dialog->List->Item(i)->SetSelected(false);
    for (int row : rows) dialog->List->Item(row)->SetSelected(true);
    dialog->List->UpdateButtons();
  }
  // The addresses come from the list's objects rather than from captions, so order and duplicates
  // are seen as stored.
  std::vector<std::string> Addresses() const {
    std::vector<std::string> out;
    for (int i = 0; i < dialog->List->Objects().Count(); ++i) out.push_back(dialog->List->Objects()[i]->Address());
    return out;
  }

  MemoryPreferenceStore preferences;
  ui::TForm* main = nullptr;
  TTarpitForm* dialog = nullptr;
  std::vector<std::string> messages;
};

TEST_F(TarpitDialogTest, BlockedIPsOpensTheDialogOnTheServersList) {
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->Caption(), "Tarpitted IPs");
  // One record with expiry 0.0 is written on the remote side only. The dialog is reached through
  // the main window's button, not through Open.
  WriteConfig(true, "tarpit.dat", Record("192.0.2.7", 0.0));
  UseRemote(true);
  // The dialog runs as a modal: the handler checks its single row and then closes it.
  prompts->ExpectModal("TTarpitForm", [](ui::TForm& form) {
    auto& d = dynamic_cast<TTarpitForm&>(form);
    ASSERT_EQ(d.List->Count(), 1);
    EXPECT_EQ(d.List->Item(0)->Caption(), "192.0.2.7");
    EXPECT_EQ(d.List->Item(0)->SubItems(), (std::vector<std::string>{"1899/12/30 00:00:00"}));
    d.CloseButton->Click();
  });
  auto* button = main->Find<ui::TButton>("TarpittedIPButton");
  EXPECT_EQ(button->Caption(), "Blocked IPs...");
  button->Click();
  // Opening the dialog remotely sends exactly one service message.
  EXPECT_EQ(messages, (std::vector<std::string>{"0 1280 5 1"}));
}

TEST_F(TarpitDialogTest, EditsWriteTheFileWholeLocallyAndRemotely) {
  // Record 0 has the tail "kept" and expiry 0.0, which makes it the only expired row; record 2
  // repeats record 0's address.
  const std::string fixture =
      Record("192.0.2.7", 0.0, "kept") + Record("198.51.100.9", kFuture) + Record("192.0.2.7", kFuture);
  for (bool remote : {false, true}) {
    SCOPED_TRACE(remote ? "remote" : "local");
    messages.clear();
    // The two extra bytes form a partial record, and every file expected below holds whole records
    // only.
    WriteConfig(remote, "tarpit.dat", fixture + "\x01\x02");
    Open(remote);
    ASSERT_EQ(Addresses(), (std::vector<std::string>{"192.0.2.7", "198.51.100.9", "192.0.2.7"}));
    // Nothing is selected after the load, so Remove starts disabled.
    EXPECT_FALSE(dialog->RemoveButton->Enabled());

    // "Add...": the address typed cut to 55, for the tarpitting period from now.
    const double before = LocalDateTimeNow();
    prompts->ExpectModal("TInputFieldsForm", [](ui::TForm& form) {
      auto& d = dynamic_cast<TInputFieldsForm&>(form);
      EXPECT_EQ(d.Caption(), "Tarpitted IPs");
      EXPECT_EQ(d.ItemLabel->Caption(), "IP:");
      EXPECT_FALSE(d.ValueEdit->Visible());
      d.ItemEdit->SetText(std::string(56, '7'));
      d.OKButton->Click();
    });
    dialog->AddButton->Click();
    app->ProcessMessages();
    ASSERT_EQ(dialog->List->Objects().Count(), 4);
    const TTarpitObject& added = *dialog->List->Objects()[3];
    EXPECT_EQ(added.Address(), std::string(55, '7'));
    // The period is divided by 1440, the minutes in a day, because expiry counts days. The
    // tolerance 1/86400 is one second.
    EXPECT_NEAR(added.Expires(), before + ServerSettings().TarpitPeriod() / 1440.0, 1.0 / 86400);
    // The file gains the new 64-byte record at its end and loses the two stray bytes.
    EXPECT_EQ(testsupport::TempDir::read(Config(remote, "tarpit.dat")),
              fixture + std::string(added.Record.data(), 64));

    // "Remove" takes every selected row.
    Select({1, 3});
    ASSERT_TRUE(dialog->RemoveButton->Enabled());
    prompts->ExpectMessage(MessageTexts::cDelete, ui::mrYes, "Question");
    dialog->RemoveButton->Click();
    // What remains is the expired record, with "kept" still inside it, and the future one.
    EXPECT_EQ(testsupport::TempDir::read(Config(remote, "tarpit.dat")),
              Record("192.0.2.7", 0.0, "kept") + Record("192.0.2.7", kFuture));

    // "Remove All Expired": "No" keeps everything; "Yes" drops the expired row.
    prompts->ExpectMessage(MessageTexts::cDelete, ui::mrNo, "Question");
    // With the answer No, both rows stay listed.
    dialog->RemoveExpiredButton->Click();
    EXPECT_EQ(dialog->List->Objects().Count(), 2);
    prompts->ExpectMessage(MessageTexts::cDelete, ui::mrYes, "Question");
    // With Yes, the 0.0-expiry row goes and only the kFuture record is left.
    dialog->RemoveExpiredButton->Click();
    EXPECT_EQ(testsupport::TempDir::read(Config(remote, "tarpit.dat")), Record("192.0.2.7", kFuture));
    EXPECT_EQ(Addresses(), (std::vector<std::string>{"192.0.2.7"}));

    // "Remove All" deletes the file.
    prompts->ExpectMessage(MessageTexts::cDelete, ui::mrYes, "Question");
    // Remove All deletes the file rather than writing an empty one.
    dialog->RemoveAllButton->Click();
    EXPECT_FALSE(fs::exists(Config(remote, "tarpit.dat")));
    EXPECT_EQ(dialog->List->Count(), 0);

    if (remote) {
      // Each read follows "1", each write is followed by "0".
      EXPECT_EQ(messages, (std::vector<std::string>{"0 1280 5 1", "0 1280 5 0", "0 1280 5 0", "0 1280 5 0",
                                                    "0 1280 5 1", "0 1280 5 0", "0 1280 5 1"}));
    }
  }
}

TEST_F(TarpitDialogTest, AFailedReadWritesNothingAndAFailedWriteIsReported) {
  WriteConfig(true, "tarpit.dat", Record("192.0.2.7", kFuture));
  // The get-file command answers with status 1, a refused read, so an error message is expected as
  // the dialog opens.
  server.On(kCmdGetFile, [](const std::string&) { return pagestest::StatusReply(1); });
  prompts->ExpectMessage(MessageTexts::cCommandTCPErr, ui::mrOk);
  Open(true);
  // After the failed load the list is empty and Add and Remove All are disabled, so the file on
  // the server cannot be replaced by nothing.
  EXPECT_EQ(dialog->LastLoad(), TFetchResult::Failed);
  EXPECT_EQ(dialog->List->Count(), 0);
  EXPECT_FALSE(dialog->AddButton->Enabled());
  EXPECT_FALSE(dialog->RemoveAllButton->Enabled());
  // The button is clicked anyway: no question is queued, SaveList returns false and the file keeps
  // its bytes.
  dialog->RemoveAllButton->Click();  // nothing asked, nothing written
  EXPECT_FALSE(dialog->SaveList());
  EXPECT_EQ(testsupport::TempDir::read(Config(true, "tarpit.dat")), Record("192.0.2.7", kFuture));

  // Read back; now the write is refused.
  server.On(kCmdGetFile, nullptr);
  // The null handler above brings back the normal reply, so this Open reads the one record.
  Open(true);
  ASSERT_EQ(dialog->List->Count(), 1);
  // Now put-file is refused with status 1, so both the delete question and the error are expected.
  server.On(kCmdPutFile, [](const std::string&) { return pagestest::StatusReply(1); });
  messages.clear();
  prompts->ExpectMessage(MessageTexts::cDelete, ui::mrYes, "Question");
  prompts->ExpectMessage(MessageTexts::cCommandTCPErr, ui::mrOk);
  dialog->RemoveAllButton->Click();
  // The service is not told to take a file that was not written.
  EXPECT_EQ(messages, std::vector<std::string>{});
  // The server's file still holds its record after the refused write.
  EXPECT_EQ(testsupport::TempDir::read(Config(true, "tarpit.dat")), Record("192.0.2.7", kFuture));
}

}  // namespace
