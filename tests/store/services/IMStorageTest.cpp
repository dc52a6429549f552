// A user's IM files: roster, privacy lists, offline messages, the IM log.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <regex>
#include <string>

#include "store/accounts/AccountFixture.h"
#include "store/services/IMJid.h"
#include "store/services/IMServices.h"
#include "store/services/IMStorage.h"
#include "store/services/ServiceFixture.h"

namespace {

using accounttest::TAccountInstallation;
using accounttest::TRecordBytes;

// An installation with the users alice and bob of example.com, each with a
// mailbox folder, and carol without one.
class IMStore : public testing::Test {
 protected:
  IMStore() {
    install_.WriteUsers("example.com", {TRecordBytes::User("alice", "alice", "pw").Str(1028, 127, "example.com\\alice\\"),
                                        TRecordBytes::User("bob", "bob", "pw").Str(1028, 127, "example.com\\bob\\"),
                                        TRecordBytes::User("carol", "carol", "pw")});
  }
  ~IMStore() override { FreeIMServiceLists(); }

  std::string Folder(const std::string& user) const { return install_.Mail() + "example.com/" + user + "/~im/"; }
  std::string Relative(const std::string& user, const std::string& file) const {
    return "mail/example.com/" + user + "/~im/" + file;
  }
  void WriteIM(const std::string& user, const std::string& file, const std::string& text) const {
    install_.Write(Relative(user, file), text);
  }
  std::string ReadIM(const std::string& user, const std::string& file) const {
    return install_.Read(Relative(user, file));
  }
  // A privacy store whose default list is `list` with these items.
  void WritePrivacy(const std::string& user, const std::string& items) const {
    WriteIM(user, "privacy.dat",
            PercentEncodeField("<default name=\"main\">") + "\r\nmain\r\n" +
                PercentEncodeField("<list name=\"main\">" + items + "</list>") + "\r\n");
  }
  TIMSession* Session(const std::string& jid) {
    CreateIMServiceLists();
    auto s = std::make_unique<TIMSession>();
    s->JID = jid;
    TIMSession* made = s.get();
    IMSessionList()->Add(std::move(s));
    return made;
  }

