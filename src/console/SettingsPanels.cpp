/*
 * Builds the controls of each settings content panel at run time, and lists every builder in
 * kSettingsPanels. Each panel function creates named controls owned by `owner` inside `parent`, so
 * they can be found later by name. Most panels go through TLayout, which stacks group boxes down
 * one or more columns and places each group's controls row by row. TLayout fixes a group's height
 * only when the next group or column starts, or when the layout is destroyed. A few panels instead
 * build a top strip with an Active box and a client-aligned area that a page docks its own list
 * into.
 */
#include "console/SettingsPanels.h"

#include <algorithm>
#include <string>
#include <vector>

#include "console/ServicesListRules.h"
#include "ui/UI.h"

namespace {

// Pixel sizes. A column is 410 wide, with 8 between columns and at the edges. A row advances 24. A
// label beside a control takes 170, so edits and lists beside it start at x = 10 + 170 = 180.
constexpr int kColumnWidth = 410;
constexpr int kMargin = 8;
constexpr int kRow = 24;
constexpr int kLabelWidth = 170;

// Places group boxes top to bottom in columns and their controls row by row.
class TLayout {
 public:
  // owner_ owns every control made here and parent_ holds the group boxes; the layout itself owns
  // nothing.
  TLayout(ui::TComponent* owner, ui::TWinControl* parent) : owner_(owner), parent_(parent) {}
  // Closes the last group so its height is set when the panel function returns; otherwise the
  // final box would keep its placeholder height of 40.
  ~TLayout() { CloseGroup(); }

  // Closes any open group first, then opens a box at top_ of the current column with a placeholder
  // height of 40. inner_ restarts at 20, below the box's caption.
  void Group(const std::string& caption) {
    CloseGroup();
    group_ = owner_->Make<ui::TGroupBox>("", parent_);
    group_->SetCaption(caption);
    group_->SetBounds(ColumnLeft(), top_, kColumnWidth, 40);
    inner_ = 20;
  }
  // Closes the open group and moves one column right. top_ restarts at the margin, so the new
  // column begins level with the first; with column_ at 1, its left edge is 8 + 418 = 426.
  void Column() {
    CloseGroup();
    ++column_;
    top_ = kMargin;
  }

