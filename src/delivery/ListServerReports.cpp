/*
 * Sends the list server's answer to one command. SendListServerReply picks the body by reply kind
 * and builds it in a TReportBody, either itself or through the ReportWrite... helpers. Those
 * helpers either copy a configured file or walk the accounts of a domain with
 * ReportForEachAccount. It then filters the recipients, skips a report already recorded in
 * request.SentReports, writes headers and body into a temp file and hands that file to local
 * delivery. The body is finished in SMTP data form before the headers exist, so the message file
 * is complete and ends with the "." terminator when it is saved.
 */
#include "delivery/ListServerReports.h"

#include <unistd.h>

#include <sstream>

#include "delivery/Delivery.h"
#include "delivery/GeneratedMessages.h"
#include "delivery/ListFiles.h"
#include "delivery/ListServer.h"
#include "delivery/NotificationStringsUnit.h"
#include "foundation/FileUnit.h"
#include "foundation/StringUnit.h"
#include "foundation/mime/MailHelpers.h"
#include "foundation/mime/MimeHeaders.h"
#include "message/SMTPConnection.h"
#include "store/accounts/AccountLookup.h"
#include "store/accounts/AccountStore.h"
#include "store/accounts/DomainList.h"
#include "store/accounts/MemberFile.h"
#include "store/data/DatabaseLibrary.h"
#include "store/settings/PathResolution.h"
#include "store/settings/ServerSettingsState.h"

namespace {

using ReportTextKey = ListServerTextId;

// MembersFrom values handled by name here; ReportWriteMembers treats 1 to 4 as account sources,
// and any other value gives a report with only its heading.
constexpr std::uint8_t kReportMembersFromFile = 0;
constexpr std::uint8_t kReportMembersFromDatabase = 5;

// Keeps a text on one body line, so an embedded CR or LF cannot start a new SMTP line inside the
// report.
std::string ReportLine(std::string text) {
  for (char& c : text)
    if (c == '\r' || c == '\n') c = ' ';
  return text;
}

// Normalizes an address for comparison: trimmed, reduced by ExtractAddress and lower-cased, so
// display names and letter case do not keep two forms of one address apart.
std::string ReportBare(const std::string& address) { return LowerCase(ExtractAddress(Trim(address), true)); }

// Item 0 and item 1 of a ";"-separated setting, trimmed; callers use these to split settings such
// as HelpFile or SubscriptionFiles into their parts.
std::string ReportFirstItem(const std::string& list) { return Trim(GetToken(list, 0, ';', false, true)); }
std::string ReportSecondItem(const std::string& list) { return Trim(GetToken(list, 1, ';', false, true)); }

// An empty name is not resolved and yields an empty path, which TReportBody::File and the other
// callers treat as "no file".
std::string ReportResolvedFile(const std::string& name) {
  std::string path;
  if (!name.empty()) ResolveConfigPath(name, "", path);
  return path;
}

// The body being written, in SMTP data form.
class TReportBody {
 public:
  // The dot test looks at the raw line, before ReportLine; for example ".end" becomes "..end\r\n",
  // so the line cannot be read as the terminator that SendListServerReply appends.
  void Line(const std::string& line) {
    if (!line.empty() && line.front() == '.') text_ += '.';
    text_ += ReportLine(line) + "\r\n";
  }
  // Adds a blank line; the report writers use it to separate a heading from its entries.
  void Empty() { text_ += "\r\n"; }
  // The file's lines; false (nothing written) when it cannot be read.
  bool File(const std::string& fileName, bool emptyLineFirst) {
    // FileSizeOf below zero counts as a missing file. The optional blank line is written only
    // after a successful read, so a missing or unreadable file adds nothing at all.
    if (fileName.empty() || FileSizeOf(fileName) < 0) return false;
    bool ioError = false;
    const std::string content = LoadFileToString(fileName, false, &ioError);
    if (ioError) return false;
    if (emptyLineFirst) Empty();
    for (const std::string& line : SplitLines(content)) Line(line);
    return true;
  }
  const std::string& Text() const { return text_; }

