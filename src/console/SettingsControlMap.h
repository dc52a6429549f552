#pragma once
// The main window's settings controls and the fields of TServerSettings they
// edit: one table of binding rows (kSettingsControlMap) on the record binder
// (RecordBinder.h) names, per row, the settings field, the conversion
// between stored and shown value and the controls that show it.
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

#include "console/RecordBinder.h"
#include "store/settings/TServerSettings.h"

namespace ui {
class TComponent;
}

extern const std::span<const TSettingsControlRow> kSettingsControlMap;

// The row a control belongs to; nullptr if none.
const TSettingsControlRow* FindSettingsControlRow(std::string_view control);

// What SettingsToControls showed, per row (keyed by the row's first control).
using TShownSettings = std::map<std::string, std::string, std::less<>>;

// The row index of each service in the two services logging check lists, in
// the order SMTP, POP3, IMAP, Web / Control, FTP, GroupWare, Instant
// Messaging, LDAP, Anti-Spam, Anti-Virus; -1 for a service without a row.
using TServicesLoggingRows = std::array<int, 10>;
inline constexpr TServicesLoggingRows kDefaultServicesLoggingRows{0, 1, 2, 3, 4, 5, 6, 7, 8, 9};

TShownSettings SettingsToControls(const TServerSettings& settings, ui::TComponent* root,
                                  const TServicesLoggingRows& rows = kDefaultServicesLoggingRows);

// `shown` is what SettingsToControls returned; with an empty map every row
// is written. The log flags are read from the check lists afterwards.
TBindResult ControlsToSettings(ui::TComponent* root, TServerSettings& settings, const TShownSettings& shown,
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
