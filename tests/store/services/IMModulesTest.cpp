// Loading IM service modules and what their callback does with stanzas.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/DynamicLibrary.h"
#include "store/accounts/AccountFixture.h"
#include "store/services/IMJid.h"
#include "store/services/IMModules.h"
#include "store/services/IMServices.h"
#include "store/services/IMStorage.h"
#include "support/LogCapture.h"

namespace {

using accounttest::TAccountInstallation;
using accounttest::TRecordBytes;

// The test module's own view of what it was given, read through a second
// handle on the same library.
class TTestModule {
 public:
  // Opening the same library path again gives a handle on the already loaded module, so the Test*
  // entry points report what the service passed it.
  TTestModule() { library_ = TDynamicLibrary::Open(CORVANE_TEST_IM_MODULE, error_); }
  bool Loaded() const { return library_.Loaded(); }
  std::string Name() const { return library_.Entry<const char* (*)()>("TestIMModuleName")(); }
  std::string Paths() const { return library_.Entry<const char* (*)()>("TestIMModulePaths")(); }
  int InitCalls() const { return library_.Entry<int (*)()>("TestIMModuleInitCalls")(); }
  // The module hands the stanza for the JID back through the service's callback and returns the
  // callback's result.
  std::int32_t Send(const std::string& jid, const std::string& stanza) const {
    return library_.Entry<std::int32_t (*)(const char*, const char*)>("TestIMModuleSend")(jid.c_str(), stanza.c_str());
  }

 private:
  std::string error_;
  TDynamicLibrary library_;
};

class IMModules : public testing::Test {
 protected:
  // Each test gets an installation holding the one user alice and fresh IM service lists, and the
  // destructor frees those lists.
  IMModules() {
    install_.WriteUsers("example.com",
                        {TRecordBytes::User("alice", "alice", "pw").Str(1028, 127, "example.com\\alice\\")});
    CreateIMServiceLists();
  }
  ~IMModules() override { FreeIMServiceLists(); }

  // The shared session list takes ownership of the session, and the returned pointer stays valid
  // until FreeIMServiceLists runs in the destructor.
  TIMSession* Session(const std::string& jid) {
    auto s = std::make_unique<TIMSession>();
    s->JID = jid;
    TIMSession* made = s.get();
    IMSessionList()->Add(std::move(s));
    return made;
  }
  std::string IMFile(const std::string& file) const {
    return install_.Read("mail/example.com/alice/~im/" + file);
  }

