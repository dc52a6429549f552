#pragma once
// The services list of the main window, without the window: its rows, the
// texts of a row's counter columns, which of its buttons are enabled, and
// which start and stop requests a command makes.
//
// Rows, in this order (label, service type): "SMTP" 0, "POP3" 1, "IMAP" 8,
// "Web / Control" 2, "FTP" 10, "GroupWare" 4, "Instant Messaging" 3,
// "LDAP" 7. The logging page's two check lists carry the same labels in the
// same order followed by "Anti-Spam" and "Anti-Virus", so that a row's index
// is also its index there (the lists stay parallel by construction).
//
// Counter columns (Running Time, Connections, Peak, Data Transferred,
// Memory) of a counter record: all empty when its start time is 0;
// otherwise the time since the start as "h:mm:ss" (hours unpadded) or, from
// 24 whole hours on, the days with two decimals and " Days" ("1.08 Days");
// server + client connections now, server + client peaks; the four data
// counters summed and the page file usage, both as SizeToText with the
// default threshold ("1.50MB").
//
// Pure functions; nothing here throws.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "store/services/TServiceStatistics.h"

struct TServiceRowInfo {
  std::string_view Label;
  int Type;
};

inline constexpr TServiceRowInfo kServiceRows[] = {
    {"SMTP", 0}, {"POP3", 1},      {"IMAP", 8},  {"Web / Control", 2}, {"FTP", 10},
    {"GroupWare", 4}, {"Instant Messaging", 3}, {"LDAP", 7},
};
inline constexpr int kServiceRowCount = static_cast<int>(std::size(kServiceRows));

// The labels of the logging page's service check lists: the rows', then the
// two services without a row.
inline constexpr std::array<std::string_view, kServiceRowCount + 2> kServicesLoggingLabels = {
    kServiceRows[0].Label, kServiceRows[1].Label, kServiceRows[2].Label, kServiceRows[3].Label,
    kServiceRows[4].Label, kServiceRows[5].Label, kServiceRows[6].Label, kServiceRows[7].Label,
    "Anti-Spam",           "Anti-Virus"};

// State images of a row in the services list's image list.
inline constexpr int kServiceRunningImage = 16;
inline constexpr int kServiceStoppedImage = 17;

// The row of a service type (only its low seven bits count); -1 for a type
// without a row.
int ServiceRowIndex(int type);

// The counter record slot (the remote reply's order: SMTP, POP3, IMAP,
// Control, IM, GroupWare, FTP) of a service type; -1 for none.
int ServiceStatisticsSlot(int type);

// "1:30:00", "1.08 Days"; both times are days since 1899-12-30. A start in
// the future counts as just started.
std::string ServiceRunningTimeText(double startTime, double now);
// Running Time, Connections, Peak, Data Transferred, Memory.
std::array<std::string, 5> ServiceRowTexts(const TServiceStatistics& record, double now);

// The running flags the console keeps: five services ask for themselves,
// the others follow from them and from the settings.
struct TServiceRunningFlags {
  bool SMTP = false;
  bool POP3 = false;
  bool IM = false;
  bool Control = false;
  bool GroupWare = false;
  // Derived: LDAP active and Control running, FTP active and Control
  // running, SIP active and IM running.
  bool LDAP = false;
  bool FTP = false;
  bool SIP = false;

  void Derive(bool ldapActive, bool ftpActive, bool sipActive) {
    LDAP = ldapActive && Control;
    FTP = ftpActive && Control;
    SIP = sipActive && IM;
  }
  // The flag a row of that service type shows (IMAP follows POP3).
  bool RowRunning(int type) const;
};

// Enabled states of the services page's buttons and pop-up items.
struct TServiceButtons {
  bool Start = false;
  bool Stop = false;
  bool Restart = false;
  bool Properties = false;
  bool operator==(const TServiceButtons&) const = default;
};

// The button rule for the focused row (type and running flag), when a row
// is selected. Remotely neither Stop nor Restart is offered on the
// "Web / Control" and "FTP" rows: both end the control service that carries
// the connection, and a restart's start could no longer reach the server.
TServiceButtons ServiceButtonStates(bool anySelected, int focusedType, bool focusedRunning, bool remote,
                                    bool ldapPageVisible);

// One start or stop request, as TConfigForm.ControlService takes it.
struct TServiceRequest {
  int Type = 0;
  bool Start = false;
  bool Wait = false;
  bool operator==(const TServiceRequest&) const = default;
};

// Start (tag 1), Stop (tag 0) or Restart (tag 2) of the selected rows'
// types in list order: one program is acted on once, however many of its
// rows are selected (POP3 and IMAP, Control, LDAP and FTP). Restart stops
// with waiting and then starts without; Start and Stop do not wait. Other
// tags give nothing. Remotely a stop or restart leaves the "Web / Control"
// and "FTP" rows out, as their buttons do.
std::vector<TServiceRequest> ServiceButtonRequests(int tag, const std::vector<int>& selectedTypes, bool remote);

// Restart All (tag 0), Stop All (tag 1), Start All (tag 2): SMTP, POP3,
// instant messaging, GroupWare and Control in this order, each stopped with
// waiting (unless starting), then started without waiting (unless
// stopping). Remotely the control service is left alone, since stopping it
// ends the connection that would have to carry its start.
std::vector<TServiceRequest> RestartAllRequests(int tag, bool remote);

// The 16 by 16 XPM picture of a row's state: a green dot for running, a red
// one for stopped.
std::string ServiceStateImageXPM(bool running);
