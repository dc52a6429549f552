// The relay addresses page: one list over two stores (the settings record's
// RelayIPs and "relay.dat"), where new rows go, what reaches each store on
// a save, and entries that no longer fit the record field.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "PagesFixture.h"
#include "console/forms/InputFieldsForm.h"
#include "pages/services/IPRelayForm.h"
#include "store/settings/ServerSettingsState.h"
#include "store/settings/TServerSettings.h"

namespace {

namespace fs = std::filesystem;
using pagestest::PagesFixture;

class IPRelayPageTest : public PagesFixture {
 protected:
  IPRelayPageTest() {
    page = app->Make<TIPRelayForm>("");
    app->Make<TInputFieldsForm>("");
  }

  void Load() {
    page->ResetLoaded();
    page->FormShow();
  }
  void AddAddress(const std::string& address) {
    prompts->ExpectModal("TInputFieldsForm", [address](ui::TForm& form) {
      auto& d = dynamic_cast<TInputFieldsForm&>(form);
      EXPECT_EQ(d.Caption(), "IP Address");
      EXPECT_EQ(d.ItemLabel->Caption(), "IP Address:");
      EXPECT_FALSE(d.ValueEdit->Visible());
      d.ItemEdit->SetText(address);
      d.OKButton->Click();
    });
    page->List->AddItem();
  }
  // Each row as address and its store ("f" file, "r" record).
  std::vector<std::string> Rows() const {
    std::vector<std::string> out;
    for (int i = 0; i < page->List->Objects().Count(); ++i) {
      const TIPRelayObject& row = *page->List->Objects()[i];
      out.push_back(row.Address + (row.InFile ? " f" : " r"));
    }
    return out;
  }