  ui::TCheckBox* Check(std::string name, std::string caption) {
    auto* c = owner_->Make<ui::TCheckBox>(std::move(name), group_);
    c->SetCaption(std::move(caption));
    // Full-width row inside the group: 10 pixels in from each side, so 390 wide.
    c->SetBounds(10, inner_, kColumnWidth - 20, 20);
    inner_ += kRow;
    return c;
  }
  ui::TRadioButton* Radio(std::string name, std::string caption) {
    auto* c = owner_->Make<ui::TRadioButton>(std::move(name), group_);
    c->SetCaption(std::move(caption));
    c->SetBounds(10, inner_, kColumnWidth - 20, 20);
    inner_ += kRow;
    return c;
  }
  // Places the label at x = 10, the 60-wide edit at x = 180 and, when a unit is given, its label 6
  // pixels after the edit at x = 246. The unit label is 410 − 170 − 80 = 160 wide.
  TAdvancedEdit* Number(std::string name, std::string caption, std::string unit = {}) {
    Label(std::move(caption));
    auto* e = owner_->Make<TAdvancedEdit>(std::move(name), group_);
    e->EditMode = ctNumber;
    e->SetBounds(10 + kLabelWidth, inner_, 60, 21);
    if (!unit.empty()) {
      auto* u = owner_->Make<ui::TLabel>("", group_);
      u->SetCaption(std::move(unit));
      u->SetBounds(10 + kLabelWidth + 66, inner_ + 3, kColumnWidth - kLabelWidth - 80, 17);
    }
    inner_ += kRow;
    return e;
  }
  // A decimal value: a plain edit, since the number filter refuses the point.
  TAdvancedEdit* Decimal(std::string name, std::string caption) {
    Label(std::move(caption));
    auto* e = owner_->Make<TAdvancedEdit>(std::move(name), group_);
    e->EditMode = ctFilter;
    // The filter lets digits, point, comma and minus be typed, so either decimal separator can be
    // entered; nothing here checks the resulting text.
    e->EditFilter = "0123456789.,-";
    e->SetBounds(10 + kLabelWidth, inner_, 60, 21);
    inner_ += kRow;
    return e;
  }
  ui::TEdit* Text(std::string name, std::string caption) {
    // An empty caption skips the label and its 20-pixel step, so the edit sits right at inner_.
    if (!caption.empty()) {
      auto* l = owner_->Make<ui::TLabel>("", group_);
      l->SetCaption(std::move(caption));
      l->SetBounds(10, inner_ + 3, kColumnWidth - 20, 17);
      inner_ += 20;
    }
    auto* e = owner_->Make<ui::TEdit>(std::move(name), group_);
    e->SetBounds(10, inner_, kColumnWidth - 20, 21);
    inner_ += kRow;
    return e;
  }
  // A folder edit under its label with a "..." button beside it; the button's
  // Tag tells the folder picker which edit it fills.
  ui::TEdit* Folder(std::string name, std::string caption, std::string buttonName, int tag) {
    // Text has already moved inner_ past the edit, so the button lines up with e->Top(). The edit
    // spans x 10 to 370 after narrowing by 30, and the 26-wide button spans 374 to 400.
    ui::TEdit* e = Text(std::move(name), std::move(caption));
    e->SetWidth(kColumnWidth - 20 - 30);
    auto* b = owner_->Make<ui::TButton>(std::move(buttonName), group_);
    b->SetCaption("...");
    b->Tag = tag;
    b->SetBounds(kColumnWidth - 10 - 26, e->Top(), 26, 21);
    return e;
  }
  ui::TComboBox* Combo(std::string name, std::string caption, std::vector<std::string> items) {
    // A list with long entries gets the whole width under its label, so its
    // choice is never shown cut.
    std::size_t longest = 0;
    for (const std::string& item : items) longest = std::max(longest, item.size());
    // For example, "Description (Domain)" has 20 characters, so the domain display list gets its
    // own full-width row under its label. The SyncML lists, whose entries have at most 5
    // characters, stay beside their labels.
    const bool wide = longest > 14;
    if (wide) {
      auto* l = owner_->Make<ui::TLabel>("", group_);
      l->SetCaption(std::move(caption));
      l->SetBounds(10, inner_ + 3, kColumnWidth - 20, 17);
      inner_ += 20;
    } else {
      Label(std::move(caption));
    }
    auto* c = owner_->Make<ui::TComboBox>(std::move(name), group_);
    // A drop-down list style lets the user pick only one of the items, not type free text.
    c->SetStyle(ui::csDropDownList);
    c->SetItems(std::move(items));
    // Wide lists take the full 390 width; narrow ones start at x = 180 and are 410 − 170 − 20 =
    // 220 wide.
    if (wide) c->SetBounds(10, inner_, kColumnWidth - 20, 21);
    else c->SetBounds(10 + kLabelWidth, inner_, kColumnWidth - kLabelWidth - 20, 21);
    inner_ += kRow;
    return c;
  }
  // A number edit and its unit chooser on one row.
  void NumberWithUnit(std::string name, std::string caption, std::string unitName, std::vector<std::string> units) {
    // The 40-wide edit sits at x = 180, and the unit list starts 4 pixels after it at x = 224, 410
    // − 170 − 58 = 182 wide. Nothing is returned, so other code reaches both controls by their
    // names.
    Label(std::move(caption));
    auto* e = owner_->Make<TAdvancedEdit>(std::move(name), group_);
    e->EditMode = ctNumber;
    e->SetBounds(10 + kLabelWidth, inner_, 40, 21);
    auto* c = owner_->Make<ui::TComboBox>(std::move(unitName), group_);
    c->SetStyle(ui::csDropDownList);
    c->SetItems(std::move(units));
    c->SetBounds(10 + kLabelWidth + 44, inner_, kColumnWidth - kLabelWidth - 58, 21);
    inner_ += kRow;
  }
  ui::TButton* Button(std::string name, std::string caption) {
    auto* b = owner_->Make<ui::TButton>(std::move(name), group_);
    b->SetCaption(std::move(caption));
    b->SetBounds(10, inner_, kColumnWidth - 20, 23);
    // A button is 23 high, so the row advances 26 instead of 24.
    inner_ += kRow + 2;
    return b;
  }
  // Two buttons side by side.
  void Buttons(std::string a, std::string captionA, std::string b, std::string captionB) {
    auto* first = owner_->Make<ui::TButton>(std::move(a), group_);
    first->SetCaption(std::move(captionA));
    // Fixed positions side by side: the first button spans x 10 to 152 and the second 156 to 300.
    first->SetBounds(10, inner_, 142, 23);
    auto* second = owner_->Make<ui::TButton>(std::move(b), group_);
    second->SetCaption(std::move(captionB));
    second->SetBounds(156, inner_, 144, 23);
    inner_ += kRow + 2;
  }
  // A named group box across both columns, below what the first column
  // holds, for a page that docks its own controls into it.
  ui::TGroupBox* WideGroup(std::string name, std::string caption, int height) {
    // Closes the open group and does not open a new one. top_ moves past the wide box directly,
    // and the box is never made group_, so the layout places nothing inside it.
    CloseGroup();
    auto* g = owner_->Make<ui::TGroupBox>(std::move(name), parent_);
    g->SetCaption(std::move(caption));
    // Spans x 8 to 836, that is, two 410-wide columns plus the 8 between them. The box's top is
    // top_ of the current column, so it lies below the first column's groups when no Column call
    // came before it.
    g->SetBounds(kMargin, top_, 2 * kColumnWidth + kMargin, height);
    top_ += height + kMargin;
    return g;
  }
  ui::TCheckListBox* CheckList(std::string name, std::string caption, std::vector<std::string> items) {
    if (!caption.empty()) {
      auto* l = owner_->Make<ui::TLabel>("", group_);
      l->SetCaption(std::move(caption));
      l->SetBounds(10, inner_ + 3, kColumnWidth - 20, 17);
      inner_ += 20;
    }
    // Height grows with the item count, at 17 per item plus 4; for example, 10 items give 174.
    // inner_ then moves 6 past the list.
    int height = static_cast<int>(items.size()) * 17 + 4;
    auto* c = owner_->Make<ui::TCheckListBox>(std::move(name), group_);
    c->SetItems(std::move(items));
    c->SetBounds(10, inner_, kColumnWidth - 20, height);
    inner_ += height + 6;
    return c;
  }

