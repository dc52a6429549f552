// The "Service" dialog of the services list: the bindings file
// "servicebind.dat", every service's fields at their record offsets, and
// the bindings written locally and put back through the control service,
// with a failed fetch and a failed write.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "PagesFixture.h"
#include "foundation/RecordImage.h"
#include "pages/services/ServiceBindFile.h"
#include "pages/services/ServiceItemForm.h"
#include "pages/tools/PageDialogs.h"
#include "platform/PreferenceStore.h"
#include "store/settings/ServerSettingsState.h"
#include "store/settings/ServerSettingsStore.h"

namespace {

namespace fs = std::filesystem;
using pagestest::PagesFixture;

TEST(ServiceBindFile, OtherLinesStayInOrderBeforeThisServicesRowsAndCommentsGo) {
  const TServiceBindingTags smtp = ServiceBindingTags(0);
  const std::string fixture =
      "# bindings\r\n"
      "POP3;10.0.0.1;110;\r\n"
      "SMTP ; 10.0.0.2 ; 25 ; # all on one\r\n"
      "\r\n"
      "Mystery;1;2;3;4\r\n"
      "smtp;10.0.0.9;25;\r\n"  // letter case counts: another service's line
      "SMTPSSL;;465;certs\\a.pem;extra\r\n"
      "IMAP;10.0.0.3;143; // note\n"
      "SMTP;10.0.0.4;2525;";  // no final line break
  const TServiceBindFile file = ParseServiceBindings(fixture, smtp);
  EXPECT_EQ(file.Rows, (std::vector<TServiceBinding>{{"10.0.0.2", "25", "", false},
                                                      {"", "465", "certs\\a.pem", true},
                                                      {"10.0.0.4", "2525", "", false}}));
  EXPECT_EQ(file.OtherLines, "POP3;10.0.0.1;110;\r\nMystery;1;2;3;4\r\nsmtp;10.0.0.9;25;\r\nIMAP;10.0.0.3;143;\r\n");
  EXPECT_EQ(ServiceBindFileText(file.OtherLines, file.Rows, smtp),
            "POP3;10.0.0.1;110;\r\nMystery;1;2;3;4\r\nsmtp;10.0.0.9;25;\r\nIMAP;10.0.0.3;143;\r\n"
            "SMTP;10.0.0.2;25;\r\nSMTPSSL;;465;certs\\a.pem\r\nSMTP;10.0.0.4;2525;\r\n");
  // LF only, empty lines and a clean file give the same rows.
  EXPECT_EQ(ParseServiceBindings("\n\nSMTP;10.0.0.2;25;\n\n", smtp).Rows,
            ParseServiceBindings("SMTP;10.0.0.2;25;\r\n", smtp).Rows);

  // A TLS row of a service without a TLS tag is not written; its lines of
  // another tag are not its rows.
  const TServiceBindingTags groupWare = ServiceBindingTags(4);
  const TServiceBindFile gw = ParseServiceBindings("GWSSL;1;2;3\r\nGW;;5229;\r\n", groupWare);
  EXPECT_EQ(gw.OtherLines, "GWSSL;1;2;3\r\n");
  EXPECT_EQ(ServiceBindingLines({{"", "5229", "", false}, {"10.0.0.1", "5230", "c.pem", true}}, groupWare),
            "GW;;5229;\r\n");
  // LDAP has no tags: every line is another service's.
  EXPECT_TRUE(ParseServiceBindings("SMTP;;25;\r\n", ServiceBindingTags(7)).Rows.empty());
  EXPECT_EQ(ServiceBindFileText("", {}, smtp), "\r\n");
  // Fields are cut to 255 bytes.
  const TServiceBindFile longLine = ParseServiceBindings("SMTP;" + std::string(300, '1') + ";25;", smtp);
  ASSERT_EQ(longLine.Rows.size(), 1u);
  EXPECT_EQ(longLine.Rows[0].IP, std::string(255, '1'));
}

// What one service's save writes, every service reads back as it read it
// before: a "##" that the reading turned into "#" is written doubled again,
// and so is a "#" in a row's value.
TEST(ServiceBindFile, ASaveChangesNoServicesRows) {
  const int kinds[] = {0, 1, 2, 3, 4, 8, 10};
  const std::string files[] = {
      "GW##\r\n",                                   // an SMTP save made it a GroupWare row
      "GW## note\r\nSMTP;;25;\r\n",
      "GW;1;2;3\r\nGW// // x\r\nPOP3;a/* b */;110;\r\n",
      "SMTP;10.0.0.1;25;cert##1.pem\r\nIM;;5222;\r\n",  // a "#" in a value
      "/*a*/ /*b*/ IMAP;;143;\r\n",
  };
  for (const std::string& text : files) {
    for (int saved : kinds) {
      const TServiceBindingTags tags = ServiceBindingTags(saved);
      const TServiceBindFile file = ParseServiceBindings(text, tags);
      const std::string written = ServiceBindFileText(file.OtherLines, file.Rows, tags);
      for (int reader : kinds) {
        SCOPED_TRACE(text + " saved by " + std::to_string(saved) + ", read by " + std::to_string(reader));
        EXPECT_EQ(ParseServiceBindings(written, ServiceBindingTags(reader)).Rows,
                  ParseServiceBindings(text, ServiceBindingTags(reader)).Rows);
      }
    }
  }
  EXPECT_EQ(ParseServiceBindings("GW##\r\n", ServiceBindingTags(0)).OtherLines, "GW##\r\n");
}

class ServiceItemDialogTest : public PagesFixture {
 protected:
  ServiceItemDialogTest() {
    SetConsolePreferenceStore(&preferences);
    ShellServices() = TShellServices{};
    app->SetInstanceGuard(nullptr);
    main = pagestest::MakeProgramForms(*app);
    // Apply reads the window's controls: they show the settings.
    main->Show();
    dialog = ServiceItemForm();
    server.On(kCmdPutSettings, [this](const std::string&) {
      ++settingsPuts;
      return pagestest::StatusReply(0);
    });
    server.On(kCmdPutFile, [this](const std::string& request) {
      ++filePuts;
      return transfer(request);
    });
  }
  ~ServiceItemDialogTest() override {
    prompts.reset();
    app.reset();
    ShellServices() = TShellServices{};
    SetConsolePreferenceStore(nullptr);
  }
  // Opens the dialog of `kind` as the services list does; `handler` runs
  // while it shows.
  bool Open(int kind, std::function<void(TServiceItemForm&)> handler) {
    prompts->ExpectModal("TServiceItemForm", [handler](ui::TForm& form) {
      handler(dynamic_cast<TServiceItemForm&>(form));
    });
    return PageDialogs().ShowServiceItem("label", kind);
  }
  static void SelectRow(TServiceItemForm& d, const std::string& caption) {
    for (int i = 0; i < d.IPList->Count(); ++i) {
      const bool hit = d.IPList->Item(i)->Caption() == caption;
      d.IPList->Item(i)->SetSelected(hit);
      if (hit) d.IPList->SetItemFocused(d.IPList->Item(i));
    }
    d.IPList->UpdateButtons();
  }
  std::vector<std::string> Rows(TServiceItemForm& d) const {
    std::vector<std::string> out;
    for (int i = 0; i < d.IPList->Count(); ++i) {
      std::string row = d.IPList->Item(i)->Caption();
      for (const std::string& sub : d.IPList->Item(i)->SubItems()) row += "|" + sub;
      out.push_back(row);
    }
    return out;
  }

