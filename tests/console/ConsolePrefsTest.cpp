// The console preferences: the record's fields at their documented offsets,
// the registry component's read and write rules (an oversized binary is
// refused whole), loading and saving the preferences, the window placement
// rule, and the saved panel and list layouts.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "console/ConsolePrefs.h"
#include "console/SavedLayouts.h"
#include "console/TAdvancedRegistry.h"
#include "console/TConsolePreferences.h"
#include "platform/FilePreferenceStore.h"
#include "platform/PreferenceStore.h"
#include "support/TempDir.h"

namespace {

// Store key that PointAtConsolePreferences aims the registry at. Tests compare both the registry's
// Key() and raw store lookups against it, and list layouts live in subkeys made by appending a
// backslash and the list name.
const std::string kConsolePrefsKey = "\\Software\\Pellridge\\Corvane DezaZizuvi";

// Gives the low width bytes of value, least significant first, as the expected raw image of an
// integer field. For example, LE(600, 4) yields 0x58 0x02 0x00 0x00, and LE(0xFFFFFFFE, 4) is how
// -2 looks as a 32-bit two's-complement value.
std::string LE(std::uint64_t value, int width) {
  std::string bytes;
  for (int i = 0; i < width; ++i) bytes += static_cast<char>((value >> (8 * i)) & 0xFF);
  return bytes;
}

// Expected image of a length-prefixed string field: one length byte, then the text. So
// Str("admin") is six bytes, the first being 5. Every text used here is far below 256 characters,
// so the length fits the byte.
std::string Str(const std::string& text) { return static_cast<char>(text.size()) + text; }

// Copies length raw bytes of the record starting at offset, so expectations check exact bytes,
// padding included, without going through any accessor. Callers keep offset plus length within the
// 2856-byte record.
std::string RawBytes(const TConsolePreferences& r, std::size_t offset, std::size_t length) {
  return std::string(reinterpret_cast<const char*>(r.data()) + offset, length);
}

// A registry on the console key of a store, counting its error events.
struct Registry {
  // Points the registry at the console key, then counts every OnError call so each test can assert
  // how many failures an operation raised. The lambda captures this, so a Registry must stay where
  // it was built; a copy would keep bumping the original's counter.
  explicit Registry(PreferenceStore* store) : registry(store) {
    PointAtConsolePreferences(registry);
    registry.OnError = [this](TAdvancedRegistry&) { ++errors; };
  }
  TAdvancedRegistry registry;
  // Tests set this back to 0 between operations so that each operation's errors are counted alone.
  int errors = 0;
};

// Each case writes one field into a record prefilled with 0xAB and checks the exact bytes at its
// offset. A second record built from those bytes alone must then give back every value through the
// getters. Spacing follows from the offsets: HostHistory entries sit 33 bytes apart, since (1067 -
// 836) / 7 = 33. The 8-byte VersionCheck image is the IEEE 754 double 1.5, and ChartCategory -1 is
// the single byte 0xFF.
TEST(TConsolePreferences, FieldsSitAtTheirDocumentedOffsets) {
  using R = TConsolePreferences;
  // field labels failure messages, set writes a distinctive value, check reads it back, and bytes
  // is the exact image expected at offset.
  const struct {
    const char* field;
    std::size_t offset;
    std::function<void(R&)> set;
    std::function<bool(const R&)> check;
    std::string bytes;
  } cases[] = {
      {"Left", 0, [](R& r) { r.SetMainLeft(-2); }, [](const R& r) { return r.MainLeft() == -2; }, LE(0xFFFFFFFE, 4)},
      {"Top", 4, [](R& r) { r.SetMainTop(30); }, [](const R& r) { return r.MainTop() == 30; }, LE(30, 4)},
      {"Height", 8, [](R& r) { r.SetMainHeight(600); }, [](const R& r) { return r.MainHeight() == 600; }, LE(600, 4)},
      {"Width", 12, [](R& r) { r.SetMainWidth(800); }, [](const R& r) { return r.MainWidth() == 800; }, LE(800, 4)},
      {"UserPanel", 16, [](R& r) { r.SetUserPanelWidth(210); }, [](const R& r) { return r.UserPanelWidth() == 210; },
       LE(210, 4)},
      {"QuickAdmin", 24, [](R& r) { r.SetQuickAdmin("admin"); }, [](const R& r) { return r.QuickAdmin() == "admin"; },
       Str("admin")},
      {"QuickHost", 152, [](R& r) { r.SetQuickHost("mail.example"); },
       [](const R& r) { return r.QuickHost() == "mail.example"; }, Str("mail.example")},
      {"QuickPort", 280, [](R& r) { r.SetQuickPort("32000"); }, [](const R& r) { return r.QuickPort() == "32000"; },
       Str("32000")},
      {"VersionCheck", 408, [](R& r) { r.SetLastVersionCheck(1.5); },
       [](const R& r) { return r.LastVersionCheck() == 1.5; }, LE(0x3FF8000000000000ULL, 8)},
      {"ChartService", 416, [](R& r) { r.SetChartService(3); }, [](const R& r) { return r.ChartService() == 3; },
       LE(3, 4)},
      {"ChartCategory", 420, [](R& r) { r.SetChartCategory(-1); }, [](const R& r) { return r.ChartCategory() == -1; },
       "\xFF"},
      {"ChartView", 421, [](R& r) { r.SetChartView(2); }, [](const R& r) { return r.ChartView() == 2; }, "\x02"},
      {"ServerQueueType", 422, [](R& r) { r.SetServerQueueType(1); },
       [](const R& r) { return r.ServerQueueType() == 1; }, "\x01"},
      {"SessionMode", 441, [](R& r) { r.SetSessionMode(3); }, [](const R& r) { return r.SessionMode() == 3; }, "\x03"},
      {"ActiveSessions", 442, [](R& r) { r.SetActiveSessions(4); }, [](const R& r) { return r.ActiveSessions() == 4; },
       "\x04"},
      {"SessionFilterServer", 443, [](R& r) { r.SetSessionFilterServer(5); },
       [](const R& r) { return r.SessionFilterServer() == 5; }, "\x05"},
      {"SessionFilterStatus", 444, [](R& r) { r.SetSessionFilterStatus(6); },
       [](const R& r) { return r.SessionFilterStatus() == 6; }, "\x06"},
      {"SessionFilterIP", 449, [](R& r) { r.SetSessionFilterIP("10.*"); },
       [](const R& r) { return r.SessionFilterIP() == "10.*"; }, Str("10.*")},
      {"SessionFilterValue", 577, [](R& r) { r.SetSessionFilterValue("v"); },
       [](const R& r) { return r.SessionFilterValue() == "v"; }, Str("v")},
      {"DeleteDir", 834, [](R& r) { r.SetDeleteDir(true); }, [](const R& r) { return r.DeleteDir(); }, "\x01"},
      {"HostHistory0", 836, [](R& r) { r.SetHostHistory(0, "first"); },
       [](const R& r) { return r.HostHistory(0) == "first"; }, Str("first")},
      {"HostHistory7", 1067, [](R& r) { r.SetHostHistory(7, "last"); },
       [](const R& r) { return r.HostHistory(7) == "last"; }, Str("last")},
      {"EditorMaximized", 1100, [](R& r) { r.SetEditorMaximized(true); },
       [](const R& r) { return r.EditorMaximized(); }, "\x01"},
      {"ExampleHeight", 1104, [](R& r) { r.SetExampleHeight(90); }, [](const R& r) { return r.ExampleHeight() == 90; },
       LE(90, 4)},
      {"NotMaximized", 1108, [](R& r) { r.SetNotMaximized(1); }, [](const R& r) { return r.NotMaximized() == 1; },
       "\x01"},
      {"FindUser", 1110, [](R& r) { r.SetFindUser("bob"); }, [](const R& r) { return r.FindUser() == "bob"; },
       Str("bob")},
      {"FindDomain", 1238, [](R& r) { r.SetFindDomain("d.example"); },
       [](const R& r) { return r.FindDomain() == "d.example"; }, Str("d.example")},
      {"LoginAdmin", 1366, [](R& r) { r.SetLoginAdmin("root"); }, [](const R& r) { return r.LoginAdmin() == "root"; },
       Str("root")},
      {"DomainHistory", 1398, [](R& r) { r.SetDomainHistory("a;b;"); },
       [](const R& r) { return r.DomainHistory() == "a;b;"; }, Str("a;b;")},
      {"UserHistory", 1526, [](R& r) { r.SetUserHistory("u;"); }, [](const R& r) { return r.UserHistory() == "u;"; },
       Str("u;")},
      {"QuickUseTLS", 1654, [](R& r) { r.SetQuickUseTLS(true); }, [](const R& r) { return r.QuickUseTLS(); }, "\x01"},
      {"DoNotCheckInternet", 1655, [](R& r) { r.SetDoNotCheckInternet(true); },
       [](const R& r) { return r.DoNotCheckInternet() == 1; }, "\x01"},
      {"LeftPanel", 1660, [](R& r) { r.SetLeftPanelWidth(240); }, [](const R& r) { return r.LeftPanelWidth() == 240; },
       LE(240, 4)},
      {"SelectedNode", 1664, [](R& r) { r.SetSelectedNode("SMTP"); },
       [](const R& r) { return r.SelectedNode() == "SMTP"; }, Str("SMTP")},
      {"FromLogs", 1792, [](R& r) { r.SetFromLogs("1:00"); }, [](const R& r) { return r.FromLogs() == "1:00"; },
       Str("1:00")},
      {"ToLogs", 1824, [](R& r) { r.SetToLogs("2:00"); }, [](const R& r) { return r.ToLogs() == "2:00"; },
       Str("2:00")},
      {"ServiceLogs", 1860, [](R& r) { r.SetServiceLogs(7); }, [](const R& r) { return r.ServiceLogs() == 7; },
       LE(7, 4)},
      {"UsersQueueEmail", 1864, [](R& r) { r.SetUsersQueueEmail("q@x"); },
       [](const R& r) { return r.UsersQueueEmail() == "q@x"; }, Str("q@x")},
      {"MailboxQueueType", 1992, [](R& r) { r.SetMailboxQueueType(2); },
       [](const R& r) { return r.MailboxQueueType() == 2; }, "\x02"},
      {"MailboxQueueChosen", 1993, [](R& r) { r.SetMailboxQueueChosen(true); },
       [](const R& r) { return r.MailboxQueueChosen(); }, "\x01"},
      {"QueueFilter", 1994, [](R& r) { r.SetQueueFilter("*.tmp"); },
       [](const R& r) { return r.QueueFilter() == "*.tmp"; }, Str("*.tmp")},
      {"UserStatCategory", 2058, [](R& r) { r.SetUserStatCategory(1); },
       [](const R& r) { return r.UserStatCategory() == 1; }, "\x01"},
      {"UserChartView", 2059, [](R& r) { r.SetUserChartView(2); }, [](const R& r) { return r.UserChartView() == 2; },
       "\x02"},
      {"QuickDescription", 2060, [](R& r) { r.SetQuickDescription("office"); },
       [](const R& r) { return r.QuickDescription() == "office"; }, Str("office")},
      {"QuickPassword", 2124, [](R& r) { r.SetQuickPassword("\xFF" "abc"); },
       [](const R& r) { return r.QuickPassword() == "\xFF" "abc"; }, Str("\xFF" "abc")},
      {"QuickUseProxy", 2188, [](R& r) { r.SetQuickUseProxy(true); }, [](const R& r) { return r.QuickUseProxy(); },
       "\x01"},
      {"QuickProxyPort", 2190, [](R& r) { r.SetQuickProxyPort(8080); },
       [](const R& r) { return r.QuickProxyPort() == 8080; }, LE(8080, 2)},
      {"QuickProxyHost", 2192, [](R& r) { r.SetQuickProxyHost("proxy"); },
       [](const R& r) { return r.QuickProxyHost() == "proxy"; }, Str("proxy")},
      {"NoTrayIcon", 2320, [](R& r) { r.SetNoTrayIcon(true); }, [](const R& r) { return r.NoTrayIcon() == 1; },
       "\x01"},
      {"AutoRefresh", 2321, [](R& r) { r.SetAutoRefresh(true); }, [](const R& r) { return r.AutoRefresh() == 1; },
       "\x01"},
      {"LanguageFile", 2322, [](R& r) { r.SetLanguageFile("/l/de.xml"); },
       [](const R& r) { return r.LanguageFile() == "/l/de.xml"; }, Str("/l/de.xml")},
      {"ServiceStatistics", 2580, [](R& r) { r.SetServiceStatistics(4); },
       [](const R& r) { return r.ServiceStatistics() == 4; }, LE(4, 4)},
      {"StatusCList", 2584, [](R& r) { r.SetStatusCList(-1); }, [](const R& r) { return r.StatusCList() == -1; },
       LE(0xFFFFFFFF, 4)},
      {"SenderCEdit", 2588, [](R& r) { r.SetSenderCEdit("s"); }, [](const R& r) { return r.SenderCEdit() == "s"; },
       Str("s")},
      {"OwnerEdit", 2716, [](R& r) { r.SetOwnerEdit("o"); }, [](const R& r) { return r.OwnerEdit() == "o"; },
       Str("o")},
      {"MaxChallenge", 2844, [](R& r) { r.SetMaxChallenge(1000); }, [](const R& r) { return r.MaxChallenge() == 1000; },
       LE(1000, 4)},
      {"AccountType", 2848, [](R& r) { r.SetAccountType(2); }, [](const R& r) { return r.AccountType() == 2; },
       LE(2, 4)},
  };
  // Pins the record size at compile time, so a layout change that grows or shrinks the record
  // breaks the build here. This matters because saves store the whole record as the 2856-byte
  // Settings value.
  static_assert(TConsolePreferences::kSize == 2856);
  TConsolePreferences record;
  record.Bytes().fill(0xAB);  // what an unknown writer left in every byte
  // All cases run in order on one record, so each setter must touch only its own bytes. An overrun
  // into an earlier field shows up in the reread checks, and one into a gap shows up in the
  // reserved check.
  for (const auto& c : cases) {
    c.set(record);
    EXPECT_EQ(RawBytes(record, c.offset, c.bytes.size()), c.bytes) << c.field;
  }
  // Read back from the bytes alone, as the next start does.
  TConsolePreferences reread;
  // reread shares nothing with record but these bytes, which proves each getter depends only on
  // its offset.
  reread.Overlay(record.Bytes());
  for (const auto& c : cases) EXPECT_TRUE(c.check(reread)) << c.field;
  // Gaps that no case writes; they must still hold 0xAB after every setter has run. For example,
  // {20, 4} lies between UserPanel (16 to 19) and QuickAdmin at 24. {2852, 4} runs from the end of
  // AccountType to the end of the 2856-byte record.
  const std::pair<std::size_t, std::size_t> reserved[] = {{20, 4},   {423, 18},  {445, 4},   {705, 129}, {835, 1},
                                                          {1101, 3}, {1109, 1},  {1656, 4},  {1856, 4},  {2189, 1},
                                                          {2578, 1}, {2579, 1},  {2852, 4}};
  for (const auto& [offset, length] : reserved)
    EXPECT_EQ(RawBytes(record, offset, length), std::string(length, '\xAB')) << "reserved at " << offset;
}

// Writing 63 characters and then 2 must leave the 64-byte slot at 2124 as the length 2, "ab", and
// 61 zero bytes (1 + 2 + 61 = 64). So the setter clears the old tail rather than only overwriting
// its prefix.
TEST(TConsolePreferences, ANewShorterPasswordLeavesNothingOfTheOldOne) {
  TConsolePreferences record;
  record.SetQuickPassword(std::string(63, 'p'));
  record.SetQuickPassword("ab");
  EXPECT_EQ(RawBytes(record, 2124, 64), Str("ab") + std::string(61, '\0'));
}

// Each write keeps its own store type: text stays text with its CR LF intact, WriteBool stores the
// integer 1, and WriteBinary stores the exact bytes. None of the three raises OnError.
TEST(TAdvancedRegistry, ValuesLiveUnderAreaAndSectionOfTheStore) {
  MemoryPreferenceStore store;
  Registry r(&store);
  EXPECT_EQ(r.registry.Key(), kConsolePrefsKey);
  EXPECT_EQ(r.registry.RegistryRootKey, hkLOCAL_MACHINE);
  ASSERT_TRUE(r.registry.WriteString("MenuState", "a\r\nb"));
  ASSERT_TRUE(r.registry.WriteBool("Splash", true));
  const char bytes[] = {1, 2, 3};
  ASSERT_TRUE(r.registry.WriteBinary("Settings", bytes, 3));
  EXPECT_EQ(store.ReadValue(kConsolePrefsKey, "MenuState"), TPrefValue::Text("a\r\nb"));
  EXPECT_EQ(store.ReadValue(kConsolePrefsKey, "Splash"), TPrefValue::Integer(1));
  EXPECT_EQ(store.ReadValue(kConsolePrefsKey, "Settings"), TPrefValue::Bytes(std::string(bytes, 3)));
  EXPECT_EQ(r.errors, 0);
}

// Each case uses a fresh store and reads value V as a string and then as a bool. ReadString
// accepts only text, and ReadBool only a number or flag; any other type raises one error and
// yields "" or false. A missing value is silent for ReadString but raises for ReadBool, and a
// missing key raises for both. The integer 2 reads true and 0 reads false.
TEST(TAdvancedRegistry, ReadsGiveTheirEmptyResultAndRaiseOnErrorAsDocumented) {
  const struct {
    const char* what;
    bool keyExists;
    std::optional<TPrefValue> stored;
    std::string text;  // ReadString
    bool flag;         // ReadBool
    int stringErrors;
    int boolErrors;
  } cases[] = {
      {"missing key", false, std::nullopt, "", false, 1, 1},
      {"missing value", true, std::nullopt, "", false, 0, 1},
      {"text value", true, TPrefValue::Text("x"), "x", false, 0, 1},
      {"number 2", true, TPrefValue::Integer(2), "", true, 1, 0},
      {"number 0", true, TPrefValue::Integer(0), "", false, 1, 0},
      {"flag", true, TPrefValue::Flag(true), "", true, 1, 0},
      {"binary value", true, TPrefValue::Bytes("x"), "", false, 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryPreferenceStore store;
    if (c.keyExists) {
      ASSERT_TRUE(store.CreateKey(kConsolePrefsKey));
    }
    if (c.stored) {
      ASSERT_TRUE(store.WriteValue(kConsolePrefsKey, "V", *c.stored));
    }
    Registry r(&store);
    EXPECT_EQ(r.registry.ReadString("V"), c.text);
    EXPECT_EQ(r.errors, c.stringErrors);
    // Reset so the bool read's errors are counted apart from the string read's.
    r.errors = 0;
    EXPECT_EQ(r.registry.ReadBool("V"), c.flag);
    EXPECT_EQ(r.errors, c.boolErrors);
    EXPECT_EQ(store.KeyExists(kConsolePrefsKey), c.keyExists) << "reads never create the key";
  }
}

// ReadBinary copies only when the stored value fits the buffer. Eight bytes into the 8-byte buffer
// copy whole, while nine copy nothing and raise one error. A non-binary value also copies nothing
// and raises; a missing value returns 0 without an error.
TEST(TAdvancedRegistry, ABinaryLongerThanTheBufferIsRefusedWhole) {
  const struct {
    const char* what;
    std::optional<TPrefValue> stored;
    std::size_t copied;
    int errors;
  } cases[] = {
      {"shorter", TPrefValue::Bytes("abc"), 3, 0},
      {"exact", TPrefValue::Bytes("abcdefgh"), 8, 0},
      {"one byte longer", TPrefValue::Bytes("abcdefghi"), 0, 1},
      {"not binary", TPrefValue::Text("abc"), 0, 1},
      {"missing value", std::nullopt, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryPreferenceStore store;
    ASSERT_TRUE(store.CreateKey(kConsolePrefsKey));
    if (c.stored) {
      ASSERT_TRUE(store.WriteValue(kConsolePrefsKey, "Settings", *c.stored));
    }
    Registry r(&store);
    // Prefilled with '.' so copied bytes can be told from untouched ones. The expected image is
    // the first copied bytes of abcdefgh followed by dots, so a refused value must leave all eight
    // dots.
    char buffer[8];
    std::memset(buffer, '.', sizeof buffer);
    EXPECT_EQ(r.registry.ReadBinary("Settings", buffer, sizeof buffer), c.copied);
    EXPECT_EQ(std::string(buffer, sizeof buffer),
              std::string("abcdefgh").substr(0, c.copied) + std::string(8 - c.copied, '.'));
    EXPECT_EQ(r.errors, c.errors);
  }
  // A registry with no store at all: ReadBinary returns 0 and raises exactly one error.
  Registry none(nullptr);
  char buffer[1] = {'.'};
  EXPECT_EQ(none.registry.ReadBinary("Settings", buffer, 1), 0u);
  EXPECT_EQ(none.errors, 1);
}

// With the store refusing writes, each write returns false and raises its own error, so two failed
// writes count 2.
TEST(TAdvancedRegistry, AWriteTheStoreCannotKeepRaisesOnError) {
  MemoryPreferenceStore store;
  store.SetFailWrites(true);
  Registry r(&store);
  EXPECT_FALSE(r.registry.WriteString("MenuState", "x"));
  EXPECT_FALSE(r.registry.WriteBool("Splash", true));
  EXPECT_EQ(r.errors, 2);
}

// With no key in the store, loading returns the default placement, which is maximized. It also
// replaces the 0x55 record with one equal to a freshly made record where only QuickPort is
// "32000", and sets the four flags as checked.
TEST(ConsolePrefs, FirstStartWithoutKeyMaximizesAndSavesAllFourValues) {
  MemoryPreferenceStore store;
  Registry r(&store);
  TConsolePrefsState state;
  state.Record.Bytes().fill(0x55);  // whatever the window held before
  const TWindowPlacement placement = LoadConsolePrefs(r.registry, state, true);
  EXPECT_EQ(placement, TWindowPlacement{});
  EXPECT_TRUE(placement.Maximized);
  EXPECT_TRUE(state.ShowSplashScreen);
  EXPECT_EQ(state.Record.QuickPort(), "32000");
  TConsolePreferences expected;
  expected.SetQuickPort("32000");
  EXPECT_EQ(state.Record, expected);
  EXPECT_TRUE(state.AddSystrayOnMinimize);
  EXPECT_TRUE(state.TrayIconActive);
  EXPECT_FALSE(state.DoNotCheckInternet);
  EXPECT_FALSE(state.AutoRefresh);

  // The save writes exactly the four listed values. Splash is stored as 0 because ShowSplashScreen
  // is true; it is the inverse, as the next test shows. ToolbarItems is empty text because it was
  // never set.
  state.MenuState = "tree";
  // Given as width 800 and then height 600, but the record keeps height at offset 8 before width
  // at 12, which the Settings check below asserts.
  TConsoleWindowState window{10, 20, 800, 600, false, 180};
  ASSERT_TRUE(SaveConsolePrefs(r.registry, state, window, std::nullopt));
  EXPECT_EQ(store.ValueNames(kConsolePrefsKey), (std::vector<std::string>{"Settings", "Splash", "MenuState", "ToolbarItems"}));
  EXPECT_EQ(store.ReadValue(kConsolePrefsKey, "Splash"), TPrefValue::Integer(0));
  EXPECT_EQ(store.ReadValue(kConsolePrefsKey, "ToolbarItems"), TPrefValue::Text(""));
  auto settings = store.ReadValue(kConsolePrefsKey, "Settings");
  ASSERT_TRUE(settings);
  // Settings holds the whole record, so its size equals kSize.
  EXPECT_EQ(settings->Data.size(), 2856u);
  EXPECT_EQ(settings->Data.substr(8, 8), LE(600, 4) + LE(800, 4)) << "height before width";
}

// Round trip through a file. The inner block saves and destroys its store, then a new store opened
// on the same file must give everything back.
TEST(ConsolePrefs, SavedPreferencesComeBackAtTheNextStart) {
  testsupport::TempDir dir;
  const std::string file = dir.file("preferences.ini");
  {
    FilePreferenceStore store(file);
    Registry r(&store);
    TConsolePrefsState state;
    LoadConsolePrefs(r.registry, state, false);
    state.ShowSplashScreen = false;
    state.DoNotCheckInternet = true;
    state.AddSystrayOnMinimize = false;
    state.AutoRefresh = true;
    state.MenuState = "expanded nodes";
    state.ToolbarItems = ";;DIVIDER;\r\n";
    state.Record.SetQuickHost("mail.example");
    // ConnMgr and PHPDir go straight into the store, not through SaveConsolePrefs, yet the load
    // still picks them up. WizardDir is never written and comes back empty.
    ASSERT_TRUE(store.WriteString(kConsolePrefsKey, "ConnMgr", "saved connections"));
    ASSERT_TRUE(store.WriteString(kConsolePrefsKey, "PHPDir", "/opt/php"));
    // The 200-character selected node comes back as 127 characters. That is all its slot holds:
    // the field at 1664 ends where FromLogs starts at 1792, which is 128 bytes including the
    // length byte.
    ASSERT_TRUE(SaveConsolePrefs(r.registry, state, {40, 50, 1024, 700, false, 260}, std::string(200, 'n')));
  }
  FilePreferenceStore store(file);
  Registry r(&store);
  EXPECT_TRUE(r.registry.ReadBool("Splash")) << "an unchecked splash item stores Splash = 1";
  TConsolePrefsState state;
  const TWindowPlacement placement = LoadConsolePrefs(r.registry, state, false);
  EXPECT_EQ(r.errors, 0);
  // A window saved as not maximized gives a placement with both flags set, the saved position 40,
  // 50 and size 1024 by 700, not maximized, and the saved 260.
  EXPECT_EQ(placement, (TWindowPlacement{true, 40, 50, true, 1024, 700, false, 260}));
  EXPECT_FALSE(state.ShowSplashScreen);
  EXPECT_TRUE(state.DoNotCheckInternet);
  EXPECT_FALSE(state.AddSystrayOnMinimize);
  // Comes back false together with AddSystrayOnMinimize, while the record's NoTrayIcon byte holds
  // 1.
  EXPECT_FALSE(state.TrayIconActive);
  EXPECT_TRUE(state.AutoRefresh);
  EXPECT_EQ(state.MenuState, "expanded nodes");
  EXPECT_EQ(state.ToolbarItems, ";;DIVIDER;\r\n");
  EXPECT_EQ(state.ConnMgr, "saved connections");
  EXPECT_EQ(state.PHPDir, "/opt/php");
  EXPECT_EQ(state.WizardDir, "");
  EXPECT_EQ(state.Record.QuickHost(), "mail.example");
  EXPECT_EQ(state.Record.SelectedNode(), std::string(127, 'n'));
  EXPECT_EQ(state.Record.NoTrayIcon(), 1);
}

// Settings values of other lengths. At 3000 bytes the value is larger than the record, so it is
// refused whole with one error and the defaults stay. At 1000 bytes only the first 1000 bytes are
// overlaid, and at 2856 all are. MenuState is read in every case, so a refused Settings does not
// end the load.
TEST(ConsolePrefs, SettingsOfAnotherLengthAreReadOnlyWhenTheyFit) {
  const struct {
    std::size_t length;
    std::size_t restored;
    int errors;
  } cases[] = {{3000, 0, 1}, {1000, 1000, 0}, {2856, 2856, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    std::string stored(c.length, '\x07');
    // Puts a valid length-prefixed "12345" at QuickPort's offset 280 inside the 0x07 fill.
    // Whenever those bytes are restored, the port then comes from the stored value instead of the
    // "32000" default.
    stored.replace(280, 6, Str("12345"));
    MemoryPreferenceStore store;
    ASSERT_TRUE(store.WriteBinary(kConsolePrefsKey, "Settings", stored));
    ASSERT_TRUE(store.WriteString(kConsolePrefsKey, "MenuState", "still read"));
    Registry r(&store);
    TConsolePrefsState state;
    LoadConsolePrefs(r.registry, state, true);
    EXPECT_EQ(r.errors, c.errors);
    EXPECT_EQ(state.MenuState, "still read");
    TConsolePreferences defaults;
    defaults.SetQuickPort("32000");
    // The default record with its first restored bytes swapped for the stored ones. For the
    // 3000-byte case, restored is 0 and the defaults are expected unchanged.
    std::string expected = RawBytes(defaults, 0, 2856);
    expected.replace(0, c.restored, stored.substr(0, c.restored));
    EXPECT_EQ(RawBytes(state.Record, 0, 2856), expected);
  }
}

// After a normal load, writes are made to fail. The save then returns false after one error, tries
// no further write, and the key is never created.
TEST(ConsolePrefs, AFailedWriteEndsTheSaveSilently) {
  MemoryPreferenceStore store;
  Registry r(&store);
  TConsolePrefsState state;
  LoadConsolePrefs(r.registry, state, true);
  // Drops the errors the load raised on the empty store, so only the save's errors are counted.
  r.errors = 0;
  store.SetFailWrites(true);
  EXPECT_FALSE(SaveConsolePrefs(r.registry, state, {0, 0, 640, 480, true, 0}, std::nullopt));
  EXPECT_EQ(r.errors, 1) << "the first write failed and nothing more was tried";
  EXPECT_FALSE(store.KeyExists(kConsolePrefsKey));
}

// A stored height of 0 means nothing was stored: only the maximized flag is set, and even the 200
// is dropped. A flag of exactly 1 gives the stored position and size. Any other flag, 0 or 2 here,
// gives a maximized placement with the fixed size 550 by 480 and no position. Negative positions
// pass through, and a negative last field becomes 0.
TEST(WindowPlacement, FollowsTheStoredHeightAndMaximizedFlag) {
  const struct {
    const char* what;
    TStoredWindow stored;
    TWindowPlacement expected;
  } cases[] = {
      {"nothing stored", {5, 6, 700, 0, 1, 200}, {false, 0, 0, false, 0, 0, true, 0}},
      {"restored window", {5, 6, 700, 500, 1, 200}, {true, 5, 6, true, 700, 500, false, 200}},
      {"maximized window", {5, 6, 700, 500, 0, 200}, {false, 0, 0, true, 550, 480, true, 200}},
      {"flag other than 1 counts as maximized", {5, 6, 700, 500, 2, 0}, {false, 0, 0, true, 550, 480, true, 0}},
      {"no navigation width", {5, 6, 700, 500, 1, 0}, {true, 5, 6, true, 700, 500, false, 0}},
      {"negative navigation width", {-8, -8, 700, 500, 1, -5}, {true, -8, -8, true, 700, 500, false, 0}},
  };
  for (const auto& c : cases) EXPECT_EQ(WindowPlacementRule(c.stored), c.expected) << c.what;
}

// StoreWindowState writes NotMaximized 0 for a maximized window. The rule therefore takes the
// maximized branch and gives 550 by 480, ignoring the 1920 by 1080 passed in, while the 150
// survives.
TEST(WindowPlacement, AMaximizedWindowIsStoredAsMaximized) {
  TConsolePreferences record;
  StoreWindowState(record, {0, 0, 1920, 1080, true, 150});
  EXPECT_EQ(record.NotMaximized(), 0);
  EXPECT_EQ(WindowPlacementRule(StoredWindowOf(record)), (TWindowPlacement{false, 0, 0, true, 550, 480, true, 150}));
}

// Panel states live under kDynPanelsKey as integers, so false is stored as 0. A missing store, key
// or value, or a value stored as text, all give no value. A load before any save does not create
// the key.
TEST(SavedLayouts, PanelStatesAreReadWithoutCreatingTheKey) {
  MemoryPreferenceStore store;
  EXPECT_FALSE(LoadPanelState(&store, "StatsPanel").has_value());
  EXPECT_FALSE(store.KeyExists(kDynPanelsKey));
  ASSERT_TRUE(SavePanelState(&store, "StatsPanel", false));
  ASSERT_TRUE(SavePanelState(&store, "TrafficStatPanel", true));
  EXPECT_EQ(store.ReadValue(kDynPanelsKey, "StatsPanel"), TPrefValue::Integer(0));
  EXPECT_EQ(LoadPanelState(&store, "StatsPanel"), false);
  EXPECT_EQ(LoadPanelState(&store, "TrafficStatPanel"), true);
  EXPECT_FALSE(LoadPanelState(&store, "UserStatDynPanel").has_value());
  ASSERT_TRUE(store.WriteString(kDynPanelsKey, "Broken", "1"));
  EXPECT_FALSE(LoadPanelState(&store, "Broken").has_value());
  EXPECT_FALSE(LoadPanelState(nullptr, "StatsPanel").has_value());
}

// Each list's layout goes to its own subkey of the console key, with widths and column order as
// comma-joined text. A lower-case name finds the layout saved as ServicesList. An unknown list
// returns false, and names that are empty or contain a backslash are refused.
TEST(SavedLayouts, ListLayoutsRoundTripPerListName) {
  MemoryPreferenceStore store;
  TListLayout services{{130, 90, 100, 80}, 1, 3, {3, 0, 1, 2}};
  ASSERT_TRUE(SaveListLayout(&store, "ServicesList", services));
  EXPECT_EQ(store.ReadValue(kConsolePrefsKey + "\\ServicesList", "Columns"), TPrefValue::Text("130,90,100,80"));
  EXPECT_EQ(store.ReadValue(kConsolePrefsKey + "\\ServicesList", "ColumnOrder"), TPrefValue::Text("3,0,1,2"));
  TListLayout loaded;
  ASSERT_TRUE(LoadListLayout(&store, "serviceslist", loaded));
  EXPECT_EQ(loaded, services);
  // Prefilled so the check proves a failed load writes nothing into the layout.
  TListLayout untouched{{50}, 0, 1, {}};
  EXPECT_FALSE(LoadListLayout(&store, "ConnList", untouched));
  EXPECT_EQ(untouched, (TListLayout{{50}, 0, 1, {}}));
  EXPECT_FALSE(SaveListLayout(&store, "a\\b", services));
  EXPECT_FALSE(SaveListLayout(&store, "", services));
}

// Every value here is damaged: a width that is not a number, an empty order entry, a sort column
// stored as text, and an integer beyond 32 bits. The load still returns true, but the layout keeps
// all of its own settings.
TEST(SavedLayouts, DamagedListLayoutValuesKeepTheListsOwnLayout) {
  MemoryPreferenceStore store;
  const std::string key = kConsolePrefsKey + "\\QueueList";
  ASSERT_TRUE(store.WriteString(key, "Columns", "120,wide,80"));
  ASSERT_TRUE(store.WriteString(key, "ColumnOrder", "1,,0"));
  ASSERT_TRUE(store.WriteString(key, "SortColumn", "2"));
  ASSERT_TRUE(store.WriteInteger(key, "ViewStyle", 1LL << 40));
  TListLayout layout{{10, 20}, -1, 3, {1, 0}};
  ASSERT_TRUE(LoadListLayout(&store, "QueueList", layout));
  EXPECT_EQ(layout, (TListLayout{{10, 20}, -1, 3, {1, 0}}));

  // Forty-one widths, 0 to 39 and then 99, separated by a comma and a space, so spaces after
  // commas are accepted. Only kMaxListColumns widths are kept, counted from the start, and the
  // last kept being 15 means that cap is 16.
  std::string many;
  for (int i = 0; i < 40; ++i) many += std::to_string(i) + ", ";
  many += "99";
  ASSERT_TRUE(store.WriteString(key, "Columns", many));
  ASSERT_TRUE(LoadListLayout(&store, "QueueList", layout));
  EXPECT_EQ(layout.ColumnWidths.size(), kMaxListColumns);
  EXPECT_EQ(layout.ColumnWidths.back(), 15);
}

}  // namespace
