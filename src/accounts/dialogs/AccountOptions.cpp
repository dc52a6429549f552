/*
 * Parses the options schema XML into two lists of option definitions and turns values files into
 * lines and back. ParseOptionSchema fills a TOptionSchema. FindOptionValue and OptionShownValue
 * turn a file's lines into what a row shows, and OptionStoredValue and CollectOptions turn the
 * rows' texts back into file text. The dialog reads through the first pair and writes through the
 * second, so a pick-list value goes out and comes back as an index.
 */
#include "accounts/dialogs/AccountOptions.h"

#include "foundation/Numbers.h"
#include "foundation/RecordImage.h"
#include "foundation/StringUnit.h"
#include "foundation/XMLUnit.h"

namespace {

std::string AccountOptionsCut(const std::string& text) {
  return text.substr(0, Utf8CutLength(text, kOptionNameLimit));
}

// Splitting only at LF also reads CR LF files, because a CR before each LF stays at the piece's
// end, where Trim removes it; for example "a\r\n\r\nb" gives "a" and "b".
std::vector<std::string> AccountOptionsLines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string line = Trim(text.substr(start, end - start));
    if (!line.empty()) lines.push_back(std::move(line));
    start = end + 1;
  }
  return lines;
}

}  // namespace

std::vector<std::string> PickListItems(std::string_view text) { return AccountOptionsLines(text); }

std::vector<std::string> OptionLines(std::string_view text) { return AccountOptionsLines(text); }

std::optional<TOptionSchema> ParseOptionSchema(std::string_view xml, const TOptionTextLookup& lookup) {
  TXMLObject document;
  document.LoadFromString(xml);
  const TXMLObject* root = nullptr;
  // The root is the first child that has a name, so nameless children before it are passed over.
  for (const auto& child : document.Children())
    if (!child->Name().empty()) {
      root = child.get();
      break;
    }
  const TXMLObject* objects = root ? root->FindChild("OBJECTS") : nullptr;
  if (!objects) return std::nullopt;
  const TXMLObject* sections[2] = {objects->FindChild("DOMAIN"), objects->FindChild("USER")};
  if (!sections[osDomain] || !sections[osUser]) return std::nullopt;
  TOptionSchema schema;
  // s runs in the order of osDomain and osUser, which matches the order of the sections array
  // above.
  for (int s = 0; s < 2; ++s) {
    for (const auto& element : sections[s]->Children()) {
      TOptionDef option;
      option.Name = AccountOptionsCut(element->GetAttribute("name", true));
      option.Type = AccountOptionsCut(element->GetAttribute("type", true));
      // Without a lookup, captions and pick lists stay empty, so pick-list rows get no items.
      if (lookup) {
        option.Caption = lookup(element->GetAttribute("label", true));
        if (option.PickList()) option.Choices = PickListItems(lookup(element->GetAttribute("labels", true)));
      }
      schema.Sections[s].push_back(std::move(option));
    }
  }
  return schema;
}

std::string FindOptionValue(const std::vector<std::string>& lines, std::string_view name) {
  for (const std::string& line : lines) {
    const std::size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    if (SameText(Trim(std::string_view(line).substr(0, equals)), name))
      return Trim(std::string_view(line).substr(equals + 1));
  }
  return {};
}

std::string OptionShownValue(const TOptionDef& option, const std::string& stored) {
  if (!option.PickList() || stored.empty()) return stored;
  // Example with the choices No and Yes: "1" shows as Yes, while "5" and "-1" fall outside the
  // list and show unchanged.
  const std::int64_t index = StrToNum(stored);
  if (index >= 0 && index < static_cast<std::int64_t>(option.Choices.size()))
    return option.Choices[static_cast<std::size_t>(index)];
  return stored;
}

// Items are compared exactly, letter case included, and the first equal item gives the index; with
// No and Yes, " Yes " is trimmed and stores "1", while "yes" stores nothing.
std::optional<std::string> OptionStoredValue(const TOptionDef& option, const std::string& shown) {
  const std::string value = Trim(shown);
  if (value.empty()) return std::nullopt;
  if (!option.PickList()) return value;
  for (std::size_t i = 0; i < option.Choices.size(); ++i)
    if (option.Choices[i] == value) return std::to_string(i);
  return std::nullopt;
}

std::string CollectOptions(const std::vector<TOptionDef>& options, const std::vector<std::string>& shown) {
  std::string text;
  // Stops at the shorter of the two lists, so options past the last shown value are not written.
  for (std::size_t i = 0; i < options.size() && i < shown.size(); ++i) {
    // A name is one line's key: a line break or "=" in it would make
    // another line or another key when the file is read again.
    const std::string& name = options[i].Name;
    if (name.empty() || name.find_first_of("=\r\n") != std::string::npos) continue;
    const std::optional<std::string> value = OptionStoredValue(options[i], shown[i]);
    if (!value) continue;
    // A shown value is one line; what follows a line break would become a
    // line of its own.
    const std::string line = value->substr(0, value->find_first_of("\r\n"));
    text += name + "=" + Trim(line) + "\r\n";
  }
  return text;
}