  MemoryPreferenceStore preferences;
  ui::TForm* main = nullptr;
  TServiceItemForm* dialog = nullptr;
  testsupport::FileTransferResponder transfer{sandbox.path().string()};
  int settingsPuts = 0;
  int filePuts = 0;
};

// The record's offsets of each service; -1 where it has no such field.
struct ServiceOffsets {
  int kind;
  int basic, second, ssl, accessType, accessIPs, thread;
  bool thread16;
  int maxOut, maxIn, bandwidth, log, trafficOff, dataMultiplier, connMultiplier;
};
constexpr ServiceOffsets kServiceItemOffsets[] = {
    {0, 1028, 252, 1461, 1841, 1842, 1556, false, 1552, 21396, 21760, 2869, 21376, 22146, 22150},
    {1, 1024, -1, 1026, 2098, 2099, 1560, false, 1548, 21400, 21764, 3126, 21377, 22154, 22158},
    {8, 1038, -1, 1030, 22120, 21864, 1560, false, 1548, 21404, 21768, 21390, 21378, 22162, 22166},
    {2, 1036, -1, 1040, 2612, 2613, 1564, true, -1, 21408, 21772, 3383, 21381, 22178, 22182},
    {10, 21384, -1, 21386, 21749, 21493, 21752, false, 21412, 21756, 21776, 21389, 21492, 22186, 22190},
    {4, 160, -1, -1, 21115, 21116, 21372, false, -1, 21424, 21788, 153, 21380, 22194, 22198},
    {3, 228, 167, 230, 20858, 20859, 222, false, -1, 21420, 21784, 227, 21379, 22170, 22174},
    {7, 250, -1, 248, 20446, 20447, -1, false, -1, 21416, 21780, 21391, -1, -1, -1},
};

TEST_F(ServiceItemDialogTest, EveryServiceShowsAndStoresItsFieldsAtTheirOffsets) {
  for (const ServiceOffsets& c : kServiceItemOffsets) {
    SCOPED_TRACE(c.kind);
    TServerSettings& s = ServerSettings();
    s.SetUInt16(static_cast<std::size_t>(c.basic), 1111);
    if (c.ssl >= 0) s.SetUInt16(static_cast<std::size_t>(c.ssl), 2222);
    s.SetInt32(static_cast<std::size_t>(c.bandwidth), 204800 + 1000);  // 200 kB/s and a remainder
    s.SetInt32(static_cast<std::size_t>(c.maxIn), 9);
    s.SetByte(static_cast<std::size_t>(c.log), 0x06);  // summary, and a bit the dialog keeps
    s.SetByte(static_cast<std::size_t>(c.accessType), 0);
    if (c.trafficOff >= 0) s.SetByte(static_cast<std::size_t>(c.trafficOff), 0);

    ASSERT_TRUE(Open(c.kind, [&](TServiceItemForm& d) {
      EXPECT_EQ(d.ServiceNameLabel->Caption(), "label");
      EXPECT_EQ(d.BasicPortEdit->Text(), "1111");
      EXPECT_EQ(d.SSLPortEdit->Text(), c.ssl >= 0 ? "2222" : "0");
      EXPECT_EQ(d.SSLPortEdit->Visible(), c.ssl >= 0);
      EXPECT_EQ(d.SecondPortEdit->Visible(), c.second >= 0);
      EXPECT_EQ(d.BandwidthEdit->Text(), "200");
      EXPECT_EQ(d.MaxIncomingEdit->Text(), "9");
      EXPECT_FALSE(d.DebugCheck->Checked());
      EXPECT_TRUE(d.SummaryCheck->Checked());
      EXPECT_TRUE(d.TrafficActive->Checked());
      EXPECT_EQ(d.AccessType->Text(), "Deny");

      d.BasicPortEdit->SetText("70001");  // keeps its low 16 bits
      d.SecondPortEdit->SetText("2525");
      d.SSLPortEdit->SetText("4650");
      d.ThreadCacheEdit->SetText("77");
      d.MaxOutgoingEdit->SetText("12");
      d.MaxIncomingEdit->SetText("34");
      d.BandwidthEdit->SetText("100");
      d.DebugCheck->SetChecked(true);
      d.SummaryCheck->SetChecked(false);
      d.TrafficActive->SetChecked(false);
      d.RadioNoBind->SetChecked(true);
      d.AccessEdit->SetText("10.0.0.1;10.0.0.2");
      d.AccessType->SetItemIndex(1);
      d.DataMultiplierEdit->SetText("5");
      d.ConnMultiplierEdit->SetText("-");  // not a number: 0
      d.OKButton->Click();
    }));
    const TServerSettings& after = ServerSettings();
    EXPECT_EQ(after.GetUInt16(static_cast<std::size_t>(c.basic)), 70001 & 0xFFFF);
    if (c.second >= 0) {
      EXPECT_EQ(after.GetUInt16(static_cast<std::size_t>(c.second)), 2525);
    }
    if (c.ssl >= 0) {
      EXPECT_EQ(after.GetUInt16(static_cast<std::size_t>(c.ssl)), 4650);
    }
    if (c.thread >= 0) {
      EXPECT_EQ(c.thread16 ? after.GetUInt16(static_cast<std::size_t>(c.thread))
                           : after.GetInt32(static_cast<std::size_t>(c.thread)),
                77);
    }
    if (c.maxOut >= 0) {
      EXPECT_EQ(after.GetInt32(static_cast<std::size_t>(c.maxOut)), 12);
    }
    EXPECT_EQ(after.GetInt32(static_cast<std::size_t>(c.maxIn)), 34);
    EXPECT_EQ(after.GetInt32(static_cast<std::size_t>(c.bandwidth)), 102400);
    EXPECT_EQ(after.GetByte(static_cast<std::size_t>(c.log)), 0x05);
    if (c.trafficOff >= 0) {
      EXPECT_EQ(after.GetByte(static_cast<std::size_t>(c.trafficOff)), 1);
    }
    EXPECT_EQ(after.GetByte(static_cast<std::size_t>(c.accessType)), 1);
    EXPECT_EQ(after.GetByte(static_cast<std::size_t>(c.accessIPs)), 17);  // string[255] length byte
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(after.data()) + c.accessIPs + 1, 17), "10.0.0.1;10.0.0.2");
    if (c.dataMultiplier >= 0) {
      EXPECT_EQ(after.GetInt32(static_cast<std::size_t>(c.dataMultiplier)), 5);
    }
    if (c.connMultiplier >= 0) {
      EXPECT_EQ(after.GetInt32(static_cast<std::size_t>(c.connMultiplier)), 0);
    }
    EXPECT_TRUE(after.RestrictAllServices());

