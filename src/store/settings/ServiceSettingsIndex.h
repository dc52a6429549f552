#pragma once
// Per-service index into TServerSettings: for each service, where its port,
// access, thread cache, connection limits, bandwidth, logging and monitor
// fields lie in the record (they are spread over it, appended as the record
// grew). The service dialog and the services logging lists read and write
// through these slots with TServerSettings::ReadNumber / WriteNumber /
// ReadText / WriteText.
//
// A slot that is not Present() means the service has no such field. Types
// differ per service where the record says so: the control service's thread
// cache is a uint16 and SIP's TLS port an int32; the slot carries the type.
// POP3 and IMAP share one thread-cache and one outgoing-connections field.
// Each slot is checked at compile time to be the start of a value in the
// layout table.
//
// Service type numbers: 0 SMTP, 1 POP3, 2 control, 3 instant messaging,
// 4 GroupWare, 7 LDAP, 8 IMAP, 10 FTP, 12 SIP; the logging lists also have
// 9 anti-virus and 11 anti-spam.
#include <span>
#include <string_view>

#include "store/settings/ServerSettingsFields.h"

struct TServiceSettingsIndex {
  int serviceType = 0;
  std::string_view name;
  TSettingSlot port;
  TSettingSlot sslPort;
  TSettingSlot secondPort;
  TSettingSlot accessGrant;  // flag: 1 the listed addresses are granted access, 0 denied
  TSettingSlot accessList;   // string[255] of addresses
  TSettingSlot threadCache;
  TSettingSlot maxOutgoing;
  TSettingSlot maxIncoming;
  TSettingSlot bandwidth;    // bytes per second (typed in kB per second)
  TSettingSlot logFlags;     // kLogDebug | kLogSummary
  TSettingSlot trafficLogOff;  // 1 when traffic logging is off
  TSettingSlot multiplierData;         // service monitor multiplier of data transferred
  TSettingSlot multiplierConnections;  // service monitor multiplier of connections
};

// The services in the order of the service dialog's index.
extern const std::span<const TServiceSettingsIndex> kServiceSettingsIndex;

// The row of a service type; nullptr for a type without one.
const TServiceSettingsIndex* FindServiceSettingsIndex(int serviceType);

// The log flags of a row of the services logging lists: the services above
// plus 9 anti-virus and 11 anti-spam. Not Present() for other numbers.
TSettingSlot ServiceLogFlagsSlot(int serviceType);