 private:
  std::string text_;
};

// The domain of the list server's own address; when that address has none, the first entry of the
// domain list (index 0) is used.
std::string ReportServerDomain(const TListServerRequest& request) {
  const std::string domain = GetAddressDomain(request.ListServerAddress);
  return domain.empty() ? GetDomainName(0) : domain;
}

std::string ReportFrom(const TListServerRequest& request) {
  const TAccountRecord& server = request.ListServer;
  if (server.HeaderValueMode() != 0) {
    const std::string value = Trim(server.HeaderValue());
    return value.find('<') == std::string::npos ? "<" + value + ">" : value;
  }
  const std::string description = ReportFirstItem(server.FullName());
  const std::string address = "<" + Trim(server.PrimaryAlias()) + "@" + ReportServerDomain(request) + ">";
  return description.empty() ? address : description + " " + address;
}

// Mode 1 passes the request connection's sender through unchanged, with no brackets added. Mode 2
// falls back to the null sender "<>" when the first Owner item has no address. Every other value
// gives "<>".
std::string ListServerEnvelopeSender(const TListServerRequest& request) {
  switch (request.ListServer.ListSender()) {
    case 1: return request.Connection->Sender.str();
    case 2: {
      const std::string owner = ReportBare(ReportFirstItem(request.ListServer.Owner()));
      return owner.empty() ? "<>" : "<" + owner + ">";
    }
    default: return "<>";
  }
}

// Calls visit for every account of the domain (the file filter is not
// applied by the store, so the type is tested here too).
template <class Visit>
void ReportForEachAccount(const std::string& domain, TAccountType type, Visit visit) {
  // When the list cannot be opened, visit is never called and no cursor is closed. The loop runs
  // while NextAccount reports no end, and each record is passed on only when its type matches.
  TAccountCursor cursor;
  if (!OpenAccountList(domain, cursor, AccountTypeFilter(type), 0, 0)) return;
  while (!NextAccount(cursor)) {
    const TAccountRecord& record = cursor.Record.Record();
    if (record.AccountType() == type) visit(record);
  }
  CloseAccountList(cursor);
}

// Lists with a nonzero ListServerMarker are kept out of the LISTS and WHICH reports.
bool ReportIsPlainList(const TAccountRecord& record) {
  return record.AccountType() == TAccountType::MailingList && record.ListServerMarker() == 0;
}

// Same shape as the fallback From: first FullName item, then the bracketed alias at the given
// domain, or the bare bracketed address when there is no description.
std::string ReportListLine(const TAccountRecord& list, const std::string& domain) {
  const std::string description = ReportFirstItem(list.FullName());
  const std::string address = "<" + Trim(list.PrimaryAlias()) + "@" + domain + ">";
  return description.empty() ? address : description + " " + address;
}

std::string ReportMemberFile(const TAccountRecord& list) {
  return ReportResolvedFile(ReportFirstItem(list.MembersSource()));
}

// Whether the list's member file holds the address; with receiveOnly only a
// line with the receive right counts.
bool ReportMemberFileHolds(const TAccountRecord& list, const std::string& address, bool receiveOnly) {
  // A member file that is unset, unresolved or unreadable holds nobody.
  const std::string file = ReportMemberFile(list);
  if (file.empty()) return false;
  bool ioError = false;
  const std::string text = LoadFileToString(file, false, &ioError);
  if (ioError) return false;
  const std::string wanted = ReportBare(address);
  // A matching line without the receive right does not end the search, so a later line for the
  // same address can still match.
  for (const TMemberLine& line : ParseMemberLines(text)) {
    if (ReportBare(line.Member) != wanted) continue;
    if (!receiveOnly || MemberHasRight(line.Rights, kListRightReceive, list.DefaultRights())) return true;
  }
  return false;
}

// A set ListFile is copied as it stands, with no check against the accounts; a file that cannot be
// resolved or read leaves only the heading. The domain walk runs only when ListFile is unset.
void ReportWriteLists(const TListServerRequest& request, TReportBody& body) {
  body.Line(ListServerText(ReportTextKey::lsAllLists) + ReportFrom(request));
  body.Empty();
  const std::string listFile = ReportResolvedFile(ReportFirstItem(request.ListServer.ListFile()));
  if (!ReportFirstItem(request.ListServer.ListFile()).empty()) {
    body.File(listFile, false);
    return;
  }
  const std::string domain = ReportServerDomain(request);
  ReportForEachAccount(domain, TAccountType::MailingList, [&](const TAccountRecord& list) {
    if (ReportIsPlainList(list)) body.Line(ReportListLine(list, domain));
  });
}

// Each ListFile line is taken as a list address: it counts only when it names a plain list whose
// member file gives the address the receive right, and the line is then echoed as typed. Without a
// ListFile any member line counts, whatever its rights.
void ReportWriteWhich(const TListServerRequest& request, const std::string& address, TReportBody& body) {
  body.Line(ListServerText(ReportTextKey::lsAllWhich) + address);
  body.Empty();
  const std::string listFileName = ReportFirstItem(request.ListServer.ListFile());
  if (!listFileName.empty()) {
    const std::string file = ReportResolvedFile(listFileName);
    bool ioError = false;
    const std::string text = file.empty() ? std::string() : LoadFileToString(file, false, &ioError);
    if (ioError) return;
    for (const std::string& line : SplitLines(text)) {
      const std::string list = ReportBare(line);
      TAccountRecord record;
      if (list.empty() || !FindAccount(list, record, true) || !ReportIsPlainList(record)) continue;
      if (ReportMemberFileHolds(record, address, true)) body.Line(line);
    }
    return;
  }
  const std::string domain = ReportServerDomain(request);
  ReportForEachAccount(domain, TAccountType::MailingList, [&](const TAccountRecord& list) {
    if (ReportIsPlainList(list) && ReportMemberFileHolds(list, address, false)) body.Line(ReportListLine(list, domain));
  });
}

// Account sources: 1 lists the users of the list's domain only, 2 every user of every domain, 3
// the domain administrators and 4 the administrators of all domains. They are written as
// alias@domain, with no total.
void ReportWriteMembers(const TListServerRequest& request, const std::string& listAddress, TReportBody& body) {
  body.Line(ListServerText(ReportTextKey::lsAllRecipients) + listAddress);
  body.Empty();
  const TAccountRecord& list = request.List;
  const std::uint8_t from = list.MembersFrom();
  if (from >= 1 && from <= 4) {
    const std::string listDomain = GetAddressDomain(listAddress);
    for (int i = 0; i < GetDomainCount(); ++i) {
      const std::string domain = GetDomainName(i);
      if (domain.empty() || (from == 1 && !SameText(domain, listDomain))) continue;
      ReportForEachAccount(domain, TAccountType::User, [&](const TAccountRecord& user) {
        if ((from == 3 && !user.DomainAdmin()) || (from == 4 && !user.Administrator())) return;
        body.Line(Trim(user.PrimaryAlias()) + "@" + domain);
      });
    }
    return;
  }
  std::string file;
  std::string exported;
  if (from == kReportMembersFromDatabase) {
    std::string connection, sql;
    // Items 0 and 2 of MembersSource, joined again by ";", form the text that ParseDatabaseSource
    // splits into connection and query; item 1 takes no part.
    const std::string source =
        GetToken(list.MembersSource(), 0, ';', false, true) + ";" + GetToken(list.MembersSource(), 2, ';', false, true);
    if (!ParseDatabaseSource(source, connection, sql) || !LoadDatabaseLibrary()) return;
    exported = UniqueFileName(ServerSettings().TempPath(), ".tmp");
    if (exported.empty()) return;
    if (DBEmailFile(connection, sql, NativePath(exported), "")) file = exported;
  } else if (from == kReportMembersFromFile) {
    file = ReportMemberFile(list);
  }
  bool ioError = false;
  const std::string text = file.empty() ? std::string() : LoadFileToString(file, false, &ioError);
  // The export is deleted before any early return, also when DBEmailFile failed, so no temp file
  // stays behind.
  if (!exported.empty()) ::unlink(NativePath(exported).c_str());
  if (file.empty() || ioError) return;
  int count = 0;
  // Only members with the receive right (judged against the list's DefaultRights) and a non-empty
  // bare address are written and counted in the total.
  for (const TMemberLine& line : ParseMemberLines(text)) {
    // An exported line carries the member's fields after a tab.
    const std::string member = line.Member.substr(0, line.Member.find('\t'));
    if (!MemberHasRight(line.Rights, kListRightReceive, list.DefaultRights())) continue;
    const std::string bare = ExtractAddress(Trim(member), true);
    if (bare.empty()) continue;
    body.Line(bare);
    ++count;
  }
  body.Empty();
  body.Line(ListServerText(ReportTextKey::lsAllRecipientsTotal) + std::to_string(count));
}

// The ";"-list without the list server's own addresses.
std::string ReportWithoutOwnAddresses(const TListServerRequest& request, const std::string& recipients) {
  const std::string domain = ReportServerDomain(request);
  std::string own = ";" + request.ListServerAddress + ";";
  for (int i = 0;; ++i) {
    const std::string alias = GetToken(request.ListServer.Aliases(), i, ';', false, true);
    // The alias walk stops where both forms of GetToken return empty for index i; blank aliases
    // before that point are skipped.
    if (alias.empty() && GetToken(request.ListServer.Aliases(), i, ';', true, true).empty()) break;
    if (!Trim(alias).empty()) own += LowerCase(Trim(alias)) + "@" + domain + ";";
  }
  std::string kept;
  for (int i = 0;; ++i) {
    const std::string item = GetToken(recipients, i, ';', false, true);
    if (item.empty() && GetToken(recipients, i, ';', true, true).empty()) break;
    const std::string bare = ReportBare(item);
    if (bare.empty() || own.find(";" + bare + ";") != std::string::npos) continue;
    kept += bare + ";";
  }
  return kept;
}

// Adds a ";" only when recipients is non-empty and does not already end with one; a blank addition
// changes nothing.
void ReportAddRecipients(std::string& recipients, const std::string& more) {
  if (Trim(more).empty()) return;
  if (!recipients.empty() && recipients.back() != ';') recipients += ';';
  recipients += more;
}

}  // namespace