    // Shown again as typed: the bandwidth in kB per second.
    ASSERT_FALSE(Open(c.kind, [](TServiceItemForm& d) {
      EXPECT_EQ(d.BandwidthEdit->Text(), "100");
      EXPECT_EQ(d.BasicPortEdit->Text(), "4465");
      d.CancelButton->Click();
    }));
  }
  // POP3 and IMAP share the thread cache.
  ASSERT_TRUE(Open(1, [](TServiceItemForm& d) {
    d.ThreadCacheEdit->SetText("55");
    d.OKButton->Click();
  }));
  ASSERT_FALSE(Open(8, [](TServiceItemForm& d) {
    EXPECT_EQ(d.ThreadCacheEdit->Text(), "55");
    d.CancelButton->Click();
  }));
  // A bandwidth too large for the stored bytes per second keeps the largest
  // that fits instead of wrapping to a small or negative limit.
  ASSERT_TRUE(Open(1, [](TServiceItemForm& d) {
    d.BandwidthEdit->SetText("3000000");
    d.OKButton->Click();
  }));
  ASSERT_TRUE(Open(1, [](TServiceItemForm& d) {
    EXPECT_EQ(d.BandwidthEdit->Text(), "2097151");
    d.BandwidthEdit->SetText("100");
    d.OKButton->Click();
  }));
  // The record went to "settings.cfg" and the logging lists show the flags.
  ResetServerSettingsState();
  SetInstallFolder(console.Install());
  ASSERT_TRUE(LoadServerSettings(true, true));
  EXPECT_EQ(ServerSettings().LDAPLogFlags(), 0x05);
  EXPECT_EQ(ServerSettings().GetInt32(21760), 102400);
}

