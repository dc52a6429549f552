// The IM services file, the service list, rooms, sessions and the JID
// routines.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "store/services/IMJid.h"
#include "store/services/IMServices.h"
#include "store/settings/ServerPaths.h"
#include "support/TestInstallation.h"

namespace {

// Each case pairs a file's text with its expected services in the format that IMServicesDescribe
// produces.
struct TReadCase {
  const char* name;
  const char* text;
  // Expected services, each as JID() "|" name "|" category "|" type "|"
  // browse "|" namespaces joined by "," "|" history "|" history entries.
  std::vector<std::string> services;
};

// A service is flattened into one string so that a failing case shows a readable difference.
// History entries appear as "name:value:flag;".
std::string IMServicesDescribe(const TServiceNode& s) {
  std::string ns;
  for (const std::string& n : s.Namespaces) ns += (ns.empty() ? "" : ",") + n;
  std::string entries;
  for (const THistoryEntry& e : s.HistoryList) entries += e.Name + ":" + e.Value + ":" + std::to_string(e.Flag) + ";";
  return s.JID() + "|" + s.Name + "|" + s.Category + "|" + s.Type + "|" + s.Browse + "|" + ns + "|" + s.History +
         "|" + entries;
}

// Category defaults to "conference", and type "private" also sets browse unless a later browse
// line overrides it. ns values split at ";" and add up across lines. A history line yields an
// entry only when its first field is non-empty, and History keeps the last line's text.
TEST(IMServicesFile, ReadingRules) {
  // Keys read before any header carry over to the next service. A blank line or a new header
  // closes the current service, and an empty file or one with only blanks and comments gives no
  // services.
  const TReadCase cases[] = {
      {"private type sets browse", "[a@x.com]\ntype=Private\n", {"a@x.com||conference|private|private|||"}},
      {"a browse line after it wins", "[a@x.com]\ntype=private\nbrowse=Public\n",
       {"a@x.com||conference|private|public|||"}},
      {"two ns lines make one list", "[x.com]\nns=jabber:iq:search\nns=a;b\n",
       {"x.com||conference|||jabber:iq:search,a,b||"}},
      {"history with empty first field keeps only the text", "[x.com]\nhistory=;10;1\n",
       {"x.com||conference||||;10;1|"}},
      {"history entries, last text kept", "[x.com]\nhistory=lobby;5;1\nhistory=*;20;0\n",
       {"x.com||conference||||*;20;0|lobby:5:1;*:20:0;"}},
      {"no blank line at the end", "[x.com]\r\nname=Rooms", {"x.com|Rooms|conference|||||"}},
      {"keys and categories in any case", "[Rooms@X.Com]\nCATEGORY = Service\n Name = Big Rooms \n",
       {"Rooms@x.com|Big Rooms|service|||||"}},
      {"a value keeps its own =", "[x.com]\nname=a=b=c\n", {"x.com|a=b=c|conference|||||"}},
      {"empty values and unknown keys are skipped", "[x.com]\nname=\ncolour=red\nnoequals\n",
       {"x.com||conference|||||"}},
      {"comments go", "[x.com] # the rooms\nname=Rooms # shown\n# category=service\n",
       {"x.com|Rooms|conference|||||"}},
      {"keys of a block without JID carry over", "name=Carried\ntype=public\n\n[x.com]\n",
       {"x.com|Carried|conference|public||||"}},
      {"a blank line ends a service", "[a.com]\nname=A\n\nname=B\n[b.com]\n",
       {"a.com|A|conference|||||", "b.com|B|conference|||||"}},
      {"a second header ends the service before it", "[a.com]\nname=A\n[b.com]\nname=B\n",
       {"a.com|A|conference|||||", "b.com|B|conference|||||"}},
      {"a header without its bracket", "[x.com\n", {"x.com||conference|||||"}},
      {"nothing", "", {}},
      {"only blank lines and comments", "\n\n# nothing\n\r\n", {}},
  };
  for (const TReadCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> got;
    for (const TServiceNode& s : ParseIMServices(c.text)) got.push_back(IMServicesDescribe(s));
    EXPECT_EQ(got, c.services);
  }
}

// The local part keeps its case. The domain is lowercased when a local part comes before it, but
// kept as written when there is none.
TEST(IMServicesFile, JIDSplitsIntoLocalPartAndLowerCaseDomain) {
  const std::vector<TServiceNode> s = ParseIMServices("[Chat@Conference.Example.COM]\n\n[Gateway.Example.com]\n");
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(s[0].LocalPart, "Chat");
  EXPECT_EQ(s[0].Domain, "conference.example.com");
  EXPECT_EQ(s[1].LocalPart, "");
  EXPECT_EQ(s[1].Domain, "Gateway.Example.com");
}

TEST(IMServicesFile, LongLinesAndFieldsAreCut) {
  const std::string longName(300, 'n');
  // The 300-character name is read back as its first 255 characters.
  const std::vector<TServiceNode> s = ParseIMServices("[x.com]\nname=" + longName + "\n");
  ASSERT_EQ(s.size(), 1u);
  EXPECT_EQ(s[0].Name, std::string(255, 'n'));
}

TEST(IMServicesFile, WrittenAsThePageWritesItAndReadBack) {
  const std::string text =
      "[Rooms@Conference.Example.com]\nname=Rooms = fun\ncategory=conference\ntype=public\nns=a\nns=b\n"
      "history=*;20;1\nmodule=Modules/Rooms.so\naccess=rooms.acl\nformdata=<x/>\n\n"
      "[search.example.com]\ncategory=service\ntype=private\n";
  const std::vector<TServiceNode> services = ParseIMServices(text);
  ASSERT_EQ(services.size(), 2u);
  // Output uses CRLF, a lowercased domain in the header and a fixed key order. Every key is
  // written even when empty, ns values are joined with ";", and a blank line follows each service.
  // Reading the output back gives equal services.
  const std::string written = IMServicesFileText(services);
  EXPECT_EQ(written.substr(0, written.find("[search")),
            "[Rooms@conference.example.com]\r\ncategory=conference\r\ntype=public\r\nname=Rooms = fun\r\n"
            "ns=a;b\r\nmodule=Modules/Rooms.so\r\nhistory=*;20;1\r\nbrowse=\r\naccess=rooms.acl\r\n"
            "formdata=<x/>\r\n\r\n");
  EXPECT_EQ(ParseIMServices(written), services);
  EXPECT_EQ(IMServicesFileText({}), "");
}

// Every "history" line a service was read with is written back, in its
// order, where the one "history" line stands; the last is History.
TEST(IMServicesFile, SeveralHistoryLinesAreAllWrittenBack) {
  const std::vector<TServiceNode> services =
      ParseIMServices("[rooms@x.com]\nhistory=lobby;5;1\nname=R\nhistory=;10\nhistory=*;20;0\n");
  ASSERT_EQ(services.size(), 1u);
  // History holds the last line. EarlierHistory keeps the earlier ones in order, including ";10",
  // which produced no entry.
  EXPECT_EQ(services[0].History, "*;20;0");
  EXPECT_EQ(services[0].EarlierHistory, (std::vector<std::string>{"lobby;5;1", ";10"}));
  const std::string written = IMServicesFileText(services);
  // All three history lines are written together at the history position of the key order, even
  // though a name line stood between them in the input.
  EXPECT_EQ(written,
            "[rooms@x.com]\r\ncategory=conference\r\ntype=\r\nname=R\r\nns=\r\nmodule=\r\n"
            "history=lobby;5;1\r\nhistory=;10\r\nhistory=*;20;0\r\nbrowse=\r\naccess=\r\nformdata=\r\n\r\n");
  EXPECT_EQ(ParseIMServices(written), services);
}

class IMServicesLoad : public testing::Test {
 protected:
  // Loading the server paths makes the load and save calls below resolve config/ inside this
  // installation.
  IMServicesLoad() { LoadServerPaths(); }
  testsupport::TestInstallation install_;
};

TEST_F(IMServicesLoad, SaveAndLoadRoundTripAndAnEmptyListDeletesTheFile) {
  const std::vector<TServiceNode> services = ParseIMServices("[a@x.com]\nname=A\ntype=public\n\n[y.com]\nns=n\n");
  ASSERT_TRUE(SaveIMServices("", services));
  ASSERT_TRUE(install_.Exists("config/imservices.dat"));
  EXPECT_EQ(LoadIMServices("", true), TFetchResult::Ok);
  EXPECT_EQ(IMServiceList(), services);
  // Saving an empty list removes the file, so the next load reports Missing and leaves the list
  // empty.
  ASSERT_TRUE(SaveIMServices("", {}));
  EXPECT_FALSE(install_.Exists("config/imservices.dat"));
  EXPECT_EQ(LoadIMServices("", true), TFetchResult::Missing);
  EXPECT_TRUE(IMServiceList().empty());
}

TEST_F(IMServicesLoad, AFileThatCannotBeReadIsAFailureNotAnEmptyList) {
  // A directory at the file's path makes the load a failure, not a Missing result, and the list
  // stays empty.
  std::filesystem::create_directories(install_.Native("config/imservices.dat"));
  EXPECT_EQ(LoadIMServices("", true), TFetchResult::Failed);
  EXPECT_TRUE(IMServiceList().empty());
}

TEST_F(IMServicesLoad, AccessFilesAreReadFromTheConfigFolderOnly) {
  install_.Write("config/rooms.acl", "alice@example.com\r\n");
  install_.Write("secret.txt", "not for the list");
  const std::string absolute = install_.Write("elsewhere/abs.acl", "absolute list");
  install_.Write("config/imservices.dat", "[a.com]\naccess=rooms.acl\n\n[b.com]\naccess=../secret.txt\n\n[c.com]\naccess=" +
                                              absolute + "\n");
  // A plain name is read from the config folder, and an absolute path is read as given.
  // "../secret.txt" is kept as Access, but nothing is read for it.
  ASSERT_EQ(LoadIMServices("", true), TFetchResult::Ok);
  const std::vector<TServiceNode> s = IMServiceList();
  ASSERT_EQ(s.size(), 3u);
  EXPECT_EQ(s[0].AccessList, "alice@example.com\r\n");
  EXPECT_EQ(s[1].Access, "../secret.txt");
  EXPECT_EQ(s[1].AccessList, "");
  EXPECT_EQ(s[2].AccessList, "absolute list");
}

TEST_F(IMServicesLoad, FindServiceNodeMatchesDomainCategoryAndLocalPart) {
  install_.Write("config/imservices.dat",
                 "[search.example.com]\ncategory=service\n\n[vip@conference.example.com]\n\n"
                 "[conference.example.com]\n\n[Conference.Other.org]\n");
  ASSERT_EQ(LoadIMServices("", true), TFetchResult::Ok);
  struct {
    const char* domain;
    const char* category;
    const char* local;
    int expected;
  } cases[] = {
      {"SEARCH.example.com", "", "", 0},         {"search.example.com", "conference", "", -1},
      {"conference.example.com", "conference", "VIP", 1}, {"conference.example.com", "conference", "lobby", 2},
      {"conference.example.com", "", "", 1},     {"conference.other.org", "conference", "any", 3},
      {"nowhere.net", "", "", -1},               {"conference.example.com", "Conference", "", -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.domain) + " " + c.category + " " + c.local);
    // Domains match ignoring case, but a non-empty category must match exactly, so "Conference"
    // finds nothing. A service with a local part wins when that part matches ignoring case ("VIP"
    // finds index 1). With an empty local part, the first service for the domain is used.
    EXPECT_EQ(FindServiceNode(c.domain, c.category, c.local), c.expected);
  }
}