  TAccountInstallation install_;
};

// Opening a missing path leaves the handle unloaded with error text, and Symbol gives null for an
// absent name. A move hands the library over and leaves the source unloaded, and Release unloads
// the target.
TEST(DynamicLibrary, MissingLibrariesAndSymbolsAreEmptyResults) {
  std::string error;
  TDynamicLibrary missing = TDynamicLibrary::Open("/nonexistent/library.so", error);
  EXPECT_FALSE(missing.Loaded());
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(missing.Symbol("ModuleInit"), nullptr);
  TDynamicLibrary noInit = TDynamicLibrary::Open(CORVANE_TEST_IM_MODULE_NOINIT, error);
  ASSERT_TRUE(noInit.Loaded()) << error;
  EXPECT_EQ(noInit.Symbol("ModuleInit"), nullptr);
  EXPECT_NE(noInit.Symbol("ModuleDone"), nullptr);
  TDynamicLibrary moved = std::move(noInit);
  EXPECT_TRUE(moved.Loaded());
  EXPECT_FALSE(noInit.Loaded());
  moved.Release();
  EXPECT_FALSE(moved.Loaded());
}

// Loading passes the module its service name and "<config folder>|<module folder>/". The name is
// matched ignoring case, so the second load is refused without another init call, and lookups find
// it in any case.
TEST_F(IMModules, AModuleIsInitialisedOnceWithItsNameAndFolders) {
  TTestModule probe;
  ASSERT_TRUE(probe.Loaded());
  ASSERT_TRUE(LoadIMModule("rooms@example.com", CORVANE_TEST_IM_MODULE));
  EXPECT_EQ(probe.Name(), "rooms@example.com");
  const std::string folder = std::filesystem::path(CORVANE_TEST_IM_MODULE).parent_path().string() + "/";
  EXPECT_EQ(probe.Paths(), install_.Config() + "|" + folder);
  // The init count is taken after the first load, so the refused load can be shown not to call
  // init again.
  const int calls = probe.InitCalls();
  EXPECT_FALSE(LoadIMModule("ROOMS@example.com", CORVANE_TEST_IM_MODULE)) << "one module per name";
  EXPECT_EQ(probe.InitCalls(), calls);
  const int at = FindIMModule("Rooms@Example.com");
  ASSERT_GE(at, 0);
  const TIMModuleInfo info = IMModuleAt(at);
  EXPECT_TRUE(info.Loaded);
  EXPECT_TRUE(info.HasDone);
  EXPECT_TRUE(info.HasXML);
  EXPECT_EQ(FindIMModule("none@example.com"), -1);
  // An empty path is refused and, unlike the failures in the next test, leaves no entry.
  EXPECT_FALSE(LoadIMModule("empty@example.com", ""));
  EXPECT_EQ(FindIMModule("empty@example.com"), -1);
}

// Each failed load returns false but still records an entry marked not loaded. It also logs the
// service name together with the reason.
TEST_F(IMModules, ModulesThatCannotServeKeepAnEntryWithoutALibrary) {
  testsupport::LogCapture log;
  // A working module beside the install folder, named relative to it.
  testsupport::TempDir beside;
  std::filesystem::copy_file(CORVANE_TEST_IM_MODULE, beside.file("outside.so"));
  std::filesystem::create_directories(install_.Native("modules"));
  // This relative path climbs from the install folder to its parent and then into the sibling
  // temporary folder. The assert below checks that the two folders really share a parent.
  const std::string climbing = "modules\\..\\..\\" + beside.path().filename().string() + "\\outside.so";
  ASSERT_EQ(std::filesystem::path(install_.Install()).parent_path().parent_path(), beside.path().parent_path());
  struct {
    const char* name;
    std::string path;
    const char* logged;
  } cases[] = {
      {"missing@example.com", "/nonexistent/module.so", "/nonexistent/module.so"},
      {"noinit@example.com", CORVANE_TEST_IM_MODULE_NOINIT, "no ModuleInit entry point"},
      {"refuse@example.com", CORVANE_TEST_IM_MODULE, "ModuleInit refused the service (1)"},
      {"climbing@example.com", climbing, "outside the install folder"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Only the log lines written during this case are searched.
    const std::size_t before = log.Lines().size();
    EXPECT_FALSE(LoadIMModule(c.name, c.path));
    const int at = FindIMModule(c.name);
    ASSERT_GE(at, 0);
    EXPECT_FALSE(IMModuleAt(at).Loaded);
    const std::vector<std::string> lines = log.Lines();
    std::string logged;
    for (std::size_t i = before; i < lines.size(); ++i) logged += lines[i] + "\n";
    EXPECT_NE(logged.find(c.name), std::string::npos) << logged;
    EXPECT_NE(logged.find(c.logged), std::string::npos) << logged;
  }
}

TEST_F(IMModules, ARelativeModuleLiesUnderTheInstallFolder) {
  std::filesystem::create_directories(install_.Native("modules"));
  std::filesystem::copy_file(CORVANE_TEST_IM_MODULE, install_.Native("modules/rooms.so"));
  // A relative path with backslashes is resolved under the install folder.
  EXPECT_TRUE(LoadIMModule("relative@example.com", "modules\\rooms.so"));
  TTestModule probe;
  // The copy is another library: the probe sees the build's own module.
  EXPECT_NE(probe.Name(), "relative@example.com");
}

// With the second argument true, all four services are read, but no module is loaded and no room
// is made. With false, modules load and a missing one does not stop the rest. Only the conference
// entry with a local part becomes a room.
TEST_F(IMModules, ServicesLoadWithModulesAndRoomsAndWithoutThem) {
  std::filesystem::create_directories(install_.Native("modules"));
  std::filesystem::copy_file(CORVANE_TEST_IM_MODULE, install_.Native("modules/gateway.so"));
  install_.Write("config/imservices.dat",
                 "[conference.example.com]\ntype=public\n\n[lobby@conference.example.com]\ntype=public\n\n"
                 "[gateway.example.com]\ncategory=service\nmodule=modules/gateway.so\n\n"
                 "[broken.example.com]\ncategory=service\nmodule=modules/missing.so\n");
  // Taking the count first lets the check ignore entries that are already in the module table.
  const int modules = IMModuleCount();
  ASSERT_EQ(LoadIMServices("", true), TFetchResult::Ok);
  EXPECT_EQ(IMServiceList().size(), 4u);
  EXPECT_EQ(IMModuleCount(), modules) << "the console loads no modules";
  EXPECT_EQ(IMRoomList()->Count(), 0);

  ASSERT_EQ(LoadIMServices("", false), TFetchResult::Ok);
  EXPECT_EQ(IMServiceList().size(), 4u) << "a module that fails does not stop the load";
  EXPECT_TRUE(IMModuleAt(FindIMModule("gateway.example.com")).Loaded);
  EXPECT_FALSE(IMModuleAt(FindIMModule("broken.example.com")).Loaded);
  ASSERT_EQ(IMRoomList()->Count(), 1);
  EXPECT_EQ(IMRoomList()->GetObject(0)->Data.JID, "lobby@conference.example.com");
}

TEST_F(IMModules, StanzasFromAModuleAreRoutedArchivedPushedOrDropped) {
  TTestModule probe;
  ASSERT_TRUE(LoadIMModule("callback@example.com", CORVANE_TEST_IM_MODULE));
  TIMSession* alice = Session("alice@example.com/home");
  ServerSettings().SetLogsPath(install_.Native("logs/"));
  ServerSettings().SetIMArchiving(true);

  const std::string message = "<message from='bob@other.org/x' to='alice@example.com'><body>hi</body></message>";
  // The bare JID reaches the session whose full JID adds a resource.
  EXPECT_EQ(probe.Send("alice@example.com", message), 0);
  EXPECT_EQ(alice->Output, message);
  ASSERT_TRUE(std::filesystem::exists(install_.Native("logs/im")));
  std::string log;
  for (const auto& entry : std::filesystem::directory_iterator(install_.Native("logs/im")))
    log += testsupport::TempDir::read(entry.path().string());
  // With archiving on, a line of "<sender without resource> <recipient> body" ending in CRLF lands
  // in a file under logs/im.
  EXPECT_NE(log.find("<bob@other.org> <alice@example.com> hi\r\n"), std::string::npos) << log;

  alice->Output.clear();
  EXPECT_EQ(probe.Send("alice@example.com", "<iq type='set'><query xmlns='jabber:iq:roster'>"
                                            "<item jid='bob@other.org/x' name='Bob' subscription='to'>"
                                            "<group>Friends</group><group>Work</group></item></query></iq>"),
            0);
  TRoster roster;
  ASSERT_TRUE(LoadRoster(install_.Mail() + "example.com/alice/~im/", roster));
  ASSERT_EQ(roster.size(), 1u);
  // The groups are stored joined by ";;", and subscription "to" is stored as 1. The roster push
  // then goes to each of alice's sessions.
  EXPECT_EQ(roster[0], (TRosterItem{"bob@other.org", "Bob", "Friends;;Work", "", "", 1, false, ""}));
  EXPECT_NE(alice->Output.find("<item jid=\"bob@other.org\" name=\"Bob\" subscription=\"to\">"), std::string::npos)
      << "the push reaches the user's sessions";

  alice->Output.clear();
  // Empty, malformed, unclosed and unknown-namespace stanzas all return 0, yet none of them writes
  // anything to the session.
  for (const char* dropped : {"", "no element", "<message", "<message to='x'><body>",
                              "<iq type='set'><query xmlns='jabber:iq:other'><item jid='z@y'/></query></iq>"}) {
    SCOPED_TRACE(dropped);
    EXPECT_EQ(probe.Send("alice@example.com", dropped), 0);
  }
  EXPECT_EQ(alice->Output.find("<message"), std::string::npos);
  // Null arguments also return 0.
  EXPECT_EQ(IMModuleCallback(0, nullptr, nullptr), 0);

  // The privacy file holds the encoded default element, the default list's name and the encoded
  // list, one per CRLF line. Here the list denies the sender used below.
  install_.Write("mail/example.com/alice/~im/privacy.dat",
                 PercentEncodeField("<default name=\"main\">") + "\r\nmain\r\n" +
                     PercentEncodeField("<list name=\"main\"><item jid=\"spam@other.org\" type=\"deny\"/></list>") +
                     "\r\n");
  EXPECT_EQ(probe.Send("alice@example.com", "<message from='spam@other.org'><body>buy</body></message>"), 0);
  EXPECT_EQ(alice->Output, "") << "blocked by the user's privacy list";
}

// The callback already works while the module's init runs, so a session added before the load
// receives the message sent from init.
TEST_F(IMModules, AModuleMayCallBackFromItsInit) {
  TIMSession* eager = Session("eager@example.com/x");
  ASSERT_TRUE(LoadIMModule("eager@example.com", CORVANE_TEST_IM_MODULE));
  EXPECT_EQ(eager->Output, "<message to='eager@example.com'><body>hello from init</body></message>");
}

}  // namespace
