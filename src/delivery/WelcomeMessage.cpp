/*
 * Writes the welcome message of a new account into its mailbox folder. WelcomeFileFor picks the
 * message file named for the domain from the list text. CreateWelcomeMessage saves that file's
 * content as "welcome.tmp" or "welcome.imap". When the content holds "%%" or "$$", it then expands
 * the saved copy in place through a throwaway connection record.
 */
#include "delivery/WelcomeMessage.h"

#include "foundation/FileUnit.h"
#include "foundation/StringUnit.h"
#include "foundation/StructureUnit.h"
#include "message/SMTPConnection.h"
#include "message/SystemVariableUnit.h"
#include "store/settings/PathResolution.h"

namespace {

// The message file named for the domain in the list; empty when none.
std::string WelcomeFileFor(const std::string& list, const std::string& domain) {
  const std::string wanted = LowerCase(Trim(domain));
  for (std::string line : SplitLines(list)) {
    line = StripComments(line);
    if (line.empty()) continue;
    // A line without "=" has its first blank turned into "=". For example, "example.org
    // welcome.eml" gives the key "example.org" and the name "welcome.eml".
    if (line.find('=') == std::string::npos) {
      const std::size_t blank = line.find(' ');
      if (blank != std::string::npos) line[blank] = '=';
    }
    const std::size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    const std::string key = LowerCase(Trim(std::string_view(line).substr(0, equals)));
    // The first matching line wins, so a "*" line placed earlier hides any later domain line.
    if (key == wanted || key == "*") return Trim(std::string_view(line).substr(equals + 1));
  }
  return {};
}

}  // namespace

void CreateWelcomeMessage(const std::string& messagesFile, const std::string& domain, const TAccountRecord& account) {
  if (Trim(domain).empty()) return;
  const std::string list = LoadFileToString(messagesFile);
  if (list.empty()) return;
  const std::string name = WelcomeFileFor(list, domain);
  if (name.empty()) return;
  std::string source;
  ResolveConfigPath(name, "", source);

  const bool imap = account.MailboxType() != 0;
  std::string folder;
  MailboxPath(account.MailboxFolder(), imap, "", folder);
  // An account with an empty MailboxFolder setting gets nothing, whatever MailboxPath returns.
  if (account.MailboxFolder().empty() || folder.empty()) return;
  const std::string target = folder + "welcome" + (imap ? ".imap" : ".tmp");

  const std::string content = source.empty() ? std::string() : LoadFileToString(source);
  if (!SavePrivateStringToFile(content, target)) return;
  // Content without "%%" or "$$" stays exactly as saved.
  if (content.find("%%") == std::string::npos && content.find("$$") == std::string::npos) return;

  TSMTPConnection record;
  // The first alias at the lower-cased domain serves as both the sender and the single recipient.
  const std::string address = "<" + FirstListItem(account.Aliases()) + "@" + LowerCase(Trim(domain)) + ">";
  record.Sender = address;
  record.Recipients = address + ";";
  record.RecipientCount = 1;
  record.MessageFile = target;
  // The welcome file is the administrator's own, so it may include files.
  ExpandMessageFile(record, false);
  ResetSMTPConnection(record, true);
}
