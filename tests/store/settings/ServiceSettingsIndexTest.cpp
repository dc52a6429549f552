// The per-service index: every service has its row, the slots carry the
// widths that differ between services, and writing through a slot changes
// the field the record documents for it.
#include <gtest/gtest.h>

#include <set>

#include "store/settings/ServiceSettingsIndex.h"
#include "store/settings/TServerSettings.h"

namespace {

// The set comparison also fixes which numbers have no row: 5, 6, 9 and 11 fall in the covered
// range without one. A duplicate row would collapse in the set, so this test does not catch it.
// Looking up 5 shows that a gap gives nullptr rather than a neighbouring row.
TEST(ServiceSettingsIndex, EveryServiceHasARow) {
  std::set<int> types;
  for (const auto& row : kServiceSettingsIndex) types.insert(row.serviceType);
  EXPECT_EQ(types, (std::set<int>{0, 1, 2, 3, 4, 7, 8, 10, 12}));
  EXPECT_EQ(FindServiceSettingsIndex(5), nullptr);
  ASSERT_NE(FindServiceSettingsIndex(10), nullptr);
  EXPECT_EQ(FindServiceSettingsIndex(10)->name, "FTP");
}

TEST(ServiceSettingsIndex, SlotsCarryTheWidthsThatDifferBetweenServices) {
  const auto& control = *FindServiceSettingsIndex(2);
  EXPECT_EQ(control.threadCache.type, TSettingType::UInt16);
  // A slot a service lacks reports Present() as false, as for Control's outgoing limit, instead of
  // pointing at some other field.
  EXPECT_FALSE(control.maxOutgoing.Present());

  const auto& sip = *FindServiceSettingsIndex(12);
  EXPECT_EQ(sip.port.type, TSettingType::UInt16);
  EXPECT_EQ(sip.sslPort.type, TSettingType::Int32);
  // Slots compare as {offset, type, capacity}. The SIP grant flag sits 256 bytes after its list
  // (27790 + 1 length byte + 255 = 28046), and IMAP keeps the same spacing (21864 + 256 = 22120).
  EXPECT_EQ(sip.accessList, (TSettingSlot{27790, TSettingType::String, 255}));
  EXPECT_EQ(sip.accessGrant, (TSettingSlot{28046, TSettingType::Flag, 0}));
  EXPECT_FALSE(sip.threadCache.Present());

  const auto& pop3 = *FindServiceSettingsIndex(1);
  const auto& imap = *FindServiceSettingsIndex(8);
  // Equal slots mean POP3 and IMAP read and write the same bytes for these settings, so a change
  // made through one service shows in the other.
  EXPECT_EQ(pop3.threadCache, imap.threadCache);  // shared
  EXPECT_EQ(pop3.maxOutgoing, imap.maxOutgoing);
  EXPECT_EQ(imap.accessGrant, (TSettingSlot{22120, TSettingType::Flag, 0}));
  EXPECT_EQ(imap.accessList, (TSettingSlot{21864, TSettingType::String, 255}));

  const auto& ldap = *FindServiceSettingsIndex(7);
  EXPECT_FALSE(ldap.threadCache.Present());
  EXPECT_FALSE(ldap.trafficLogOff.Present());
}

TEST(ServiceSettingsIndex, WritingThroughASlotChangesTheDocumentedField) {
  TServerSettings s;
  // The accessor indices are not the service type numbers: IMAP (8) maps to ConnectionLimits(2),
  // FTP (10) to 4, Control (2) to TrafficLogOff(5) and type 4 to MonitorMultipliers(13). That
  // mapping is what these pairs pin down.
  s.WriteNumber(FindServiceSettingsIndex(8)->maxIncoming, 12);
  EXPECT_EQ(s.ConnectionLimits(2), 12);
  s.WriteNumber(FindServiceSettingsIndex(10)->maxOutgoing, 3);
  EXPECT_EQ(s.ConnectionLimits(4), 3);
  s.WriteNumber(FindServiceSettingsIndex(3)->trafficLogOff, 1);
  EXPECT_TRUE(s.TrafficLogOff(3));
  s.WriteNumber(FindServiceSettingsIndex(2)->trafficLogOff, 1);
  EXPECT_TRUE(s.TrafficLogOff(5));
  s.WriteNumber(FindServiceSettingsIndex(4)->multiplierConnections, 7);
  EXPECT_EQ(s.MonitorMultipliers(13), 7);
  s.WriteNumber(FindServiceSettingsIndex(1)->bandwidth, 2048);
  EXPECT_EQ(s.BandwidthLimits(1), 2048);
  s.WriteText(FindServiceSettingsIndex(12)->accessList, "192.168.*.*");
  s.WriteNumber(FindServiceSettingsIndex(12)->accessGrant, 1);
  // SIPAccess assembles one value from the two separately written slots, the grant flag and the
  // list text.
  EXPECT_EQ(s.SIPAccess(), (TAccessSetting{true, "192.168.*.*"}));
  s.WriteText(FindServiceSettingsIndex(0)->accessList, "10.*.*.*");
  EXPECT_EQ(s.SMTPAccess().list, "10.*.*.*");
  s.WriteNumber(FindServiceSettingsIndex(10)->accessGrant, 1);
  EXPECT_TRUE(s.FTPAccessGrant());
}

// The log-flag lookup also answers for service types 9 and 11, which have no index row, while 5
// stays absent.
TEST(ServiceSettingsIndex, LoggingListsIncludeAntiVirusAndAntiSpam) {
  struct Case {
    int serviceType;
    int offset;
  };
  for (auto c : {Case{0, 2869}, Case{1, 3126}, Case{8, 21390}, Case{2, 3383}, Case{3, 227}, Case{4, 153},
                 Case{7, 21391}, Case{10, 21389}, Case{12, 25403}, Case{9, 3635}, Case{11, 22839}}) {
    TSettingSlot slot = ServiceLogFlagsSlot(c.serviceType);
    EXPECT_EQ(slot.offset, c.offset) << c.serviceType;
    EXPECT_EQ(slot.type, TSettingType::LogFlags) << c.serviceType;
  }
  EXPECT_FALSE(ServiceLogFlagsSlot(5).Present());
}

}  // namespace
