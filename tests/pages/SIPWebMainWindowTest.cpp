// The SIP, web and proxy pages in the main window: where they sit, how
// entering their panel, Apply and the account picker reach them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "PagesFixture.h"
#include "console/forms/ConsoleMain.h"
#include "pages/PageForms.h"
#include "pages/services/ProxyForm.h"
#include "pages/services/WebHostForm.h"
#include "pages/services/WebServiceForm.h"
#include "pages/sip/SIPGatewayForm.h"
#include "pages/sip/SIPGatewaysForm.h"
#include "pages/sip/SIPRuleForm.h"
#include "pages/sip/SIPRulesForm.h"
#include "platform/PreferenceStore.h"
#include "store/services/ProxySettings.h"
#include "store/services/WebSettings.h"
#include "support/MainWindow.h"

namespace {

using pagestest::PagesFixture;

// Fake account picker: each call records the value it was given, the kinds and the multi-select
// flag, and an empty answer stands for a cancelled pick.
class SIPWebMainWindowFakePicker : public IAccountPicker {
 public:
  // Returns false without touching value when answer is empty; otherwise it overwrites value with
  // answer and returns true, so a test sets answer before the click that opens the picker.
  bool SelectItem(const std::string&, std::string& value, bool multi, int kinds) override {
    asked.push_back(value);
    this->kinds = kinds;
    multiSelect = multi;
    if (answer.empty()) return false;
    value = answer;
    return true;
  }
  std::string answer;
  std::vector<std::string> asked;
  int kinds = 0;
  bool multiSelect = false;
};

// Fake editor that records every open request as "path|fileName" and reports failure by returning
// false.
class SIPWebMainWindowFakeEditor : public IServerFileEditor {
 public:
  bool OpenFileInEditor(const std::string& path, const std::string& fileName) override {
    opened.push_back(path + "|" + fileName);
    return false;
  }
  std::vector<std::string> opened;
};

// Fixture: the picker and editor are registered on freshly reset shell services, and the
// preference store is set, before MakeProgramForms builds the window, so the forms are made with
// these fakes in place.
class SIPWebMainWindowTest : public PagesFixture {
 protected:
  SIPWebMainWindowTest() {
    ResetProxySettings();
    std::filesystem::create_directories(console.Native("xml/interface"));
    // The menu gives the Services node two panels, SIPPanel and WebServicePanel, which the tests
    // enter by those IDs through ShowPanel.
    std::ofstream(console.Native("xml/menu.xml"))
        << "<?xml version=\"1.0\"?>\n<MENU>\n<NODE ID=\"Services\" TITLE=\"Services\">\n"
           "<NODE ID=\"SIPPanel\" TITLE=\"SIP\" TYPE=\"PANEL\"/>\n"
           "<NODE ID=\"WebServicePanel\" TITLE=\"Web\" TYPE=\"PANEL\"/>\n</NODE>\n</MENU>\n";
    SetConsolePreferenceStore(&preferences);
    ShellServices() = TShellServices{};
    ShellServices().SetPicker(&picker);
    ShellServices().SetEditor(&editor);
    main = pagestest::MakeProgramForms(*app);
  }
  ~SIPWebMainWindowTest() override {
    // Prompts and the application go first, so the forms are destroyed while the fakes and the
    // store are still registered; only then are the shell services, store and settings reset.
    prompts.reset();
    app.reset();
    ShellServices() = TShellServices{};
    SetConsolePreferenceStore(nullptr);
    ResetProxySettings();
    ResetWebSettingsFile();
    ClearWebHosts(false);
  }
  MemoryPreferenceStore preferences;
  SIPWebMainWindowFakePicker picker;
  SIPWebMainWindowFakeEditor editor;
  ui::TForm* main = nullptr;
};

// The page host hands back the same form objects found by name, and each page's sheet sits on its
// panel's page control inside the main window.
TEST_F(SIPWebMainWindowTest, ThePagesSitOnTheirSheetsAndLoadWhenTheirPanelIsEntered) {
  ASSERT_NE(main, nullptr);
  auto* rules = app->Find<TSIPRulesForm>("SIPRulesForm");
  auto* gateways = app->Find<TSIPGatewaysForm>("SIPGatewaysForm");
  auto* proxy = app->Find<TProxyForm>("ProxyForm");
  ASSERT_TRUE(rules && gateways && proxy);
  EXPECT_EQ(&PageHost().HostServices().Page(TSettingsPageKind::SIPRules), rules);
  EXPECT_EQ(&PageHost().HostServices().Page(TSettingsPageKind::SIPGateways), gateways);
  EXPECT_EQ(&PageHost().HostServices().Page(TSettingsPageKind::Proxy), proxy);
  auto* sipPages = main->Find<ui::TPageControl>("SIPPanelPages");
  ASSERT_NE(sipPages, nullptr);
  EXPECT_EQ(rules->RulesSheet->PageControl(), sipPages);
  EXPECT_EQ(rules->RulesSheet->Caption(), "Rules");
  EXPECT_EQ(gateways->GatewaysSheet->Caption(), "Gateways");
  EXPECT_EQ(proxy->ProxySheet->PageControl(), main->Find<ui::TPageControl>("WebServicePanelPages"));
  EXPECT_EQ(proxy->ContentPanel->ParentForm(), main);

  // The data files are written before the panel is entered, because entering it is what loads
  // them; the sheets load nothing before then.
  console.Write("config/siprules.dat", "<RULES>\r\n<RULE>\r\n<TITLE>r</TITLE>\r\n</RULE>\r\n</RULES>\r\n");
  console.Write("config/sipgateways.dat", "<GATEWAYS>\r\n<GATEWAY>\r\n<TITLE>gw</TITLE>\r\n</GATEWAY>\r\n</GATEWAYS>\r\n");
  console.Write("config/proxy.dat", "Active=1\r\n");
  main->Show();
  // Entering SIPPanel loads both SIP pages at once, which is why the rule dialog below can offer
  // the gateway titles read from sipgateways.dat.
  PageHost().ShowPanel("SIPPanel", nullptr, false);
  EXPECT_TRUE(rules->Loaded && gateways->Loaded);
  EXPECT_EQ(rules->Filters->Items(), std::vector<std::string>{"r"});
  EXPECT_EQ(gateways->List->Count(), 1);

  // The rule dialog offers the gateways the gateways page loaded.
  rules->Filters->SetItemIndex(0);
  std::vector<std::string> offered;
  prompts->ExpectModal("TSIPRuleForm", [&](ui::TForm& form) {
    offered = dynamic_cast<TSIPRuleForm&>(form).GatewayEdit->Items();
    dynamic_cast<TSIPRuleForm&>(form).CancelButton->Click();
  });
  rules->EditButton->Click();
  EXPECT_EQ(offered, std::vector<std::string>{"gw"});

  // A rule change is written at once without marking the settings changed.
  main->Find<ui::TButton>("ApplyButton")->SetEnabled(false);
  rules->Filters->SetChecked(0, true);
  EXPECT_NE(console.Read("config/siprules.dat").find("<ACTIVE>1</ACTIVE>"), std::string::npos);
  EXPECT_FALSE(main->Find<ui::TButton>("ApplyButton")->Enabled());

  // The proxy page loads with the web panel and stores on Apply.
  PageHost().ShowPanel("WebServicePanel", nullptr, false);
  ASSERT_TRUE(proxy->Loaded);
  EXPECT_TRUE(proxy->ActiveBox->Checked());
  // A page that has just loaded leaves Apply off. Editing the parent proxy turns it on, and
  // ApplySettings writes proxy.dat and clears Changed.
  EXPECT_FALSE(main->Find<ui::TButton>("ApplyButton")->Enabled());
  proxy->ParentProxyEdit->SetText("up.example:3128");
  EXPECT_TRUE(main->Find<ui::TButton>("ApplyButton")->Enabled());
  PageHost().ApplySettings(false, false);
  EXPECT_NE(console.Read("config/proxy.dat").find("Parent_Proxy=up.example:3128\r\n"), std::string::npos);
  EXPECT_FALSE(proxy->Changed);

  // The filter buttons open their files in the editor.
  proxy->FilterButton->Click();
  proxy->TunnelFilterButton->Click();
  EXPECT_EQ(editor.opened, (std::vector<std::string>{ConfigFolder() + "proxyfilter.dat|proxyfilter.dat",
                                                     ConfigFolder() + "proxytunnelfilter.dat|proxytunnelfilter.dat"}));
}

// After each write the SIP pages tell the running services to reload; on a
// remote server through it, one notice per service.
TEST_F(SIPWebMainWindowTest, SIPChangesTellTheServicesToReload) {
  auto* rules = app->Find<TSIPRulesForm>("SIPRulesForm");
  auto* gateways = app->Find<TSIPGatewaysForm>("SIPGatewaysForm");
  // The rule and gateway files are placed on the remote side and the pages are reloaded from there
  // with ResetLoaded and FormShow.
  UseRemote(true);
  WriteConfig(true, "siprules.dat", "<RULES>\r\n<RULE>\r\n<TITLE>r</TITLE>\r\n</RULE>\r\n</RULES>\r\n");
  WriteConfig(true, "sipgateways.dat", "<GATEWAYS>\r\n<GATEWAY>\r\n<TITLE>g</TITLE>\r\n</GATEWAY>\r\n</GATEWAYS>\r\n");
  for (TCustomDataFilePage* page : {static_cast<TCustomDataFilePage*>(rules), static_cast<TCustomDataFilePage*>(gateways)}) {
    page->ResetLoaded();
    page->FormShow();
  }
  rules->Filters->SetChecked(0, true);
  // Ticking one rule saves at once and sends five service messages. PostSave on the gateways page
  // then adds five more, counted only after ProcessMessages has run what was posted, for ten in
  // all.
  EXPECT_EQ(server.RequestsOf(kCmdServiceMessage).size(), 5u);
  gateways->PostSave();
  app->ProcessMessages();
  EXPECT_EQ(server.RequestsOf(kCmdServiceMessage).size(), 10u);
}

// A new site is applied at once: the file is written and Apply is off again.
TEST_F(SIPWebMainWindowTest, TheWebSitesPageAppliesEachChangeAtOnce) {
  auto* web = app->Find<TWebServiceForm>("WebServiceForm");
  ASSERT_NE(web, nullptr);
  // The web page sits on WebServicePanelPages ahead of the proxy sheet, as page 0 "Web Service"
  // and page 1 "Proxy".
  EXPECT_EQ(&PageHost().HostServices().Page(TSettingsPageKind::WebService), web);
  auto* pages = main->Find<ui::TPageControl>("WebServicePanelPages");
  ASSERT_NE(pages, nullptr);
  EXPECT_EQ(web->WebSheet->PageControl(), pages);
  EXPECT_EQ(pages->Pages(0)->Caption(), "Web Service");
  EXPECT_EQ(pages->Pages(1)->Caption(), "Proxy");

  main->Show();
  PageHost().ShowPanel("WebServicePanel", nullptr, false);
  ASSERT_TRUE(web->Loaded);
  ASSERT_EQ(web->List->Count(), 1);  // no file: the default site alone
  // The host dialog's handler is queued before AddItem opens the dialog. It types the host name
  // and presses OK.
  prompts->ExpectModal("TWebHostForm", [](ui::TForm& form) {
    auto& d = dynamic_cast<TWebHostForm&>(form);
    d.HostEdit->SetText("site.example.com");
    d.OKButton->Click();
  });
  web->List->AddItem();
  // Once the posted work has run, the site is already in webserver.dat, Changed is false and Apply
  // stays off.
  app->ProcessMessages();
  EXPECT_FALSE(web->Changed);
  EXPECT_FALSE(main->Find<ui::TButton>("ApplyButton")->Enabled());
  EXPECT_NE(console.Read("config/webserver.dat").find("<NAME>site.example.com</NAME>"), std::string::npos);
}

TEST_F(SIPWebMainWindowTest, GatewayUsersComeFromTheAccountPicker) {
  main->Show();
  TSIPGatewayForm* dialog = SIPGatewayForm();
  ASSERT_NE(dialog, nullptr);
  // An empty gateway is pushed into the controls, and FormShow must leave the outgoing add button
  // enabled for the picker path to run.
  dialog->Gateway = TSIPGatewayStruct{};
  dialog->GatewayToControls();
  dialog->FormShow(nullptr);
  ASSERT_TRUE(dialog->OutAddButton->Enabled());
  picker.answer = "a@example.com; [sales@example.com] ;[example.com]";
  dialog->OutList->AddItem();
  app->ProcessMessages();
  EXPECT_TRUE(picker.multiSelect);
  EXPECT_EQ(picker.kinds, 7);
  ASSERT_EQ(dialog->OutList->Count(), 3);
  EXPECT_EQ(dialog->OutList->Item(1)->ImageIndex(), 43);
  picker.answer.clear();  // Cancel adds nothing
  dialog->InList->AddItem();
  EXPECT_EQ(dialog->InList->Objects().Count(), 0);

  // Several selected rows go with one question.
  dialog->OutList->Item(0)->SetSelected(true);
  dialog->OutList->Item(2)->SetSelected(true);
  prompts->ExpectMessage(MessageTexts::cDelete, ui::mrYes);
  dialog->OutList->DeleteItem();
  app->ProcessMessages();
  dialog->ControlsToGateway();
  EXPECT_EQ(dialog->Gateway.RestrictedUsers, "[sales@example.com]");

  // The rule dialog's target: the choice joins the targets already there.
  TSIPRuleForm* rule = SIPRuleForm();
  rule->Target->SetChecked(true);
  rule->TargetEdit->SetText("x@example.com");
  picker.answer = "y@example.com";
  rule->SelectButton->Click();
  EXPECT_EQ(rule->TargetEdit->Text(), "x@example.com;y@example.com");
  EXPECT_EQ(picker.kinds, 6);
}

}  // namespace