 private:
  // The caption at the left of a control placed on the same row. It does not advance inner_,
  // because the control it labels does.
  void Label(std::string caption) {
    auto* l = owner_->Make<ui::TLabel>("", group_);
    l->SetCaption(std::move(caption));
    l->SetBounds(10, inner_ + 3, kLabelWidth, 17);
  }
  // Column n starts at 8 + n × (410 + 8); for example, column 1 starts at 426.
  int ColumnLeft() const { return kMargin + column_ * (kColumnWidth + kMargin); }
  // Sets the open group's height to its content plus 4 and moves top_ below it with the margin.
  // With no open group it does nothing, which lets Group, Column, WideGroup and the destructor all
  // call it.
  void CloseGroup() {
    if (!group_) return;
    group_->SetHeight(inner_ + 4);
    top_ += inner_ + 4 + kMargin;
    group_ = nullptr;
  }

  ui::TComponent* owner_;
  ui::TWinControl* parent_;
  ui::TGroupBox* group_ = nullptr;
  // column_ picks the left edge of new groups, top_ is where the next group box starts in parent_,
  // and inner_ is where the next control starts inside the open group.
  int column_ = 0;
  int top_ = kMargin;
  int inner_ = 20;
};

}  // namespace

// Two columns: general, limits and header/footer settings on the left, and delivery and
// undeliverable-message settings on the right.
void SMTPServerPanel(ui::TComponent* owner, ui::TWinControl* parent) {
  TLayout l(owner, parent);
  l.Group("General");
  l.Text("HostNameEdit", "Host name:");
  // UseDNSCheck and RelayCheck are radio buttons in the same group box, so choosing one clears the
  // other.
  l.Radio("UseDNSCheck", "Deliver messages directly (DNS lookup)");
  l.Radio("RelayCheck", "Deliver messages via relay server");
  l.Text("SMTPServerEdit", "Relay server:");
  l.Check("MXReconnect", "Deliver messages via relay server when direct delivery fails");
  l.Group("Limits");
  l.Check("MaxMailSize", "Limit message size");
  // The size limit is shown in megabytes; the conversion to stored units is left to whatever binds
  // MaxMailSizeEdit.
  l.Number("MaxMailSizeEdit", "Maximum message size:", "MB");
  l.Number("MaxRecEdit", "Maximum recipients:");
  l.Number("MaxHopEdit", "Maximum hops:");
  l.Number("MaxMTARecipients", "Recipients per session:");
  l.Group("Header / Footer");
  l.Check("HeaderActive", "Add header and footer");
  l.Button("HeaderFooterButton", "Header / Footer...");
  // The page shares its panel with the routing sheet: two even columns fit below the tabs.
  l.Column();
  l.Group("Delivery, Advanced");
  l.Check("DeliverOnce", "Deliver a message once per domain");
  l.Check("SendReceipt", "Send delivery receipts");
  l.Check("HideIP", "Hide IP addresses in Received headers");
  l.Check("UseTLSSSL", "Use TLS/SSL for outgoing sessions");
  l.Check("ReceivedRDNS", "Add reverse DNS to Received headers");
  l.Group("Undeliverable Messages");
  l.Text("ReportAliasEdit", "Report sender alias:");
  l.Text("ReportNameEdit", "Report sender name:");
  l.Text("BadMailAddrEdit", "Forward undeliverable messages to:");
  l.Number("UndeliverableAfter", "Undeliverable after:", "days");
  l.Number("UndeliverableWarningEdit", "Warn sender after:", "hours");
  l.Check("UndelInfoAdmin", "Inform the administrator");
  l.Check("TruncatedMessage", "Return the whole message");
}

