// Reading and writing TServerSettings: every typed accessor round-trips its
// bytes, edits leave every other byte alone (reserved stretches and string
// tails included), each type has its documented encoding, and the fixed zero
// defaults fill exactly the zero values.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <random>
#include <utility>
#include <vector>

#include "store/settings/ServerSettingsFields.h"
#include "store/settings/TServerSettings.h"

namespace {

// A record whose every byte is arbitrary, as a damaged or foreign file may be.
TServerSettings RandomRecord(unsigned seed) {
  // Fixed seeds make each random record reproducible; each draw is cut to its low byte.
  std::mt19937 random(seed);
  TServerSettings s;
  for (auto& b : s.Bytes()) b = static_cast<std::uint8_t>(random());
  return s;
}

// The same, with flags 0 or 1, string lengths within capacity and nothing
// after a secret's length, so that reading a value and writing it back must
// not change a single byte.
TServerSettings WellFormedRandomRecord(unsigned seed) {
  TServerSettings s = RandomRecord(seed);
  auto fix_string = [&](std::size_t at, std::size_t capacity) {
    // The length byte is reduced modulo capacity+1 so it lands in 0..capacity; with capacity 31, a
    // byte of 200 becomes 200 % 32 = 8.
    s.SetByte(at, static_cast<std::uint8_t>(s.GetByte(at) % (capacity + 1)));
  };
  for (const auto& f : kServerSettingsFields) {
    for (std::size_t e = 0; e < f.count; ++e) {
      std::size_t at = f.offset + e * f.ElementSize();
      switch (f.type) {
        case TSettingType::Flag: s.SetByte(at, s.GetByte(at) & 1); break;
        case TSettingType::String:
          fix_string(at, f.capacity);
          // Rewriting a secret with its own text leaves zeros after its length, the state the
          // secret setter produces, so the later round trip finds nothing to change.
          if (f.secret) s.SetString(at, f.capacity, s.GetString(at, f.capacity), true);
          break;
        // Access fields are fixed through their grant and list slots, not through at; the grant
        // flag becomes 0 or 1 and the list length is clamped.
        case TSettingType::Access:
        case TSettingType::AccessListFirst:
          s.SetByte(f.GrantSlot().offset, s.GetByte(f.GrantSlot().offset) & 1);
          fix_string(f.ListSlot().offset, kAccessListCapacity);
          break;
        case TSettingType::ETRNEntry:
          // An ETRN entry holds two length-prefixed strings and an ATRN flag at fixed offsets
          // inside each element, and each is normalised in place.
          fix_string(at + kETRNHostOffset, kETRNHostCapacity);
          fix_string(at + kETRNParameterOffset, kETRNParameterCapacity);
          s.SetByte(at + kETRNAtrnOffset, s.GetByte(at + kETRNAtrnOffset) & 1);
          break;
        default: break;
      }
    }
  }
  return s;
}

template <TSettingId Id>
void ReadAndWriteBack(TServerSettings& s) {
  constexpr const TServerSettingsField& f = SettingField(Id);
  // Reserved fields have no typed accessor, so they are skipped; every other field has each
  // element read and written back.
  if constexpr (f.type != TSettingType::Reserved) {
    for (std::size_t e = 0; e < f.count; ++e) {
      auto value = s.Get<Id>(e);
      s.Set<Id>(e, value);
    }
  }
}

template <std::size_t... I>
void ReadAndWriteBackEveryField(TServerSettings& s, std::index_sequence<I...>) {
  (ReadAndWriteBack<static_cast<TSettingId>(I)>(s), ...);
}

TEST(TServerSettings, EveryFieldReadAndWrittenBackLeavesTheImageByteIdentical) {
  TServerSettings s = WellFormedRandomRecord(1);
  const TServerSettings before = s;
  ReadAndWriteBackEveryField(s, std::make_index_sequence<static_cast<std::size_t>(TSettingId::Count)>());
  // Any setter that normalises a well-formed value or spills into a neighbour would break byte
  // identity here.
  EXPECT_TRUE(s == before);
}

TEST(TServerSettings, EditsLeaveReservedBytesStringTailsAndOtherFieldsUnchanged) {
  // Unlike the round-trip test, this one uses a raw random record, so tails past each length hold
  // junk that must survive.
  TServerSettings s = RandomRecord(2);
  const TServerSettings before = s;
  std::vector<bool> written(TServerSettings::kSize, false);
  auto mark = [&](std::size_t at, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) written[at + i] = true;
  };

