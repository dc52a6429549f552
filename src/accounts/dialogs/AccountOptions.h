#pragma once
// The account options model behind the "Options" dialog (TAccountDefaultsForm):
// which options exist, read from the schema file "accountdefaults.xml", and
// the values files ("default.ini", a group's ".conf.dat") that hold them as
// name=value lines.
//
// Schema: a root element holding "OBJECTS", which holds "DOMAIN" (domain
// options) and "USER" (account options). Every child of a section is one
// option, in display order, with the attributes "name", "type" (kept at
// most 63 bytes each, cut on a character boundary), "label" and "labels"
// (keys of the console's message texts: the caption and, for "select" and
// "boolean" options, the pick list, one item a line). The option elements'
// own names are not used. A schema is usable only when both sections are
// there: a dialog on a half-read schema would write one section back
// without the other and lose its lines, so ParseOptionSchema reports it
// unusable instead.
//
// Values file: lines of a name, "=" and a value; read with any line ending
// (lines trimmed, empty ones dropped), written with CR LF. A name is found
// without regard to letter case (the first matching line counts); its
// value is the rest of the line after the first "=", trimmed. A pick-list
// value is the 0-based index of the chosen item among the pick list's
// non-empty lines.
//
// Nothing here throws or keeps state; texts are UTF-8 bytes and NUL is an
// ordinary character.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

inline constexpr std::size_t kOptionNameLimit = 63;

struct TOptionDef {
  std::string Name;
  std::string Type;
  std::string Caption;
  std::vector<std::string> Choices;  // the pick list (select and boolean only)
  bool PickList() const { return Type == "select" || Type == "boolean"; }
};

enum TOptionSection { osDomain = 0, osUser = 1 };

struct TOptionSchema {
  std::vector<TOptionDef> Sections[2];
};

// Looks a message-text key up (the console's registered texts); an unknown
// key gives "".
using TOptionTextLookup = std::function<std::string(std::string_view key)>;

// The schema of an XML text; nothing when either section is missing.
std::optional<TOptionSchema> ParseOptionSchema(std::string_view xml, const TOptionTextLookup& lookup);
// The lines of a pick-list text: split at line feeds, trimmed, empty ones dropped.
std::vector<std::string> PickListItems(std::string_view text);

// The lines of a values file: split at line feeds, trimmed, empty ones dropped.
std::vector<std::string> OptionLines(std::string_view text);
// The value of the first line naming `name` (any letter case); "" when none.
std::string FindOptionValue(const std::vector<std::string>& lines, std::string_view name);

// What the dialog shows for a stored value: for a pick list the item of
// that index when there is one (a text that is not a number reads as 0);
// otherwise the value as stored.
std::string OptionShownValue(const TOptionDef& option, const std::string& stored);
// What is stored for a shown value (trimmed): nothing for an empty value,
// and for a pick list nothing for a text that is no item of it; else the
// value, for a pick list its item's index in decimal.
std::optional<std::string> OptionStoredValue(const TOptionDef& option, const std::string& shown);

// The values file of one section: "name=value" CR LF for every option with
// a stored value, in schema order. `shown` holds one shown value per option.
std::string CollectOptions(const std::vector<TOptionDef>& options, const std::vector<std::string>& shown);