void AntiRelayingPanel(ui::TComponent* owner, ui::TWinControl* parent) {
  TLayout l(owner, parent);
  l.Group("Relaying");
  // The two relay modes share one group box, so only one can be chosen.
  l.Radio("ClosedRelay", "Closed relay");
  l.Radio("OpenRelay", "Open relay");
  l.Group("Restrictions");
  l.Check("DomainIPShielding", "Domain IP shielding");
  l.Button("DomainIPShieldButton", "Shielding...");
  l.Check("RejectLocalUnauthorized", "Reject unauthorised local senders");
  l.Button("RejectLocalBypass", "Bypass...");
  l.Check("POP3SMTPRelay", "POP before SMTP");
  l.Number("POP3SMTPEdit", "Valid for:", "minutes");
  // The relay addresses page docks its list here.
  l.WideGroup("RelayIPsGroup", "Relay IPs", 220);
}

void ProtectionPanel(ui::TComponent* owner, ui::TWinControl* parent) {
  TLayout l(owner, parent);
  l.Group("DNS");
  l.Check("RBL", "Use DNS blacklists");
  // The blacklist button and its bypass button share one row.
  l.Buttons("RBLButton", "Blacklists...", "RBLBypassBut", "Bypass...");
  l.Check("CloseRBLConn", "Close connections of listed hosts");
  l.Check("RejectrDNS", "Reject when no reverse DNS");
  l.Button("rDNSButtonBypass", "Bypass...");
  l.Check("RejectMX", "Reject when the sender domain has no MX");
  l.Button("MXButtonBypass", "Bypass...");
  l.Column();
  l.Group("Other");
  l.Check("GreetingRequired", "Require the SMTP greeting");
  l.Check("FromLocalDomain", "Check local senders' domains");
  l.Number("SMTPWait", "Delay before processing:", "seconds");
  l.Group("SPF (Sender Policy Framework)");
  l.Check("SRS", "Sender rewriting scheme");
  auto* key = l.Text("SRSKey", "SRS key:");
  // The key is shown masked with '*' characters.
  key->SetPasswordChar(U'*');
}

void SMTPProtocolsPanel(ui::TComponent* owner, ui::TWinControl* parent) {
  TLayout l(owner, parent);
  l.Group("Protocols");
  l.Check("DenyESMTP", "Deny ESMTP");
  l.Check("DenyVRFY", "Deny VRFY");
  l.Button("VRFYBypassButton", "Bypass...");
  l.Check("DenyEXPN", "Deny EXPN");
  l.Check("DenyTelnet", "Deny Telnet sessions");
  l.Check("DisableSMTPAuth", "Disable SMTP AUTH");
}

void IntrusionPreventionPanel(ui::TComponent* owner, ui::TWinControl* parent) {
  TLayout l(owner, parent);
  l.Group("Intrusion Prevention");
  l.Check("TarpittingActive", "Intrusion prevention active");
  l.Check("CrossTarpit", "Across sessions");
  l.Number("TarCountEdit", "Bad commands:");
  // Neither the bad-command count nor the block period is given a unit label.
  l.Number("TarPeriodEdit", "Block period:");
  l.Buttons("TarpittedIPButton", "Blocked IPs...", "TarpitBypassB", "Bypass...");
  l.Group("Action");
  l.Check("CloseSessionTarpit", "Close the session");
  l.Check("TarpitBlockIP", "Refuse connections from the address");
  l.Group("Message Size");
  l.Check("TarpitMaxSize", "Limit data sent");
  l.Number("TarpitMaxSizeValue", "Maximum size:");
  l.Number("TarpitMaxSizePeriod", "Period:");
  l.Column();
  l.Group("Other");
  l.Check("BlockIP", "Limit connections per address");
  l.Number("BlockIPEdit", "Connections:");
  l.Check("RelayTarpit", "Block addresses denied for relaying");
  l.Check("TarpitSpam", "Block spam senders");
  // A decimal edit, so that a score with a fractional part can be typed.
  l.Decimal("TarpitScore", "Spam score:");
  l.Check("TarpitDNSBL", "Block DNSBL-listed senders");
  l.Check("TarpitRSET", "Block too many RSET commands");
  l.Number("TarpitRSETCount", "RSET commands:");
}

void FilteringPanel(ui::TComponent* owner, ui::TWinControl* parent) {
  TLayout l(owner, parent);
  l.Group("Filtering");
  l.Check("ContentFilterActive", "Content filtering active");
}

// Not laid out by TLayout. The unnamed top panel is 32 high and holds the switch, and the named
// area, aligned to the client, takes the rest of the parent, so a list docked there resizes with
// it.
void BlackWhiteListsPanel(ui::TComponent* owner, ui::TWinControl* parent) {
  // The switch above the list; the black and white list page docks its
  // list into BWPanelArea below it.
  auto* top = owner->Make<ui::TPanel>("", parent);
  top->SetBevelOuter(ui::bvNone);
  top->SetAlign(ui::alTop);
  top->SetHeight(32);
  auto* active = owner->Make<ui::TCheckBox>("GlobalAntiSpamBox", top);
  active->SetCaption("Active");
  active->SetBounds(kMargin, 6, kColumnWidth - 20, 20);
  auto* area = owner->Make<ui::TPanel>("BWPanelArea", parent);
  area->SetBevelOuter(ui::bvNone);
  area->SetAlign(ui::alClient);
}