constexpr char kServiceBindFixture[] =
    "# kept for the other services\r\n"
    "POP3;10.0.0.1;110;\r\n"
    "SMTP;10.0.0.2;25; # main\r\n"
    "Mystery;x;y;z\r\n"
    "SMTPSSL;;465;cert.pem";

TEST_F(ServiceItemDialogTest, TheServicesRowsAreEditedAndTheOtherLinesKeptLocallyAndRemotely) {
  SetLocalIPAddressSource([] { return std::string("192.0.2.5;"); });
  for (bool remote : {false, true}) {
    SCOPED_TRACE(remote ? "remote" : "local");
    WriteConfig(remote, "servicebind.dat", kServiceBindFixture);
    UseRemote(remote);
    filePuts = 0;
    // OK without touching the list: locally the file stays as it is,
    // remotely the copy goes back unchanged.
    ASSERT_TRUE(Open(0, [&](TServiceItemForm& d) {
      EXPECT_EQ(Rows(d), (std::vector<std::string>{"10.0.0.2|25||No", "<All Available>|465|cert.pem|Yes"}));
      d.OKButton->Click();
    }));
    EXPECT_EQ(testsupport::TempDir::read(Config(remote, "servicebind.dat")), kServiceBindFixture);
    EXPECT_EQ(filePuts, remote ? 1 : 0);
    EXPECT_TRUE(dialog->BindFileName.empty() || !remote);

    // Add through the "IP Address" dialog, delete the first row.
    ASSERT_TRUE(Open(0, [&](TServiceItemForm& d) {
      prompts->ExpectModal("TIPAddressForm", [this](ui::TForm& form) {
        auto& ip = dynamic_cast<TIPAddressForm&>(form);
        EXPECT_EQ(ip.IPEdit->Text(), "<All Available>");
        EXPECT_EQ(ip.IPEdit->Items(), (std::vector<std::string>{"<All Available>", "192.0.2.5"}));
        ip.IPEdit->SetText("192.0.2.5");
        ip.PortEdit->SetText("587");
        ip.SSLCheck->SetChecked(true);
        prompts->ExpectOpenFile("/picked/c.pem");
        ip.ItemButton->Click();
        ip.OKButton->Click();
      });
      d.IPAddButton->Click();
      ASSERT_EQ(d.IPList->Count(), 3);
      SelectRow(d, "10.0.0.2");
      prompts->ExpectMessage(MessageTexts::cDelete, ui::mrYes, "Question");
      d.IPDeleteButton->Click();
      d.OKButton->Click();
    }));
    EXPECT_EQ(testsupport::TempDir::read(Config(remote, "servicebind.dat")),
              "POP3;10.0.0.1;110;\r\nMystery;x;y;z\r\nSMTPSSL;;465;cert.pem\r\nSMTPSSL;192.0.2.5;587;/picked/c.pem\r\n");

    // Cancel stores nothing; LDAP neither reads nor writes the file.
    ASSERT_FALSE(Open(0, [this](TServiceItemForm& d) {
      SelectRow(d, "<All Available>");
      prompts->ExpectMessage(MessageTexts::cDelete, ui::mrYes, "Question");
      d.IPDeleteButton->Click();
      EXPECT_EQ(d.IPList->Count(), 1);
      d.CancelButton->Click();
    }));
    ASSERT_TRUE(Open(7, [](TServiceItemForm& d) {
      EXPECT_EQ(d.IPList->Count(), 0);
      EXPECT_FALSE(d.IPAddButton->Enabled());
      d.OKButton->Click();
    }));
    EXPECT_EQ(testsupport::TempDir::read(Config(remote, "servicebind.dat")),
              "POP3;10.0.0.1;110;\r\nMystery;x;y;z\r\nSMTPSSL;;465;cert.pem\r\nSMTPSSL;192.0.2.5;587;/picked/c.pem\r\n");
  }
  SetLocalIPAddressSource(nullptr);
}