  TAccountInstallation install_;
};

// IMFolder appends the ~im folder with a backslash separator, so "x\\y" becomes "x\\y\\~im\\"; an
// empty folder gives an empty result rather than a bare "\\~im\\".
TEST_F(IMStore, TheIMFolderLiesInTheAccountsMailbox) {
  TAccountRecord account;
  ASSERT_TRUE(FindAccount("alice@example.com", account, false));
  EXPECT_EQ(NativePath(IMFolderOf(account)), Folder("alice"));
  EXPECT_EQ(IMFolder("x\\y"), "x\\y\\~im\\");
  EXPECT_EQ(IMFolder(""), "");
}

// Fields are separated by semicolons and percent-encoded, so %3b stands for a literal semicolon;
// the third line ends in a bare LF and the last line has no ending at all.
TEST_F(IMStore, RosterLinesAreReadAsTheServerWritesThem) {
  WriteIM("alice", "roster.dat",
          "bob@example.com/home;Bob;Friends%3b%3bWork;;3;;\r\n"
          ";nobody;;;3;;\r\n"
          "carol@example.com;Carol;;;0;;\n"
          "dave@example.com;Dave;;Subscribe;3;;\r\n"
          "room@conference.example.com;Room;;;1;conference;%3cnick%3eme%3c%2fnick%3e\r\n"
          "eve@example.com;E");
  TRoster roster;
  ASSERT_TRUE(LoadRoster(Folder("alice"), roster));
  ASSERT_EQ(roster.size(), 5u) << "the empty JID is skipped, the cut last line is read as far as it goes";
  // The resource /home is dropped from the stored JID, and "Friends%3b%3bWork" decodes to
  // "Friends;;Work".
  EXPECT_EQ(roster[0], (TRosterItem{"bob@example.com", "Bob", "Friends;;Work", "", "", 3, false, ""}));
  // The ask comes from the stored flags: carol's line has flags 0 and an empty ask field yet reads
  // back as subscribe, while dave's has Subscribe with flags 3 and reads back empty.
  EXPECT_EQ(roster[1].Ask, "subscribe") << "no subscription and no request: a request is pending";
  EXPECT_EQ(roster[2].Ask, "") << "both ways subscribed: the request is over";
  EXPECT_EQ(roster[3].Type, "conference");
  // The last field is percent-decoded like the others, so "%3cnick%3e" becomes "<nick>".
  EXPECT_EQ(roster[3].Extra, "<nick>me</nick>");
  EXPECT_EQ(roster[4].JID, "eve@example.com");
  EXPECT_EQ(roster[4].Name, "E");

  // The JID filter ignores case and the resource, and the call refills the vector, so the five
  // earlier items are replaced by dave's one.
  ASSERT_TRUE(LoadRoster(Folder("alice"), roster, "DAVE@example.com/any"));
  ASSERT_EQ(roster.size(), 1u);
  EXPECT_EQ(roster[0].Name, "Dave");
  // A failed load still clears the vector it was given.
  EXPECT_FALSE(LoadRoster(Folder("bob"), roster)) << "no roster file";
  EXPECT_TRUE(roster.empty());
}

// The stored roster gives bob flags 1, carol 3 and dave 2, so each effect below can be traced to
// one of those values.
TEST_F(IMStore, SaveRosterMergesRemovesAndPushesToTheUsersSessions) {
  WriteIM("alice", "roster.dat",
          "bob@example.com;Bob;Friends;;1;;\r\ncarol@example.com;Carol;;;3;;\r\ndave@example.com;Dave;;;2;;\r\n");
  // Only sessions whose bare JID is the roster owner's receive the push; bob's session is there to
  // prove that.
  TIMSession* home = Session("alice@example.com/home");
  TIMSession* other = Session("bob@example.com/x");
  TRosterItem bob{"BOB@example.com", "", "", "", "", 2, false, ""};
  TRosterItem carol{"carol@example.com", "", "", "", "", 0, true, ""};
  TRosterItem erin{"erin@example.com", "Erin & co", "A;;B", "subscribe", "", 0, false, ""};
  // bob is sent with flags 2 in a different case, carol carries the removal flag, and erin is new.
  // With the fourth argument true, bob's stored 1 and pushed 2 combine to 3.
  ASSERT_TRUE(SaveRoster("alice@example.com", Folder("alice"), {bob, carol, erin}, true, false, "", false));

  TRoster roster;
  ASSERT_TRUE(LoadRoster(Folder("alice"), roster));
  ASSERT_EQ(roster.size(), 3u);
  EXPECT_EQ(roster[0].Name, "Bob") << "an empty name keeps the stored one";
  EXPECT_EQ(roster[0].Groups, "Friends");
  EXPECT_EQ(roster[0].Flags, 3) << "pushed bits join the stored ones";
  EXPECT_EQ(roster[1].JID, "dave@example.com") << "the last entry moves into the removed one's place";
  EXPECT_EQ(roster[2].JID, "erin@example.com");
  // The push keeps the JID as the caller gave it but takes name and groups from the merged entry.
  // Flags 3 become subscription both and 0 become none, and a removed item is sent with
  // subscription remove. The ";;" in erin's groups splits them into two group elements, and "&" is
  // escaped.
  EXPECT_EQ(home->Output,
            "<iq type=\"set\"><query xmlns=\"jabber:iq:roster\">"
            "<item jid=\"BOB@example.com\" name=\"Bob\" subscription=\"both\"><group>Friends</group></item>"
            "<item jid=\"carol@example.com\" name=\"Carol\" subscription=\"remove\"/>"
            "<item jid=\"erin@example.com\" name=\"Erin &amp; co\" ask=\"subscribe\" subscription=\"none\">"
            "<group>A</group><group>B</group></item></query></iq>");
  EXPECT_TRUE(home->PendingOutput);
  EXPECT_EQ(other->Output, "");
}

TEST_F(IMStore, SaveRosterWithoutMergeKeepsStoredFlagsAndCanTakeTheStoredAsk) {
  WriteIM("alice", "roster.dat", "bob@example.com;Bob;;subscribe;1;;\r\n");
  TRosterItem bob{"bob@example.com", "Robert", "", "", "", 2, false, ""};
  ASSERT_TRUE(SaveRoster("alice@example.com", Folder("alice"), {bob}, false, true, "", false));
  TRoster roster;
  ASSERT_TRUE(LoadRoster(Folder("alice"), roster));
  ASSERT_EQ(roster.size(), 1u);
  EXPECT_EQ(roster[0].Flags, 1);
  EXPECT_EQ(roster[0].Ask, "subscribe");
  EXPECT_EQ(roster[0].Name, "Robert");
  // Unlike the call above, this one passes true as the last argument, and the stored 1 is
  // overwritten by bob's 2.
  ASSERT_TRUE(SaveRoster("alice@example.com", Folder("alice"), {bob}, false, false, "", true));
  ASSERT_TRUE(LoadRoster(Folder("alice"), roster));
  EXPECT_EQ(roster[0].Flags, 2) << "own flags replace the stored ones";
}

TEST_F(IMStore, ARosterThatCannotBeWrittenIsReportedAndNothingIsLost) {
  WriteIM("alice", "roster.dat", "bob@example.com;Bob;;;3;;\r\n");
  // A folder in the way of the file: the atomic replace cannot rename over it.
  std::filesystem::remove(install_.Native(Relative("alice", "roster.dat")));
  std::filesystem::create_directories(install_.Native(Relative("alice", "roster.dat")));
  // A directory now sits where roster.dat was, so SaveRoster must report false instead of claiming
  // success.
  EXPECT_FALSE(SaveRoster("alice@example.com", Folder("alice"), {{"x@y.z", "", "", "", "", 1, false, ""}}, true,
                          false, "", false));
  // An empty folder is refused even with nothing to save.
  EXPECT_FALSE(SaveRoster("alice@example.com", "", {}, true, false, "", false));
}

TEST_F(IMStore, KeyedStoreLookupAndUpdate) {
  std::string value;
  std::string first = "<default name=\"main\">";
  // The fifth argument true starts the file, with `first` as its first line.
  ASSERT_TRUE(AccessIMStore(Folder("alice"), "privacy.dat", "main", value, true, false, first, "<list a=\"1\"/>"));
  first.clear();
  // A plain update adds the pair and hands back the file's first line through `first`.
  ASSERT_TRUE(AccessIMStore(Folder("alice"), "privacy.dat", "other", value, false, false, first, "x;y z"));
  EXPECT_EQ(first, "<default name=\"main\">") << "the file's first line comes back";
  // Spaces, quotes, =, < and > are percent-encoded, while / and the plain key "other" are written
  // as they are. Each line ends in CRLF.
  EXPECT_EQ(ReadIM("alice", "privacy.dat"),
            "%3cdefault%20name%3d%22main%22%3e\r\nmain\r\n%3clist%20a%3d%221%22/%3e\r\nother\r\nx%3by%20z\r\n");
  ASSERT_TRUE(AccessIMStore(Folder("alice"), "privacy.dat", "main", value, false, false, first, "<new/>"));
  ASSERT_TRUE(AccessIMStore(Folder("alice"), "privacy.dat", "other", value, false, false, first, ""));

  first.clear();
  // The sixth argument true makes the call a lookup: value and `first` are filled and nothing is
  // written.
  EXPECT_TRUE(AccessIMStore(Folder("alice"), "privacy.dat", "main", value, false, true, first, ""));
  EXPECT_EQ(first, "<default name=\"main\">");
  EXPECT_EQ(value, "<new/>");
  // A lookup of a key that is not in the file still returns true, with an empty value.
  EXPECT_TRUE(AccessIMStore(Folder("alice"), "privacy.dat", "other", value, false, true, first, ""));
  EXPECT_EQ(value, "") << "an update with an empty value removed the pair";

  for (const char* bad : {"", ".", "..", "../privacy.dat", "a/b", "a\\b", "c:x"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(AccessIMStore(Folder("alice"), bad, "k", value, false, false, first, "v"));
  }
  // bob has no privacy.dat, so a lookup fails rather than returning an empty value.
  EXPECT_FALSE(AccessIMStore(Folder("bob"), "privacy.dat", "main", value, false, true, first, ""));
}

TEST_F(IMStore, ATruncatedKeyedStoreKeepsItsWholePairs) {
  // Two whole pairs follow the first line, and "thr" is a key with no value line.
  WriteIM("alice", "privacy.dat", "first\r\none\r\n1\r\ntwo\r\n2\r\nthr");
  const TIMStore store = ParseIMStore(install_.Read(Relative("alice", "privacy.dat")));
  EXPECT_EQ(store.FirstLine, "first");
  EXPECT_EQ(store.Pairs, (std::vector<std::pair<std::string, std::string>>{{"one", "1"}, {"two", "2"}}));
  // An empty text gives an empty first line and, by the parse above, no pairs.
  EXPECT_EQ(ParseIMStore("").FirstLine, "");
}

// Each process adds its own keys while the other runs. The store ends with the seed plus 2 × 40 =
// 81 pairs only if no read-and-rewrite drops a pair written by the other process in between.
TEST_F(IMStore, TwoProcessesUpdatingOneStoreLoseNothing) {
  constexpr int kEach = 40;
  std::string first = "<default name=\"main\">";
  std::string value;
  ASSERT_TRUE(AccessIMStore(Folder("alice"), "privacy.dat", "seed", value, true, false, first, "0"));
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::string f;
    std::string v;
    bool ok = true;
    for (int i = 0; i < kEach; ++i)
      ok = AccessIMStore(Folder("alice"), "privacy.dat", "child" + std::to_string(i), v, false, false, f, "c") && ok;
    // _exit ends the child without running the exit handlers and static destructors it shares with
    // the parent's test runner.
    _exit(ok ? 0 : 1);
  }
  for (int i = 0; i < kEach; ++i)
    EXPECT_TRUE(AccessIMStore(Folder("alice"), "privacy.dat", "parent" + std::to_string(i), value, false, false,
                              first, "p"));
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  const TIMStore store = ParseIMStore(ReadIM("alice", "privacy.dat"));
  // Both processes exited cleanly, so any shortfall below 81 is a lost update.
  EXPECT_EQ(store.Pairs.size(), static_cast<std::size_t>(1 + 2 * kEach));
}

TEST_F(IMStore, PrivacyListsDecideBySenderAndSubscription) {
  // bob has flags 3 and carol flags 1; the cases below rely on those values for their subscription
  // checks.
  WriteIM("alice", "roster.dat", "bob@example.com;Bob;;;3;;\r\ncarol@example.com;Carol;;;1;;\r\n");
  struct {
    const char* name;
    const char* items;
    const char* sender;
    bool blocked;
  } cases[] = {
      {"a first item without jid denies everyone", "<item type=\"deny\"/><item type=\"allow\"/>", "x@other.org", true},
      {"an item for another jid is skipped", "<item jid=\"zed@other.org\" type=\"allow\"/><item type=\"deny\"/>",
       "x@other.org/res", true},
      {"the jid is compared without resource and case", "<item jid=\"X@Other.org/r\" type=\"allow\"/><item type=\"deny\"/>",
       "x@other.org", false},
      {"both applies to a sender subscribed both ways", "<item subscription=\"both\" type=\"deny\"/>",
       "bob@example.com", true},
      {"both does not apply to a one-way subscription", "<item subscription=\"both\" type=\"deny\"/>",
       "carol@example.com", false},
      {"to applies to bit 1", "<item subscription=\"to\" type=\"deny\"/>", "carol@example.com", true},
      {"from does not apply to bit 1 alone", "<item subscription=\"from\" type=\"deny\"/>", "carol@example.com",
       false},
      {"an unknown sender has flags 0", "<item subscription=\"to\" type=\"deny\"/>", "x@other.org", false},
      {"another subscription value applies", "<item subscription=\"none\" type=\"deny\"/>", "x@other.org", true},
      {"no item applies", "<item jid=\"zed@other.org\" type=\"deny\"/>", "x@other.org", false},
      {"the sender is never blocked by its own list", "<item type=\"deny\"/>", "alice@example.com/phone", false},
  };
  // Each case rewrites the whole list, so no item from an earlier case is still present. The first
  // item that applies decides, and a list with no applying item does not block.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WritePrivacy("alice", c.items);
    // The first argument is the sender and the third the receiver, whose bare JID names the user
    // whose privacy.dat is read.
    EXPECT_EQ(IsBlockedByPrivacy(c.sender, "", "alice@example.com/home"), c.blocked);
  }
  WritePrivacy("alice", "<item type=\"deny\"/>");
  // An empty sender falls back to the second argument. With both empty nothing is blocked, and
  // neither an unknown receiver nor a user without privacy.dat blocks anything.
  EXPECT_TRUE(IsBlockedByPrivacy("", "x@other.org", "alice@example.com")) << "the fallback sender";
  EXPECT_FALSE(IsBlockedByPrivacy("", "", "alice@example.com"));
  EXPECT_FALSE(IsBlockedByPrivacy("x@other.org", "", "nobody@example.com"));
  EXPECT_FALSE(IsBlockedByPrivacy("x@other.org", "", "bob@example.com")) << "no privacy.dat";

