// The senders of the domain, account and server commands: what each puts
// where in its request, and what each takes from where in the reply.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/StructureUnit.h"
#include "store/remote/CommandClient.h"
#include "store/remote/RemoteAccountCommands.h"
#include "store/remote/RemoteDomainCommands.h"
#include "store/remote/RemoteServerCommands.h"
#include "store/remote/RecordingServer.h"

namespace {

using namespace remotetest;

// Fixture shared by the tests that talk to a RecordingServer: each test connects the client to the
// server's service with kKey before its body runs and disconnects afterwards, so senders called in
// the body go to server_.
class RemoteStoreCommandsTest : public ::testing::Test {
 protected:
  // ASSERT_TRUE inside SetUp stops the test before its body when the connection fails, so no case
  // runs against an unconnected client.
  void SetUp() override { ASSERT_TRUE(ConnectClient(server_.service(), kKey)); }
  void TearDown() override { DisconnectClient(); }
  // Keeps the last request it received and replies with whatever patches Answer last set, which
  // both table tests depend on.
  RecordingServer server_;
};

// Each case calls one sender, then checks the recorded request's total size, its command number in
// the first four bytes, and each listed field at its byte offset.
TEST_F(RemoteStoreCommandsTest, EachSenderPutsItsFieldsWhereTheServerReadsThem) {
  TDomainRecord domain;
  domain.SetDescription("Sales");
  TAccountRecord account;
  account.SetAliases("john;j.smith");
  // The first and last bytes of the image are marked so their places in the request prove the
  // whole image is copied from offset 12: 12 + 1827 = 1839.
  TRemoteAccountImage remote{};
  remote[0] = 0x5A;
  remote[1827] = 0xA5;
  // Output variables shared by all cases; this test only inspects requests, so their values
  // afterwards are never checked.
  int32_t n = 0;
  bool flag = false;
  std::string text;

  // One row per sender; expected holds only the fields worth checking, and every other byte of the
  // request goes unexamined.
  struct Case {
    const char* name;
    std::function<void()> send;
    int32_t command;
    size_t size;
    std::vector<TPatch> expected;
  } cases[] = {
      {"put domain record", [&] { RemotePutDomainRecord(domain, 7, true); }, 4099, 1180,
       {{4, Le32(7)}, {8, Short("Sales")}, {1177, "\x01"}}},
      {"get domain record", [&] { RemoteGetDomainRecord(domain, 3); }, 4100, 1180, {{4, Le32(3)}}},
      {"delete domain", [&] { RemoteDeleteDomain(2); }, 4101, 1180, {{4, Le32(2)}}},
      {"set binding", [&] { RemoteSetDomainBinding(1, "10.0.0.1;10.0.0.2"); }, 4112, 264,
       {{4, Le32(1)}, {8, Short("10.0.0.1;10.0.0.2")}}},
      {"get binding", [&] { RemoteGetDomainBinding(4, text); }, 4113, 264, {{4, Le32(4)}}},
      {"domain created", [&] { RemoteNotifyDomainCreated("new.org"); }, 4124, 260, {{4, Short("new.org")}}},
      {"rename domain", [&] { RemoteRenameDomain("old.org", "new.org"); }, 4125, 516,
       {{4, Short("old.org")}, {260, Short("new.org")}}},
      {"make primary", [&] { RemoteMakeDomainPrimary(5); }, 4126, 8, {{4, Le32(5)}}},
      {"save account", [&] { RemoteSaveAccount("example.com", account, -1, n); }, 4102, 2992,
       {{4, Le32(-1)}, {8, std::string(8, '\0')}, {16 + 260, Short("john;j.smith")}, {2864, Short("example.com")}}},
      {"delete account", [&] { RemoteDeleteAccount("example.com", 9); }, 4104, 2992,
       {{4, Le32(9)}, {16, std::string(16, '\0')}, {2864, Short("example.com")}}},
      {"get by address", [&] { RemoteGetAccountByAddress("john@example.com", account, flag); }, 4135, 3112,
       {{4, std::string(1, '\0')}, {5, Short("john@example.com")}}},
      {"put by address", [&] {
         // The aliases land at 264 + 260 = 524: the record follows the 4-byte command and a
         // 260-byte address field, and aliases sit 260 bytes into the account record, as in "save
         // account" where the record starts at 16.
         TAccountRecord kept;
         kept.SetAliases("john;j.smith");
         RemotePutAccountByAddress("john@example.com", kept);
       }, 4141, 3112,
       {{4, Short("john@example.com")}, {264 + 260, Short("john;j.smith")}}},
      {"open list", [&] { RemoteOpenAccountList("example.com", "U_Type = 0", 2, 10, n); }, 4109, 364,
       {{4, Le32(10)}, {8, Short("example.com")}, {104, Short("U_Type = 0")}, {360, "\x02"}}},
      {"next account", [&] { RemoteNextAccount(account, n, flag); }, 4110, 2864, {{4, std::string(2860, '\0')}}},
      {"close list", [&] { RemoteCloseAccountList(); }, 4111, 2864, {{4, std::string(2860, '\0')}}},
      {"alias free", [&] { RemoteIsAliasFree("example.com", "a;b", flag); }, 4128, 520,
       {{4, Short("a;b")}, {260, Short("example.com")}, {516, std::string(4, '\0')}}},
      {"mailbox duplicate", [&] { RemoteFindMailboxDuplicate("box", "secret", "a;b", "example.com", flag); }, 4127,
       904, {{4, Short("box")}, {260, Short("secret")}, {516, Short("a;b")}, {772, Short("example.com")}}},
      {"put remote account", [&] { RemotePutRemoteAccount(remote, 6); }, 4105, 1840,
       {{4, Le32(6)}, {8, Le32(0)}, {12, "\x5A"}, {1839, "\xA5"}}},
      {"get remote account", [&] { RemoteGetRemoteAccount(remote, 8, n); }, 4106, 1840, {{4, Le32(8)}}},
      {"delete remote account", [&] { RemoteDeleteRemoteAccount(3); }, 4107, 1840, {{4, Le32(3)}}},
      {"storage statistics", [&] {
         // The image starts zeroed; only the two names in the request are checked, not what comes
         // back.
         TStorageStatisticsImage s{};
         RemoteStorageStatistics("example.com", "john", s);
       }, 4138, 344, {{4, Short("example.com")}, {132, Short("john")}}},
      {"spam database info", [&] {
         // The request carries only 512 zero bytes after the command, so only the command and that
         // zeroed area are compared.
         TSpamDatabaseInfo info;
         RemoteSpamDatabaseInfo(info);
       }, 4139, 516, {{4, std::string(512, '\0')}}},
      {"next free name", [&] { RemoteNextFreeFileName("1queue\\", ".tmp", 42, text, n); }, 4119, 780,
       {{4, Le32(42)}, {8, Short("1queue\\")}, {264, Short(".tmp")}}},
      {"service message", [&] { RemoteServiceMessage(3, 1281, -1, 65536); }, 4131, 20,
       {{4, std::string("\x03\0\0\0", 4)}, {8, Le32(1281)}, {12, Le32(-1)}, {16, Le32(65536)}}},
      {"service message result", [&] { RemoteServiceMessageResult(4, 7, 8, 9, n); }, 4156, 24,
       {{4, "\x04"}, {8, Le32(7)}, {12, Le32(8)}, {16, Le32(9)}, {20, Le32(0)}}},
      {"anti-virus info", [&] {
         // No fields are listed, so for this sender only the size 104 and the command number are
         // checked.
         TAntiVirusInfoImage info{};
         RemoteAntiVirusInfo(info);
       }, 4132, 104, {}},
      {"backup", [&] { RemoteCreateBackup(n); }, 4133, 8, {{4, Le32(0)}}},
  };
  // SCOPED_TRACE tags any failure with the case name; the size is asserted before the field checks
  // so substr never reads past a short request, and an ASSERT failure ends the whole test rather
  // than just this case.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.send();
    const std::string request = server_.LastRequest();
    ASSERT_EQ(request.size(), c.size);
    // Le32 gives the number as four little-endian bytes, e.g. 4099 = 0x1003 becomes 03 10 00 00.
    EXPECT_EQ(request.substr(0, 4), Le32(c.command));
    // Short yields one length byte plus the characters, as the 6-byte compare of "opt=1" in the
    // convert test shows, so each compare covers the prefix too.
    for (const TPatch& field : c.expected) EXPECT_EQ(request.substr(field.offset, field.bytes.size()), field.bytes) << "at " << field.offset;
  }
}

