#pragma once
// The main window's settings controls and the fields of TServerSettings they
// edit: one table (kSettingsControlMap) names, per row, the settings field,
// the kind of control and the conversion between stored and shown value.
// The control names come from the settings layout table (FindSettingField's
// row `controls`); a row here gives its own names only where that table has
// none (the internet connection radios).
//
// SettingsToControls fills the controls found by name under `root` (ui's
// FindComponent: components `root` owns) and returns what it showed.
// ControlsToSettings writes back only the rows whose controls differ from
// what was shown, so a value the conversion would round (1,250 bytes shown as
// 1 kB, 3,660 s shown as 61 min) stays as stored unless the administrator
// changed it. A number that is not a number, is negative, does not fit its
// field once converted, or is a percentage above 100 is refused: the record
// is left unchanged and the result names the control and the message to
// show, which starts with the caption of the field's label
// (ui::FieldMessage). Texts are cut to their field's
// capacity on a character boundary, as the record stores them.
//
// Setting a control fires its OnChange; the caller holds its loading flag
// while SettingsToControls runs. Rows whose controls are missing are skipped
// in both directions. Nothing here owns a component.
#include <array>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>

#include "store/TServerSettings.h"

namespace ui {
class TComponent;
}

enum class TSettingsControlKind : std::uint8_t {
  NumberEdit,  // TAdvancedEdit, read and written as a number
  TextEdit,    // TEdit
  CheckBox,
  Radio,       // two or three TRadioButton
  ComboBox,    // TComboBox, item index
  MenuCheck,   // TMenuItem check mark
};

enum class TSettingsConversion : std::uint8_t {
  None,
  Inverted,            // the control shows the opposite of the flag
  RadioPair,           // first radio stands for 1, second for 0; stored from the first
  RadioPairBySecond,   // the same, stored as "second not checked"
  RadioIndex,          // three radios for 0, 1, 2; none checked leaves the field
  InternetConnection,  // NetworkConnect / DialOnDemand / RASConnect over two flags
  MB,                  // shown = stored div 1,048,576
  KB,                  // shown = stored div 1,024
  Score,               // shown = stored / 1,024 with two decimals
  Percent,             // shown = stored div 100; the edit accepts decimals
  Interval,            // seconds shown in minutes or hours (WatchDogInterval item)
  ZeroDefault,         // a 0 shows, and is stored as, `zeroDefault`
  ItemIndex,           // combo item index = stored value
  RTPNAT,              // stored 1, 0, 2 are items 0, 1, 2
  RTPEnd,              // shown = first port + count; count = shown - RTPStart
  HostName,            // also sets the host-name-edited flag
};

struct TSettingsControlRow {
  std::string_view field;  // accessor name in the settings layout table
  TSettingsControlKind kind;
  TSettingsConversion conversion = TSettingsConversion::None;
  std::int64_t zeroDefault = 0;
  std::array<std::string_view, 3> controls{};  // only where the layout table has none

  // The controls of the row: its own, else those of its field's layout row.
  std::array<std::string_view, 3> Controls() const;
  const TServerSettingsField& Field() const;  // asserts that the field exists
};

extern const std::span<const TSettingsControlRow> kSettingsControlMap;

// The row a control belongs to; nullptr if none.
const TSettingsControlRow* FindSettingsControlRow(std::string_view control);

// What SettingsToControls showed, per row (keyed by the row's first control).
using TShownSettings = std::map<std::string, std::string, std::less<>>;

struct TControlsResult {
  bool ok = true;
  ui::TComponent* control = nullptr;  // the refused control, owned by the window
  std::string message;                // what to tell the administrator
};

// The row index of each service in the two services logging check lists, in
// the order SMTP, POP3, IMAP, Web / Control, FTP, GroupWare, Instant
// Messaging, LDAP, Anti-Spam, Anti-Virus; -1 for a service without a row.
using TServicesLoggingRows = std::array<int, 10>;
inline constexpr TServicesLoggingRows kDefaultServicesLoggingRows{0, 1, 2, 3, 4, 5, 6, 7, 8, 9};

TShownSettings SettingsToControls(const TServerSettings& settings, ui::TComponent* root,
                                  const TServicesLoggingRows& rows = kDefaultServicesLoggingRows);

// `shown` is what SettingsToControls returned; with an empty map every row
// is written. The log flags are read from the check lists afterwards.
TControlsResult ControlsToSettings(ui::TComponent* root, TServerSettings& settings, const TShownSettings& shown,
                                   const TServicesLoggingRows& rows = kDefaultServicesLoggingRows);

// The two check lists (ServicesLoggingDebug, ServicesLoggingSummary) to the
// ten log-flag fields: bit 0 from the first, bit 1 from the second; other
// bits are kept. A missing list leaves its bit as stored.
void ReadServicesLogging(ui::TComponent* root, TServerSettings& settings,
                         const TServicesLoggingRows& rows = kDefaultServicesLoggingRows);
// The log-flag fields to the check lists, for the service at check-list row
// `row`, or for every service when `row` is -1.
void ShowServicesLogging(ui::TComponent* root, const TServerSettings& settings, int row,
                         const TServicesLoggingRows& rows = kDefaultServicesLoggingRows);

// The access modes and lists of instant messaging, GroupWare and SIP: the
// main window keeps them between the access mode dialog and the record,
// taking them from the record with the controls and giving them back with
// them. The copy is exact both ways.
struct TWindowAccessModes {
  std::uint8_t imMode = 0;
  std::string imList;
  std::uint8_t groupWareMode = 0;
  std::string groupWareList;
  std::int32_t sipMode = 0;
  std::string sipList;
  friend bool operator==(const TWindowAccessModes&, const TWindowAccessModes&) = default;
};
TWindowAccessModes AccessModesFromSettings(const TServerSettings& settings);
void AccessModesToSettings(const TWindowAccessModes& modes, TServerSettings& settings);