  s.SetHostName("mx");  // shorter than whatever was there: the tail stays
  // A string write covers its length byte plus its text: "mx" marks 1 + 2 = 3 bytes and leaves the
  // rest of the old text.
  mark(0, 3);
  s.SetSMTPPort(2525);
  mark(1028, 2);
  s.SetConnectionLimits(3, 77);
  // ConnectionLimits elements are 4 bytes each, so element 3 starts 12 bytes in.
  mark(21396 + 3 * 4, 4);
  s.SetSIPAccess(TAccessSetting{true, "10.0.0.1"});
  mark(27790, 9);
  mark(28046, 1);
  s.SetETRNEntries(2, TETRNEntry{"relay.example,backup", "-q", true});
  // ETRN elements are 128 bytes: the host "relay.example,backup" takes 1 + 20 = 21 bytes, the
  // parameter "-q" takes 3 bytes at +64, and the flag is at +127.
  const std::size_t entry = 4840 + 2 * 128;
  mark(entry, 21);
  mark(entry + 64, 3);
  mark(entry + 127, 1);
  s.SetMigrationStart(45000.5);
  mark(24173, 8);
  TScheduleRecord schedule;
  schedule.SetItemCount(1);
  schedule.SetItem(0, NewScheduleItem());
  s.SetBackupSchedule(schedule);
  mark(22543, 284);

  for (std::size_t at = 0; at < TServerSettings::kSize; ++at) {
    if (!written[at]) {
      // ASSERT stops at the first changed byte, so one fault does not flood the output.
      ASSERT_EQ(s.Bytes()[at], before.Bytes()[at]) << "byte " << at << " changed";
    }
  }

  EXPECT_EQ(s.HostName(), "mx");
  EXPECT_EQ(s.SMTPPort(), 2525);
  EXPECT_EQ(s.ConnectionLimits(3), 77);
  EXPECT_EQ(s.SIPAccess(), (TAccessSetting{true, "10.0.0.1"}));
  EXPECT_EQ(s.ETRNEntries(2), (TETRNEntry{"relay.example,backup", "-q", true}));
  EXPECT_EQ(s.MigrationStart(), 45000.5);
  EXPECT_TRUE(s.BackupSchedule() == schedule);
}

std::vector<std::uint8_t> DoubleBytes(double value) {
  std::uint64_t bits = std::bit_cast<std::uint64_t>(value);
  std::vector<std::uint8_t> bytes;
  // Lowest byte first, the little-endian order the record uses for doubles.
  for (int i = 0; i < 8; ++i) bytes.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
  return bytes;
}

std::vector<std::uint8_t> BytesAt(const TServerSettings& s, std::size_t at, std::size_t n) {
  auto span = s.GetBytes(at, n);
  return std::vector<std::uint8_t>(span.begin(), span.end());
}