  std::filesystem::remove(install_.Native(Relative("alice", "roster.dat")));
  WritePrivacy("alice", "<item subscription=\"both\" type=\"deny\"/>");
  // With no roster the sender's flags cannot be checked, and a subscription item then applies to
  // everyone.
  EXPECT_TRUE(IsBlockedByPrivacy("bob@example.com", "", "alice@example.com")) << "no roster: the item applies";
  WriteIM("alice", "privacy.dat", PercentEncodeField("<default name=\"gone\">") + "\r\n");
  // The default names a list "gone" that the file does not hold, so there is nothing to apply.
  EXPECT_FALSE(IsBlockedByPrivacy("x@other.org", "", "alice@example.com")) << "the default list is missing";
}

TEST_F(IMStore, OfflineMessagesAreStoredOnlyForUsersWithALastFile) {
  // alice has no last.dat yet, so the message is refused and no pending.dat is made.
  EXPECT_FALSE(StoreOfflineIMMessage("x@other.org", "alice@example.com", "", {}, "", "", "chat", "hi"));
  EXPECT_FALSE(install_.Exists(Relative("alice", "pending.dat")));
  EXPECT_FALSE(StoreOfflineIMMessage("x@other.org", "nobody@example.com", "", {}, "", "", "", "hi"));

  // Only the first line's number is read; the rest of the file does not matter here.
  WriteIM("alice", "last.dat", "0\r\nignored\r\n");
  TAccountRecord account;
  std::string path;
  std::int32_t number = -1;
  // The lookup ignores the case and resource of the JID and returns the account, the IM folder and
  // the number.
  ASSERT_TRUE(ReadLastIMValue("Alice@example.com/home", account, path, number));
  EXPECT_EQ(number, 0);
  EXPECT_EQ(NativePath(path), Folder("alice"));

  // The subject and body are escaped and the extra XML is appended after the body as is. Of the
  // attributes, only id survives: an empty value or a name with a space is dropped.
  ASSERT_TRUE(StoreOfflineIMMessage("x@other.org/pc", "alice@example.com", "Re: <plans>",
                                    {{"id", "m1"}, {"empty", ""}, {"bad name", "v"}}, "", "<extra/>", "chat",
                                    "a & b"));
  // The fifth argument's text appears nowhere in the stored element. An empty type leaves out the
  // type attribute, and an empty body still gives an empty body element.
  ASSERT_TRUE(StoreOfflineIMMessage("y@other.org", "alice@example.com", "", {}, "message><evil", "", "", ""));
  const std::string pending = ReadIM("alice", "pending.dat");
  const std::regex expected(
      "<message from=\"x@other.org/pc\" to=\"alice@example.com\" type=\"chat\" id=\"m1\">"
      "<subject>Re: &lt;plans&gt;</subject><body>a &amp; b</body><extra/>"
      "<x from=\"x@other.org/pc\" stamp=\"[0-9]{8}T[0-9]{2}:[0-9]{2}:[0-9]{2}\" xmlns=\"jabber:x:delay\"/></message>"
      "<message from=\"y@other.org\" to=\"alice@example.com\"><body></body>"
      "<x from=\"y@other.org\" stamp=\"[0-9T:]+\" xmlns=\"jabber:x:delay\"/></message>");
  // Messages are appended one after another with no separator, each ending in a delay element that
  // names the sender and has a stamp of the form yyyymmddThh:mm:ss.
  EXPECT_TRUE(std::regex_match(pending, expected)) << pending;
}

