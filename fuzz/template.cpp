// Message templates: a template (the input up to its first NUL) expanded for
// a message file (the rest), line by line and as header directives. Files
// and commands are never opened or run here: the harness expands with
// includes off and gives the directives no message to expand against.
#include <sstream>
#include <string>

#include "FuzzSupport.h"
#include "FuzzTarget.h"
#include "message/SystemVariableUnit.h"

namespace {

// Header lines end in CR LF and hold no other CR or LF.
bool OnlyWholeLines(const std::string& text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && (i + 1 >= text.size() || text[i + 1] != '\n')) return false;
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) return false;
  }
  return true;
}

}  // namespace

CORVANE_FUZZ_TARGET(template) {
  const std::string_view input = fuzz::AsText(data, size);
  const std::size_t split = input.find('\0');
  const std::string templateText(input.substr(0, split));
  const std::string_view message = split == std::string_view::npos ? std::string_view() : input.substr(split + 1);

  TSMTPConnection record;
  record.MessageFile = fuzz::WriteScratchFile("template/message.tmp", message);
  record.Sender = "sender@example.com";
  record.Recipients = "<a@example.org>;<b@example.net>;";
  record.RecipientCount = 2;
  record.CurrentRecipient = 1;
  record.MessageSize = static_cast<std::uint32_t>(message.size());

  const std::string whole = ExpandSystemVariables(record, templateText, true, false);
  if (templateText.find("%%") == std::string::npos && templateText.find("$$") == std::string::npos)
    CORVANE_FUZZ_CHECK(whole == templateText);
  (void)ExpandSystemVariables(record, templateText, true, true);

  std::ostringstream body;
  std::size_t start = 0;
  while (start <= templateText.size()) {
    const std::size_t end = templateText.find('\n', start);
    const std::string line = templateText.substr(start, end == std::string::npos ? std::string::npos : end - start);
    bool keep = true;
    (void)ExpandTemplateLine(record, line, &body, true, false, keep);
    if (end == std::string::npos) break;
    start = end + 1;
  }

  // Values from the message match however they are asked for.
  CORVANE_FUZZ_CHECK(ExpandSystemVariables(record, "%%Subject%%", true) ==
                     ExpandSystemVariables(record, "%%Header Subject%%", true));

  TSMTPConnection composed;
  std::ostringstream headers;
  std::string from = "f@example.com", to = "t@example.com", subject = "s";
  WriteTemplateHeaders(composed, templateText.substr(0, 4096), nullptr, headers, from, to, subject, nullptr, false);
  CORVANE_FUZZ_CHECK(OnlyWholeLines(headers.str()));
  return 0;
}