TEST(TServerSettings, EachTypeIsStoredInItsDocumentedEncoding) {
  TServerSettings s;
  s.SetDeliverOnce(true);
  s.SetTarpitCount(9);
  s.SetPathDelimiter('/');
  s.SetSMTPPort(0x1234);
  s.SetTarpitPeriod(-2);
  s.SetMigrationStart(1.75);
  s.SetRelayServer("ab");
  s.SetBandwidthLimits(7, 0x01020304);
  s.SetLegacyDomainList(99, "old.example");
  s.SetSMTPAccess(TAccessSetting{true, "x"});
  s.SetSIPAccess(TAccessSetting{true, "y"});
  s.SetETRNEntries(1, TETRNEntry{"h,d", "p", true});
  s.SetSMTPLogFlags(kLogDebug | kLogSummary);

  EXPECT_EQ(BytesAt(s, 174, 1), (std::vector<std::uint8_t>{1}));
  EXPECT_EQ(BytesAt(s, 1047, 1), (std::vector<std::uint8_t>{9}));
  EXPECT_EQ(BytesAt(s, 22121, 1), (std::vector<std::uint8_t>{'/'}));
  EXPECT_EQ(BytesAt(s, 1028, 2), (std::vector<std::uint8_t>{0x34, 0x12}));
  // Signed 32-bit values are two's complement little-endian, so -2 becomes FE FF FF FF.
  EXPECT_EQ(BytesAt(s, 1032, 4), (std::vector<std::uint8_t>{0xFE, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(BytesAt(s, 24173, 8), DoubleBytes(1.75));
  EXPECT_EQ(BytesAt(s, 1048, 3), (std::vector<std::uint8_t>{2, 'a', 'b'}));
  // BandwidthLimits elements are 4 bytes, so index 7 lands at +28, and 0x01020304 is stored low
  // byte first.
  EXPECT_EQ(BytesAt(s, 21760 + 28, 4), (std::vector<std::uint8_t>{4, 3, 2, 1}));
  // LegacyDomainList elements are 128 bytes apart; "old.example" has length 11.
  EXPECT_EQ(BytesAt(s, 7024 + 99 * 128, 2), (std::vector<std::uint8_t>{11, 'o'}));
  EXPECT_EQ(BytesAt(s, 1841, 3), (std::vector<std::uint8_t>{1, 1, 'x'}));      // grant, then list
  EXPECT_EQ(BytesAt(s, 27790, 2), (std::vector<std::uint8_t>{1, 'y'}));        // SIP: list first
  EXPECT_EQ(BytesAt(s, 28046, 1), (std::vector<std::uint8_t>{1}));             // then its grant
  EXPECT_EQ(BytesAt(s, 4840 + 128, 4), (std::vector<std::uint8_t>{3, 'h', ',', 'd'}));
  EXPECT_EQ(BytesAt(s, 4840 + 128 + 64, 2), (std::vector<std::uint8_t>{1, 'p'}));
  EXPECT_EQ(BytesAt(s, 4840 + 128 + 127, 1), (std::vector<std::uint8_t>{1}));
  // kLogDebug | kLogSummary is stored as the single byte 3, at 2869, the same offset the service
  // index gives service 0 for its log flags.
  EXPECT_EQ(BytesAt(s, 2869, 1), (std::vector<std::uint8_t>{3}));
}

TEST(TServerSettings, StringFieldIsReadClampedAndWrittenCutOnACharacterBoundary) {
  TServerSettings s = TServerSettings::BuiltIn();
  // A damaged length byte above the capacity of string[31] must not read
  // into the next field.
  s.SetByte(1477, 200);
  // 1477 is the length byte of the 31-byte ReportAlias; a length of 200 is read as 31, taking
  // exactly bytes 1478 to 1508.
  EXPECT_EQ(s.ReportAlias().size(), 31u);
  EXPECT_EQ(s.ReportAlias(), std::string(reinterpret_cast<const char*>(&s.Bytes()[1478]), 31));

  // 29 ASCII bytes and a 3-byte character would end at byte 32 of 31.
  std::string text(29, 'a');
  text += "\xE2\x82\xAC";  // euro sign
  s.SetReportName(text);
  // 29 + 3 = 32 exceeds the capacity of 31, so the whole euro sign is dropped instead of being
  // split, leaving 29 bytes.
  EXPECT_EQ(s.ReportName(), std::string(29, 'a'));
  EXPECT_EQ(s.ReportAlias().size(), 31u);  // the neighbour is untouched
}

TEST(TServerSettings, ShorterSecretLeavesNothingOfTheOldOneBehind) {
  TServerSettings s = RandomRecord(3);
  s.SetGroupwareSuperPassword("an-old-long-password");
  s.SetGroupwareSuperPassword("new");
  EXPECT_EQ(s.GroupwareSuperPassword(), "new");
  // GroupwareSuperPassword starts at 26838 and spans 128 bytes; after "new", every byte from 26842
  // onward must be zero.
  for (std::size_t at = 26838 + 4; at < 26838 + 128; ++at) EXPECT_EQ(s.GetByte(at), 0) << at;

  s.SetDialLogonPassword("an-old-long-password");
  // Writing through the generic slot zeroes the tail as well, so the slot itself carries the
  // secret handling and the named setter is not needed for it.
  s.WriteText(SettingField(TSettingId::DialLogonPassword).Slot(), "x");
  for (std::size_t at = 4157 + 2; at < 4157 + 128; ++at) EXPECT_EQ(s.GetByte(at), 0) << at;
}

TEST(TServerSettings, SlotAccessReachesTheSameBytesAsTheNamedAccessors) {
  TServerSettings s;
  const TServerSettingsField& limits = SettingField(TSettingId::ConnectionLimits);
  s.WriteNumber(limits.Slot(5), 41);
  EXPECT_EQ(s.ConnectionLimits(5), 41);

  const TServerSettingsField& ftpGrant = SettingField(TSettingId::FTPAccessGrant);
  // Any nonzero number written to a flag slot is stored as 1.
  s.WriteNumber(ftpGrant.Slot(), 7);  // flags are stored as 0 or 1
  EXPECT_EQ(s.GetByte(21749), 1);

  const TServerSettingsField& pop3 = *FindSettingField("POP3Access");
  EXPECT_EQ(s.WriteText(pop3.ListSlot(), "1.2.3.4"), 7u);
  s.WriteNumber(pop3.GrantSlot(), 1);
  EXPECT_EQ(s.POP3Access(), (TAccessSetting{true, "1.2.3.4"}));

  s.WriteDate(SettingField(TSettingId::MigrationStart).Slot(), 2.5);
  EXPECT_EQ(s.MigrationStart(), 2.5);
  // A default-constructed record reads 0 for SMTPPort, and that zero is what the zero-default pass
  // replaces.
  EXPECT_EQ(s.ReadNumber(SettingField(TSettingId::SMTPPort).Slot()), 0);
}

TEST(ApplyFieldZeroDefaults, FillsZeroValuesWithTheirDefaultsAndLeavesTheRest) {
  TServerSettings s;
  s.SetSMTPPort(2525);
  s.SetConnectionLimits(2, 5);
  s.SetSIPLocalNetworks("10.*.*.*");
  // An explicit 0 cannot be told apart from unset, so MaxHopCount is still filled with 20 by the
  // pass.
  s.SetMaxHopCount(0);
  ApplyFieldZeroDefaults(s);

  // Kept: values that were set.
  EXPECT_EQ(s.SMTPPort(), 2525);
  EXPECT_EQ(s.ConnectionLimits(2), 5);
  EXPECT_EQ(s.SIPLocalNetworks(), "10.*.*.*");
  // Filled: fixed defaults.
  EXPECT_EQ(s.POP3Port(), 110);
  EXPECT_EQ(s.ControlPort(), 32000);
  EXPECT_EQ(s.SIPTLSPort(), 5061);
  // Only element 2 kept its value; each zero element of ConnectionLimits gets 256 on its own.
  for (int i : {0, 1, 3, 4, 5, 6, 7}) EXPECT_EQ(s.ConnectionLimits(i), 256) << i;
  EXPECT_EQ(s.POP3MaxOutgoing(), 1);
  EXPECT_EQ(s.ControlThreadCache(), 40);
  EXPECT_EQ(s.MaxHopCount(), 20);
  EXPECT_EQ(s.DNSTimeout(), 5);
  EXPECT_EQ(s.AVEngineDkav(), 1);
  EXPECT_EQ(s.RTPFirstPort(), 10000);
  EXPECT_EQ(s.RTPPortCount(), 64);
  EXPECT_EQ(s.UndeliverableDays(), 4);
  EXPECT_EQ(s.UndeliverableWarningHours(), 6);
  EXPECT_EQ(s.MaxMTARecipients(), 100);
  EXPECT_EQ(s.POPBeforeSMTPMinutes(), 45);
  EXPECT_EQ(s.ReportAlias(), "MAILER-DAEMON");
  EXPECT_EQ(s.ReportName(), "Mail Delivery Subsystem");
  // Left for the settings load: values that depend on the running process,
  // and fields without a zero default.
  EXPECT_EQ(s.TempPath(), "");
  EXPECT_EQ(s.DNSServers(), "");
  EXPECT_EQ(s.GroupwareSuperUser(), "");
  EXPECT_EQ(s.GroupwareSuperPassword(), "");
  EXPECT_EQ(s.DNSCacheLimit(), 0);
  EXPECT_EQ(s.AccountCacheSize(), 0);
  EXPECT_EQ(s.TarpitPeriod(), 0);
  EXPECT_EQ(s.LogCacheSize(), 0);

  // A second pass finds nothing left to fill.
  EXPECT_EQ(ApplyFieldZeroDefaults(s), 0);
}

TEST(ApplyFieldZeroDefaults, TouchesOnlyTheBytesOfFieldsWithADefault) {
  // The built-in record may still hold zeros, so the pass may change some bytes. Each changed byte
  // must lie inside a field whose zero rule is Value. A change outside any field makes
  // SettingFieldAt return nullptr and fails the ASSERT.
  TServerSettings s = TServerSettings::BuiltIn();
  const TServerSettings before = s;
  ApplyFieldZeroDefaults(s);
  for (std::size_t at = 0; at < TServerSettings::kSize; ++at) {
    if (s.Bytes()[at] == before.Bytes()[at]) continue;
    const TServerSettingsField* f = SettingFieldAt(at);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->zeroRule, TZeroRule::Value) << "byte " << at << " of " << f->name;
  }
}

}  // namespace