TEST_F(IMStore, IMLogLinesCarrySubjectAndBodyOnOneLine) {
  // LogIMMessage writes under the im folder of this logs path, which the loop below reads back.
  ServerSettings().SetLogsPath(install_.Native("logs/"));
  EXPECT_TRUE(LogIMMessage("<message><subject>Plans\r\nfor today</subject><body>line one\r\nline two</body></message>",
                           "alice@example.com/home", "bob@example.com/work"));
  EXPECT_TRUE(LogIMMessage("<message><body>&lt;b&gt; is &amp; stays</body></message>", "a@x", "b@y"));
  // A message with an empty body or text that is not XML is not logged and returns false.
  EXPECT_FALSE(LogIMMessage("<message><body></body></message>", "a@x", "b@y"));
  EXPECT_FALSE(LogIMMessage("not xml at all", "a@x", "b@y"));
  std::string log;
  for (const auto& entry : std::filesystem::directory_iterator(install_.Native("logs/im")))
    log += testsupport::TempDir::read(entry.path().string());
  // A line is "[hh:mm] <from> <to>", then "[subject]" if there is one, then the body. Resources
  // are dropped, each CRLF inside a field becomes one space, and entities are decoded.
  const std::regex expected(
      "\\[[0-9]{2}:[0-9]{2}\\] <alice@example.com> <bob@example.com> \\[Plans for today\\] line one line two\r\n"
      "\\[[0-9]{2}:[0-9]{2}\\] <a@x> <b@y> <b> is & stays\r\n");
  EXPECT_TRUE(std::regex_match(log, expected)) << log;
}

// The IM service hears of a waiting message when the user's number is set.
class IMOfflineNotice : public ServiceFixture {
 protected:
  TAccountInstallation install_;
};

// The stored number 42 is what the request passes on to the IM service.
TEST_F(IMOfflineNotice, TheIMServiceIsToldTheLastNumber) {
  install_.WriteUsers("example.com", {TRecordBytes::User("alice", "alice", "pw").Str(1028, 127, "example.com\\alice\\")});
  install_.Write("mail/example.com/alice/~im/last.dat", "42\r\n");
  Run(kServiceIM);
  ASSERT_TRUE(StoreOfflineIMMessage("x@other.org", "alice@example.com", "", {}, "", "", "", "hi"));
  const std::string name = GetServiceName(kServiceIM, false);
  // The request reaches the service asynchronously, so it is polled for. The check after it prints
  // the recorded text if the wait ended without a match.
  Eventually([&] { return Requests(name) == "4096 1281 42 0\n"; });
  EXPECT_EQ(Requests(name), "4096 1281 42 0\n");
}

}  // namespace
