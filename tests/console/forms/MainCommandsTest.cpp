// The main window's commands on its pages: the product information, the
// dial-up dialog and the schedules, the GroupWare files, the anti-virus
// information, the progress window of long commands and the LDAP
// synchronisation of every account.
#include <gtest/gtest.h>
#include <ldap.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "console/MessageTexts.h"
#include "console/ProductInfo.h"
#include "console/ShellFixture.h"
#include "console/forms/MainCommands.h"
#include "console/forms/OtherConnForm.h"
#include "console/forms/ProgressForm.h"
#include "console/forms/ScheduleForm.h"
#include "foundation/FileUnit.h"
#include "foundation/TextFormat.h"
#include "foundation/XMLUnit.h"
#include "platform/DialUpPeers.h"
#include "store/accounts/AccountFixture.h"
#include "store/accounts/AccountSave.h"
#include "store/remote/CommandClient.h"
#include "store/accounts/LdapSync.h"
#include "store/settings/ServerLists.h"
#include "store/settings/ServerSettingsStore.h"
#include "support/FakeControlService.h"
#include "support/SlapdServer.h"

using namespace ui;

namespace {

// A progress window left to run to its end.
void RunToEnd(TApplication& app, TForm& form) {
  // The 20-second deadline keeps a progress window that never closes from hanging the test.
  // Otherwise the loop runs until the form's modal result leaves mrNone.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (form.ModalResult() == mrNone && std::chrono::steady_clock::now() < until) {
    // Messages are pumped on this thread so the window can act on what the background work posts
    // to it. The 1 ms sleep keeps the wait from spinning hard.
    app.ProcessMessages();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// Adds two helpers to the main-window fixture: one writes info.xml into the installation's xml
// folder, the other reaches the commands object behind the form's services.
class MainCommands : public testsupport::MainWindowFixture {
 protected:
  void WriteInfo(const std::string& body) {
    // The body is wrapped in an XML declaration and an INFO root, and the stream truncates any
    // earlier file. So WriteInfo("<PREFIX>CV</PREFIX>") leaves a file whose INFO element holds
    // that one key.
    std::ofstream(install.path() / "xml" / "info.xml") << "<?xml version=\"1.0\"?>\n<INFO>" << body << "</INFO>\n";
  }
  // The cast to TMainCommands reaches members the services' interface does not offer, such as
  // CalendarConnection, AntiVirusEngine and the two feature flags.
  TMainCommands& Commands(TConfigForm* form) { return *dynamic_cast<TMainCommands*>(&form->Services.Commands()); }
};

// -- Product information -------------------------------------------------------

TEST_F(MainCommands, ProductInformationComesFromInfoXmlOverTheBuiltInsAndThePreferencesLanguageWins) {
  // This is the prefix a relative language file name is expected to get: the installation path,
  // then "/xml\lang\" with mixed separators. For example, "deutsch.xml" in info.xml is expected
  // back as lang + "deutsch.xml".
  const std::string lang = install.path().string() + "/xml\\lang\\";
  struct Case {
    const char* name;
    // For a null info, the file is removed and not written again, so the built-ins (or the chosen
    // language) must come back.
    const char* info;  // nullptr: no info.xml
    const char* preferencesLanguage;
    TProductInfo expected;
  };
  // A default-constructed TProductInfo holds the built-in values. Every expected record starts
  // from a copy of it and changes only the fields its case sets.
  TProductInfo builtIns;
  TProductInfo full = builtIns;
  // The "every key" case pads its SUPPORTURL with spaces, and this expectation has none, so values
  // are trimmed. The whitespace-only SUPPORTURL case likewise keeps the built-in.
  full.SupportURL = "https://help.example/";
  full.PurchaseURL = "https://shop.example/";
  full.ProductListURL = "https://list.example/products.xml";
  full.DefaultLanguage = lang + "deutsch.xml";
  full.LoadInterface = "basic.xml";
  full.Prefix = "CV";
  // A language path that starts with a drive is expected unchanged, without the lang prefix.
  TProductInfo absolute = builtIns;
  absolute.DefaultLanguage = "C:\\lang\\fr.xml";
  TProductInfo chosen = builtIns;
  chosen.DefaultLanguage = "/home/me/mine.xml";
  const Case cases[] = {
      {"no file", nullptr, "", builtIns},
      {"no file, a language chosen", nullptr, "/home/me/mine.xml", chosen},
      {"every key",
       "<SUPPORTURL> https://help.example/ </SUPPORTURL><PURCHASEURL>https://shop.example/</PURCHASEURL>"
       "<PRODUCTSXML>https://list.example/products.xml</PRODUCTSXML><DEFAULTLANGUAGE>deutsch.xml</DEFAULTLANGUAGE>"
       "<LOADINTERFACE>basic.xml</LOADINTERFACE><PREFIX>CV</PREFIX>",
       "", full},
      {"empty values keep the built-ins", "<WEBURL></WEBURL><SUPPORTURL>  </SUPPORTURL>", "", builtIns},
      {"an absolute language file as given", "<DEFAULTLANGUAGE>C:\\lang\\fr.xml</DEFAULTLANGUAGE>", "", absolute},
      {"the chosen language over the product's", "<DEFAULTLANGUAGE>fr.xml</DEFAULTLANGUAGE>", "/home/me/mine.xml",
       chosen},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Removing the file first stops one case's info.xml from leaking into the next. Removing a
    // file that is not there just returns false.
    std::filesystem::remove(install.path() / "xml" / "info.xml");
    if (c.info) WriteInfo(c.info);
    // The file is loaded before the values are read. The read then takes the preferences language,
    // which replaces the product's DefaultLanguage whenever it is non-empty, as the last case
    // shows.
    LoadProductInfoFile(InstallFolder() + "xml\\info.xml");
    const TProductInfo got = ReadProductInfoValues(c.preferencesLanguage);
    EXPECT_EQ(got.SupportURL, c.expected.SupportURL);
    EXPECT_EQ(got.WebURL, c.expected.WebURL);
    EXPECT_EQ(got.PurchaseURL, c.expected.PurchaseURL);
    EXPECT_EQ(got.ProductListURL, c.expected.ProductListURL);
    EXPECT_EQ(got.DefaultLanguage, c.expected.DefaultLanguage);
    EXPECT_EQ(got.LoadInterface, c.expected.LoadInterface);
    EXPECT_EQ(got.Prefix, c.expected.Prefix);
  }
}

TEST_F(MainCommands, TheWindowReadsTheProductInformationWhenShownAndTheListAddressReachesTheCheck) {
  // Showing the window overwrites the global product list address. It is saved here and put back
  // at the end so later tests see the old one.
  const std::string before = ProductListURL();
  WriteInfo("<PRODUCTSXML>https://list.example/p.xml</PRODUCTSXML><WEBURL>https://web.example/</WEBURL>");
  // Showing the window is what reads info.xml; the test makes no separate load call.
  TConfigForm* form = ShowMainWindow();
  EXPECT_EQ(form->ProductInfo.WebURL, "https://web.example/");
  EXPECT_EQ(ProductListURL(), "https://list.example/p.xml");
  SetProductListURL(before);
}

// The tray icon shows the program's picture when the window shows: the one
// for current shells; a picture the list does not hold is an error the
// window's show step catches.
TEST_F(MainCommands, TheTrayIconGetsItsPictureWhenTheWindowShows) {
  TConfigForm* form = ShowMainWindow();
  ASSERT_NE(form->TrayIcons, nullptr);
  // The image list holds exactly two pictures, so index 2 is the first index out of range.
  ASSERT_EQ(form->TrayIcons->Count(), 2);
  EXPECT_FALSE(form->TrayIcon->Icon().empty());
  EXPECT_EQ(form->TrayIcon->Icon(), form->TrayIcons->Image(0));
  Commands(form).SetTrayIconImage(1);
  EXPECT_EQ(form->TrayIcon->Icon(), form->TrayIcons->Image(1));
  // An out-of-range index throws std::out_of_range. The next line shows the icon keeps the picture
  // it had before the failed call.
  EXPECT_THROW(Commands(form).SetTrayIconImage(2), std::out_of_range);
  EXPECT_EQ(form->TrayIcon->Icon(), form->TrayIcons->Image(1));
}

// -- Dial-up dialog --------------------------------------------------------------

class DialUpDialog : public MainCommands {
 protected:
  // The peers folder gets two plain entries, a dot-file, a name ending in "~" and a subfolder.
  // Only the two plain entries are expected in the dialog's list.
  DialUpDialog() {
    std::filesystem::create_directories(peers.path());
    for (const char* name : {"provider", "backup", ".hidden", "provider~"}) std::ofstream(peers.path() / name) << "x";
    std::filesystem::create_directories(peers.path() / "folder");
  }
  TOtherConnForm* Dialog() {
    // PeersFolder is pointed at the temporary folder before any load, so the connection list is
    // built from the files made above.
    auto* dialog = app->CreateForm<TOtherConnForm>();
    dialog->PeersFolder = peers.path().string();
    return dialog;
  }
  testsupport::TempDir peers;
};

TEST_F(DialUpDialog, TheConnectionsArePppPeersAndTheChoiceEnablesWhatApplies) {
  // The listing is sorted and leaves out dot-files, names ending in "~" and folders. A missing
  // folder gives an empty list rather than an error.
  EXPECT_EQ(ListDialUpConnections(peers.path().string()), (std::vector<std::string>{"backup", "provider"}));
  EXPECT_TRUE(ListDialUpConnections((peers.path() / "missing").string()).empty());

  TOtherConnForm* dialog = Dialog();
  struct Case {
    TOtherConnForm::TConnectionChoice choice;
    bool peers;
    bool list, idle;
  };
  // Network enables none of the fields. Dial-on-demand enables only the idle-time fields and the
  // schedule button. Dial-up enables everything, but the connection list and the logon fields stay
  // disabled when no peers can be read.
  for (const Case& c : {Case{TOtherConnForm::kNetwork, true, false, false},
                        {TOtherConnForm::kDialOnDemand, true, false, true},
                        {TOtherConnForm::kDialUp, true, true, true},
                        {TOtherConnForm::kDialUp, false, false, true}}) {
    SCOPED_TRACE(std::to_string(c.choice) + (c.peers ? " with peers" : " without peers"));
    // The folder is switched before each load because LoadFromSettings reads the peers list at
    // that point.
    dialog->PeersFolder = c.peers ? peers.path().string() : (peers.path() / "missing").string();
    dialog->LoadFromSettings(ServerSettings(), c.choice);
    EXPECT_EQ(dialog->ConnectionList->Enabled(), c.list);
    EXPECT_EQ(dialog->LogNameEd->Enabled(), c.list);
    EXPECT_EQ(dialog->PasswordEd->Enabled(), c.list);
    EXPECT_EQ(dialog->DisconEd->Enabled(), c.idle);
    EXPECT_EQ(dialog->DisconList->Enabled(), c.idle);
    EXPECT_EQ(dialog->ConnectScheduleButton->Enabled(), c.idle);
    // A disabled list is also left empty, so it holds the two peers only when it is enabled.
    EXPECT_EQ(dialog->ConnectionList->Count(), c.list ? 2 : 0);
  }
}

TEST_F(DialUpDialog, FieldsGoFromTheRecordToTheDialogAndBack) {
  TOtherConnForm* dialog = Dialog();
  struct Case {
    const char* entry;
    std::int32_t idleSeconds;
    const char* shownIdle;
    int unit;
    const char* typedIdle;
    int typedUnit;
    std::int32_t storedIdle;
  };
  // Idle seconds are shown in hours (unit 1) when they divide evenly, otherwise in whole minutes
  // (unit 0): 7200 gives "2" h, 1800 gives "30" min, and 3599 gives "59" min with the fraction
  // dropped. Typed values are stored as the number times 3600 or 60: "3" h gives 10800, "45" min
  // gives 2700, and empty gives 0.
  const Case cases[] = {
      {"provider", 7200, "2", 1, "3", 1, 10800},
      {"provider", 1800, "30", 0, "45", 0, 2700},
      {"gone", 3599, "59", 0, "2", 1, 7200},
      {"backup", 0, "0", 0, "", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry + std::string(" ") + std::to_string(c.idleSeconds));
    // The same settings object serves every case, so each field is set again to start from known
    // values.
    TServerSettings& s = ServerSettings();
    s.SetDialEntry(c.entry);
    s.SetDialIdleSeconds(c.idleSeconds);
    s.SetDialQueuedMessages(12);
    s.SetDialMinutesOlder(30);
    s.SetDialOnHeader(true);
    s.SetDialLogonName("dialer");
    s.SetDialLogonPassword("secret");
    TScheduleRecord schedule;
    schedule.SetForceDial(true);
    s.SetDialSchedule(schedule);
    // Loading with kDialUp enables the list and logon fields, so their texts are filled and can be
    // checked.
    dialog->LoadFromSettings(s, TOtherConnForm::kDialUp);
    // "gone" is no file in the peers folder. The list shows no text for it, and storing keeps the
    // recorded entry as it was.
    const bool listed = std::string(c.entry) != "gone";
    EXPECT_EQ(dialog->ConnectionList->Text(), listed ? c.entry : "");
    EXPECT_EQ(dialog->DisconEd->Text(), c.shownIdle);
    EXPECT_EQ(dialog->DisconList->ItemIndex(), c.unit);
    EXPECT_EQ(dialog->MaxOutgoing->Text(), "12");
    EXPECT_EQ(dialog->MinOlder->Text(), "30");
    EXPECT_TRUE(dialog->MessageHeader->Checked());
    EXPECT_EQ(dialog->LogNameEd->Text(), "dialer");
    EXPECT_EQ(dialog->PasswordEd->Text(), "secret");
    EXPECT_TRUE(dialog->ConnectSchedule.ForceDial());

    dialog->DisconEd->SetText(c.typedIdle);
    dialog->DisconList->SetItemIndex(c.typedUnit);
    dialog->MaxOutgoing->SetText("5");
    // 65535 is the largest value accepted; the refusal below shows 65536 is rejected.
    dialog->MinOlder->SetText("65535");
    dialog->MessageHeader->SetChecked(false);
    // 200 characters are typed and 127 come back, so the logon name is cut to 127 characters when
    // stored.
    dialog->LogNameEd->SetText(std::string(200, 'n'));
    dialog->PasswordEd->SetText("new");
    dialog->ConnectSchedule.SetForceDial(false);
    ASSERT_TRUE(dialog->StoreToSettings(s));
    EXPECT_EQ(s.DialEntry(), c.entry) << "an entry not listed stays as it was";
    EXPECT_EQ(s.DialIdleSeconds(), c.storedIdle);
    EXPECT_EQ(s.DialQueuedMessages(), 5);
    EXPECT_EQ(s.DialMinutesOlder(), 65535);
    EXPECT_FALSE(s.DialOnHeader());
    EXPECT_EQ(s.DialLogonName(), std::string(127, 'n'));
    EXPECT_EQ(s.DialLogonPassword(), "new");
    EXPECT_FALSE(s.DialSchedule().ForceDial());
  }

  // A number the record cannot hold is refused, and nothing is stored.
  ServerSettings().SetDialMinutesOlder(7);
  // The out-of-range number makes the store fail before it writes anything. DialMinutesOlder stays
  // 7, and the password keeps the last loop case's "new" instead of "not stored".
  dialog->MinOlder->SetText("65536");
  dialog->PasswordEd->SetText("not stored");
  prompts->ExpectMessage("Please enter a number between 0 and 65535.", mrOk, "Warning");
  EXPECT_FALSE(dialog->StoreToSettings(ServerSettings()));
  EXPECT_EQ(ServerSettings().DialMinutesOlder(), 7);
  EXPECT_EQ(ServerSettings().DialLogonPassword(), "new");
}

TEST_F(DialUpDialog, TheButtonOpensTheDialogAppliesItsValuesAndItsScheduleAlwaysDials) {
  TConfigForm* form = ShowMainWindow();
  // The page's dial-up radio button is checked before the button is clicked, so the dialog is
  // opened with that choice.
  form->Find<TRadioButton>("RASConnect")->SetChecked(true);
  ServerSettings().SetDialIdleSeconds(120);
  prompts->ExpectModal("TOtherConnForm", [&](TForm& f) {
    auto& dialog = dynamic_cast<TOtherConnForm&>(f);
    // 120 seconds are not whole hours, so they are shown as 2 minutes.
    EXPECT_EQ(dialog.DisconEd->Text(), "2");
    // Its own schedule: force-dial checked and not to be changed.
    prompts->ExpectModal("TScheduleForm", [](TForm& s) {
      auto& schedule = dynamic_cast<TScheduleForm&>(s);
      EXPECT_TRUE(schedule.ForceDialBox->Checked());
      EXPECT_FALSE(schedule.ForceDialBox->Enabled());
      schedule.OKButton->Click();
    });
    dialog.ConnectScheduleButton->Click();
    dialog.DisconEd->SetText("4");
    dialog.DisconList->SetItemIndex(1);
    dialog.OKButton->Click();
  });
  form->Find<TButton>("OtherScheduleButton")->Click();
  // "4" typed with unit 1 (hours) is stored as 4 * 3600 = 14400 seconds.
  EXPECT_EQ(ServerSettings().DialIdleSeconds(), 4 * 3600);
  // The schedule is stored with force-dial set, matching the checked, disabled box the dialog
  // showed.
  EXPECT_TRUE(ServerSettings().DialSchedule().ForceDial());
  EXPECT_FALSE(form->ApplyButton->Enabled()) << "applied";
  // The in-memory settings are replaced by defaults and read back from disk, which proves the OK
  // click saved the value and did not only mark it for Apply.
  ServerSettings() = TServerSettings{};
  ASSERT_TRUE(LoadServerSettings(false, false));
  EXPECT_EQ(ServerSettings().DialIdleSeconds(), 4 * 3600) << "in settings.cfg";
}

TEST_F(MainCommands, GlobalScheduleIsEditedAndApplied) {
  TConfigForm* form = ShowMainWindow();
  TScheduleRecord schedule;
  // A schedule of one item, so the dialog's list shows exactly one entry to delete.
  schedule.SetItemCount(1);
  schedule.SetItem(0, NewScheduleItem());
  ServerSettings().SetGlobalSchedule(schedule);
  prompts->ExpectModal("TScheduleForm", [this](TForm& s) {
    auto& dialog = dynamic_cast<TScheduleForm&>(s);
    EXPECT_EQ(dialog.ScheduleList->Count(), 1);
    // Deleting asks for confirmation first, and the scripted answer is Yes.
    prompts->ExpectMessage(MessageTexts::cDelete, mrYes);
    dialog.ScheduleList->SetItemIndex(0);
    dialog.DeleteButton->Click();
    dialog.OKButton->Click();
  });
  form->Find<TButton>("GlobalScheduleButton")->Click();
  EXPECT_EQ(ServerSettings().GlobalSchedule().ItemCount(), 0);
  EXPECT_FALSE(form->ApplyButton->Enabled());
  // Cancel leaves it as it is.
  prompts->ExpectModal("TScheduleForm", [](TForm& s) { dynamic_cast<TScheduleForm&>(s).CancelButton->Click(); });
  form->Find<TButton>("GlobalScheduleButton")->Click();
  // No modal is scripted for this call, so a dialog opened without a sender would not be answered.
  form->GlobalScheduleClick(nullptr);  // without a sender: nothing
}

// -- GroupWare files ---------------------------------------------------------------

TEST_F(MainCommands, GroupWareSettingsComeFromTheirFilesAndGoBackKeepingWhatThePageDoesNotShow) {
  const std::filesystem::path calendar = install.path() / "calendar";
  std::filesystem::create_directories(calendar / "syncml" / "config");
  std::filesystem::create_directories(calendar / "caldav" / "config");
  // The sender key is upper case with spaces around "=" and still reaches the page, so keys are
  // matched without regard to case and trimmed. Cache=512 is a key the page does not show; it is
  // checked to survive the write.
  std::ofstream(calendar / "calendar.dat") << "Cache=512\r\nCALENDARSENDER = cal@example.com\r\nCalendarAnonymous=0\r\n"
                                              "ConnectionString=DSN1;;;;3\r\nCalendarSourceDSN=src\r\n";
  std::ofstream(calendar / "syncml" / "config" / "settings.xml")
      << "<Config><Disabled>false</Disabled><LogLevel>2</LogLevel><DefaultFormat>1</DefaultFormat></Config>";
  // "TRUE" reads as disabled, so the Disabled value is compared without regard to case.
  std::ofstream(calendar / "caldav" / "config" / "settings.xml") << "<Config><Disabled>TRUE</Disabled></Config>";

  TConfigForm* form = ShowMainWindow();
  // The folder is given with mixed separators, as the product information path is.
  SetCalendarFolder(install.path().string() + "/calendar\\");
  // The loaded flag is reset so LoadGroupWareSettings reads the files again. Apply is disabled so
  // the test can see that loading alone does not enable it.
  form->GroupWareSettingsLoaded = false;
  form->ApplyButton->SetEnabled(false);
  form->Services.Commands().LoadGroupWareSettings();
  EXPECT_TRUE(form->GroupWareSettingsLoaded);
  EXPECT_FALSE(form->ApplyButton->Enabled()) << "loading is no change";
  EXPECT_FALSE(form->Find<TCheckBox>("CalendarAnonymous")->Checked());
  EXPECT_EQ(form->Find<TEdit>("CalendarNotificationSender")->Text(), "cal@example.com");
  EXPECT_EQ(form->Find<TEdit>("DMSourceDSN")->Text(), "src");
  // calendar.dat has no key for the destination DSN, so its edit stays empty.
  EXPECT_EQ(form->Find<TEdit>("DMDestDSN")->Text(), "");
  EXPECT_TRUE(form->Find<TCheckBox>("SyncMLActive")->Checked());
  EXPECT_EQ(form->Find<TComboBox>("SyncMLLogging")->ItemIndex(), 2);
  EXPECT_EQ(form->Find<TComboBox>("SyncMLDefaultData")->ItemIndex(), 1);
  EXPECT_FALSE(form->Find<TCheckBox>("CalDAVActive")->Checked());
  // The connection string is kept whole in CalendarConnection, since the page shows no field for
  // it.
  EXPECT_EQ(Commands(form).CalendarConnection, "DSN1;;;;3");

  // A value with a line break would start a new key if written as is. The expected file shows each
  // CR and LF replaced by a space: "Calendar  Injected=1" on one line.
  form->Find<TEdit>("CalendarNotificationFrom")->SetText("Calendar\r\nInjected=1");
  EXPECT_TRUE(form->ApplyButton->Enabled()) << "a change of the page";
  form->Find<TCheckBox>("SyncMLActive")->SetChecked(false);
  form->Find<TCheckBox>("CalDAVActive")->SetChecked(true);
  form->Find<TComboBox>("CalDAVLogging")->SetItemIndex(1);
  // ApplySettings writes the calendar file and both settings.xml files; OperationFailed reports
  // whether anything went wrong.
  form->ApplySettings(false, false);
  EXPECT_FALSE(form->OperationFailed);

  const std::string dat = LoadFileToString((calendar / "calendar.dat").string());
  EXPECT_NE(dat.find("Cache=512\r\n"), std::string::npos) << dat;
  EXPECT_NE(dat.find("CalendarFrom=Calendar  Injected=1\r\n"), std::string::npos) << dat;
  EXPECT_EQ(dat.find("\nInjected"), std::string::npos) << "no key of its own";
  EXPECT_NE(dat.find("CalendarAnonymous=0\r\n"), std::string::npos) << dat;
  EXPECT_NE(dat.find("ConnectionString=DSN1;;;;3\r\n"), std::string::npos) << dat;
  // The rewritten calendar.dat must not be readable by others.
  EXPECT_EQ(std::filesystem::status(calendar / "calendar.dat").permissions() & std::filesystem::perms::others_read,
            std::filesystem::perms::none);
  TXMLObject syncml;
  ASSERT_TRUE(syncml.LoadFromString(LoadFileToString((calendar / "syncml" / "config" / "settings.xml").string())));
  const TXMLObject* config = syncml.FindChild("Config");
  ASSERT_NE(config, nullptr);
  // Disabled is written as "1" or "0", the reverse of the Active box: SyncML unchecked gives "1".
  EXPECT_EQ(config->GetChildText("Disabled"), "1");
  EXPECT_EQ(config->GetChildText("LogLevel"), "2");
  // The SyncML file keeps its LogLevel and DefaultFormat. The CalDAV file gains the combo's
  // LogLevel 1 but gets no DefaultFormat element.
  EXPECT_EQ(config->GetChildText("DefaultFormat"), "1");
  TXMLObject caldav;
  ASSERT_TRUE(caldav.LoadFromString(LoadFileToString((calendar / "caldav" / "config" / "settings.xml").string())));
  EXPECT_EQ(caldav.FindChild("Config")->GetChildText("Disabled"), "0");
  EXPECT_EQ(caldav.FindChild("Config")->GetChildText("LogLevel"), "1");
  EXPECT_EQ(caldav.FindChild("Config")->FindChild("DefaultFormat"), nullptr);
}

TEST_F(MainCommands, MissingGroupWareFilesLeaveTheServicesOnAndTheCalendarDefaults) {
  TConfigForm* form = ShowMainWindow();
  // The folder does not exist, so none of the three files can be read.
  SetCalendarFolder(install.path().string() + "/nocalendar\\");
  form->GroupWareSettingsLoaded = false;
  form->Services.Commands().LoadGroupWareSettings();
  // Without files, anonymous access is checked, SyncML is active with logging 0, and the
  // connection is the built-in default.
  EXPECT_TRUE(form->Find<TCheckBox>("CalendarAnonymous")->Checked());
  EXPECT_TRUE(form->Find<TCheckBox>("SyncMLActive")->Checked());
  EXPECT_EQ(form->Find<TComboBox>("SyncMLLogging")->ItemIndex(), 0);
  EXPECT_EQ(Commands(form).CalendarConnection, TMainCommands::kDefaultCalendarConnection);
}

// -- Progress window ------------------------------------------------------------------

TEST_F(MainCommands, StopEndsABackgroundCommandBetweenTwoItems) {
  // The counter is atomic because the worker thread increments it while the window thread reads
  // it.
  std::atomic<int> done{0};
  prompts->ExpectModal("TProgressForm", [this](TForm& f) {
    auto& progress = dynamic_cast<TProgressForm&>(f);
    EXPECT_EQ(progress.Caption(), "Working");
    // The window thread waits up to 10 s for "item 1", pumping messages so the worker's report
    // reaches the label.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (progress.ProgressLabel->Caption() != "item 1" && std::chrono::steady_clock::now() < until)
      app->ProcessMessages();
    // Stop is clicked while item 1 is still waiting; the button disables at once so a second stop
    // cannot be asked for.
    progress.StopButton->Click();
    EXPECT_FALSE(progress.StopButton->Enabled());
    RunToEnd(*app, f);
  });
  // RunInBackground returns false when the work was stopped before it ended.
  const bool complete = TProgressForm::RunInBackground("Working", [&done](const std::atomic<bool>& stop,
                                                                          const TProgressForm::TReport& report) {
    // The stop flag is checked before each item, so the item under way finishes and no later one
    // starts.
    for (int i = 1; i <= 5 && !stop; ++i) {
      report("item " + std::to_string(i));
      // The item takes until the stop is asked for (or long enough to fail).
      for (int wait = 0; wait < 5000 && !stop; ++wait) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      ++done;
    }
  });
  // done is 1: item 1 counted after its wait ended, and the loop condition kept item 2 from
  // starting.
  EXPECT_FALSE(complete);
  EXPECT_EQ(done, 1) << "the item that ran was finished, no other began";

  std::vector<int> steps;
  prompts->ExpectModal("TProgressForm", [this](TForm& f) { RunToEnd(*app, f); });
  // Four steps are labelled by the first lambda. The step lambda has no form of its own, so it
  // finds the progress window among the application's forms to click Stop during step 1. Steps 2
  // and 3 never run, and the call returns false.
  EXPECT_FALSE(TProgressForm::RunSteps("Steps", 4, [](int i) { return "step " + std::to_string(i); },
                                       [&steps](int i) {
                                         steps.push_back(i);
                                         // The user stops while the second step runs.
                                         if (i == 1)
                                           for (int k = 0; k < Application().FormCount(); ++k)
                                             if (auto* p = dynamic_cast<TProgressForm*>(Application().Forms(k)))
                                               p->StopButton->Click();
                                       }));
  EXPECT_EQ(steps, (std::vector<int>{0, 1}));
  prompts->ExpectModal("TProgressForm", [this](TForm& f) { RunToEnd(*app, f); });
  steps.clear();
  // A null label function is accepted. All three steps run, and the call returns true.
  EXPECT_TRUE(TProgressForm::RunSteps("Steps", 3, nullptr, [&steps](int i) { steps.push_back(i); }));
  EXPECT_EQ(steps, (std::vector<int>{0, 1, 2}));
}

// -- Remote -----------------------------------------------------------------------------

constexpr char kMainCommandsChannelKey[] = "a key both ends of the test share";

// Reads four bytes at offset in host byte order. It gives 0 when fewer than four remain, so a
// short request matches no command.
std::uint32_t MainCommandsDword(const std::string& bytes, std::size_t offset) {
  std::uint32_t value = 0;
  if (offset + 4 <= bytes.size()) std::memcpy(&value, bytes.data() + offset, 4);
  return value;
}

// The smallest page object: it only hands the commands the form whose labels they fill.
class MainCommandsRecordingPage : public ISettingsPage {
 public:
  explicit MainCommandsRecordingPage(TComponent* form) : form_(form) {}
  TComponent* Form() const override { return form_; }

 private:
  TComponent* form_;
};

TEST_F(MainCommands, RemoteAntiVirusInformationFillsThePageAndRemoteSynchronisationIsRefused) {
  TAntiVirusEngineInfo info;
  info.SetDate("12/14/2026");
  info.SetVersion("engine 4.2");
  // 3 * 1048576 bytes is expected as "3.00MB", that is, divided by 1048576 with two decimals.
  info.SetSize(3 * 1048576);
  testsupport::FakeControlService::Options options;
  options.channelKey = kMainCommandsChannelKey;
  testsupport::FakeControlService server(
      [&info](const std::string& request) {
        // The fake server echoes each request with its first four bytes zeroed. For a request
        // whose first dword is 4132, it answers 104 bytes instead: four zero bytes, then the first
        // 100 bytes of info's record. info is captured by reference, so replacing it below changes
        // the next answer.
        std::string reply = request;
        std::memset(reply.data(), 0, 4);
        if (MainCommandsDword(request, 0) == 4132) {
          reply.assign(104, '\0');
          std::memcpy(reply.data() + 4, info.Bytes().data(), 100);
        }
        return reply;
      },
      options);
  ASSERT_TRUE(server.ok());
  TConfigForm* form = ShowMainWindow();
  auto* page = app->CreateForm<TForm>();
  for (const char* name : {"UpdateLabelA", "UpdateLabelB", "UpdateLabelC"}) page->Make<TLabel>(name, page);
  MainCommandsRecordingPage antivirus(page);
  // The page is registered so ReadAntiVirusInfo finds its labels. It is removed again before the
  // local page object goes out of scope.
  form->Services.SetPage(TSettingsPageKind::AntivirusSetting, &antivirus);
  // Both ends use the same channel key. RemoteMode then sends the commands to the fake server
  // instead of reading locally.
  SetChannelKey(kMainCommandsChannelKey);
  ASSERT_TRUE(ConnectServer("127.0.0.1", server.port(), false, 0, ""));
  RemoteMode = true;

  form->Services.Commands().ReadAntiVirusInfo();
  EXPECT_EQ(page->Find<TLabel>("UpdateLabelA")->Caption(), "12/14/2026");
  EXPECT_EQ(page->Find<TLabel>("UpdateLabelB")->Caption(), "3.00MB");
  EXPECT_EQ(page->Find<TLabel>("UpdateLabelC")->Caption(), "engine 4.2");
  // AntiVirusEngine keeps the engine date text as read.
  EXPECT_EQ(Commands(form).AntiVirusEngine, "12/14/2026");

  // An empty record leaves the labels as they are.
  info = TAntiVirusEngineInfo{};
  page->Find<TLabel>("UpdateLabelA")->SetCaption("kept");
  form->Services.Commands().ReadAntiVirusInfo();
  EXPECT_EQ(page->Find<TLabel>("UpdateLabelA")->Caption(), "kept");
  EXPECT_EQ(Commands(form).AntiVirusEngine, "");

  form->ApplyButton->SetEnabled(false);
  // Synchronisation is refused while remote, with an information message and no progress window.
  prompts->ExpectMessage(MessageTexts::cLDAPSynchroRemote, mrOk, "Information");
  form->SynchronizeNowClick(form);
  form->Services.SetPage(TSettingsPageKind::AntivirusSetting, nullptr);
  RemoteMode = false;
  // The connection is closed so later tests start local.
  DisconnectServer();
}

// Locally the engines are read on a worker (loading them may read a whole
// signature database): the call returns at once, the page's labels fill
// when the reading is in, and a request made while one runs gets a reading
// of its own after it, before its step runs (so "Update Now" compares with
// the new reading, not an older one still running).
TEST_F(MainCommands, LocalAntiVirusInformationIsReadBehindTheWindow) {
  TConfigForm* form = ShowMainWindow();
  auto* page = app->CreateForm<TForm>();
  for (const char* name : {"UpdateLabelA", "UpdateLabelB", "UpdateLabelC"}) page->Make<TLabel>(name, page);
  MainCommandsRecordingPage antivirus(page);
  form->Services.SetPage(TSettingsPageKind::AntivirusSetting, &antivirus);
  std::atomic<int> readings{0};
  std::atomic<bool> release{false};
  std::atomic<bool> offWindowThread{true};
  const std::thread::id windowThread = std::this_thread::get_id();
  // The hook notes if it ever runs on the window thread. Reading 1 blocks until release (or 5 s),
  // reading 2 fails with "gone", and any other reading sets "date n".
  form->Data.LocalHooks.GetAntiVirusInfo = [&](TAntiVirusEngineInfo& info, std::string& problem) {
    if (std::this_thread::get_id() == windowThread) offWindowThread = false;
    const int n = ++readings;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (n == 1 && !release && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (n == 2) {
      problem = "gone";
      return false;
    }
    info.SetDate("date " + std::to_string(n));
    return true;
  };
  TLabel* date = page->Find<TLabel>("UpdateLabelA");
  std::vector<std::string> seen;
  // The second request is made while the first reading is still blocked, so it must wait for a
  // reading of its own.
  Commands(form).ReadAntiVirusInfo([&] { seen.push_back("first " + date->Caption()); });
  Commands(form).ReadAntiVirusInfo([&] { seen.push_back("second " + date->Caption() + " " + form->AntiVirusProblem()); });
  // Both calls have returned, and the label is still empty, because the first reading is held
  // until release.
  EXPECT_TRUE(Commands(form).AntiVirusInfoReading());
  EXPECT_EQ(date->Caption(), "");
  release = true;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Messages are pumped so the readings' results and callbacks run on this thread. The 10 s limit
  // keeps a stuck reading from hanging the test.
  while (Commands(form).AntiVirusInfoReading() && std::chrono::steady_clock::now() < until) {
    app->ProcessMessages();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_TRUE(offWindowThread);
  EXPECT_EQ(readings, 2);
  // The first callback sees date 1. The second runs after the failed reading 2, so the label still
  // shows date 1, the problem is "gone", and AntiVirusReady is false.
  EXPECT_EQ(seen, (std::vector<std::string>{"first date 1", "second date 1 gone"}));
  EXPECT_FALSE(form->AntiVirusReady());
  form->Services.SetPage(TSettingsPageKind::AntivirusSetting, nullptr);
}

TEST_F(MainCommands, AntiVirusFeatureFlagsFollowTheSettings) {
  TConfigForm* form = ShowMainWindow();
  struct Case {
    bool engines, active;
    std::uint8_t update;
    bool plugin, updating;
  };
  // In these three cases, the plugin flag is set only when engines and anti-virus are both active,
  // and the update flag only when the update schedule is nonzero.
  for (const Case& c : {Case{true, true, 0, true, false}, {true, false, 2, false, true}, {false, true, 1, false, true}}) {
    ServerSettings().SetAVEnginesActive(c.engines);
    ServerSettings().SetAVActive(c.active);
    ServerSettings().SetAVUpdateSchedule(c.update);
    form->Services.Commands().SetAntiVirusFeatures();
    EXPECT_EQ(Commands(form).AntiVirusPluginFeature, c.plugin);
    EXPECT_EQ(Commands(form).AntiVirusUpdateFeature, c.updating);
  }
}

// -- LDAP synchronisation of every account ------------------------------------------

// The directory's base and the branch of example.com (none for other.org).
void AddBaseEntries(int port) {
  // Binds as the directory's admin and adds the base entry and the example.com branch. other.org
  // gets no branch, so its account cannot be written.
  LDAP* ld = nullptr;
  const std::string url = "ldap://127.0.0.1:" + std::to_string(port);
  ASSERT_EQ(ldap_initialize(&ld, url.c_str()), LDAP_SUCCESS);
  int version = LDAP_VERSION3;
  ldap_set_option(ld, LDAP_OPT_PROTOCOL_VERSION, &version);
  // A writable array, because berval takes a non-const char pointer; 6 is its length.
  char password[] = "s3cret";
  berval credentials{6, password};
  ASSERT_EQ(ldap_sasl_bind_s(ld, "cn=admin,dc=example,dc=com", LDAP_SASL_SIMPLE, &credentials, nullptr, nullptr,
                             nullptr),
            LDAP_SUCCESS);
  struct Entry {
    const char* dn;
    std::vector<std::pair<const char*, std::vector<const char*>>> attributes;
  };
  const Entry entries[] = {
      {"dc=example,dc=com", {{"objectClass", {"dcObject", "organization"}}, {"dc", {"example"}}, {"o", {"Example"}}}},
      {"ou=example.com,dc=example,dc=com", {{"objectClass", {"organizationalUnit"}}, {"ou", {"example.com"}}}},
  };
  for (const Entry& e : entries) {
    // mods and values outlive the add call that points into them. Each value list and the mod list
    // end with nullptr, as ldap_add_ext_s requires.
    std::vector<LDAPMod> mods(e.attributes.size());
    std::vector<std::vector<char*>> values(e.attributes.size());
    std::vector<LDAPMod*> list;
    for (std::size_t i = 0; i < e.attributes.size(); ++i) {
      for (const char* v : e.attributes[i].second) values[i].push_back(const_cast<char*>(v));
      values[i].push_back(nullptr);
      mods[i].mod_op = LDAP_MOD_ADD;
      mods[i].mod_type = const_cast<char*>(e.attributes[i].first);
      mods[i].mod_values = values[i].data();
      list.push_back(&mods[i]);
    }
    list.push_back(nullptr);
    EXPECT_EQ(ldap_add_ext_s(ld, e.dn, list.data(), nullptr, nullptr), LDAP_SUCCESS) << e.dn;
  }
  ldap_unbind_ext_s(ld, nullptr, nullptr);
}

TEST(MainCommandsLdap, SynchronisingEveryAccountReportsTheCountAndTheFirstRefusal) {
  accounttest::TAccountInstallation install;
  std::string whyNot;
  // Skips the test when no slapd can be started, with the reason it gives.
  auto server = testsupport::SlapdServer::Start("cn=admin,dc=example,dc=com", "s3cret", whyNot);
  if (!server) GTEST_SKIP() << whyNot;
  ResetSlapdConfig();
  // usersuffix puts the domain in place of %s, so example.com accounts go under the branch added
  // below, and other.org ones under a branch that does not exist.
  SaveStringToFile("suffix \"dc=example,dc=com\"\nusersuffix \"ou=%s,dc=example,dc=com\"\n"
                   "rootdn \"cn=admin,dc=example,dc=com\"\nrootpw s3cret\n",
                   InstallFolder() + "ldap\\slapd.conf");
  std::int32_t number = -1;
  TAccountRecord user = accounttest::MakeAccount(TAccountType::User, "ann", "box", "pw");
  ASSERT_TRUE(SaveAccount("example.com", user, number, "admin"));
  // number is reset to -1 for the second save, since the first save takes it by reference and may
  // change it.
  number = -1;
  // No branch for this domain in the directory: refused.
  ASSERT_TRUE(SaveAccount("other.org", accounttest::MakeAccount(TAccountType::User, "carl", "box", "pw"), number, "admin"));
  // The synchronisation must reach the test directory on loopback at the port slapd listens on.
  ServerSettings().SetLDAPPort(static_cast<std::uint16_t>(server->Port()));
  ServerSettings().SetBindAddresses("127.0.0.1");

  AddBaseEntries(server->Port());

  // Fresh shell services and an in-memory preference store, so the form writes no preferences
  // file. Both are reset after the block.
  ShellServices() = TShellServices{};
  MemoryPreferenceStore preferences;
  SetConsolePreferenceStore(&preferences);
  {
    TApplication app;
    testsupport::ScriptedPrompts prompts(app);
    auto* form = app.CreateForm<TConfigForm>();
    form->ApplyButton->SetEnabled(false);
    // Answering No to the question runs nothing; no progress window is scripted for this click.
    prompts.ExpectMessage(MessageTexts::cLDAPSynchro, mrNo, "Question");
    form->Find<TButton>("SynchronizeNow")->Click();  // No: nothing happens

    prompts.ExpectMessage(MessageTexts::cLDAPSynchro, mrYes, "Question");
    prompts.ExpectModal("TProgressForm", [&app](TForm& f) { RunToEnd(app, f); });
    // The failure message carries the two counts from the run and the first refused account with
    // the directory's error.
    prompts.ExpectMessage(FormatText(MessageTexts::cLDAPSynchroFailed,
                                     {1, 1, std::string("carl@other.org: No such object")}),
                          mrOk, "Error");
    form->Find<TButton>("SynchronizeNow")->Click();

    // With the refused domain's account gone, the old message stands.
    ASSERT_TRUE(DeleteAccount("other.org", 0, "admin"));
    prompts.ExpectMessage(MessageTexts::cLDAPSynchro, mrYes, "Question");
    prompts.ExpectModal("TProgressForm", [&app](TForm& f) { RunToEnd(app, f); });
    // With nothing refused, the run ends with the plain success message.
    prompts.ExpectMessage(MessageTexts::cLDAPSynchroOK, mrOk, "Information");
    form->Find<TButton>("SynchronizeNow")->Click();
  }
  SetConsolePreferenceStore(nullptr);
  ShellServices() = TShellServices{};
  // The slapd configuration is reset so later tests do not see this test's suffixes.
  ResetSlapdConfig();
}

}  // namespace