TEST_F(ServiceItemDialogTest, AFailedFetchPutsNothingAndAFailedWriteKeepsTheDialogOpen) {
  // Remote: the fetch fails, the list stays off and empty, and OK stores the
  // settings without putting anything in place of the server's file.
  WriteConfig(true, "servicebind.dat", kServiceBindFixture);
  UseRemote(true);
  server.On(kCmdGetFile, [](const std::string&) { return pagestest::StatusReply(1); });
  filePuts = 0;
  settingsPuts = 0;
  prompts->ExpectMessage(MessageTexts::cCommandTCPErr, ui::mrOk);
  ASSERT_TRUE(Open(0, [](TServiceItemForm& d) {
    EXPECT_EQ(d.IPList->Count(), 0);
    EXPECT_FALSE(d.IPList->Enabled());
    EXPECT_FALSE(d.IPAddButton->Enabled());
    d.BasicPortEdit->SetText("2626");
    d.OKButton->Click();
  }));
  EXPECT_EQ(filePuts, 0);
  EXPECT_EQ(settingsPuts, 1);
  EXPECT_EQ(ServerSettings().SMTPPort(), 2626);
  EXPECT_EQ(testsupport::TempDir::read(Config(true, "servicebind.dat")), kServiceBindFixture);

  // Local: a write that fails is reported, the dialog stays open and
  // nothing is stored until the user cancels.
  UseRemote(false);
  WriteConfig(false, "servicebind.dat", kServiceBindFixture);
  const std::string path = Config(false, "servicebind.dat");
  ASSERT_FALSE(Open(0, [&](TServiceItemForm& d) {
    SelectRow(d, "10.0.0.2");
    prompts->ExpectMessage(MessageTexts::cDelete, ui::mrYes, "Question");
    d.IPDeleteButton->Click();
    d.BasicPortEdit->SetText("2727");
    fs::remove(path);
    fs::create_directory(path);  // the rename over it fails
    prompts->ExpectMessage(MessageTexts::cCommandErr, ui::mrOk);
    d.OKButton->Click();
    EXPECT_EQ(d.ModalResult(), ui::mrNone);
    d.CancelButton->Click();
  }));
  EXPECT_EQ(ServerSettings().SMTPPort(), 2626);
}

TEST_F(ServiceItemDialogTest, PropertiesOfTheServicesListOpensTheRowsService) {
  PageHost().HostServices().ServicesList().FillServicesList();
  auto* list = main->Find<ui::TListView>("ServicesList");
  ui::TListItem* row = nullptr;
  for (int i = 0; i < list->Count(); ++i)
    if (list->Item(i)->Caption() == "Instant Messaging") row = list->Item(i);
  ASSERT_NE(row, nullptr);
  row->SetSelected(true);
  list->SetItemFocused(row);
  prompts->ExpectModal("TServiceItemForm", [](ui::TForm& form) {
    auto& d = dynamic_cast<TServiceItemForm&>(form);
    EXPECT_EQ(d.Caption(), "Service");
    EXPECT_EQ(d.ServiceNameLabel->Caption(), "Instant Messaging");
    EXPECT_EQ(d.ServiceKind, 3);
    EXPECT_TRUE(d.SecondPortEdit->Visible());
    d.CancelButton->Click();
  });
  main->Find<ui::TButton>("ServiceEditButton")->Click();
}

}  // namespace