const std::vector<std::string>& ListServerHelpText() {
  // Built once on first use; a function-local static is initialized by exactly one thread even
  // when several call at once.
  static const std::vector<std::string> lines = [] {
    const char* kOptional =
        "The values inside the braces are optional. If no mail address is given, the known values will be used.";
    struct TGroup {
      const char* Title;
      const char* Description;
      std::vector<std::string> Usage;
      bool Optional;
    };
    const TGroup groups[] = {
        {"JOIN or SUBSCRIBE (JOIN-DIGEST or SUBSCRIBE-DIGEST)",
         "Subscribes you, or the mail address given, to the mailing list (the -DIGEST forms to its daily digest).",
         {"join [password] {listname}, [mail address], [full name], [flags], [fields]",
          "subscribe [password] {listname}, [mail address], [full name], [flags], [fields]"},
         true},
        {"LEAVE or UNSUBSCRIBE",
         "Unsubscribes you, or the mail address given, from the mailing list.",
         {"leave [password] {listname}, [mail address]", "unsubscribe [password] {listname}, [mail address]"},
         true},
        {"NORMAL or DIGEST",
         "Switches the subscription to single messages (NORMAL) or to the daily digest (DIGEST).",
         {"NORMAL [password] {listname}, [mail address]", "DIGEST [password] {listname}, [mail address]"},
         false},
        {"VACATION or NOVACATION",
         "Switches the vacation mode on (VACATION) or off (NOVACATION); no messages are sent while it is on.",
         {"VACATION [password] {listname}, [mail address]", "NOVACATION [password] {listname}, [mail address]"},
         false},
        {"LISTS", "Lists all public mailing lists served by this list server.", {"lists [password]"}, false},
        {"WHICH", "Lists the mailing lists the mail address is subscribed to.", {"which [password] [mail address]"},
         true},
        {"RECIPIENTS or REVIEW",
         "Lists all members of the mailing list.",
         {"recipients [password] {list}", "review [password] {list}"},
         false},
        {"BLACKLIST or WHITELIST (BL or WL)",
         "Adds the e-mail address to the black or white list of the sender, or removes it with \"remove\".",
         {"blacklist [password] {email}, [sender], [\"remove\"]", "whitelist [password] {email}, [sender], [\"remove\"]"},
         false},
        {"HELP", "Sends this help text.", {"help [password]"}, false},
    };
    // Layout: a blank line between groups, then title, description and "Usage:" each followed by a
    // blank line. Every usage line but the last ends in " or", and the note on optional values
    // follows only for groups marked Optional.
    std::vector<std::string> out{"List server commands:", ""};
    bool first = true;
    for (const TGroup& group : groups) {
      if (!first) out.push_back("");
      first = false;
      out.push_back(group.Title);
      out.push_back("");
      out.push_back(group.Description);
      out.push_back("");
      out.push_back("Usage:");
      for (std::size_t i = 0; i < group.Usage.size(); ++i)
        out.push_back(group.Usage[i] + (i + 1 < group.Usage.size() ? " or" : ""));
      if (group.Optional) {
        out.push_back("");
        out.push_back(kOptional);
      }
    }
    return out;
  }();
  return lines;
}