TEST_F(IMServicesLoad, RoomsComeFromConferenceServicesWithTheirHistory) {
  install_.Write("config/imservices.dat",
                 "[conference.example.com]\ntype=public\nhistory=*;20;1\nhistory=lobby;50;0\n\n"
                 "[vip@private.example.com]\ntype=private\n");
  ASSERT_EQ(LoadIMServices("", true), TFetchResult::Ok);
  // Before CreateIMServiceLists no room list exists, so CreateRoom returns null.
  EXPECT_EQ(CreateRoom("lobby@conference.example.com", "Lobby"), nullptr) << "no room list yet";
  CreateIMServiceLists();
  TRoomObject* lobby = CreateRoom("lobby@conference.example.com/nick", "");
  ASSERT_NE(lobby, nullptr);
  // The resource "/nick" is stripped, and an empty name falls back to the JID.
  EXPECT_EQ(lobby->Data.JID, "lobby@conference.example.com");
  EXPECT_EQ(lobby->Data.Name, "lobby@conference.example.com");
  EXPECT_TRUE(lobby->Data.Public);
  // The history entry whose name equals the local part wins, so "lobby" gives 50 and 0. Any other
  // room takes the "*" entry with 20 and 1.
  EXPECT_EQ(lobby->Data.HistoryValue, "50");
  EXPECT_EQ(lobby->Data.HistoryFlag, 0);
  TRoomObject* other = CreateRoom("other@conference.example.com", "Other");
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(other->Data.HistoryValue, "20");
  EXPECT_EQ(other->Data.HistoryFlag, 1);
  // This service is tied to the local part vip, so no other room is made under it.
  EXPECT_EQ(CreateRoom("guest@private.example.com", "x"), nullptr) << "the service names another local part";
  EXPECT_EQ(CreateRoom("room@nowhere.net", "x"), nullptr);
  EXPECT_EQ(IMRoomList()->Count(), 2);
  FreeIMServiceLists();
}