void InternetConnectionPanel(ui::TComponent* owner, ui::TWinControl* parent) {
  TLayout l(owner, parent);
  l.Group("Internet Connection");
  l.Radio("NetworkConnect", "Network connection");
  // The three connection kinds are radio buttons in one group box, so only one can be chosen.
  l.Radio("DialOnDemand", "Dial-on-demand router");
  l.Button("DDemandBut", "Router settings...");
  l.Radio("RASConnect", "Dial-up connection");
  // The dial-up settings button and the connect button share one row.
  l.Buttons("OtherScheduleButton", "Dial-up Settings...", "DialConnectNowButton", "Connect now");
  l.Column();
  l.Group("DNS");
  l.Text("DNSEdit", "DNS servers:");
  l.Button("TestDNSButton", "DNS Server Test");
  l.Number("DNSTimeout", "Time-out:", "seconds");
  l.Check("DNSCache", "Cache DNS answers");
  l.Number("DNSCacheLimit", "Cache entries:");
}

void ServicesPanel(ui::TComponent* owner, ui::TWinControl* parent) {
  TLayout l(owner, parent);
  l.Group("LDAP");
  l.Check("LDAPCheckBox", "LDAP server active");
  // Reload and the server configuration button share one row.
  l.Buttons("LDAPButton", "Reload", "slapdconfbutton", "Server configuration...");
  // The address book beside it: the services list leaves this page little height.
  l.Column();
  l.Group("Shared Address Book");
  l.Check("LDAPSharedAddresbook", "Shared address book");
  l.Button("SynchroBypass", "Bypass...");
  l.Button("SynchronizeNow", "Convert Users To LDAP...");
}

void LoggingPanel(ui::TComponent* owner, ui::TWinControl* parent) {
  TLayout l(owner, parent);
  l.Group("General");
  l.Check("SaveLogFiles", "Save log files");
  l.Number("DeleteEdit", "Delete logs after:", "days");
  l.Number("LogCacheEdit", "Log cache:", "kB");
  l.Number("LogRotationEdit", "Rotate logs at:", "MB");
  l.Button("FlushButton", "Flush logs");
  l.Group("ODBC");
  l.Check("LogODBC", "Log to a database");
  l.Button("LogODBCButton", "Settings...");
  l.Group("Syslog");
  l.Check("OutputDebug", "Debug output");
  l.Check("SyslogServer", "Send to a syslog server");
  l.Text("SysLogEdit", "Syslog server:");
  l.Column();
  // The services list's labels and the two services without a row, so
  // that a row of the services list has the same index here.
  const std::vector<std::string> services(kServicesLoggingLabels.begin(), kServicesLoggingLabels.end());
  l.Group("Services");
  // Both lists get the same items, so one row index names the same service in each.
  // ReadServicesLogging takes bit 0 of the log flags from the debug list and bit 1 from the
  // summary list.
  l.CheckList("ServicesLoggingDebug", "Debug logging:", services);
  l.CheckList("ServicesLoggingSummary", "Summary logging:", services);
}

void StoragePanel(ui::TComponent* owner, ui::TWinControl* parent) {
  TLayout l(owner, parent);
  l.Group("Accounts");
  // The three storage kinds are radio buttons in one group box, so only one can be chosen.
  l.Radio("Professional", "Professional storage");
  l.Radio("Standard", "Standard storage");
  l.Radio("ODBC", "Database storage");
  l.Button("DBODBCSettings", "ODBC Settings...");
  // One a row: the captions are too long to share one.
  l.Button("ConvertToSolvendBut", "Convert to files...");
  l.Button("ConvertToODBCBut", "Convert to database...");
  l.Group("Mailbox Path");
  l.Check("MailboxPathSorting", "Sort mailboxes into folders");
  l.Number("MailboxPathPrefix", "Prefix length:");
  l.Column();
  l.Group("Directories");
  // The tags 0, 1 and 2 tell the folder picker whether the temporary, mail or log folder edit is
  // filled.
  l.Folder("TempPathEdit", "Temporary folder:", "TempPathButton", 0);
  l.Folder("MailPathEdit", "Mail folder:", "MailPathButton", 1);
  l.Folder("LogPathEdit", "Log folder:", "LogPathButton", 2);
}

void ServiceWatchdogPanel(ui::TComponent* owner, ui::TWinControl* parent) {
  TLayout l(owner, parent);
  l.Group("Service Watchdog");
  l.Check("WatchdogSMTP", "Watch the SMTP service");
  l.Check("WatchdogPOP3", "Watch the POP3 service");
  l.Check("WatchDogIM", "Watch the instant messaging service");
  l.Check("WatchDogCalendar", "Watch the GroupWare service");
  // IntervalEdit holds the count, and the WatchDogInterval list chooses whether the count is in
  // minutes or hours.
  l.NumberWithUnit("IntervalEdit", "Check every:", "WatchDogInterval", {"Minutes", "Hours"});
}