void SendListServerReply(TListServerRequest& request, int kind, const std::string& quoted, bool suppress) {
  // The caller has taken the password out of what the request typed; what
  // the server forms itself is quoted whole.
  const std::string& text = quoted;
  // A copy: adding the Owner below changes this report's recipients, not request.ReplyRecipients.
  std::string recipients = request.ReplyRecipients;
  TReportBody body;
  const TAccountRecord& server = request.ListServer;
  switch (kind) {
    case kListServerReplyHelp: {
      // The first HelpFile item replaces the built-in help; when that file cannot be read the body
      // stays empty and the report is still sent.
      const std::string helpFile = ReportFirstItem(server.HelpFile());
      if (!helpFile.empty()) {
        body.File(ReportResolvedFile(helpFile), false);
      } else {
        for (const std::string& line : ListServerHelpText()) body.Line(line);
      }
      break;
    }
    case kListServerReplyLists: ReportWriteLists(request, body); break;
    case kListServerReplyWhich: ReportWriteWhich(request, text, body); break;
    case kListServerReplyMembers: ReportWriteMembers(request, text, body); break;
    case kListServerReplyJoined:
    case kListServerReplyLeft: {
      body.Line(text);
      // Bit 1 of NotifyMembership belongs to join replies and bit 2 to leave replies. The first
      // SubscriptionFiles item is appended after a join and the second after a leave, each
      // preceded by a blank line.
      const int bit = kind == kListServerReplyJoined ? 1 : 2;
      if (request.HasList) {
        if ((request.List.NotifyMembership() & bit) != 0) ReportAddRecipients(recipients, request.List.Owner());
        const std::string files = request.List.SubscriptionFiles();
        const std::string name = kind == kListServerReplyJoined ? ReportFirstItem(files) : ReportSecondItem(files);
        if (!name.empty()) body.File(ReportResolvedFile(name), true);
      }
      break;
    }
    case kListServerReplyConfirm: {
      // The second HelpFile item replaces the built-in confirmation text when it is set.
      const std::string confirmFile = ReportSecondItem(server.HelpFile());
      if (!confirmFile.empty()) {
        body.File(ReportResolvedFile(confirmFile), false);
      } else {
        body.Line(text);
        body.Line(ListServerText(ReportTextKey::cLSConfirmA));
      }
      break;
    }
    // Plain text, rights, password and black/white list replies carry only the quoted text.
    default: body.Line(text); break;
  }
  // Filtering happens before the duplicate check, so the key below holds the final recipient list.
  recipients = ReportWithoutOwnAddresses(request, recipients);
  if (recipients.empty()) return;
  // One message gets each report once, however often its lines repeat.
  if (!request.SentReports.insert(std::to_string(kind) + '\n' + text + '\n' + recipients).second) return;

  std::ostringstream out;
  WriteMessageHeaders(out, ReportFrom(request), recipients, false, false, nullptr,
                      ListServerText(ReportTextKey::cLSListServer) + text);
  // The single "." line ends the SMTP data; TReportBody's dot doubling keeps any earlier body line
  // from matching it.
  out << kAutoRepliedHeader << "\r\n" << body.Text() << ".\r\n";

  std::string folder = ServerSettings().TempPath();
  if (folder.empty()) folder = GetTempDir();
  // UniqueFileName returning empty means no temp file could be named, and nothing is sent.
  const std::string file = UniqueFileName(IncludeSlash(folder), ".tmp");
  if (file.empty()) return;
  const bool written = SaveStringToFile(out.str(), file);
  // A suppressed report is still fully built and written, which also records it in SentReports;
  // only the delivery is skipped.
  if (!written || (suppress && server.SuppressResponses())) {
    ::unlink(NativePath(file).c_str());
    return;
  }
  // A fresh connection is used for the reply. Nesting is copied from the request, so the nesting
  // limit in delivery stops two list servers that keep answering each other.
  TSMTPConnection reply;
  reply.Nesting = request.Connection->Nesting;
  reply.Sender = ListServerEnvelopeSender(request);
  reply.MessageId = NewMessageId();
  reply.MessageFile = file;
  DeliverMessageTo(reply, recipients, true);
  ResetSMTPConnection(reply, false);
}
