// The layout tables of the store's smaller byte records against their
// formats (the settings and account records have their own layout tests),
// and a round trip through each record's accessors.
#include <gtest/gtest.h>

#include "store/remote/RemoteCommands.h"
#include "store/remote/RemoteServerCommands.h"
#include "store/data/StorageStatistics.h"
#include "store/accounts/TDomainListEntry.h"
#include "store/accounts/UserStatistics.h"
#include "store/accounts/TDomainRecord.h"
#include "store/remote/TFileTransferHeader.h"
#include "store/settings/TScheduleRecord.h"
#include "store/settings/TServerSettings.h"
#include "store/services/TServiceStatistics.h"
#include "support/RecordLayoutCheck.h"

namespace {

TEST(RecordTables, DomainRecord) {
  // Fields follow one another with no gaps: each offset is the previous offset plus its size, e.g.
  // Description 0+57 gives DomainDiskQuota at 57. The last, DomainFolder, ends at 1041+128 = 1169,
  // the kSize checked below.
  ExpectLayout(kDomainRecordFields, {{"Description", 0, 57},
                                     {"DomainDiskQuota", 57, 4},
                                     {"DomainServices", 61, 1},
                                     {"DomainAdminLimit", 62, 2},
                                     {"DomainType", 64, 1},
                                     {"DomainValue", 65, 63},
                                     {"AdministratorAlias", 128, 256},
                                     {"AdministratorEmail", 384, 256},
                                     {"ForwardUnknown", 640, 1},
                                     {"ForwardUnknownTo", 641, 234},
                                     {"DomainVerifyMode", 875, 1},
                                     {"DomainIM", 876, 1},
                                     {"DomainGW", 877, 1},
                                     {"DomainChallengeResponse", 878, 1},
                                     {"DomainMIAS", 879, 1},
                                     {"DisableLogin", 880, 1},
                                     {"DomainMailboxSize", 881, 4},
                                     {"DomainMBLimit", 885, 4},
                                     {"DomainNumberLimit", 889, 4},
                                     {"DomainMaxMessageSize", 893, 4},
                                     {"InfoToAdmin", 897, 1},
                                     {"DomainExpires", 898, 1},
                                     {"DomainExpiresOn", 899, 8},
                                     {"DomainNotifyBeforeExpiration", 907, 1},
                                     {"DomainNotifyBeforeExpirationValue", 908, 4},
                                     {"DeleteDomainWhenExpired", 912, 1},
                                     {"DomainHost", 913, 128},
                                     {"DomainFolder", 1041, 128}});
  EXPECT_EQ(TDomainRecord::kSize, 1169u);
}

TEST(RecordTables, ServiceStatistics) {
  // An entry with an empty name is an unnamed reserved stretch; here 4 bytes at offset 4 put
  // StartTime and the other 8-byte fields at 8.
  std::vector<TExpectedField> expected{{"WorkingSetSize", 0, 4}, {"", 4, 4},           {"StartTime", 8, 8},
                                       {"ServerDataOut", 16, 8}, {"ServerDataIn", 24, 8}, {"ClientDataOut", 32, 8},
                                       {"ClientDataIn", 40, 8}};
  const char* counters[] = {"ServerConnections", "ServerConnectionsPeak", "ClientConnections",
                            "ClientConnectionsPeak", "WorkingSetPeak", "PageFileUsage", "ConnectionsTotal",
                            "MessagesSent", "MessagesReceived", "FailedDeliveries", "Greylisted",
                            "AntivirusCaught", "ContentFilterCaught", "ExternalFilterCaught", "BlackWhiteCaught",
                            "DNSBLCaught", "TarpitCaught", "SpamMarked"};
  std::size_t at = 48;
  // (at += 4) - 4 gives the offset before advancing: the first counter gets 48, the next 52. The
  // 18 counters end at 48+72 = 120, so SpamMarked sits at 116.
  for (const char* name : counters) expected.push_back({name, (at += 4) - 4, 4});
  ExpectLayout(kServiceStatisticsFields, expected);
  EXPECT_EQ(TServiceStatistics::kSize, 120u);

  TServiceStatistics s;
  // Filling with 0xEE shows which bytes a setter touches and which it leaves alone.
  s.Bytes().fill(0xEE);
  s.SetServerDataIn(0x0000000100000002ULL);
  s.SetSpamMarked(7);
  // The value is stored little-endian: the low word 2 lands at ServerDataIn's offset 24 and the
  // high word 1 at 28.
  EXPECT_EQ(s.GetByte(24), 2);
  EXPECT_EQ(s.GetByte(28), 1);
  EXPECT_EQ(s.GetByte(116), 7);
  EXPECT_EQ(s.GetByte(4), 0xEE) << "the reserved stretch is kept";
  EXPECT_EQ(s.ServerDataIn(), 0x0000000100000002ULL);
}

TEST(RecordTables, StorageAndUserStatistics) {
  ExpectLayout(kStorageStatisticsFields,
               {{"DomainCount", 0, 4}, {"UserCount", 4, 4}, {"MailFiles", 8, 4}, {"QueueFiles", 12, 4},
                {"MailSize", 16, 8}, {"FreeSpace", 24, 8}, {"QueueSize", 32, 8}, {"DomainUsers", 40, 4},
                {"DomainFiles", 44, 4}, {"DomainSize", 48, 8}, {"DomainMailSize", 56, 8}, {"AccountFiles", 64, 4},
                {"AccountSize", 68, 8}, {"AccountDomainSize", 76, 8}});
  // The fields end at 76+8 = 84, and the record's size must match the size the remote commands
  // use.
  EXPECT_EQ(TStorageStatistics::kSize, kRemoteStorageStatisticsSize);
  TStorageStatistics s;
  s.SetAccountSize(0x0102030405060708ULL);
  // Little-endian again: the low byte 0x08 is at AccountSize's offset 68, and the high byte 0x01
  // is at 68+7 = 75.
  EXPECT_EQ(s.GetByte(68), 0x08);
  EXPECT_EQ(s.GetByte(75), 0x01);

  ExpectLayout(kUserStatFields, {{"Day", 0, 8}, {"Received", 8, 4}, {"Sent", 12, 4}, {"SentOut", 16, 4},
                                 {"ReceivedAmount", 20, 4}, {"SentAmount", 24, 4}, {"SentOutAmount", 28, 4}});
  EXPECT_EQ(TUserStatRecord::kSize, 32u);
}

TEST(RecordTables, FileTransferHeader) {
  // 4+254+1+1 = 260, the header size the remote commands expect.
  ExpectLayout(kFileTransferHeaderFields, {{"Command", 0, 4}, {"Path", 4, 254}, {"DeleteFlag", 258, 1}, {"", 259, 1}});
  TFileTransferHeader h;
  h.SetPath("1long\\name");
  // Byte 7 lies past the short path but inside the longer one, so it shows whether the setter
  // clears the rest of the field.
  h.SetPath("0x");
  EXPECT_EQ(h.Path(), "0x");
  EXPECT_EQ(h.GetByte(7), 0) << "a shorter path leaves nothing of the longer one";
}

TEST(RecordTables, DomainListEntryAndSpamDatabaseInfo) {
  ExpectLayout(kDomainListEntryFields, {{"Name", 0, 95}, {"BindingFlag", 95, 1}});
  ExpectLayout(kSpamDatabaseInfoFields, {{"Status", 0, 4}, {"Version", 4, 256}, {"Date", 260, 256}});
  TDomainListEntry e;
  // 100 characters go into a 95-byte field; only 94 come back, and BindingFlag at 95 still holds
  // its own value.
  e.SetName(std::string(100, 'd'));
  e.SetBindingFlag(true);
  EXPECT_EQ(e.Name(), std::string(94, 'd'));
  EXPECT_EQ(e.GetByte(95), 1);
}

TEST(RecordTables, ScheduleRecordAndItsItemSlot) {
  // The items area spans 280 bytes from offset 4, and an item is 40 bytes (WindowEnd 32+8), giving
  // seven slots.
  ExpectLayout(kScheduleRecordFields,
               {{"StoredItemCount", 0, 2}, {"ForceDial", 2, 1}, {"", 3, 1}, {"Items", 4, 280}});
  ExpectLayout(kScheduleItemFields, {{"Days", 0, 7},
                                     {"Kind", 7, 1},
                                     {"At", 8, 8},
                                     {"Interval", 16, 4},
                                     {"AllDay", 20, 1},
                                     {"", 21, 3},
                                     {"WindowStart", 24, 8},
                                     {"WindowEnd", 32, 8}});
  // Slot n starts at 4 + n*40, so slot 6 starts at 244 and ends exactly at 284, the end of Items.
  EXPECT_EQ(TScheduleRecord::SlotOffset(6), 4u + 6 * 40);
}

TEST(RecordTables, ETRNEntryInsideTheSettings) {
  // The three fields fill 64+63+1 = 128 bytes.
  ExpectLayout(kETRNEntryFields, {{"HostAndDescription", 0, 64}, {"Parameter", 64, 63}, {"Atrn", 127, 1}});
}

TEST(RecordTables, CommandRecordSizesAreTheRecordsOwn) {
  // The command-side sizes must agree with the record layouts: 1169 for the domain record, 120 for
  // the statistics, 95+1 = 96 for a domain list entry and 260 for the header.
  EXPECT_EQ(kRemoteDomainRecordSize, 1169u);
  EXPECT_EQ(kRemoteAccountRecordSize, 2848u);
  EXPECT_EQ(kRemoteServiceStatisticsSize, 120u);
  EXPECT_EQ(kRemoteDomainListEntrySize, 96u);
  EXPECT_EQ(kRemoteFileTransferHeaderSize, 260u);
  // The DomainRecord field of the GetDomainRecord command must have the record's own size.
  EXPECT_EQ(FindCommandField(kCmdGetDomainRecord, "DomainRecord")->size, TDomainRecord::kSize);
}

}  // namespace