void MonitorPanel(ui::TComponent* owner, ui::TWinControl* parent) {
  TLayout l(owner, parent);
  l.Group("System Monitor");
  l.Check("ActiveMonitor", "System monitor active");
  l.Text("ReportAddressEdit", "Report to:");
  l.Button("SMSelectButton", "Select...");
  l.Group("CPU / Disk / Memory");
  // A decimal edit for the percentage; the header of the settings map says a percentage above 100
  // is refused when the controls are written back.
  l.Decimal("CPUPercUsage", "CPU usage above (%):");
  l.Number("CPUPeriod", "Period:");
  l.Number("MinimalDiskEdit", "Free disk below:", "MB");
  l.Button("DiskSpaceButton", "Disks...");
  l.Number("MemoryEdit", "Free memory below:", "kB");
}

// The "Active" box of a panel whose list page docks into the area below it.
void ActiveBoxAndArea(ui::TComponent* owner, ui::TWinControl* parent, const char* box, const char* area) {
  // Same shape as the black and white lists panel: a 32-high top strip with the box at x = 8, and
  // the named area below it, aligned to the client.
  auto* top = owner->Make<ui::TPanel>("", parent);
  top->SetBevelOuter(ui::bvNone);
  top->SetAlign(ui::alTop);
  top->SetHeight(32);
  auto* active = owner->Make<ui::TCheckBox>(box, top);
  active->SetCaption("Active");
  active->SetBounds(kMargin, 6, kColumnWidth - 20, 20);
  auto* rest = owner->Make<ui::TPanel>(area, parent);
  rest->SetBevelOuter(ui::bvNone);
  rest->SetAlign(ui::alClient);
}

void AtomicClockPanel(ui::TComponent* owner, ui::TWinControl* parent) {
  ActiveBoxAndArea(owner, parent, "ClockSync", "AtomicClockArea");
}

void TCPIPTunnelPanel(ui::TComponent* owner, ui::TWinControl* parent) {
  ActiveBoxAndArea(owner, parent, "TunnelBox", "TCPIPTunnelArea");
}

// Built like ActiveBoxAndArea, but with its own caption on the box instead of "Active".
void ETRNPanel(ui::TComponent* owner, ui::TWinControl* parent) {
  auto* top = owner->Make<ui::TPanel>("", parent);
  top->SetBevelOuter(ui::bvNone);
  top->SetAlign(ui::alTop);
  top->SetHeight(32);
  auto* active = owner->Make<ui::TCheckBox>("UseETRN", top);
  active->SetCaption("ETRN download active");
  active->SetBounds(kMargin, 6, kColumnWidth - 20, 20);
  auto* rest = owner->Make<ui::TPanel>("ETRNArea", parent);
  rest->SetBevelOuter(ui::bvNone);
  rest->SetAlign(ui::alClient);
}

void AdvancedPanel(ui::TComponent* owner, ui::TWinControl* parent) {
  TLayout l(owner, parent);
  l.Group("Protocols");
  // The session time-out is shown in seconds.
  l.Number("SessTimeOut", "Session time-out:", "seconds");
  l.Number("BackLog", "Listen backlog:");
  l.Number("MaxBadEdit", "Bad commands per session:");
  l.Group("Special");
  l.Check("MultiCPU", "Use several processors");
  l.Column();
  l.Group("Extensions");
  l.Check("EnableSSLTLS", "SSL/TLS");
  l.Check("EnableIPv6", "IPv6");
  l.Check("TimeServerProt", "Time server");
  l.Number("DayTimePort", "Time server port:");
  l.Check("ChangePassProt", "Password change protocol");
  l.Check("SNMPServer", "SNMP server");
  l.Number("SNMPPort", "SNMP port:");
}

void GlobalSettingsPanel(ui::TComponent* owner, ui::TWinControl* parent) {
  TLayout l(owner, parent);
  l.Group("Accounts");
  l.Check("UseAccountDefaults", "Use account defaults");
  l.Button("AccountDefaultsButton", "Account Defaults...");
  l.Check("UserStatBox", "User statistics");
  l.Check("MaintenanceLog", "Log account maintenance");
  // The download schedule of remote accounts that have none of their own.
  l.Button("GlobalScheduleButton", "Global Schedule...");
  l.Group("Console");
  // "Description (Domain)" is longer than 14 characters, so this list takes a full-width row under
  // its label.
  l.Combo("ShowDomainDescription", "Show domains as:",
          {"Domain", "Description (Domain)", "Domain (Description)"});
  l.Number("ShowUsersEdit", "Accounts shown:");
  l.Number("PositionUsersEdit", "Start at:");
  l.Column();
  l.Group("Domains");
  l.Check("OverrideGlobalLimits", "Domain limits override global ones");
  l.Check("DomainDiskQuota", "Domain disk quota");
  l.Check("DomainUserLimits", "Domain account limits");
  l.Check("UseDomainExpiration", "Domain expiration");
  l.Check("DomainLiterals", "Accept domain literals");
  l.Check("DomainKeys", "DomainKeys");
  // The rights of domain administrators who have no file of their own.
  l.Button("DomaniAdminButton", "Default Rights...");
  // The mailbox warning carries a "%" unit; the domain warning below has no unit label.
  l.Number("MailboxSizeWarning", "Mailbox size warning:", "%");
  l.Number("DomainSizeWarning", "Domain size warning:");
  l.Check("UseWelcomeBox", "Welcome messages");
  l.Button("WelcomeButton", "Welcome message...");
  l.Check("DomainHostname", "Domain host names");
  l.Check("DomainIP", "Domain IP addresses");
}