TEST(IMSessions, StanzasAreRoutedByFullOrBareJIDAndWakeTheSession) {
  CreateIMServiceLists();
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  auto add = [](const std::string& jid, int wake = -1) {
    auto s = std::make_unique<TIMSession>();
    s->JID = jid;
    s->WakeSocket = wake;
    TIMSession* made = s.get();
    IMSessionList()->Add(std::move(s));
    return made;
  };
  TIMSession* home = add("alice@example.com/home", pair[0]);
  TIMSession* work = add("Alice@Example.com/work");
  TIMSession* bob = add("bob@example.com/x");

  // A full JID matches its resource ignoring case, so "WORK" reaches only the work session.
  EXPECT_TRUE(RouteToSessions("alice@example.com/WORK", "<a/>"));
  EXPECT_EQ(work->Output, "<a/>");
  EXPECT_EQ(home->Output, "");
  // A resource with no session falls back to the first session with the same bare JID.
  EXPECT_TRUE(RouteToSessions("alice@example.com/gone", "<b/>")) << "falls back to the first bare match";
  EXPECT_EQ(home->Output, "<b/>");
  EXPECT_TRUE(home->PendingOutput);
  char wake = 0;
  // Reading one byte from the other end of the pair shows that routing wrote a wake byte to the
  // session's socket.
  EXPECT_EQ(read(pair[1], &wake, 1), 1);
  // A bare JID reaches every session of that user, and each new stanza is appended to what the
  // session already holds.
  EXPECT_TRUE(RouteToSessions("ALICE@example.com", "<c/>"));
  EXPECT_EQ(home->Output, "<b/><c/>");
  EXPECT_EQ(work->Output, "<a/><c/>");
  EXPECT_EQ(bob->Output, "");
  EXPECT_FALSE(RouteToSessions("carol@example.com", "<d/>"));
  // With false, sessions are compared by bare JID. With true, the whole JID must match, so a bare
  // JID finds nothing.
  EXPECT_EQ(FindIMSessions("alice@example.com/anything", false).size(), 2u);
  EXPECT_EQ(FindIMSession("bob@example.com/x", true), bob);
  EXPECT_EQ(FindIMSession("bob@example.com", true), nullptr);
  FreeIMServiceLists();
  close(pair[0]);
  close(pair[1]);
  EXPECT_FALSE(RouteToSessions("alice@example.com", "<e/>")) << "no session list: nothing to route to";
}

