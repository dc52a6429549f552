// The bytes every command sender puts on the wire and the places it reads
// its answer from, pinned against a server that answers each command with a
// patterned reply. A field moved, resized or written by another kind shows
// here as a changed digest, whatever table or helper the sender uses.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/crypto/Digest.h"
#include "store/accounts/DomainList.h"
#include "store/accounts/TAccountRecord.h"
#include "store/accounts/TDomainRecord.h"
#include "store/remote/CommandClient.h"
#include "store/remote/RecordingServer.h"
#include "store/remote/RemoteAccountCommands.h"
#include "store/remote/RemoteCommands.h"
#include "store/remote/RemoteDomainCommands.h"
#include "store/remote/RemoteFiles.h"
#include "store/remote/RemoteServerCommands.h"
#include "support/FakeControlService.h"
#include "support/TempDir.h"

namespace {

using remotetest::ConnectClient;
using remotetest::DisconnectClient;
using testsupport::FakeControlService;
using testsupport::TempDir;

// Key shared by the service and the client, so that each side can read the other's requests and
// replies.
constexpr char kWireKey[] = "the key of the command wire tests";

// Byte i is i*7+seed, truncated to eight bits: with seed 13, bytes 0, 1 and 2 are 13, 20 and 27,
// and byte 37 is 272 mod 256, which is 16. Every offset holds a known value, so a field that moves
// changes the digest.
std::vector<std::uint8_t> WirePattern(std::size_t size, unsigned seed) {
  std::vector<std::uint8_t> bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + seed);
  return bytes;
}

// Digests are what the cases pin, in place of whole byte strings.
std::string WireDigest(std::span<const std::uint8_t> bytes) { return Md5OfString(bytes.data(), bytes.size(), true); }
std::string WireDigest(const std::string& bytes) { return Md5OfString(bytes, true); }

// Copies the value's four bytes in host order, starting at offset at; the string must already hold
// at+4 bytes.
void WirePutLe32(std::string& bytes, std::size_t at, std::uint32_t value) { std::memcpy(bytes.data() + at, &value, 4); }

// Status 0, then the pattern over the largest record the command answers
// with; a few commands get the reply a real server's sender could use.
std::string WirePatternedReply(const std::string& request) {
  // A request shorter than four bytes counts as command 0.
  std::uint32_t command = 0;
  if (request.size() >= 4) std::memcpy(&command, request.data(), 4);
  const TRemoteCommandSpec* spec = FindRemoteCommand(static_cast<std::int32_t>(command));
  // An unknown command is answered at the request's length; a known one at the larger of the
  // spec's size and its reply capacity, so any field the sender reads lies inside the pattern.
  const std::size_t size = spec == nullptr ? request.size() : std::max(spec->size, spec->replyCapacity);
  const std::vector<std::uint8_t> pattern = WirePattern(size, 13);
  std::string reply(pattern.begin(), pattern.end());
  // Status 0 overwrites the first four pattern bytes.
  WirePutLe32(reply, 0, 0);
  if (command == kCmdServerInfo) {
    // A challenge whose length byte claims more than its field holds: read,
    // it stops at the field's end.
    reply.replace(4, 6, remotetest::Short("9.2.0"));
    reply[132] = static_cast<char>(200);
  } else if (command == kCmdGetDomainList) {
    // The reply is cut to a 12-byte head plus two entries: bytes 4 to 7 hold the entries' total
    // size and bytes 8 to 11 the count 2.
    reply.resize(12 + 2 * kRemoteDomainListEntrySize);
    WirePutLe32(reply, 4, 2 * kRemoteDomainListEntrySize);
    WirePutLe32(reply, 8, 2);
  }
  return reply;
}

class RemoteCommandWire : public ::testing::Test {
 protected:
  void SetUp() override {
    FakeControlService::Options options;
    options.channelKey = kWireKey;
    // Each test gets a fresh service answering through WirePatternedReply and a client connected
    // to it.
    service_ = std::make_unique<FakeControlService>(WirePatternedReply, options);
    ASSERT_TRUE(ConnectClient(*service_, kWireKey));
  }
  void TearDown() override {
    DisconnectClient();
    // Empties the domain list that the domain-list case fills, so it does not reach the next test.
    SetDomainListBytes("", 0);
  }
  // Every request since the last call, each behind its length.
  std::string TakeRequests() {
    std::string all;
    // The size and colon before each request keep the boundaries in the digest, so two requests
    // cannot run together into the same text as one.
    for (const std::string& request : service_->Requests()) all += std::to_string(request.size()) + ":" + request;
    // Clearing confines each later digest to the requests sent after this call.
    service_->ClearRequests();
    return all;
  }