void PoliciesPanel(ui::TComponent* owner, ui::TWinControl* parent) {
  TLayout l(owner, parent);
  l.Group("Login Policy");
  l.Check("LoginPolicy", "Block accounts after failed logins");
  l.Number("LoginPolicyAttempts", "Failed logins:");
  l.Number("LoginPolicyMinutes", "Block for:", "minutes");
  // The two login styles are radio buttons in one group box, so only one can be chosen.
  l.Radio("EmailLogin", "Log in with the e-mail address");
  l.Radio("SimpleLogin", "Log in with the account name");
  l.Check("ConvertAuth", "Convert login names");
  l.Check("IPLoginRestrict", "Restrict logins by IP address");
  l.Button("IPRestrictionButton", "Addresses...");
  l.Column();
  l.Group("Password Policy");
  l.Check("PasswordPolicy", "Password policy active");
  l.Check("PassUserAlias", "No user name or alias in passwords");
  l.Check("PasswordEncryption", "Encrypt passwords");
  l.Number("PassLength", "Minimum length:");
  l.Number("PassSpecialCount", "Digits:");
  l.Number("PassNonAlphaCount", "Other characters:");
  l.Group("Password Retrieval");
  l.Check("BanPassRetrieval", "Ban password retrieval");
  l.Check("PassAdminBan", "Administrators' passwords retrievable");
  l.Group("Password Expiration");
  l.Check("PassExpire", "Passwords expire");
  // The expiry period is shown in days.
  l.Number("PassExpireDays", "After:", "days");
}

void InstantMessagingPanel(ui::TComponent* owner, ui::TWinControl* parent) {
  TLayout l(owner, parent);
  l.Group("General");
  l.Check("IMActive", "Instant messaging active");
  l.Check("IMPrimaryDomain", "Primary domain only");
  l.Check("IMServerTransfer", "Server-to-server transfer");
  l.Check("IMUntrusted", "Accept untrusted servers");
  l.Check("IMAccountRegister", "Accounts may register");
  l.Check("IMEnabledServerTimeVersion", "Answer time and version queries");
  l.Button("IMModeButton", "Access mode...");
  l.Group("Archiving");
  l.Check("MessageArchiving", "Archive messages");
  // The archive age is shown in days.
  l.Number("ArchiveDeleteEdit", "Delete after:", "days");
  l.Button("OpenIMArchiveButton", "Open Message Archive Directory...");
}

void GroupWarePanel(ui::TComponent* owner, ui::TWinControl* parent) {
  TLayout l(owner, parent);
  l.Group("General");
  l.Check("CalendaringActive", "GroupWare active");
  // The ODBC settings button and the access mode button share one row.
  l.Buttons("CalendarODBCSettings", "ODBC Settings...", "CalendarModeButton", "Access mode...");
  l.Button("CalBrowse", "Explore Holidays...");
  l.Check("CalendarAnonymous", "Allow anonymous access");
  l.Text("CalendarNotificationSender", "Notification sender:");
  l.Text("CalendarNotificationFrom", "Notification From:");
  l.Group("Data Migration");
  l.Text("DMSourceDSN", "Source DSN:");
  // Button returns the control it makes, so the tag is set in place: 0 for the source button and 1
  // for the destination button.
  l.Button("SourceDBButton", "Source DB...")->Tag = 0;
  l.Text("DMDestDSN", "Destination DSN:");
  l.Button("DestDBButton", "Destination DB...")->Tag = 1;
  l.Button("MigrateGWButton", "Migrate Data...");
  l.Column();
  l.Group("SyncML");
  l.Check("SyncMLActive", "SyncML active");
  // Every entry is 14 characters or fewer, so the list sits beside its label at x = 180.
  l.Combo("SyncMLDefaultData", "Default data format:", {"VOB", "SIF"});
  l.Combo("SyncMLLogging", "Logging:", {"None", "Info", "Debug"});
  l.Group("CalDAV");
  l.Check("CalDAVActive", "CalDAV active");
  l.Combo("CalDAVLogging", "Logging:", {"None", "Info", "Debug"});
}

void FTPPanel(ui::TComponent* owner, ui::TWinControl* parent) {
  TLayout l(owner, parent);
  l.Group("General");
  l.Check("FTPActive", "FTP service active");
}