// Each case sets the server's reply patches, runs the sender, and turns what the sender handed
// back into a string compared with expected.
TEST_F(RemoteStoreCommandsTest, EachSenderTakesItsReplyFieldsFromTheirPlaces) {
  struct Case {
    const char* name;
    std::vector<TPatch> reply;
    std::function<std::string()> receive;  // what the sender handed back
    std::string expected;
  } cases[] = {
      {"domain record", {{8, Short("Support")}},
       [] {
         TDomainRecord r;
         RemoteGetDomainRecord(r, 0);
         return r.Description();
       }, "Support"},
      {"binding", {{8, Short("192.0.2.1")}},
       [] {
         std::string list;
         RemoteGetDomainBinding(0, list);
         return list;
       }, "192.0.2.1"},
      {"index of a new account", {{4, Le32(17)}},
       [] {
         // Starts at -5 so a result of 17 can only have come from the reply's offset 4.
         int32_t index = -5;
         RemoteSaveAccount("d", TAccountRecord(), -1, index);
         return std::to_string(index);
       }, "17"},
      {"account by address", {{4, "\x01"}, {264 + 260, Short("ann")}},
       [] {
         // The found flag comes from reply byte 4 and the record from offset 264, so the aliases
         // at 264 + 260 reach Aliases(); std::to_string(true) prints "1".
         TAccountRecord r;
         bool found = false;
         RemoteGetAccountByAddress("ann@d", r, found);
         return std::to_string(found) + " " + r.Aliases();
       }, "1 ann"},
      {"count of an opened list", {{4, Le32(10000)}},
       [] {
         int32_t count = 0;
         RemoteOpenAccountList("d", "", 0, 0, count);
         return std::to_string(count);
       }, "10000"},
      {"next account", {{8 + 260, Short("bob")}, {2856, Le32(41)}, {2860, "\x01"}},
       [] {
         // In this reply the record starts at 8, with the position at 2856 and the end flag at
         // 2860, after the record.
         TAccountRecord r;
         int32_t position = 0;
         bool end = false;
         RemoteNextAccount(r, position, end);
         return r.Aliases() + " " + std::to_string(position) + " " + std::to_string(end);
       }, "bob 41 1"},
      {"alias free", {{516, "\x01"}},
       [] {
         bool free = false;
         RemoteIsAliasFree("d", "x", free);
         return std::to_string(free);
       }, "1"},
      {"mailbox duplicate", {{900, "\x01"}},
       [] {
         bool duplicate = false;
         RemoteFindMailboxDuplicate("m", "p", "a", "d", duplicate);
         return std::to_string(duplicate);
       }, "1"},
      {"remote account", {{8, Le32(3)}, {12, "\x77"}, {1839, "\x88"}},
       [] {
         // The count comes from offset 8 and the image from 12 on, so byte 1839 becomes r[1827];
         // 0x77 and 0x88 print as 119 and 136.
         TRemoteAccountImage r{};
         int32_t count = 0;
         RemoteGetRemoteAccount(r, 0, count);
         return std::to_string(count) + " " + std::to_string(r[0]) + " " + std::to_string(r[1827]);
       }, "3 119 136"},
      {"storage statistics", {{260, "\x11"}, {343, "\x22"}},
       [] {
         // The image is read from offset 260, so reply byte 343 becomes s[83] (343 - 260); 0x11
         // and 0x22 print as 17 and 34.
         TStorageStatisticsImage s{};
         RemoteStorageStatistics("", "", s);
         return std::to_string(s[0]) + " " + std::to_string(s[83]);
       }, "17 34"},
      {"spam database", {{4, Short("3.1")}, {260, Short("2026-01-02")}},
       [] {
         TSpamDatabaseInfo info;
         RemoteSpamDatabaseInfo(info);
         return info.Version() + " " + info.Date();
       }, "3.1 2026-01-02"},
      {"next free name", {{520, Short("1queue\\00007.tmp")}, {776, Le32(7)}},
       [] {
         // The name is taken from reply offset 520 and the count used from 776.
         std::string name;
         int32_t used = 0;
         RemoteNextFreeFileName("1queue\\", ".tmp", 1, name, used);
         return name + " " + std::to_string(used);
       }, "1queue\\00007.tmp 7"},
      {"service answer", {{20, Le32(-2)}},
       [] {
         // The answer is read from reply offset 20, and -2 shows it is taken as signed.
         int32_t answer = 0;
         RemoteServiceMessageResult(0, 1, 2, 3, answer);
         return std::to_string(answer);
       }, "-2"},
      {"anti-virus info", {{4, "\x31"}, {103, "\x32"}},
       [] {
         // The image is read from offset 4, so reply byte 103 becomes info[99]; '1' and '2' are 49
         // and 50.
         TAntiVirusInfoImage info{};
         RemoteAntiVirusInfo(info);
         return std::to_string(info[0]) + " " + std::to_string(info[99]);
       }, "49 50"},
      {"backup size", {{4, Le32(123456)}},
       [] {
         int32_t size = 0;
         RemoteCreateBackup(size);
         return std::to_string(size);
       }, "123456"},
  };
  // Answer is reset before every receive, so each case reads only its own reply patches.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server_.Answer(c.reply);
    EXPECT_EQ(c.receive(), c.expected);
  }
}

