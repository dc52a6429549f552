/*
 * Tests the binding between the server settings record and the controls of the settings window. A
 * fixture builds every settings page onto one form, and the tests check several things: that each
 * row of kSettingsControlMap names existing controls of the kind its conversion reads, and that no
 * field or control is bound twice. They also check that values survive SettingsToControls followed
 * by ControlsToSettings, and that refused input leaves the record as it was. Each apply follows
 * one order: show the record, capture the returned TShownSettings, enter values as a user would,
 * then pass that snapshot back so untouched controls are not written.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "console/SettingsControlMap.h"
#include "console/SettingsPanels.h"
#include "ui/UI.h"

namespace {

// A window holding every settings page, as the main window does.
struct SettingsWindow : ::testing::Test {
  // Each panel builds onto its own unnamed TPanel owned by the form, so FindComponent on the form
  // reaches controls of every page; the two menu items are added by hand because mapped controls
  // such as SafeConfirm are menu items rather than page controls.
  SettingsWindow() {
    for (const auto& panel : kSettingsPanels) panel.build(form, form->Make<ui::TPanel>("", form));
    form->Make<ui::TMenuItem>("RequireAuthenticationToAccessTheSettings");
    form->Make<ui::TMenuItem>("SafeConfirm");
  }
  // The destructor body runs before the members are destroyed, so the form is freed while app
  // still exists.
  ~SettingsWindow() override { form->Free(); }

  ui::TApplication app;
  // The initializer uses app, so app must stay declared above form.
  ui::TForm* form = app.Make<ui::TForm>("ConfigForm");

  // A control's state as text: "1"/"0" for check marks, the item index of a
  // combo box, the text of an edit.
  std::string State(std::string_view name) {
    // A missing control becomes readable text, so the failing EXPECT_EQ names it instead of the
    // test dereferencing null.
    ui::TComponent* c = form->FindComponent(name);
    if (!c) return "<missing " + std::string(name) + ">";
    if (auto* b = dynamic_cast<ui::TCheckBox*>(c)) return b->Checked() ? "1" : "0";
    if (auto* r = dynamic_cast<ui::TRadioButton*>(c)) return r->Checked() ? "1" : "0";
    if (auto* m = dynamic_cast<ui::TMenuItem*>(c)) return m->Checked() ? "1" : "0";
    if (auto* combo = dynamic_cast<ui::TComboBox*>(c)) return std::to_string(combo->ItemIndex());
    // Any other component is assumed to be a TControl; the cast result is used unchecked.
    return dynamic_cast<ui::TControl*>(c)->Text();
  }
  // What the administrator does: check, choose an item or type.
  void Enter(std::string_view name, const std::string& value) {
    ui::TComponent* c = form->FindComponent(name);
    // ASSERT_NE in a void helper returns from Enter only; the calling test carries on after the
    // failure is recorded.
    ASSERT_NE(c, nullptr) << name;
    // The *FromUser setters are used for check boxes, radio buttons, combos and edits; menu items
    // have only SetChecked here.
    if (auto* b = dynamic_cast<ui::TCheckBox*>(c)) b->CheckedFromUser(value == "1");
    else if (auto* r = dynamic_cast<ui::TRadioButton*>(c)) r->CheckedFromUser(value == "1");
    else if (auto* m = dynamic_cast<ui::TMenuItem*>(c)) m->SetChecked(value == "1");
    else if (auto* combo = dynamic_cast<ui::TComboBox*>(c)) combo->ItemIndexFromUser(std::stoi(value));
    else dynamic_cast<ui::TCustomEdit*>(c)->TextFromUser(value);
  }
  static std::int64_t Field(const TServerSettings& s, std::string_view name) {
    // FindSettingField's result is dereferenced unchecked, so the name must be a real field name.
    return s.ReadNumber(FindSettingField(name)->Slot());
  }
  static void SetField(TServerSettings& s, std::string_view name, std::int64_t v) {
    s.WriteNumber(FindSettingField(name)->Slot(), v);
  }
};

// The kind of control a conversion reads at each of its positions.
bool IsKindFor(TBindConversion conversion, std::size_t position, ui::TComponent* c) {
  using C = TBindConversion;
  const bool edit = dynamic_cast<ui::TEdit*>(c) != nullptr;
  const bool number = dynamic_cast<TAdvancedEdit*>(c) != nullptr;
  const bool radio = dynamic_cast<ui::TRadioButton*>(c) != nullptr;
  const bool combo = dynamic_cast<ui::TComboBox*>(c) != nullptr;
  switch (conversion) {
    case C::Text:
    case C::HostName: return edit;
    case C::Scaled:
    case C::ZeroDefault:
    case C::Score:
    case C::Percent:
    case C::PortEnd: return number;
    // Position 0 is the number edit and position 1 the unit combo; for example, WatchdogInterval
    // 3540 shows "59" in IntervalEdit with unit index 0, and 3600 shows "1" with unit index 1.
    case C::Interval: return position == 0 ? number : combo;  // the unit is a combo beside the edit
    case C::Check:
    case C::InverseCheck: return dynamic_cast<ui::TCheckBox*>(c) || dynamic_cast<ui::TMenuItem*>(c);
    case C::RadioPair:
    case C::RadioPairBySecond:
    case C::InternetConnection:
    case C::Radios: return radio;
    case C::ComboIndex:
    case C::Mapped: return combo;
    default: return false;  // a conversion the settings window does not use
  }
}

// Empty names mark positions a row leaves unused and are skipped; every other name must exist on
// the built form and match IsKindFor for its position.
TEST_F(SettingsWindow, EveryMappedControlIsBuiltOnAPageWithTheKindItsRowNames) {
  for (const auto& row : kSettingsControlMap) {
    const auto& names = row.Controls();
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (names[i].empty()) continue;
      ui::TComponent* c = form->FindComponent(names[i]);
      ASSERT_NE(c, nullptr) << names[i] << " of " << SettingField(row.field).name;
      EXPECT_TRUE(IsKindFor(row.conversion, i, c)) << names[i] << " is a " << c->ClassName();
    }
  }
}

// Looks each control up to its row, then checks both the field and that the control sits at the
// expected position of that row's control list; unknown and empty names return null.
TEST(SettingsControlMap, ControlsLeadToTheFieldTheyEdit) {
  struct Case {
    std::string_view control;
    TSettingId field;
    std::size_t position;
  };
  const Case cases[] = {
      {"HostNameEdit", TSettingId::HostName, 0},
      {"UseDNSCheck", TSettingId::DirectDelivery, 0},
      {"RelayCheck", TSettingId::DirectDelivery, 1},
      {"Professional", TSettingId::StorageMode, 0},
      {"ODBC", TSettingId::StorageMode, 2},
      {"WatchDogInterval", TSettingId::WatchdogInterval, 1},
      {"SafeConfirm", TSettingId::SafeConfirm, 0},
      {"TarpitBlockIP", TSettingId::TarpitNoRefuse, 0},
      {"SRSKey", TSettingId::SRSKey, 0},
      {"RTPStart", TSettingId::RTPFirstPort, 0},
      {"RASConnect", TSettingId::DialOnDemand, 2},
  };
  for (const auto& c : cases) {
    const TSettingsControlRow* row = FindSettingsControlRow(c.control);
    ASSERT_NE(row, nullptr) << c.control;
    EXPECT_EQ(row->field, c.field) << c.control;
    EXPECT_EQ(row->Controls()[c.position], c.control);
  }
  EXPECT_EQ(FindSettingsControlRow("NoSuchControl"), nullptr);
  EXPECT_EQ(FindSettingsControlRow(""), nullptr);
}

// Each field may appear in one row only, and each control name in one row and position only; the
// one allowed repeat is position 1 of a PortEnd row.
TEST(SettingsControlMap, NoControlEditsTwoFields) {
  std::set<std::string_view> seen;
  std::set<TSettingId> fields;
  for (const auto& row : kSettingsControlMap) {
    EXPECT_TRUE(fields.insert(row.field).second) << SettingField(row.field).name << " bound twice";
    const auto& names = row.Controls();
    for (std::size_t i = 0; i < names.size(); ++i) {
      // The last port is read against the first port's edit, which edits
      // the first port.
      if (names[i].empty() || (row.conversion == TBindConversion::PortEnd && i == 1)) continue;
      EXPECT_TRUE(seen.insert(names[i]).second) << names[i] << " named twice";
    }
  }
}

// Writes a value that differs from the built-in one into every mapped field, shows it, reads it
// back into a fresh built-in record, and compares the bytes of every non-reserved field. An
// unmapped field is built-in in both records, so it compares equal.
TEST_F(SettingsWindow, EveryMappedFieldSurvivesTheTripThroughItsControls) {
  // A record whose every mapped field differs from the built-in one, with
  // values each conversion shows without loss.
  TServerSettings poked = TServerSettings::BuiltIn();
  for (const auto& row : kSettingsControlMap) {
    const TServerSettingsField& f = SettingField(row.field);
    using C = TBindConversion;
    if (f.type == TSettingType::String) {
      // One leading "v" plus at most capacity - 1 characters of the field name keeps the text
      // within the field's capacity.
      poked.WriteText(f.Slot(), "v" + std::string(f.name).substr(0, f.capacity - 1));
      continue;
    }
    std::int64_t v = 7;
    switch (row.conversion) {
      // A multiple of the row's scale divides exactly, so the edit shows "7" with nothing lost to
      // rounding.
      case C::Scaled: v = 7 * row.number; break;
      // Scores are stored times 1024 (1280 shows "1.25"), so 7168 shows "7".
      case C::Score: v = 7 * 1024; break;
      // Percentages are stored times 100 (8000 shows "80"), so 700 shows "7".
      case C::Percent: v = 700; break;
      // 7200 seconds is a whole number of hours, so it shows as "2" with the hour unit.
      case C::Interval: v = 2 * 3600; break;
      case C::Mapped:
      case C::ComboIndex:
      // Index 2 needs at least three items or buttons; StorageMode has Professional, Standard and
      // ODBC.
      case C::Radios: v = 2; break;
      // The companion RAS flag is written on, and the field itself is stored as 0.
      case C::InternetConnection: poked.SetRASConnect(true); v = 0; break;
      default:
        // A flag takes the opposite of its built-in value; every other conversion keeps 7.
        if (f.type == TSettingType::Flag) v = f.builtin ? 0 : 1;
    }
    poked.WriteNumber(f.Slot(), v);
  }
  SettingsToControls(poked, form);
  TServerSettings back = TServerSettings::BuiltIn();
  // The snapshot returned by SettingsToControls is dropped, and an empty one is passed instead.
  ASSERT_TRUE(ControlsToSettings(form, back, {}).Ok);
  for (const auto& f : kServerSettingsFields) {
    if (f.type == TSettingType::Reserved) continue;
    // Compares the bytes from offset to End() of each field.
    EXPECT_TRUE(std::equal(back.Bytes().begin() + f.offset, back.Bytes().begin() + f.End(),
                           poked.Bytes().begin() + f.offset))
        << f.name;
  }
}

// stored is written into a built-in record before showing, shown lists expected control states,
// entered is typed by the user, and expected lists field values after the apply.
struct MappingCase {
  std::vector<std::pair<std::string_view, std::int64_t>> stored;
  std::vector<std::pair<std::string_view, std::string>> shown;
  std::vector<std::pair<std::string_view, std::string>> entered;
  std::vector<std::pair<std::string_view, std::int64_t>> expected;
};

TEST_F(SettingsWindow, ConversionsShowTheStoredValueAndStoreWhatIsEntered) {
  // Some worked cases. MaxMailSize 10485760 shows "10" (MB), and typing 3 stores 3 × 1048576 =
  // 3145728. WatchdogInterval 3540 shows 59 minutes, and typing 5 stores 300. MaxHopCount 0 shows
  // 20, and typing 0 stores 20. MaxBadCommands typed 0 stores 8. LogCacheSize 65536 shows "64",
  // and typing 2 stores 2048. RTPFirstPort 10000 with a count of 64 shows an end of 10064, and
  // typing an end of 10100 stores a count of 100.
  const MappingCase cases[] = {
      {{{"MaxMailSize", 10485760}}, {{"MaxMailSizeEdit", "10"}}, {{"MaxMailSizeEdit", "0"}}, {{"MaxMailSize", 0}}},
      {{{"MaxMailSize", 0}}, {{"MaxMailSizeEdit", "0"}}, {{"MaxMailSizeEdit", "3"}}, {{"MaxMailSize", 3145728}}},
      {{{"WatchdogInterval", 3540}},
       {{"IntervalEdit", "59"}, {"WatchDogInterval", "0"}},
       {{"IntervalEdit", "5"}},
       {{"WatchdogInterval", 300}}},
      {{{"WatchdogInterval", 3600}},
       {{"IntervalEdit", "1"}, {"WatchDogInterval", "1"}},
       {{"IntervalEdit", "2"}},
       {{"WatchdogInterval", 7200}}},
      {{{"MaxHopCount", 0}}, {{"MaxHopEdit", "20"}}, {{"MaxHopEdit", "0"}}, {{"MaxHopCount", 20}}},
      {{{"MaxHopCount", 7}}, {{"MaxHopEdit", "7"}}, {{"MaxHopEdit", "9"}}, {{"MaxHopCount", 9}}},
      {{{"MaxBadCommands", 3}}, {{"MaxBadEdit", "3"}}, {{"MaxBadEdit", "0"}}, {{"MaxBadCommands", 8}}},
      {{{"UndeliverableDays", 0}, {"UndeliverableWarningHours", 0}},
       {{"UndeliverableAfter", "4"}, {"UndeliverableWarningEdit", "6"}},
       {},
       {}},
      {{{"TarpitScore", 1280}}, {{"TarpitScore", "1.25"}}, {{"TarpitScore", "2.5"}}, {{"TarpitScore", 2560}}},
      {{{"MonitorCPUPercent", 8000}}, {{"CPUPercUsage", "80"}}, {{"CPUPercUsage", "75.5"}}, {{"MonitorCPUPercent", 7550}}},
      {{{"LogCacheSize", 65536}}, {{"LogCacheEdit", "64"}}, {{"LogCacheEdit", "2"}}, {{"LogCacheSize", 2048}}},
      {{{"SSLTLSDisabled", 1}}, {{"EnableSSLTLS", "0"}}, {{"EnableSSLTLS", "1"}}, {{"SSLTLSDisabled", 0}}},
      {{{"RTPNATMode", 1}}, {{"RTPNAT", "0"}}, {{"RTPNAT", "1"}}, {{"RTPNATMode", 0}}},
      {{{"RTPNATMode", 0}}, {{"RTPNAT", "1"}}, {{"RTPNAT", "2"}}, {{"RTPNATMode", 2}}},
      {{{"RTPFirstPort", 10000}, {"RTPPortCount", 64}},
       {{"RTPStart", "10000"}, {"RTPEnd", "10064"}},
       {{"RTPEnd", "10100"}},
       {{"RTPPortCount", 100}, {"RTPFirstPort", 10000}}},
      {{{"DomainDisplayMode", 2}}, {{"ShowDomainDescription", "2"}}, {{"ShowDomainDescription", "1"}}, {{"DomainDisplayMode", 1}}},
      {{{"DirectDelivery", 0}},
       {{"UseDNSCheck", "0"}, {"RelayCheck", "1"}},
       {{"UseDNSCheck", "1"}},
       {{"DirectDelivery", 1}}},
      {{{"ClosedRelay", 1}}, {{"ClosedRelay", "1"}, {"OpenRelay", "0"}}, {{"OpenRelay", "1"}}, {{"ClosedRelay", 0}}},
      {{{"SIPProxyOnly", 1}}, {{"SIPProxy", "1"}, {"SIPRegistrar", "0"}}, {{"SIPRegistrar", "1"}}, {{"SIPProxyOnly", 0}}},
      {{{"EmailLogin", 0}}, {{"SimpleLogin", "1"}}, {{"EmailLogin", "1"}}, {{"EmailLogin", 1}}},
      {{{"StorageMode", 2}}, {{"ODBC", "1"}, {"Standard", "0"}}, {{"Standard", "1"}}, {{"StorageMode", 1}}},
      {{{"RASConnect", 1}, {"DialOnDemand", 1}},
       {{"RASConnect", "1"}, {"DialOnDemand", "0"}},
       {{"DialOnDemand", "1"}},
       {{"DialOnDemand", 1}, {"RASConnect", 0}}},
      {{{"RASConnect", 0}, {"DialOnDemand", 1}},
       {{"DialOnDemand", "1"}},
       {{"NetworkConnect", "1"}},
       {{"DialOnDemand", 0}, {"RASConnect", 0}}},
      {{{"SafeConfirm", 1}}, {{"SafeConfirm", "1"}}, {{"SafeConfirm", "0"}}, {{"SafeConfirm", 0}}},
  };
  for (const auto& c : cases) {
    TServerSettings s = TServerSettings::BuiltIn();
    for (const auto& [field, value] : c.stored) SetField(s, field, value);
    TShownSettings shown = SettingsToControls(s, form);
    // Labels failures by the first stored field; every case has at least one, so front() is valid.
    std::string where = std::string(c.stored.front().first);
    for (const auto& [control, text] : c.shown) EXPECT_EQ(State(control), text) << where << " / " << control;
    for (const auto& [control, text] : c.entered) Enter(control, text);
    // Passing this case's snapshot means only the controls entered above are written back.
    TBindResult result = ControlsToSettings(form, s, shown);
    ASSERT_TRUE(result.Ok) << where << ": " << result.Message;
    for (const auto& [field, value] : c.expected) EXPECT_EQ(Field(s, field), value) << where << " / " << field;
  }
}

// Each pair is a record field and the check box that shows its opposite: a stored 1 shows an
// unchecked box.
TEST_F(SettingsWindow, InvertedBoxesShowAndStoreTheOppositeOfTheirFlag) {
  const std::pair<std::string_view, std::string_view> inverted[] = {
      {"UndeliverableWithoutMessage", "TruncatedMessage"}, {"SMTPAuthAllowed", "DisableSMTPAuth"},
      {"TarpitNoRefuse", "TarpitBlockIP"},                 {"NoLogFiles", "SaveLogFiles"},
      {"SSLTLSDisabled", "EnableSSLTLS"},                  {"MultiCPUDisabled", "MultiCPU"},
      {"AdminPassRetrieval", "PassAdminBan"},              {"IMDisabled", "IMActive"},
      {"IMNoPrimaryDomain", "IMPrimaryDomain"},            {"GroupWareDisabled", "CalendaringActive"},
      {"SIPNoRecordRoute", "SIPRecordRoute"},              {"SIPSDPProxyDisabled", "SIPSDPProxy"},
  };
  for (const auto& [field, box] : inverted) {
    SCOPED_TRACE(std::string(field) + " / " + std::string(box));
    for (const std::int64_t stored : {1, 0}) {
      TServerSettings s = TServerSettings::BuiltIn();
      SetField(s, field, stored);
      const TShownSettings shown = SettingsToControls(s, form);
      EXPECT_EQ(State(box), stored ? "0" : "1");
      // Enters the opposite of what was shown, so every apply is a real change that must flip the
      // field.
      Enter(box, stored ? "1" : "0");
      ASSERT_TRUE(ControlsToSettings(form, s, shown).Ok);
      EXPECT_EQ(Field(s, field), stored ? 0 : 1);
    }
  }
}

TEST_F(SettingsWindow, RadioGroupsShowTheirFieldAndStoreTheChosenButton) {
  struct Radio {
    std::string_view field;
    // The list order gives the stored value, so a button's index is the value it stores.
    std::vector<std::string_view> buttons;  // the button of value 0, 1, 2 ...
  };
  const Radio radios[] = {
      {"DirectDelivery", {"RelayCheck", "UseDNSCheck"}},
      {"ClosedRelay", {"OpenRelay", "ClosedRelay"}},
      {"EmailLogin", {"SimpleLogin", "EmailLogin"}},
      {"SIPProxyOnly", {"SIPRegistrar", "SIPProxy"}},
      {"StorageMode", {"Professional", "Standard", "ODBC"}},
  };
  for (const Radio& radio : radios) {
    for (std::size_t stored = 0; stored < radio.buttons.size(); ++stored) {
      // Picks the next button, wrapping around, so the choice always differs from the stored
      // value; for StorageMode, stored 2 chooses 0, the Professional button.
      const std::size_t chosen = (stored + 1) % radio.buttons.size();
      SCOPED_TRACE(std::string(radio.field) + " stored " + std::to_string(stored));
      TServerSettings s = TServerSettings::BuiltIn();
      SetField(s, radio.field, static_cast<std::int64_t>(stored));
      const TShownSettings shown = SettingsToControls(s, form);
      for (std::size_t i = 0; i < radio.buttons.size(); ++i)
        EXPECT_EQ(State(radio.buttons[i]), i == stored ? "1" : "0") << radio.buttons[i];
      Enter(radio.buttons[chosen], "1");
      ASSERT_TRUE(ControlsToSettings(form, s, shown).Ok);
      EXPECT_EQ(Field(s, radio.field), static_cast<std::int64_t>(chosen));
    }
  }
}

// The values set here do not show exactly (3660 seconds is 61 minutes and shows as "1" hour).
// Applying without touching those controls must keep the raw values rather than store the rounded
// ones.
TEST_F(SettingsWindow, AnUntouchedFieldKeepsTheValueItsControlWouldRound) {
  TServerSettings s = TServerSettings::BuiltIn();
  SetField(s, "LogCacheSize", 1250);
  SetField(s, "WatchdogInterval", 3660);
  SetField(s, "TarpitScore", 1250);
  SetField(s, "MonitorCPUPercent", 7555);
  SetField(s, "MaxHopCount", 0);
  s.SetRTPNATMode(7);
  TShownSettings shown = SettingsToControls(s, form);
  // 3660 seconds shows as the whole hour "1".
  EXPECT_EQ(State("IntervalEdit"), "1");  // one hour, rounded down
  Enter("DenyESMTP", "1");
  TServerSettings before = s;
  ASSERT_TRUE(ControlsToSettings(form, s, shown).Ok);
  EXPECT_EQ(Field(s, "DenyESMTP"), 1);
  SetField(before, "DenyESMTP", 1);
  // The record must equal its copy from before the apply, with only DenyESMTP changed.
  EXPECT_TRUE(s == before) << "only the changed control is written";

  // Changed, the rounded value is stored as shown.
  Enter("LogCacheEdit", "2");
  // The same snapshot is reused, so LogCacheEdit counts as changed and stores 2 × 1024, while
  // WatchdogInterval stays 3660.
  ASSERT_TRUE(ControlsToSettings(form, s, shown).Ok);
  EXPECT_EQ(Field(s, "LogCacheSize"), 2048);
  EXPECT_EQ(Field(s, "WatchdogInterval"), 3660);
}

// Per kind of number field: what its record field cannot hold, and what no
// size, count, time, port, score or share can be. The message names the
// field by its label.
TEST_F(SettingsWindow, ANumberOutsideWhatItsFieldHoldsOrWhatMakesSenseIsRefusedAndNothingIsStored) {
  // kind only labels the trace; message is the exact text expected, naming the control's label and
  // the range its field allows.
  struct Case {
    std::string_view kind, control, text, message;
  };
  const Case cases[] = {
      {"size in MB, negative", "MaxMailSizeEdit", "-5",
       "Maximum message size: '-5' is not in the valid integer range of (0..2047)."},
      {"size in MB, too large", "MaxMailSizeEdit", "4096",
       "Maximum message size: '4096' is not in the valid integer range of (0..2047)."},
      {"size in kB, negative", "LogCacheEdit", "-1",
       "Log cache: '-1' is not in the valid integer range of (0..2097151)."},
      {"count in a byte", "MaxHopEdit", "300", "Maximum hops: '300' is not in the valid integer range of (0..255)."},
      {"time in days, negative", "DeleteEdit", "-3",
       "Delete logs after: '-3' is not in the valid integer range of (0..2147483647)."},
      {"time in days, too large", "DeleteEdit", "99999999999",
       "Delete logs after: '99999999999' is not in the valid integer range of (0..2147483647)."},
      {"time in seconds, negative", "SMTPWait", "-1",
       "Delay before processing: '-1' is not in the valid integer range of (0..2147483647)."},
      {"time in minutes, 16 bits", "POP3SMTPEdit", "70000",
       "Valid for: '70000' is not in the valid integer range of (0..65535)."},
      {"time in minutes, negative", "POP3SMTPEdit", "-1",
       "Valid for: '-1' is not in the valid integer range of (0..65535)."},
      {"interval, negative", "IntervalEdit", "-2",
       "Check every: '-2' is not in the valid integer range of (0..35791394)."},
      {"score, negative", "TarpitScore", "-1.5",
       "Spam score: '-1.5' is not in the valid integer range of (0..2097151)."},
      {"share above the whole", "CPUPercUsage", "150",
       "CPU usage above (%): '150' is not in the valid integer range of (0..100)."},
      {"not a number", "DeleteEdit", "abc", "Delete logs after: 'abc' is not a valid integer value."},
      {"not a decimal", "TarpitScore", "x1", "Spam score: 'x1' is not a valid floating point value."},
  };
  // Each case first makes a valid change to DenyVRFY, so the final equality shows that a refused
  // apply stores none of the changes, the valid one included.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.kind));
    TServerSettings s = TServerSettings::BuiltIn();
    TShownSettings shown = SettingsToControls(s, form);
    Enter("DenyVRFY", "1");
    Enter(c.control, std::string(c.text));
    TBindResult result = ControlsToSettings(form, s, shown);
    EXPECT_FALSE(result.Ok) << c.control << " " << c.text;
    // The result points at the offending control.
    EXPECT_EQ(result.Control, form->FindComponent(c.control));
    EXPECT_EQ(result.Message, c.message);
    EXPECT_TRUE(s == TServerSettings::BuiltIn()) << "a refused apply leaves the record as it was";
  }
  // Zero stays a valid value everywhere.
  TServerSettings s = TServerSettings::BuiltIn();
  TShownSettings shown = SettingsToControls(s, form);
  Enter("SMTPWait", "0");
  Enter("DeleteEdit", "0");
  EXPECT_TRUE(ControlsToSettings(form, s, shown).Ok);
}

// An apply without edits leaves HostNameEdited false; only a changed host name edit sets it.
TEST_F(SettingsWindow, EditingTheHostNameMarksItEdited) {
  TServerSettings s = TServerSettings::BuiltIn();
  s.SetHostNameEdited(false);
  TShownSettings shown = SettingsToControls(s, form);
  ASSERT_TRUE(ControlsToSettings(form, s, shown).Ok);
  EXPECT_FALSE(s.HostNameEdited());
  Enter("HostNameEdit", "mx.example.org");
  ASSERT_TRUE(ControlsToSettings(form, s, shown).Ok);
  EXPECT_TRUE(s.HostNameEdited());
  EXPECT_EQ(s.HostName(), "mx.example.org");
}

// Each service has one row in both check lists: bit 1 shows in the debug list and bit 2 in the
// summary list. SMTP flags of 1 check debug row 0 only, AV flags of 2|4 check summary row 9 only,
// and LDAP flags of 3 check both boxes in row 7.
TEST_F(SettingsWindow, ServicesLoggingListsMapToTheLogFlagBits) {
  auto* debug = form->Find<ui::TCheckListBox>("ServicesLoggingDebug");
  auto* summary = form->Find<ui::TCheckListBox>("ServicesLoggingSummary");
  TServerSettings s = TServerSettings::BuiltIn();
  s.SetSMTPLogFlags(1);
  s.SetAVLogFlags(2 | 4);
  s.SetLDAPLogFlags(3);
  SettingsToControls(s, form);
  EXPECT_TRUE(debug->Checked(0));
  EXPECT_FALSE(summary->Checked(0));
  EXPECT_FALSE(debug->Checked(9));
  EXPECT_TRUE(summary->Checked(9));
  EXPECT_TRUE(debug->Checked(7) && summary->Checked(7));

  debug->SetChecked(0, false);
  summary->SetChecked(0, true);
  debug->SetChecked(9, true);
  // After the edits, SMTP keeps only the summary bit (2), and AV gains the debug bit while keeping
  // bit 4.
  ReadServicesLogging(form, s);
  EXPECT_EQ(s.SMTPLogFlags(), 2);
  EXPECT_EQ(s.AVLogFlags(), 1 | 2 | 4) << "bits beyond the two logging bits are kept";
  EXPECT_EQ(s.LDAPLogFlags(), 3);

  // One service's row is shown again without touching the others.
  s.SetPOP3LogFlags(3);
  s.SetIMAPLogFlags(3);
  // Refreshes row 1 only, so row 2 stays unchecked even though its service now has flags of 3.
  ShowServicesLogging(form, s, 1);
  EXPECT_TRUE(debug->Checked(1) && summary->Checked(1));
  EXPECT_FALSE(debug->Checked(2));

  // Rows in another order, and a service without a row.
  TServicesLoggingRows rows{9, 8, 7, 6, 5, 4, 3, 2, 1, -1};
  TServerSettings t = TServerSettings::BuiltIn();
  t.SetSMTPLogFlags(1);
  t.SetAVLogFlags(2);
  // Clears every row first, so any checked box must come from the call below.
  for (int i = 0; i < 10; ++i) debug->SetChecked(i, false), summary->SetChecked(i, false);
  ShowServicesLogging(form, t, -1, rows);
  EXPECT_TRUE(debug->Checked(9));
  // AV's summary flag has no row, so nothing lands in row 0.
  EXPECT_FALSE(summary->Checked(0));
}

}  // namespace

namespace {

// Reading the access modes into TWindowAccessModes and writing them into a fresh built-in record
// must reproduce the original, including the SIP mode of 70000, which is above 65535.
TEST(WindowAccessModes, TheyGoBackToTheFieldsTheyCameFrom) {
  TServerSettings s = TServerSettings::BuiltIn();
  s.SetIMAccessMode(1);
  s.SetIMAccessList("10.0.0.1");
  s.SetGroupWareAccessMode(2);
  s.SetGroupWareAccessList("gw.example.org");
  s.SetSIPAccessMode(70000);
  s.SetSIPAccessList("sip.example.org");
  TWindowAccessModes m = AccessModesFromSettings(s);
  EXPECT_EQ(m.groupWareList, "gw.example.org");
  TServerSettings t = TServerSettings::BuiltIn();
  AccessModesToSettings(m, t);
  EXPECT_TRUE(t == s);
}

}  // namespace
