// The account record: every type's fields at their stored offsets, read from
// a "users.cfg" written by hand, and the daily message limit halves.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "store/accounts/AccountFixture.h"
#include "store/accounts/TAccountRecord.h"

namespace {

using accounttest::TAccountInstallation;
using accounttest::TRecordBytes;

// How a field is stored: this picks the value Put writes and the form in which the accessor's
// result is compared.
enum class Kind { Flag, Byte, Char, U16, I32, U32, Date, Str };

std::string Show(bool v) { return v ? "1" : "0"; }
// Printed as a number rather than as a character.
std::string Show(std::uint8_t v) { return std::to_string(static_cast<int>(v)); }
std::string Show(char v) { return std::string(1, v); }
std::string Show(std::uint16_t v) { return std::to_string(v); }
std::string Show(std::int32_t v) { return std::to_string(v); }
std::string Show(std::uint32_t v) { return std::to_string(v); }
// std::to_string gives six decimals, the same form Put returns for a Date, so both strings compare
// equal.
std::string Show(double v) { return std::to_string(v); }
std::string Show(const std::string& v) { return v; }

// capacity is used only for Str rows, as the number of characters that fill the field. get renders
// the accessor's result for comparison.
struct Row {
  std::string name;
  std::size_t offset;
  Kind kind;
  std::size_t capacity;
  std::function<std::string(const TAccountRecord&)> get;
};

// The field name is stringized for the row and also called as r.name(), so a name that is not an
// accessor fails to compile.
#define ROW(name, offset, kind, capacity) \
  Row { #name, offset, Kind::kind, capacity, [](const TAccountRecord& r) { return Show(r.name()); } }

// The stored layout, written from the record description, type by type.
const std::vector<Row> kCommon = {
    ROW(BWListMode, 2, U16, 0), ROW(FullName, 4, Str, 254), ROW(ServiceFlags2, 259, Byte, 0),
    ROW(Aliases, 260, Str, 255),
};

const std::vector<Row> kUser = {
    ROW(Mailbox, 516, Str, 127), ROW(AccountState, 644, Byte, 0), ROW(ExpiresOn, 645, Flag, 0),
    ROW(ValidTill, 648, Date, 0), ROW(XEnvelopeTo, 656, Flag, 0), ROW(NotifyBeforeExpiration, 658, Flag, 0),
    ROW(ExpiryDays, 660, U32, 0), ROW(AuthMode, 664, Byte, 0), ROW(MailboxType, 665, Byte, 0),
    ROW(IMAPRules, 666, Str, 91), ROW(MaxMessageSize, 760, I32, 0), ROW(SpamAdmin, 764, Flag, 0),
    ROW(NoMailingList, 765, Flag, 0), ROW(SpamFolderMode, 766, Byte, 0), ROW(AntiSpamLevel, 767, Byte, 0), ROW(ETRNAccount, 769, Flag, 0),
    ROW(DeleteAccountWhenExpired, 770, Flag, 0), ROW(NullMailbox, 771, Flag, 0), ROW(Password, 772, Str, 127),
    ROW(AuthModeValue, 900, Str, 116), ROW(NumberSendLimitHigh, 1018, U16, 0), ROW(DomainAdmin, 1022, Flag, 0),
    ROW(NumberSendLimitLow, 1024, U16, 0), ROW(MegabyteSendLimit, 1026, U16, 0),
    ROW(MailboxFolder, 1028, Str, 127), ROW(AlternateEmail, 1156, Str, 127), ROW(Administrator, 1284, Flag, 0),
    ROW(LimitMailboxSize, 1285, Flag, 0), ROW(MailboxSizeLimit, 1288, I32, 0),
    ROW(ReplyOnlyIfToMe, 1292, Flag, 0), ROW(RespondMode, 1293, Byte, 0), ROW(ServiceFlags, 1294, Byte, 0),
    ROW(UseRemoteAddress, 1295, Flag, 0), ROW(ForwardTo, 1296, Str, 255), ROW(RespondWith, 1552, Str, 127),
    ROW(ReplyFrom, 1680, Str, 63), ROW(IncomingCopy, 1808, Str, 127), ROW(OutgoingCopy, 1936, Str, 127),
    ROW(ValidityWarningFile, 2064, Str, 255), ROW(DeleteMailOlder, 2320, Flag, 0),
    ROW(DeleteMailOlderValue, 2324, I32, 0), ROW(ForwardMailOlder, 2328, Flag, 0),
    ROW(ForwardMailOlderValue, 2332, I32, 0), ROW(ForwardOlderTo, 2336, Str, 255),
    ROW(RemoteAddress, 2592, Str, 127),
};

// The fields a group shares with the mailing list.
const std::vector<Row> kGroup = {
    ROW(MembersSource, 774, Str, 255), ROW(SendToSender, 1031, Flag, 0), ROW(HeaderFile, 1289, Str, 255),
    ROW(FooterFile, 1545, Str, 255), ROW(ListSender, 2458, Byte, 0),
    ROW(ClientModerated, 1801, Flag, 0), ROW(ModeratedPassword, 1802, Str, 127),
    ROW(ServerModerated, 2460, Flag, 0), ROW(PublicFolder, 2469, Flag, 0), ROW(PublicFolderRights, 2470, Char, 0),
};

// A mailing list's rows followed by all of kGroup's, since the group's fields are also a mailing
// list's.
std::vector<Row> MailingList() {
  std::vector<Row> rows = {
      ROW(Owner, 516, Str, 255), ROW(CopyToOwner, 772, Flag, 0), ROW(DigestList, 773, Flag, 0),
      ROW(ListServerMarker, 1030, Byte, 0), ROW(SubscriptionFiles, 1032, Str, 255), ROW(MembersFrom, 1288, Byte, 0),
      ROW(DenyEXPN, 1930, Flag, 0), ROW(LimitMessageSize, 1931, Flag, 0), ROW(MaxMessageSizeKB, 1932, I32, 0),
      ROW(HeaderValueMode, 1936, Byte, 0), ROW(HeaderValue, 1937, Str, 127), ROW(MembersOnly, 2321, Flag, 0),
      ROW(SenderHeaderMode, 2322, Byte, 0), ROW(HeaderValueIsReplyTo, 2323, Flag, 0),
      ROW(SubjectAndHeaders, 2324, Str, 127), ROW(ProcessVariables, 2457, Flag, 0), ROW(SeparateTo, 2459, Flag, 0), ROW(NotifyMembership, 2461, Byte, 0), ROW(RemoveDead, 2462, Flag, 0),
      ROW(DefaultRights, 2463, Byte, 0), ROW(MaxBatch, 2464, I32, 0), ROW(ListFlags, 2468, Byte, 0),
  };
  rows.insert(rows.end(), kGroup.begin(), kGroup.end());
  return rows;
}

const std::vector<Row> kExecutable = {
    ROW(Application, 516, Str, 255), ROW(Parameters, 772, Str, 255), ROW(CopyForwardTo, 1028, Str, 255),
    ROW(ExecType, 1284, Byte, 0), ROW(ExecPassword, 1285, Str, 255),
};

const std::vector<Row> kNotification = {
    ROW(NotifyTo, 516, Str, 255), ROW(InsertIntoSubject, 772, Flag, 0), ROW(NotifyMaxSize, 776, I32, 0),
    ROW(IncludeTo, 780, Flag, 0), ROW(IncludeFrom, 781, Flag, 0), ROW(IncludeSubject, 782, Flag, 0),
    ROW(IncludeBody, 783, Flag, 0), ROW(IncludeDate, 784, Flag, 0), ROW(NotifyFilterMode, 785, Byte, 0),
    ROW(NotifySend, 786, Flag, 0), ROW(NotifyForward, 1045, Str, 255), ROW(NotifyFromMode, 1302, Byte, 0),
    ROW(NotifyCount, 1303, Byte, 0), ROW(NotifyFilterFile, 1304, Str, 255), ROW(NotifySubject, 1560, Str, 255),
    ROW(NotifyBody, 1816, Str, 255), ROW(NotifyTextFile, 2072, Str, 255), ROW(NotifyFrom, 2328, Str, 255),
    ROW(NotifyIM, 2584, Flag, 0),
};

const std::vector<Row> kStaticRoute = {
    ROW(RouteAction, 516, Byte, 0), ROW(RouteValue, 517, Str, 255), ROW(RouteFilterFile, 773, Str, 255),
    ROW(RouteFilterMode, 1029, Byte, 0), ROW(ExternalFilter, 1030, Str, 255), ROW(RouteForward, 1286, Flag, 0),
    ROW(RouteForwardTo, 1287, Str, 255), ROW(RouteExecType, 1543, Byte, 0),
};

const std::vector<Row> kCatalog = {
    ROW(CatalogFile, 516, Str, 255), ROW(CatalogOriginator, 772, Byte, 0), ROW(CatalogGet, 773, Flag, 0),
    ROW(CatalogDir, 774, Flag, 0), ROW(CatalogCommandInSubject, 775, Flag, 0),
    ROW(CatalogPassword, 776, Str, 127), ROW(CatalogSendTo, 904, Flag, 0),
};

const std::vector<Row> kListServer = {
    ROW(Owner, 516, Str, 255), ROW(Confirmation, 773, Byte, 0), ROW(ListFile, 774, Str, 255),
    ROW(ListServerMarker, 1030, Byte, 0), ROW(Moderated, 1801, Flag, 0), ROW(ModeratedPassword, 1802, Str, 127), ROW(SuppressResponses, 1931, Flag, 0),
    ROW(HelpFile, 2065, Str, 255), ROW(AllowJoin, 2452, Flag, 0), ROW(AllowLeave, 2453, Flag, 0),
    ROW(AllowLists, 2454, Flag, 0), ROW(AllowWhich, 2455, Flag, 0), ROW(AllowReview, 2456, Flag, 0),
    ROW(ListCommandInSubject, 2457, Flag, 0), ROW(ListSender, 2458, Byte, 0), ROW(ListFlags, 2468, Byte, 0),
};

#undef ROW

// Writes a distinct value for row i at its offset; gives what the accessor
// must read.
std::string Put(TRecordBytes& bytes, const Row& row, std::size_t i) {
  switch (row.kind) {
    // A flag is stored as 1 and must read back as "1".
    case Kind::Flag: bytes.Byte(row.offset, 1); return "1";
    // Values from 0x80 upward have the top bit set, so a signed read would show a negative number.
    // For example, i = 12 stores 140.
    case Kind::Byte: bytes.Byte(row.offset, static_cast<std::uint8_t>(0x80 + i)); return std::to_string(0x80 + i);
    case Kind::Char: bytes.Byte(row.offset, static_cast<std::uint8_t>('A' + i % 26)); return std::string(1, char('A' + i % 26));
    // 0xA100 + i has distinct bytes with the high bit set, so both byte order and signedness show.
    case Kind::U16: bytes.U16(row.offset, static_cast<std::uint16_t>(0xA100 + i)); return std::to_string(0xA100 + i);
    case Kind::I32:
      // The negative value is written as its unsigned bit pattern. For i = 10, -100010 must read
      // back through the signed accessor.
      bytes.U32(row.offset, static_cast<std::uint32_t>(-100000 - static_cast<std::int32_t>(i)));
      return std::to_string(-100000 - static_cast<std::int32_t>(i));
    // Values of 2^31 and above show whether the accessor treats the field as unsigned.
    case Kind::U32: bytes.U32(row.offset, 0x80000000u + static_cast<std::uint32_t>(i)); return std::to_string(0x80000000u + i);
    // For i = 10, 40010.25 is stored and "40010.250000" is expected.
    case Kind::Date: bytes.Double(row.offset, 40000.25 + static_cast<double>(i)); return std::to_string(40000.25 + static_cast<double>(i));
    case Kind::Str: {
      // For example, Mailbox at i = 10 starts as "Mailbox#10" and is padded with letters up to its
      // 127 characters.
      std::string text = row.name + "#" + std::to_string(i);
      // Fill the field to its capacity so that an off-by-one capacity shows.
      while (text.size() < row.capacity) text += static_cast<char>('a' + text.size() % 26);
      bytes.Str(row.offset, row.capacity, text);
      return text;
    }
  }
  // No Kind reaches this line, since every case above returns.
  return "";
}

struct TypeLayout {
  TAccountType type;
  std::vector<Row> rows;
};

// The order here is also the record order in the hand-written users.cfg.
std::vector<TypeLayout> Layouts() {
  return {{TAccountType::User, kUser},
          {TAccountType::MailingList, MailingList()},
          {TAccountType::Executable, kExecutable},
          {TAccountType::Notification, kNotification},
          {TAccountType::StaticRoute, kStaticRoute},
          {TAccountType::Catalog, kCatalog},
          {TAccountType::ListServer, kListServer},
          {TAccountType::Group, kGroup}};
}

TEST(TAccountRecordTest, EveryTypeReadsItsFieldsFromAHandWrittenUsersFile) {
  TAccountInstallation installation;
  std::vector<TRecordBytes> records;
  std::vector<std::vector<std::string>> expected;
  for (const TypeLayout& layout : Layouts()) {
    TRecordBytes bytes;
    // Byte 0 holds the account type.
    bytes.Byte(0, static_cast<std::uint8_t>(layout.type));
    std::vector<std::string> values;
    for (std::size_t i = 0; i < kCommon.size(); ++i) values.push_back(Put(bytes, kCommon[i], i));
    // Type rows number from 10, so their values never repeat those of the common rows, which use 0
    // to 3.
    for (std::size_t i = 0; i < layout.rows.size(); ++i) values.push_back(Put(bytes, layout.rows[i], i + 10));
    records.push_back(bytes);
    expected.push_back(values);
  }
  installation.WriteUsers("example.com", records);

  const std::vector<TypeLayout> layouts = Layouts();
  for (std::size_t n = 0; n < layouts.size(); ++n) {
    TAccountRecord record;
    // Every read returns 8, the number of records written.
    ASSERT_EQ(ReadAccountRecord("example.com", record, static_cast<std::int32_t>(n)), 8);
    EXPECT_EQ(record.AccountType(), layouts[n].type);
    // Common rows first, then the type's own rows, matching the order in which the expected values
    // were collected.
    std::vector<Row> rows = kCommon;
    rows.insert(rows.end(), layouts[n].rows.begin(), layouts[n].rows.end());
    for (std::size_t i = 0; i < rows.size(); ++i)
      EXPECT_EQ(rows[i].get(record), expected[n][i]) << "type " << n << " field " << rows[i].name;
  }
}

TEST(TAccountRecordTest, TheFieldTableNamesEveryFieldOfEveryType) {
  // A field added to or dropped from one side shows here: the table rows of
  // each type are exactly the fields of the stored layout above.
  for (const TypeLayout& layout : Layouts()) {
    std::set<std::string> written;
    for (const Row& row : layout.rows) written.insert(row.name);
    std::set<std::string> table;
    for (const TAccountField& f : kAccountRecordFields)
      if (f.variants != kAllAccountTypes && (f.variants & AccountTypeMask(static_cast<std::uint8_t>(layout.type))))
        table.insert(std::string(f.name));
    EXPECT_EQ(table, written) << "type " << static_cast<int>(layout.type);
  }
}

TEST(TAccountRecordTest, SettersWriteTheSameBytesAsTheStoredLayout) {
  TRecordBytes bytes;
  // The expected bytes are built by hand: a blank record with only these fields set, so the
  // setters may change no other byte.
  bytes.Byte(0, 0).Str(260, 255, "john;j.doe").Str(516, 127, "jdoe").U32(660, 0x001E0007u).Byte(665, 2);
  bytes.U16(1018, 1).U16(1024, 4464).Double(648, 45123.5);
  TAccountRecord record;
  record.SetAliases("john;j.doe");
  record.SetMailbox("jdoe");
  record.SetExpiryDays(0x001E0007u);
  record.SetMailboxType(2);
  record.SetValidTill(45123.5);
  // 70000 is 1 × 65536 + 4464, so 1 goes to offset 1018 and 4464 to 1024.
  AccountNumberSendLimit(record, 70000, true);
  EXPECT_EQ(record.Bytes(), bytes.b);
}

TEST(TAccountRecordTest, NumberSendLimitIsSplitIntoTwoHalves) {
  struct Case {
    std::uint32_t value;
    std::uint16_t high;
    std::uint16_t low;
  };
  // 65535 fits entirely in the low half, and 0xFFFFFFFF fills both halves.
  for (const Case& c : {Case{70000, 1, 4464}, Case{0, 0, 0}, Case{65535, 0, 65535}, Case{0xFFFFFFFFu, 0xFFFF, 0xFFFF}}) {
    TAccountRecord record;
    // With true, the call stores the halves and returns 0; with false, it joins them back into the
    // value.
    EXPECT_EQ(AccountNumberSendLimit(record, c.value, true), 0u);
    EXPECT_EQ(record.NumberSendLimitHigh(), c.high) << c.value;
    EXPECT_EQ(record.NumberSendLimitLow(), c.low) << c.value;
    EXPECT_EQ(AccountNumberSendLimit(record, 0, false), c.value);
  }
}

TEST(TAccountRecordTest, APasswordLeavesNoTailOfTheOldOneWhileOtherTextsKeepTheirBytes) {
  TAccountRecord record;
  record.SetPassword("longer-secret");
  record.SetPassword("pw");
  EXPECT_EQ(record.Password(), "pw");
  // The check starts at 772 + 3, past one byte and the two characters of "pw", and runs to 899.
  // Every byte must be zero.
  for (std::size_t i = 772 + 3; i < 772 + 128; ++i) EXPECT_EQ(record.GetByte(i), 0) << i;
  record.SetMailbox("abcdef");
  record.SetMailbox("x");
  // The text starts at 517, so "x" overwrites only the "a", and the "b" at 518 stays.
  EXPECT_EQ(record.GetByte(516 + 2), 'b');  // untouched bytes of an ordinary text stay
  // A damaged length byte reads no further than the field.
  record.SetByte(516, 200);
  EXPECT_EQ(record.Mailbox().size(), 127u);
}

}  // namespace