// A false first argument sends the domain record and a true one the account record; the record
// goes at offset 520 either way, and it is only updated from the reply when the status is zero.
TEST_F(RemoteStoreCommandsTest, ConvertingOptionsSendsEitherRecordAndTakesTheReplyOnlyOnSuccess) {
  TDomainRecord domain;
  domain.SetDomainFolder("folder");
  // The changed description comes back at 520, the record's place, and is copied into domain
  // because the exchange succeeds.
  server_.Answer({{520, Short("Changed")}});
  TRemoteResult result = RemoteConvertAccountOptions(false, "example.com", "opt=1", domain.Bytes());
  EXPECT_TRUE(result.Ok());
  std::string request = server_.LastRequest();
  ASSERT_EQ(request.size(), 3368u);
  EXPECT_EQ(request.substr(4, 1), std::string(1, '\0'));
  EXPECT_EQ(request.substr(5, 6), Short("opt=1"));
  EXPECT_EQ(request.substr(261, 12), Short("example.com"));
  EXPECT_EQ(request.substr(520 + 1041, 7), Short("folder"));
  // Nothing of the domain record's size spills into the larger field.
  EXPECT_EQ(request.substr(520 + 1169), std::string(3368 - 520 - 1169, '\0'));
  EXPECT_EQ(domain.Description(), "Changed");

  TAccountRecord account;
  account.SetAliases("kept");
  // A status of 3 at reply offset 0 marks failure, so the "lost" aliases in the reply must not
  // reach the caller's record.
  server_.Answer({{0, Le32(3)}, {520 + 260, Short("lost")}});
  result = RemoteConvertAccountOptions(true, "example.com", "", account.Bytes());
  EXPECT_EQ(result.Status, 3u);
  // Byte 4 carries the record choice: 0 for the domain record above, 1 here for the account.
  EXPECT_EQ(server_.LastRequest()[4], '\x01');
  EXPECT_EQ(account.Aliases(), "kept");
}