TEST(IMJid, RoutinesOfTheIMFiles) {
  // Everything from the first "/" on is removed.
  EXPECT_EQ(StripResource("a@b.com/res/more"), "a@b.com");
  EXPECT_EQ(StripResource("a@b.com"), "a@b.com");
  for (auto [flags, text] : std::vector<std::pair<int, const char*>>{
           {3, "both"}, {7, "remove"}, {0, "none"}, {1, "to"}, {2, "from"}, {4, "remove"}}) {
    SCOPED_TRACE(flags);
    EXPECT_EQ(SubscriptionText(flags), text);
  }
  // Letters, digits and "@!-._/" stay as they are. Everything else, including blank, ";", "%", CR,
  // LF and bytes above 127, becomes "%" plus two lowercase hex digits.
  EXPECT_EQ(PercentEncodeField("Joe Doe;x@y.com!-._/%\r\n\xC3\xA9"),
            "Joe%20Doe%3bx@y.com!-._/%25%0d%0a%c3%a9");
  // Both hex cases decode, and invalid or cut-off escapes stay as they are. "%2541" decodes once
  // to "%41" and is not decoded again.
  EXPECT_EQ(PercentDecodeField("%3B%3b%2541%zz%4"), ";;%41%zz%4");
  // Entities are decoded, and a CRLF pair or a lone CR becomes a single blank.
  EXPECT_EQ(IMTextForLog("a &amp; b\r\nnext"), "a & b next");
  EXPECT_EQ(IMTextForLog("one\rtwo"), "one two");
  // Tags are removed and the text between them is kept.
  EXPECT_EQ(IMTextForLog("<b>bold</b> text"), "bold text");
}

}  // namespace