void SIPPanel(ui::TComponent* owner, ui::TWinControl* parent) {
  TLayout l(owner, parent);
  l.Group("General");
  l.Check("SIPActive", "SIP service active");
  l.Check("SIPDisableAnonymous", "Disable anonymous access");
  // The bypass and call-processing buttons share one row.
  l.Buttons("SIPSecurityBypass", "Bypass...", "SIPProcButton", "Call processing...");
  l.Group("Mode");
  // The two modes are radio buttons in one group box, so only one can be chosen.
  l.Radio("SIPProxy", "Proxy only");
  l.Radio("SIPRegistrar", "Registrar and proxy");
  l.Group("Calls");
  l.Check("SIPCalls", "Log calls");
  l.Text("SIPCallsEdit", "Call log:");
  l.Number("SIPMaxCallsEdit", "Maximum calls:");
  l.Column();
  l.Group("Routing");
  l.Check("SIPRecordRoute", "Record route");
  l.Text("SIPLocalNetEdit", "Local networks:");
  l.Text("SIPExtHost", "External host:");
  l.Text("SIPLocalNet", "Local host:");
}

void SIPAdvancedPanel(ui::TComponent* owner, ui::TWinControl* parent) {
  TLayout l(owner, parent);
  l.Group("NAT Traversal");
  l.Check("SIPSDPProxy", "Relay media (SDP proxy)");
  // "Sessions from external hosts" is 28 characters, so this list gets a full-width row under its
  // label.
  l.Combo("RTPNAT", "RTP NAT traversal:", {"Disabled", "Sessions from external hosts", "All sessions"});
  l.Number("RTPStart", "First RTP port:");
  l.Number("RTPEnd", "Last RTP port:");
  l.Group("Other");
  l.Check("SIPUseOtherProxy", "Use another proxy");
  l.Text("SIPOtherProxy", "Proxy:");
}

namespace {
// One row per builder, 24 in all. Several rows share their third entry: four name SecurityPanel,
// and two each name FilteringPanel and SIPPanel. Rows that share a third entry differ in their
// fourth, which is nullptr on rows that give none. Only the black and white lists row and the
// global settings row carry a fifth entry.
constexpr TSettingsPanel kPanels[] = {
    {"SMTPServerPanel", SMTPServerPanel, "SMTPServerPanel", "General"},
    {"AntiRelayingPanel", AntiRelayingPanel, "SecurityPanel", "Anti-Relaying"},
    {"ProtectionPanel", ProtectionPanel, "SecurityPanel", "Protection"},
    {"SMTPProtocolsPanel", SMTPProtocolsPanel, "SecurityPanel", "Protocols"},
    {"IntrusionPreventionPanel", IntrusionPreventionPanel, "SecurityPanel", "Intrusion Prevention"},
    {"FilteringPanel", FilteringPanel, "FilteringPanel", nullptr},
    {"BlackWhiteListsPanel", BlackWhiteListsPanel, "FilteringPanel", "Black && White Lists", "BlackWhiteSheet"},
    {"InternetConnectionPanel", InternetConnectionPanel, "InternetConnectionPanel", nullptr},
    {"ServicesPanel", ServicesPanel, "ServicesPanel", nullptr},
    {"LoggingPanel", LoggingPanel, "LoggingPanel", nullptr},
    {"StoragePanel", StoragePanel, "StoragePanel", "General"},
    {"ServiceWatchdogPanel", ServiceWatchdogPanel, "ServiceWatchdogPanel", nullptr},
    {"MonitorPanel", MonitorPanel, "MonitorPanel", nullptr},
    {"AtomicClockPanel", AtomicClockPanel, "AtomicClockPanel", nullptr},
    {"TCPIPTunnelPanel", TCPIPTunnelPanel, "TCPIPSSLPanel", nullptr},
    {"ETRNPanel", ETRNPanel, "ETRNATRNPanel", nullptr},
    {"AdvancedPanel", AdvancedPanel, "AdvancedPanel", nullptr},
    {"GlobalSettingsPanel", GlobalSettingsPanel, "AccountGlobalPanel", "General", "GlobalSettingsSheet"},
    {"PoliciesPanel", PoliciesPanel, "PoliciesPanel", nullptr},
    {"InstantMessagingPanel", InstantMessagingPanel, "InstantMessagingPanel", "General"},
    {"GroupWarePanel", GroupWarePanel, "GroupWarePanel", "General"},
    {"FTPPanel", FTPPanel, "FTPServicePanel", "General"},
    {"SIPPanel", SIPPanel, "SIPPanel", "General"},
    {"SIPAdvancedPanel", SIPAdvancedPanel, "SIPPanel", "Advanced"},
};
}  // namespace

// A span over all rows of kPanels; the array has static storage, so the span stays valid for the
// whole run.
const std::span<const TSettingsPanel> kSettingsPanels{kPanels};