// With the server gone, each sender reports Exchanged false and returns its own command number as
// Status, e.g. 4100 for getting a domain record, and leaves most outputs as the caller set them.
TEST(RemoteStoreCommandsOffline, AFailedExchangeLeavesTheCommandNumberAndTheCallersValues) {
  DisconnectServer();
  TDomainRecord domain;
  domain.SetDescription("unchanged");
  TRemoteResult result = RemoteGetDomainRecord(domain, 0);
  EXPECT_FALSE(result.Exchanged);
  EXPECT_EQ(result.Status, 4100u);
  EXPECT_EQ(domain.Description(), "unchanged");

  std::string list = "kept";
  EXPECT_EQ(RemoteGetDomainBinding(0, list).Status, 4113u);
  EXPECT_EQ(list, "kept");

  // The account found by address is the request's empty record.
  TAccountRecord account;
  // Set beforehand so the cleared value after the call shows the record was replaced, not left
  // alone.
  account.SetAliases("stale");
  // Preset to true so that reading false afterwards proves the sender reset it.
  bool found = true;
  EXPECT_EQ(RemoteGetAccountByAddress("a@b", account, found).Status, 4135u);
  EXPECT_FALSE(found);
  EXPECT_EQ(account.Aliases(), "");

  // Preset to true so the false result shows the failed exchange still writes the flag.
  bool free = true;
  EXPECT_FALSE(RemoteIsAliasFree("d", "a", free).Exchanged);
  EXPECT_FALSE(free);
}

}  // namespace
