// What a download session reads from outside: the headers of a fetched
// message (the recipients of Domain POP, the Received "for" clauses) with
// the account's ".hdr" and ".dom" side files, and a server's UIDL listing
// and the account's UIDL file. The input is split at "\n--split--\n" into
// the message, the ".hdr" file, the ".dom" file and the UIDL text; the
// first byte chooses the account's options and the run mode.
#include <string>
#include <string_view>
#include <vector>

#include "FuzzInstallation.h"
#include "FuzzSupport.h"
#include "FuzzTarget.h"
#include "download/DownloadedMail.h"
#include "foundation/StringUnit.h"
#include "foundation/mime/MimeHeaders.h"
#include "store/accounts/DomainList.h"
#include "store/settings/ServerSettingsStore.h"

namespace {

std::vector<std::string> SplitInput(std::string_view text) {
  static constexpr std::string_view kSplit = "\n--split--\n";
  std::vector<std::string> parts;
  while (parts.size() < 3) {
    const std::size_t at = text.find(kSplit);
    if (at == std::string_view::npos) break;
    parts.emplace_back(text.substr(0, at));
    text.remove_prefix(at + kSplit.size());
  }
  parts.emplace_back(text);
  parts.resize(4);
  return parts;
}

// A recipient list never carries a line break into a queue file or a log
// line, and every item is closed by ";".
bool SoundList(const std::string& list) {
  return list.find_first_of("\r\n") == std::string::npos && (list.empty() || list.back() == ';');
}

}  // namespace

CORVANE_FUZZ_TARGET(downloaded_mail) {
  const std::uint8_t selector = fuzz::TakeSelector(data, size);
  const std::vector<std::string> parts = SplitInput(fuzz::AsText(data, size));
  fuzz::FreshInstallation();
  (void)LoadServerSettings(false, false);
  (void)AddDomainToList(fuzz::kFuzzDomain);
  const std::string message = fuzz::WriteInstallFile("temp/m.tmp", parts[0]);
  fuzz::WriteInstallFile("config/acct.uidl.hdr", parts[1]);
  const std::string dom = fuzz::WriteInstallFile("config/acct.uidl.dom", parts[2]);
  const std::string uidlFile = fuzz::WriteInstallFile("config/acct.uidl", parts[3]);

  const std::vector<std::string> received = CollectReceivedForAddresses(GetHeaderValue(message, "Received: ", hmAll));
  for (const std::string& address : received) {
    CORVANE_FUZZ_CHECK(address.find('@') != std::string::npos);
    CORVANE_FUZZ_CHECK(address == LowerCase(address));
  }

  TPOP3ClientConnection session;
  TRemoteAccountRecord& account = session.RemoteAccount;
  account.SetRemoteDataFile("acct.uidl");
  account.SetRemoteDomain(fuzz::kFuzzDomain);
  account.SetParseHeaders((selector & 1) != 0);
  account.SetNoReceived((selector & 2) != 0);
  account.SetStopParsingReceived((selector & 4) != 0);
  account.SetNoRealNames((selector & 8) != 0);
  account.SetConvertDomainNames((selector & 16) != 0);
  if (selector & 32) account.SetIfEmailMatch(std::string("a@") + fuzz::kFuzzDomain);
  session.MessageFile = message;
  const TDownloadRecipients recipients = ResolveDownloadRecipients(session, static_cast<std::uint8_t>(selector >> 6));
  CORVANE_FUZZ_CHECK(recipients.RecipientsFound == !recipients.LocalRecipients.empty());
  CORVANE_FUZZ_CHECK(SoundList(recipients.LocalRecipients));
  CORVANE_FUZZ_CHECK(SoundList(recipients.AddressesFound));

  const std::string converted = ConvertDomainName(std::string("user@") + fuzz::kFuzzDomain, dom, fuzz::kFuzzDomain);
  CORVANE_FUZZ_CHECK(converted.rfind("user@", 0) == 0);

  const int count = static_cast<int>(selector) * 3;
  TUIDLList list;
  ParseUIDLList(parts[3], count, false, list);
  CORVANE_FUZZ_CHECK(list.size() == static_cast<std::size_t>(count));
  for (const TUIDLEntry& entry : list) {
    CORVANE_FUZZ_CHECK(entry.Uid.size() <= 127);
    std::int32_t date = 0, fileSize = 0;
    CORVANE_FUZZ_CHECK(FindUIDL(entry.Uid, list, date, fileSize) == entry.Uid.empty());
  }
  ParseUIDLList(uidlFile, 0, true, list);
  for (const TUIDLEntry& entry : list) {
    CORVANE_FUZZ_CHECK(entry.Uid.size() <= 127);
    CORVANE_FUZZ_CHECK(entry.Uid.find_first_of("\n ") == std::string::npos);
  }
  return 0;
}