  TIPRelayForm* page = nullptr;
};

// Load lists the record's entries first, then the file's; an edit that
// changes nothing and a move there and back write the file byte for byte
// and the record with ";" after every entry.
TEST_F(IPRelayPageTest, RoundTripKeepsBothStores) {
  const std::string fixture = "192.0.2.1\r\n198.51.100.*\r\n";
  for (bool remote : {false, true}) {
    SCOPED_TRACE(remote ? "remote" : "local");
    UseRemote(remote);
    ServerSettings().SetRelayIPs(" 10.0.0.1 ; ;10.0.0.2;");
    WriteConfig(remote, "relay.dat", fixture);
    Load();
    ASSERT_EQ(Rows(), (std::vector<std::string>{"10.0.0.1 r", "10.0.0.2 r", "192.0.2.1 f", "198.51.100.* f"}));
    EXPECT_EQ(page->List->Item(2)->Caption(), "192.0.2.1");

    page->List->SetItemIndex(2);
    prompts->ExpectModal("TInputFieldsForm", [](ui::TForm& form) {
      auto& d = dynamic_cast<TInputFieldsForm&>(form);
      EXPECT_EQ(d.ItemEdit->Text(), "192.0.2.1");
      d.OKButton->Click();
    });
    page->List->EditItem();
    // A file row moved above a record row keeps its store.
    page->List->MoveItemUp();
    app->ProcessMessages();
    EXPECT_EQ(Rows(), (std::vector<std::string>{"10.0.0.1 r", "192.0.2.1 f", "10.0.0.2 r", "198.51.100.* f"}));
    EXPECT_EQ(testsupport::TempDir::read(Config(remote, "relay.dat")), fixture);
    EXPECT_EQ(ServerSettings().RelayIPs(), "10.0.0.1;10.0.0.2;");
    Load();
    EXPECT_EQ(Rows(), (std::vector<std::string>{"10.0.0.1 r", "10.0.0.2 r", "192.0.2.1 f", "198.51.100.* f"}));
  }
}

TEST_F(IPRelayPageTest, TenRowsStayInTheRecordAndTheEleventhGoesToTheFile) {
  // A fresh server: the built-in record, no file.
  ServerSettings().SetRelayIPs(TServerSettings::BuiltIn().RelayIPs());
  Load();
  ASSERT_EQ(Rows(),
            (std::vector<std::string>{"127.0.0.1 r", "192.168.*.* r", "10.*.*.* r", "172.16-31.*.* r"}));
  for (int i = 1; i <= 7; ++i) AddAddress("203.0.113." + std::to_string(i));
  app->ProcessMessages();
  EXPECT_EQ(console.Read("config/relay.dat"), "203.0.113.7\r\n");
  EXPECT_EQ(ServerSettings().RelayIPs(),
            "127.0.0.1;192.168.*.*;10.*.*.*;172.16-31.*.*;203.0.113.1;203.0.113.2;203.0.113.3;203.0.113.4;"
            "203.0.113.5;203.0.113.6;");

  // After deleting record rows the list still holds ten: the next goes to the file.
  page->List->SetItemIndex(0);
  prompts->ExpectMessage(MessageTexts::cDelete, ui::mrYes, "Question");
  page->List->DeleteItem();
  AddAddress("  203.0.113.8  ");
  app->ProcessMessages();
  EXPECT_EQ(console.Read("config/relay.dat"), "203.0.113.7\r\n203.0.113.8\r\n");

  // Deleting every row empties the record and removes the file.
  while (page->List->Objects().Count() > 0) {
    page->List->SetItemIndex(0);
    prompts->ExpectMessage(MessageTexts::cDelete, ui::mrYes, "Question");
    page->List->DeleteItem();
  }
  app->ProcessMessages();
  EXPECT_EQ(ServerSettings().RelayIPs(), "");
  EXPECT_FALSE(console.Exists("config/relay.dat"));
}

// Ten entries of up to 63 characters can pass the record's 255: those that
// would not fit are written to the file, so no address is cut or lost.
TEST_F(IPRelayPageTest, EntriesThatDoNotFitTheRecordAreKeptInTheFile) {
  const std::string a63(63, 'a'), b63(63, 'b'), c63(63, 'c'), d62(62, 'd'), e63(63, 'e');
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, int>> rows;  // address, InFile
    std::string relayIPs;
    std::string file;
    std::vector<int> moved;
  } cases[] = {
      {"exactly 255 fits", {{a63, 0}, {b63, 0}, {c63, 0}, {d62, 0}}, a63 + ";" + b63 + ";" + c63 + ";" + d62 + ";", "", {}},
      {"one more goes to the file, and every record row after it",
       {{a63, 0}, {b63, 0}, {c63, 0}, {e63, 0}, {"1.2.3.4", 0}, {"5.6.7.8", 1}},
       a63 + ";" + b63 + ";" + c63 + ";",
       e63 + "\r\n1.2.3.4\r\n5.6.7.8\r\n",
       {3, 4}},
      {"file rows keep their place", {{"9.9.9.9", 1}, {"1.1.1.1", 0}}, "1.1.1.1;", "9.9.9.9\r\n", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TObjectCollection<TIPRelayObject> rows;
    for (const auto& [address, inFile] : c.rows)
      rows.Add(std::make_unique<TIPRelayObject>(TIPRelayObject{address, static_cast<std::uint8_t>(inFile)}));
    std::string relayIPs, file;
    std::vector<int> moved;
    RelayStores(rows, relayIPs, file, &moved);
    EXPECT_EQ(relayIPs, c.relayIPs);
    EXPECT_EQ(file, c.file);
    EXPECT_EQ(moved, c.moved);
  }

  // Through the page: the rows that went to the file say so, and a reload
  // shows every address.
  ServerSettings().SetRelayIPs("");
  Load();
  for (const std::string& address : {a63, b63, c63, e63}) AddAddress(address + "-cut-here");
  app->ProcessMessages();
  EXPECT_EQ(ServerSettings().RelayIPs(), a63 + ";" + b63 + ";" + c63 + ";");
  EXPECT_EQ(console.Read("config/relay.dat"), e63 + "\r\n");
  EXPECT_EQ(Rows(), (std::vector<std::string>{a63 + " r", b63 + " r", c63 + " r", e63 + " f"}));
  Load();
  EXPECT_EQ(Rows(), (std::vector<std::string>{a63 + " r", b63 + " r", c63 + " r", e63 + " f"}));
}

}  // namespace