  std::unique_ptr<FakeControlService> service_;
};

// A record whose bytes are the pattern with the given seed; the cases use different seeds, so
// their records differ.
template <class Record>
Record WirePatterned(unsigned seed) {
  Record record;
  record.Overlay(WirePattern(Record::kSize, seed));
  return record;
}

TEST_F(RemoteCommandWire, EverySenderKeepsItsRequestBytesAndReadsItsReplyFromTheSamePlaces) {
  TempDir temp;
  struct Case {
    const char* name;
    std::function<std::string()> send;  // what the sender read, as text
    const char* requests;               // digest of the requests it sent
    const char* read;
  } cases[] = {
      {"login", [] { return std::to_string(RemoteLogin("admin", "pw", [] { return true; })); }, "4a30c5675155954ca8a7d9fafab382e1",
       "0"},
      {"read settings",
       [] {
         TServerSettings settings;
         return std::to_string(RemoteReadSettings(settings)) + " " + WireDigest(settings.Bytes());
       },
       "cdd96dfe7126e05722d1de9c2011e857",
       "0 68e8ec78b9fa86cf7b62c49b16241706"},
      {"write settings", [] { return std::to_string(RemoteWriteSettings(WirePatterned<TServerSettings>(3))); }, "d6857aaa1ded39b61db364fc97001b20",
       "0"},
      {"domain list",
       [] {
         TServerSettings settings;
         // The domain count is read from the reply head, giving 2 and two names.
         const uint32_t status = FetchDomainList(settings);
         return std::to_string(status) + " " + std::to_string(settings.DomainCount()) + " " +
                WireDigest(GetDomainName(0) + "|" + GetDomainName(1));
       },
       "639f79037bab5516dbbd4afb6754ece7",
       "0 2 b99834bc19bbad24580b3adfa04fb947"},
      {"control service",
       [] {
         TRemoteServiceStates states;
         const bool ok = RemoteControlService(true, 2, true, false, states);
         return std::to_string(ok) + std::to_string(states.smtp) + std::to_string(states.pop3) +
                std::to_string(states.im) + std::to_string(states.groupWare);
       },
       "ef8d94caa7c29ecc339ef9c1115da6bc",
       "11111"},
      {"service statistics",
       [] {
         // One reply fills all seven statistics records, and each is pinned by its own digest.
         std::array<TServiceStatistics, 7> statistics{};
         std::string read = std::to_string(RemoteServiceStatistics(statistics));
         for (const auto& s : statistics) read += " " + WireDigest(s.Bytes());
         return read;
       },
       "d7b4477d838542b4a2ae0099bf88ab40",
       "1 b189c86ffdec458479faff4dd8e9628e 7a656264fc01983cf922807a9c5e6d47 1f4cc9f5a5fdeda6fa421db9badf5fc1 6818845a0494b5fade3155f6a8e47b15 9833da5b6d363c9f049aad8c88b5cf0d fffb2eee2e3b75da1915f114032d455d df1f8c6e47b530e1c2bea34096ffb2b5"},
      {"put domain",
       [] { return std::to_string(RemotePutDomainRecord(WirePatterned<TDomainRecord>(5), 3, true).Status); }, "12eded283576fef659f060e8f5e378b2",
       "0"},
      {"get domain",
       [] {
         TDomainRecord domain;
         return std::to_string(RemoteGetDomainRecord(domain, 5).Status) + " " + WireDigest(domain.Bytes());
       },
       "e58dd6dd145624ba48540fe8b054edb2",
       "0 e6c8a2db2300cc804662e2773e1d9e43"},
      {"delete domain", [] { return std::to_string(RemoteDeleteDomain(7).Status); }, "1e9a4169766ba0702e4e48caf2daea44",
       "0"},
      {"set binding", [] { return std::to_string(RemoteSetDomainBinding(2, "10.0.0.1;10.0.0.2").Status); }, "842f90e2cdc1178b12f18b1601415f42",
       "0"},
      {"get binding",
       [] {
         std::string list;
         RemoteGetDomainBinding(2, list);
         return WireDigest(list);
       },
       "cea0a475b6ca649a9d0a78fdebcd9bb0",
       "d2c81fbcabb9dfe5406381628146b1f2"},
      {"domain created", [] { return std::to_string(RemoteNotifyDomainCreated("example.org").Status); }, "7ff40f6085f8c6ed8fe9b2596f81cadb",
       "0"},
      {"rename domain", [] { return std::to_string(RemoteRenameDomain("old.org", "new.org").Status); }, "8b6f499df37e931a017915a6d07ed0d1",
       "0"},
      {"primary domain", [] { return std::to_string(RemoteMakeDomainPrimary(4).Status); }, "719ed3c3a1b8d5f407d7f51f00b80d24",
       "0"},
      {"save account",
       [] {
         std::int32_t index = -1;
         // The expected indexes, counts, positions and answers in these cases are pattern bytes
         // read as integers, not values a store would hand out.
         RemoteSaveAccount("example.org", WirePatterned<TAccountRecord>(9), 9, index);
         return std::to_string(index);
       },
       "aed6c5feb1a8a2ed006316f884f07ce7",
       "1043804201"},
      {"delete account", [] { return std::to_string(RemoteDeleteAccount("example.org", 11).Status); }, "73d2ae10fca19acc3bb88c84e86051be",
       "0"},
      {"account by address",
       [] {
         TAccountRecord account;
         bool found = false;
         RemoteGetAccountByAddress("a@example.org", account, found);
         return std::to_string(found) + " " + WireDigest(account.Bytes());
       },
       "b72476afdfbf7789aa564bb5c1ffd5ea",
       "0 65e98102ba7cd1ceef539f5d281cefa7"},
      {"put account by address",
       [] { return std::to_string(RemotePutAccountByAddress("a@example.org", WirePatterned<TAccountRecord>(4)).Status); },
       "46c8d2c9a7d5b01cb4fe99c71d8ed1ba",
       "0"},
      {"open account list",
       [] {
         std::int32_t count = -1;
         RemoteOpenAccountList("example.org", "a*", 3, 20, count);
         return std::to_string(count);
       },
       "e1e1b7c6f18e91866942f928e4d18d40",
       "1043804201"},
      {"next account",
       [] {
         TAccountRecord account;
         std::int32_t position = -1;
         bool noFurther = false;
         RemoteNextAccount(account, position, noFurther);
         return std::to_string(position) + " " + std::to_string(noFurther) + " " + WireDigest(account.Bytes());
       },
       "649e8b8a5658103b69ff7a6d8ed51aba",
       "976432165 0 65e98102ba7cd1ceef539f5d281cefa7"},
      {"close account list", [] { return std::to_string(RemoteCloseAccountList().Status); }, "c5e2417305a5698bab78c921255daa0f",
       "0"},
      {"alias free",
       [] {
         bool free = false;
         RemoteIsAliasFree("example.org", "x;y", free);
         return std::to_string(free);
       },
       "7e3d5b8c4424ecd5234e9dd3b04e3da2",
       "0"},
      {"mailbox duplicate",
       [] {
         bool duplicate = false;
         RemoteFindMailboxDuplicate("box", "pw", "x;y", "example.org", duplicate);
         return std::to_string(duplicate);
       },
       "bd1d863c8f65b789938eaab74e0204b2",
       "0"},
      {"put remote account",
       [] {
         TRemoteAccountImage image{};
         // The image is filled with the seed-6 pattern so that its bytes on the wire are known.
         const auto bytes = WirePattern(image.size(), 6);
         std::copy(bytes.begin(), bytes.end(), image.begin());
         return std::to_string(RemotePutRemoteAccount(image, 6).Status);
       },
       "5261c76211b769f971eda1054a4ed676",
       "0"},
      {"get remote account",
       [] {
         TRemoteAccountImage image{};
         std::int32_t count = -1;
         RemoteGetRemoteAccount(image, 6, count);
         return std::to_string(count) + " " + WireDigest(image);
       },
       "3d3612610004ab8d431e45b01f29514e",
       "1515408453 d4159ec64034377403a35a0500440bae"},
      {"delete remote account", [] { return std::to_string(RemoteDeleteRemoteAccount(6).Status); }, "738ae742ad2e4476391333aa15002229",
       "0"},
      {"convert account options",
       [] {
         std::vector<std::uint8_t> record = WirePattern(kRemoteAccountRecordSize, 8);
         RemoteConvertAccountOptions(true, "example.org", "opts", record);
         return WireDigest(record);
       },
       "95fa672ceb80058d111534b17fe8ecbd",
       "65e98102ba7cd1ceef539f5d281cefa7"},
      {"convert domain options",
       [] {
         std::vector<std::uint8_t> record = WirePattern(kRemoteDomainRecordSize, 10);
         // The domain case passes false and a buffer of domain-record size to the same sender.
         RemoteConvertAccountOptions(false, "example.org", "opts", record);
         return WireDigest(record);
       },
       "b348e361c660db3ff49d6da3bb1076a7",
       "8b02ff08ebbbb4c99cae06116f6f6ce1"},
      {"storage statistics",
       [] {
         TStorageStatisticsImage statistics{};
         RemoteStorageStatistics("first", "second", statistics);
         return WireDigest(statistics);
       },
       "383aef13a1cb71b7c1d817e26acd7c9a",
       "476878c3595d2e2a38c7e2abb4efc215"},
      {"spam database",
       [] {
         TSpamDatabaseInfo info;
         RemoteSpamDatabaseInfo(info);
         return WireDigest(info.Bytes());
       },
       "a75cf10777888677cdb16e6ecec8d9b0",
       "6502e52b3eeae78852b176df73c4b7a0"},
      {"next free name",
       [] {
         std::string name;
         std::int32_t used = -1;
         RemoteNextFreeFileName("folder\\", ".eml", 12, name, used);
         return WireDigest(name) + " " + std::to_string(used);
       },
       "4bb405b22ef2dfaf6a7f271dd8adb8c2",
       "d2c81fbcabb9dfe5406381628146b1f2 1515408453"},
      {"service message", [] { return std::to_string(RemoteServiceMessage(1, 1024, 5, 6).Status); }, "f3d11d45b03d56ab4f66995c4c126ada",
       "0"},
      {"service message result",
       [] {
         std::int32_t answer = -1;
         RemoteServiceMessageResult(2, 1025, 7, 8, answer);
         return std::to_string(answer);
       },
       "beed4b91ac58e9baf274b866bd0fab41",
       "-1364746087"},
      {"anti-virus info",
       [] {
         TAntiVirusInfoImage info{};
         RemoteAntiVirusInfo(info);
         return WireDigest(info);
       },
       "9aeb505c550f1d2c3978e0b10cbbe411",
       "b83e559fef62e5236a893e04c2f0f579"},
      {"create backup",
       [] {
         std::int32_t size = -1;
         RemoteCreateBackup(size);
         return std::to_string(size);
       },
       "c3b5930149465ec164b2b3c6f55581bf",
       "1043804201"},
      {"user statistics",
       [&temp] {
         // The sender writes the statistics into a file in the temp folder, and that file's digest
         // pins the bytes taken from the reply.
         const std::string file = temp.file("statistics.txt");
         const bool ok = GetRemoteToFile("2026/01/01", "2026/02/01", "*", true, file);
         return std::to_string(ok) + " " + WireDigest(TempDir::read(file));
       },
       "309d6c3ca09c086bd6e8b33da6d65730",
       "1 635bb0f8b083870685559152f77f6bb0"},
      {"delete account data",
       [] { return std::to_string(DeleteRemoteAccountData("mail\\box\\", "a@example.org")); }, "6e1a57fe014c9edd8b7adaaa9327b0ec",
       "1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Drops anything sent before this case, so the digest below covers only this sender's
    // requests.
    TakeRequests();
    // Each case's text puts status, outputs and output digests together, so one comparison covers
    // everything the sender read.
    const std::string read = c.send();
    const std::string requests = WireDigest(TakeRequests());
    EXPECT_EQ(requests, c.requests);
    EXPECT_EQ(read, c.read);
  }
}

}  // namespace
