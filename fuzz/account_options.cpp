// The "Options" dialog's model: any bytes as a values file under a fixed
// schema, and as a schema. What the dialog writes back holds only the
// schema's names, one "name=value" CR LF line each, pick-list values as
// indexes of their lists; read and written again it stays the same. Any
// schema text gives names of at most 63 bytes, or no schema at all.
#include <string>
#include <string_view>
#include <vector>

#include "FuzzSupport.h"
#include "FuzzTarget.h"
#include "accounts/dialogs/AccountOptions.h"

namespace {

std::string AccountOptionsFuzzText(std::string_view key) {
  if (key == "bool") return "No\r\nYes";
  if (key == "kind") return "POP3\r\n\r\nIMAP\r\n IMAP & POP3 ";
  return std::string(key);
}

constexpr char kAccountOptionsFuzzSchema[] =
    "<R><OBJECTS><DOMAIN><O name=\"Quota\" type=\"text\" label=\"q\"/>"
    "<O name=\"Info\" type=\"boolean\" label=\"i\" labels=\"bool\"/></DOMAIN>"
    "<USER><O name=\"MailboxType\" type=\"select\" label=\"m\" labels=\"kind\"/>"
    "<O name=\"ForwardTo\" type=\"text\" label=\"f\"/></USER></OBJECTS></R>";

std::string AccountOptionsFuzzWrite(const TOptionSchema& schema, const std::vector<std::string>& lines) {
  std::string text;
  for (int s : {osUser, osDomain}) {
    std::vector<std::string> shown;
    for (const TOptionDef& option : schema.Sections[s])
      shown.push_back(OptionShownValue(option, FindOptionValue(lines, option.Name)));
    text += CollectOptions(schema.Sections[s], shown);
  }
  return text;
}

}  // namespace

CORVANE_FUZZ_TARGET(account_options) {
  const std::string_view text = fuzz::AsText(data, size);
  const auto schema = ParseOptionSchema(kAccountOptionsFuzzSchema, AccountOptionsFuzzText);
  CORVANE_FUZZ_CHECK(schema.has_value());

  const std::string written = AccountOptionsFuzzWrite(*schema, OptionLines(text));
  std::size_t start = 0;
  while (start < written.size()) {
    const std::size_t end = written.find("\r\n", start);
    CORVANE_FUZZ_CHECK(end != std::string::npos);
    const std::string line = written.substr(start, end - start);
    CORVANE_FUZZ_CHECK(line.find_first_of("\r\n") == std::string::npos);
    const std::string name = line.substr(0, line.find('='));
    CORVANE_FUZZ_CHECK(name == "Quota" || name == "Info" || name == "MailboxType" || name == "ForwardTo");
    const std::string value = line.substr(name.size() + 1);
    CORVANE_FUZZ_CHECK(!value.empty());
    if (name == "Info") CORVANE_FUZZ_CHECK(value == "0" || value == "1");
    if (name == "MailboxType") CORVANE_FUZZ_CHECK(value == "0" || value == "1" || value == "2");
    start = end + 2;
  }
  CORVANE_FUZZ_CHECK(AccountOptionsFuzzWrite(*schema, OptionLines(written)) == written);

  if (const auto any = ParseOptionSchema(text, AccountOptionsFuzzText))
    for (const auto& section : any->Sections)
      for (const TOptionDef& option : section) {
        CORVANE_FUZZ_CHECK(option.Name.size() <= kOptionNameLimit);
        CORVANE_FUZZ_CHECK(option.Type.size() <= kOptionNameLimit);
        for (const std::string& choice : option.Choices) CORVANE_FUZZ_CHECK(!choice.empty());
      }
  return 0;
}
