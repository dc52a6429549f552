/*
 * Runs the commands of a message sent to a list server account: joining and leaving lists,
 * changing a member's mode, listing lists and members, and editing a user's black and white list.
 * ProcessListServerMessage first tries the message as the answer to a pending confirmation, then
 * skips automatic messages, then runs the Subject or the body lines one by one through
 * ProcessListServerCommand. That function splits off the word and the password, checks rights
 * against the command table, and hands the comma items to RunSubscribe, RunMemberChange or
 * RunBlackWhiteEdit, or asks SendListServerReply for a report. A TListServerRequest carries the
 * requester, the reply recipients, the owner rights and the list found between these steps, and
 * ReadRequester resets it before each command.
 */
#include "delivery/ListServer.h"

#include <sys/random.h>

#include <algorithm>
#include <cstdio>
#include <random>

#include "contentfilter/FilterRules.h"
#include "delivery/GeneratedMessages.h"
#include "delivery/ListServerConfirmations.h"
#include "delivery/ListServerReports.h"
#include "delivery/NotificationStringsUnit.h"
#include "foundation/FileLock.h"
#include "foundation/FileUnit.h"
#include "foundation/LogUnit.h"
#include "foundation/Numbers.h"
#include "foundation/RecordImage.h"
#include "foundation/StringUnit.h"
#include "foundation/SystemUnit.h"
#include "foundation/crypto/Digest.h"
#include "foundation/mime/MailHelpers.h"
#include "foundation/mime/MimeHeaders.h"
#include "foundation/mime/MimeParts.h"
#include "foundation/mime/MimeUnit.h"
#include "store/accounts/AccountLookup.h"
#include "store/accounts/DomainList.h"
#include "store/accounts/MemberFile.h"
#include "store/accounts/UserGroups.h"
#include "store/settings/PathResolution.h"
#include "store/settings/ServerLists.h"

namespace {

// At most this much of the message text is read for command lines (GetMessageText below).
constexpr std::size_t kCommandTextLimit = 65536;
// CutCommandLine keeps at most this many bytes of a command line, cut where Utf8CutLength allows.
constexpr std::size_t kCommandLineLimit = 255;
// Bits of the list server's ListFlags; a set bit denies the blacklist, whitelist or vacation
// command to requesters without owner rights (ListServerAllowedToOthers).
constexpr int kDenyBlackList = 2;
constexpr int kDenyWhiteList = 4;
constexpr int kDenyVacation = 8;

using ServerTextKey = ListServerTextId;

// CR and LF become blanks, so a decoded header value that holds line breaks stays one line in a
// reply or the log.
std::string ListServerOneLine(std::string text) {
  for (char& c : text)
    if (c == '\r' || c == '\n') c = ' ';
  return text;
}

// The six ASCII white-space characters, tested without a locale; SplitListServerCommand and
// RedactListServerPassword split words on them.
bool ListServerWhite(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

// ASCII letters and digits, and every byte from 0x80 up, so the bytes of a UTF-8 letter count as
// part of a word when RedactListServerPassword looks for word edges.
bool ListServerWordChar(char c) {
  const unsigned char u = static_cast<unsigned char>(c);
  return u >= 0x80 || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

std::string DecodedRequestHeader(const TListServerRequest& request, const char* name) {
  return ListServerOneLine(DecodeEncodedWords(GetHeaderValue(request.Connection->MessageFile, name)));
}

// A summary line of the SMTP log; like a report it quotes what a request
// typed only through ListServerTyped.
void ListServerLog(const TListServerRequest& request, const std::string& text) {
  WriteLog(0, LogSMTP, "SYSTEM", kLogSummary, "List server " + request.ListServerAddress + ": " + text);
}

// Text a request typed, as a report or the log may quote it: without the
// list server's password. Only typed text goes through here; what the
// server forms itself (the requester, a list's address, its own domain)
// is quoted as it is, also where the password happens to be part of it.
std::string ListServerTyped(const TListServerRequest& request, const std::string& typed) {
  return RedactListServerPassword(typed, request.ListServer.ModeratedPassword());
}

// Whether a typed address holds the password: no report goes to it.
bool ListServerTypedHoldsPassword(const TListServerRequest& request, const std::string& typed) {
  return ListServerTyped(request, typed) != typed;
}

// The form every comparison of addresses in this file uses: trimmed, the bare address taken out,
// lower case.
std::string ListServerBare(const std::string& address) { return LowerCase(ExtractAddress(Trim(address), true)); }

// The ";"-list's items that are addresses.
std::vector<std::string> ListServerItems(const std::string& list) {
  std::vector<std::string> items;
  // The loop ends at the first index where both GetToken forms give nothing; an item that is blank
  // after trimming is skipped without ending it.
  for (int i = 0;; ++i) {
    const std::string raw = GetToken(list, i, ';', false, true);
    if (raw.empty() && GetToken(list, i, ';', true, true).empty()) break;
    if (!Trim(raw).empty()) items.push_back(Trim(raw));
  }
  return items;
}

// A typed address joins the reply recipients unless it holds the password.
void AddReplyRecipient(TListServerRequest& request, const std::string& address) {
  const std::string bare = ListServerBare(address);
  if (bare.empty() || ListServerTypedHoldsPassword(request, address)) return;
  // Duplicates are judged by ListServerBare against each item already there, and a ';' is added
  // only when the list does not already end in one.
  for (const std::string& item : ListServerItems(request.ReplyRecipients))
    if (ListServerBare(item) == bare) return;
  if (!request.ReplyRecipients.empty() && request.ReplyRecipients.back() != ';') request.ReplyRecipients += ';';
  request.ReplyRecipients += ExtractAddress(Trim(address), true);
}

// Alias and domain of each item, the default domain for an item without.
std::string NormalizedAddressList(const std::string& list) {
  // Each item becomes "alias@domain;", so a list with no usable alias gives an empty text, which
  // IsListServerOwner treats as no match.
  std::string out;
  for (const std::string& item : ListServerItems(list)) {
    std::string alias, domain;
    SplitAddress(item, alias, domain);
    if (alias.empty()) continue;
    out += alias + "@" + domain + ";";
  }
  return out;
}

std::string ListServerMemberFile(const TAccountRecord& list) {
  std::string path;
  // Members taken from the accounts or a database have no file to edit (the
  // first item is then no member file).
  if (list.MembersFrom() != 0) return path;
  // Only the first ';' item of MembersSource names the file; the second is the allow list
  // RunSubscribe reads. An empty name leaves the path empty, which the callers take as no member
  // file.
  const std::string name = Trim(GetToken(list.MembersSource(), 0, ';', false, true));
  if (!name.empty()) ResolveConfigPath(name, "", path);
  return path;
}

// A name without '@' gets the domain GetDomainName(0) gives, so "news" becomes "news@" plus that
// domain; a name with '@', or an empty one, comes back bare.
std::string WithPrimaryDomain(const std::string& name) {
  const std::string bare = ExtractAddress(Trim(name), true);
  if (bare.empty() || bare.find('@') != std::string::npos) return bare;
  return bare + "@" + GetDomainName(0);
}

bool FindUsableList(TListServerRequest& request, const std::string& name) {
  // HasList is cleared first, so a failed lookup never leaves an earlier command's list in the
  // request.
  request.HasList = false;
  request.ListAddress = WithPrimaryDomain(name);
  if (request.ListAddress.empty()) return false;
  TAccountRecord list;
  if (!FindAccount(request.ListAddress, list, true)) return false;
  // A list server's list file is no member file: it is not joined.
  if (list.AccountType() != TAccountType::MailingList || list.ListServerMarker() != 0) return false;
  // IsPublicList decides by the list server's list file, or by the domains when it has none.
  if (!IsPublicList(request.ListServer, request.ListServerAddress, request.ListAddress)) return false;
  // From here on the list's address is the server's own, not what was
  // typed to find it ("x; news" finds the list too).
  request.ListAddress = Trim(list.PrimaryAlias()) + "@" + LowerCase(GetAddressDomain(request.ListAddress));
  request.List = list;
  request.HasList = true;
  return true;
}

// Splits at every comma and trims each piece, keeping empty pieces so positions stay fixed:
// "news,,Ann" gives {"news", "", "Ann"}, and an empty text gives one empty item.
std::vector<std::string> ListServerArguments(const std::string& text) {
  std::vector<std::string> items;
  std::size_t start = 0;
  while (true) {
    const std::size_t comma = text.find(',', start);
    items.push_back(Trim(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start)));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return items;
}

std::string ListServerItem(const std::vector<std::string>& items, std::size_t index) {
  return index < items.size() ? items[index] : std::string();
}

// Eight random bytes as sixteen lowercase hex digits. getrandom is called again until the buffer
// is full; if it returns 0 or fails first, all eight bytes come from std::random_device instead.
std::string RandomTokenPart() {
  unsigned char bytes[8] = {};
  std::size_t got = 0;
  while (got < sizeof bytes) {
    const ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (got < sizeof bytes) {
    std::random_device device;
    for (unsigned char& b : bytes) b = static_cast<unsigned char>(device());
  }
  std::string hex;
  char two[3];
  for (unsigned char b : bytes) {
    std::snprintf(two, sizeof two, "%02x", b);
    hex += two;
  }
  return hex;
}

std::string CutCommandLine(const std::string& line) {
  return line.substr(0, Utf8CutLength(line, kCommandLineLimit));
}

// The part after the last '/' or backslash, or the whole path when there is none.
std::string TokenFileName(const std::string& path) {
  const std::size_t slash = path.find_last_of("\\/");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The global lock of the black and white list files.
constexpr int kBlackWhiteFileLock = 3;

// Replaces the file whole; a file the list server creates holds personal
// data (members, a user's lists) and is the owner's alone.
bool SaveListServerFile(const std::string& text, const std::string& fileName) { return SaveListFile(text, fileName); }

// The text of a file the caller holds the lock of; false when it exists
// but cannot be read (it is then not written back).
bool LoadListServerFile(const std::string& fileName, std::string& text) {
  bool ioError = false;
  // A missing file reads as empty; a folder in its place does not read.
  text = LoadFileToString(fileName, false, &ioError);
  return !ioError;
}

// Already means the file names the member already; Failed means no member file, a lock not held,
// an unreadable file or a failed save.
enum class TMemberAppend { Added, Already, Failed };

// Appends the member line unless the file names its member already; the
// check and the write hold the file's lock, so two requests for one
// subscriber never add two lines.
TMemberAppend AppendListServerMember(const std::string& fileName, const std::string& line) {
  if (fileName.empty()) return TMemberAppend::Failed;
  TFileEditLock lock(fileName, kListFilesLock);
  std::string text;
  if (!lock.Held() || !LoadListServerFile(fileName, text)) return TMemberAppend::Failed;
  const std::string member = ListServerBare(ParseMemberLine(line).Member);
  // An empty member address matches no known line, so such a line is appended.
  for (const TMemberLine& known : ParseMemberLines(text))
    if (!member.empty() && ListServerBare(known.Member) == member) return TMemberAppend::Already;
  return SaveListServerFile(AppendMemberText(text, line), fileName) ? TMemberAppend::Added : TMemberAppend::Failed;
}

// The name as typed.
void ReplyNoSuchList(TListServerRequest& request, const std::string& name) {
  SendListServerReply(request, kListServerReplyText,
                      ListServerText(ServerTextKey::cLSNoSuchMailingList) + ListServerTyped(request, name), true);
}

// quoted: a list's address, or typed text through ListServerTyped.
void ReplyListError(TListServerRequest& request, const std::string& quoted) {
  SendListServerReply(request, kListServerReplyText, ListServerText(ServerTextKey::cLSListError) + quoted, true);
}

// Which member's address the line names.
std::string MemberAddressOf(const std::string& line) { return ListServerBare(ParseMemberLine(line).Member); }

// Items: 0 the list, 1 an address to subscribe instead of the requester, 2 its full name, 3 rights
// flags, 4 further member-line text. The list must be found, the subscriber must pass the allow
// list and not be a member yet, and only then is the member line held for confirmation or appended
// at once.
void RunSubscribe(TListServerRequest& request, const std::string& word, const std::vector<std::string>& items) {
  if (!FindUsableList(request, ListServerItem(items, 0))) return ReplyNoSuchList(request, ListServerItem(items, 0));
  std::string subscriber = request.Requester;
  const std::string address = ExtractAddress(ListServerItem(items, 1), true);
  if (!address.empty()) {
    const std::string fullName = ListServerItem(items, 2);
    subscriber = (fullName.empty() ? "" : fullName + " ") + "<" + address + ">";
    AddReplyRecipient(request, address);
  }
  // The subscriber as the reports quote it.
  const std::string quoted = address.empty() ? subscriber : ListServerTyped(request, subscriber);
  const std::string& list = request.ListAddress;
  // The second ';' item of MembersSource is the allow list: a bracketed group checked by
  // IsAddressInGroup, otherwise a member file whose members may subscribe.
  const std::string allow = Trim(GetToken(request.List.MembersSource(), 1, ';', false, true));
  if (!allow.empty()) {
    bool allowed;
    if (IsBracketed(allow)) {
      allowed = IsAddressInGroup(subscriber, allow, true);
    } else {
      std::string path;
      ResolveConfigPath(allow, "", path);
      allowed = IsAddressInMemberFile(path, subscriber);
    }
    if (!allowed)
      return SendListServerReply(request, kListServerReplyText,
                                 FormatListServerText(ServerTextKey::cLSNotAllowed, {quoted}) + list, true);
  }
  const std::string memberFile = ListServerMemberFile(request.List);
  // A quick answer before any confirmation; AppendListServerMember checks again under the lock, as
  // the file may change meanwhile.
  if (IsAddressInMemberFile(memberFile, subscriber))
    return SendListServerReply(request, kListServerReplyText,
                               FormatListServerText(ServerTextKey::cLSAlready, {quoted}) + list, true);

  std::string rights;
  // Bit 4 comes from a -DIGEST word. Example: "SUBSCRIBE-DIGEST news,,,3" from a requester without
  // owner rights gives 3 & ~2 = 1, then 4 | 1 = 5, so the rights field is "5".
  std::int64_t number = UpperCase(word).find("-DIGEST") != std::string::npos ? 4 : 0;
  bool hasRights = number != 0;
  if (!ListServerItem(items, 3).empty()) {
    std::int64_t flags = StrToNum(ListServerItem(items, 3), true);
    // The post right is the owner's to give.
    if (!request.OwnerRights) flags &= ~std::int64_t{2};
    number |= flags;
    hasRights = true;
  }
  // Without a -DIGEST word or item 3 the rights field stays empty, which ChangeMemberRights later
  // reads as 0, the list's default.
  if (hasRights) rights = std::to_string(number);
  std::string tail = rights;
  if (!ListServerItem(items, 4).empty()) tail += ";" + ListServerItem(items, 4);
  // Example: no rights and item 4 "x" give the tail ";;x", keeping the rights field in its place;
  // with neither there is no tail and the member line is the subscriber alone.
  if (!tail.empty()) tail = ";" + tail;
  const std::string memberLine = subscriber + tail;

  const std::uint8_t confirmation = request.ListServer.Confirmation();
  if (confirmation != 0) {
    // The token joins the request's message file name and random hex, cut to 127 characters.
    const std::string token =
        (TokenFileName(request.Connection->MessageFile) + "-" + RandomTokenPart()).substr(0, 127);
    // Nothing is written to the member file here; ProcessListServerMessage appends the line once
    // an answer matches the token.
    const TPendingAdd added =
        AddPendingConfirmation(PendingConfirmationFile(request.ListServer), memberLine, list, token, request.Now);
    if (added == TPendingAdd::Failed) return ReplyListError(request, list);
    if (added == TPendingAdd::AlreadyPending) {
      // Whoever asks again gets nothing: the first request is still out.
      ListServerLog(request, ListServerBare(quoted) + " already waits for the confirmation of " + list);
      return;
    }
    const std::string owner = Trim(request.ListServer.Owner());
    // The confirmation request replaces the reply recipients: the list server's owner when
    // Confirmation is 2 and an owner is set, else the subscriber's address, or no one when the
    // typed address holds the password.
    if (confirmation == 2 && !owner.empty())
      request.ReplyRecipients = owner;
    else if (address.empty() || !ListServerTypedHoldsPassword(request, address))
      request.ReplyRecipients = ExtractAddress(ListServerOneLine(subscriber), true);
    else
      request.ReplyRecipients.clear();
    return SendListServerReply(request, kListServerReplyConfirm,
                               FormatListServerText(ServerTextKey::cLSConfirm, {quoted, token}) + list, false);
  }
  // Without confirmation the line is added at once; Already covers a subscriber added since the
  // check above.
  const TMemberAppend appended = AppendListServerMember(memberFile, memberLine);
  if (appended == TMemberAppend::Already)
    return SendListServerReply(request, kListServerReplyText,
                               FormatListServerText(ServerTextKey::cLSAlready, {quoted}) + list, true);
  if (appended == TMemberAppend::Failed) return ReplyListError(request, list);
  SendListServerReply(request, kListServerReplyJoined, FormatListServerText(ServerTextKey::cLSJoin, {quoted}) + list, true);
}

// Serves leave, mode and vacation words alike; the member is item 1 when given, the requester
// otherwise. The member file is edited under its lock.
void RunMemberChange(TListServerRequest& request, const std::string& word, const std::vector<std::string>& items) {
  if (!FindUsableList(request, ListServerItem(items, 0))) return ReplyNoSuchList(request, ListServerItem(items, 0));
  std::string member = request.Requester;
  std::string quoted = member;
  if (!ListServerItem(items, 1).empty()) {
    member = ListServerItem(items, 1);
    quoted = ListServerTyped(request, member);
    AddReplyRecipient(request, member);
  }
  // A prefix test, so LEAVE-DIGEST and UNSUBSCRIBE-DIGEST also remove the member.
  const bool leave = word.rfind("LEAVE", 0) == 0 || word.rfind("UNSUBSCRIBE", 0) == 0;
  const std::string memberFile = ListServerMemberFile(request.List);
  const std::string& list = request.ListAddress;
  bool found = false;
  bool written = false;
  bool readable = true;
  // A member file that does not exist leaves found false and gives the not-a-member report; a
  // folder in its place goes on to the read, which fails and gives the error report.
  if (!memberFile.empty() && (FileSizeOf(memberFile) >= 0 || DirExists(memberFile))) {
    // A file whose lock cannot be had or that cannot be read tells nothing
    // about its members: that is an error, not "not found".
    TFileEditLock lock(memberFile, kListFilesLock);
    std::string text;
    readable = lock.Held() && LoadListServerFile(memberFile, text);
    if (readable) {
      const std::string changed = RewriteMemberText(text, member, word, request.List.DefaultRights(), leave, found);
      // The file is saved only when a line matched; otherwise it stays as it was.
      written = found && SaveListServerFile(changed, memberFile);
    }
  }
  // The report is sent once the lock is released.
  if (!readable) return ReplyListError(request, list);
  if (!found)
    return SendListServerReply(request, kListServerReplyText,
                               FormatListServerText(ServerTextKey::cLSNoLeave, {quoted}) + list, true);
  if (!written) return ReplyListError(request, list);
  SendListServerReply(request, kListServerReplyLeft,
                      FormatListServerText(leave ? ServerTextKey::cLSLeave : ServerTextKey::cLSChangedMode, {quoted}) + list, true);
}

// Items: 0 the address to list, 1 the user whose filter file is edited (the requester when empty),
// 2 REMOVE to take the address out. Another user's file needs owner rights or a moderated list
// server.
void RunBlackWhiteEdit(TListServerRequest& request, bool white, const std::string& arguments,
                        const std::vector<std::string>& items) {
  // The address is checked and written in its bare lower-case form.
  const std::string email = ListServerBare(ListServerItem(items, 0));
  std::string owner = request.Requester;
  const std::string sender = ListServerItem(items, 1);
  if (!sender.empty() && ListServerBare(sender) != ListServerBare(request.Requester)) {
    if (!request.OwnerRights && !request.ListServer.Moderated())
      return ReplyListError(request, ListServerTyped(request, arguments));
    owner = sender;
  }
  TAccountRecord account;
  // The owner must be a user account with a mailbox folder; its filter.dat holds the black and
  // white list lines.
  if (email.empty() || !IsListableAddress(email) || !FindAccount(ListServerBare(owner), account, true) ||
      !account.IsUser() || account.MailboxFolder().empty())
    return ReplyListError(request, ListServerTyped(request, arguments));
  std::string folder;
  MailboxPath(account.MailboxFolder(), false, "", folder);
  if (folder.empty()) return ReplyListError(request, ListServerTyped(request, arguments));
  const std::string file = folder + "filter.dat";
  const bool remove = SameText(ListServerItem(items, 2), "REMOVE");
  bool written = false;
  {
    // The lock lives only in this block, so the report below goes out after its release.
    TFileEditLock lock(file, kBlackWhiteFileLock);
    std::string text;
    written = lock.Held() && LoadListServerFile(file, text) &&
              SaveListServerFile(EditBlackWhiteText(text, email, white, remove), file);
  }
  if (!written) return ReplyListError(request, ListServerTyped(request, arguments));
  SendListServerReply(request, kListServerReplyBlackWhite, ListServerTyped(request, arguments), true);
}

enum class TListServerCommandKind { Join, Leave, Mode, Vacation, Lists, Which, Recipients, BlackList, WhiteList, Help };

struct TListServerCommandRow {
  const char* Word;
  TListServerCommandKind Kind;
};

// Words match only in full after upper-casing, so each alias is its own row; the -DIGEST forms
// reach the same handlers as the plain ones.
constexpr TListServerCommandRow kListServerCommands[] = {
    {"JOIN", TListServerCommandKind::Join},          {"SUBSCRIBE", TListServerCommandKind::Join},
    {"JOIN-DIGEST", TListServerCommandKind::Join},   {"SUBSCRIBE-DIGEST", TListServerCommandKind::Join},
    {"LEAVE", TListServerCommandKind::Leave},        {"UNSUBSCRIBE", TListServerCommandKind::Leave},
    {"LEAVE-DIGEST", TListServerCommandKind::Leave}, {"UNSUBSCRIBE-DIGEST", TListServerCommandKind::Leave},
    {"DIGEST", TListServerCommandKind::Mode},        {"NORMAL", TListServerCommandKind::Mode},
    {"VACATION", TListServerCommandKind::Vacation},  {"NOVACATION", TListServerCommandKind::Vacation},
    {"LISTS", TListServerCommandKind::Lists},        {"WHICH", TListServerCommandKind::Which},
    {"RECIPIENTS", TListServerCommandKind::Recipients}, {"REVIEW", TListServerCommandKind::Recipients},
    {"BLACKLIST", TListServerCommandKind::BlackList}, {"BL", TListServerCommandKind::BlackList},
    {"WHITELIST", TListServerCommandKind::WhiteList}, {"WL", TListServerCommandKind::WhiteList},
    {"HELP", TListServerCommandKind::Help},
};

// Whether a requester without owner rights may run the command.
bool ListServerAllowedToOthers(const TAccountRecord& server, TListServerCommandKind kind) {
  // Mode words share the join permission.
  switch (kind) {
    case TListServerCommandKind::Join:
    case TListServerCommandKind::Mode: return server.AllowJoin();
    case TListServerCommandKind::Leave: return server.AllowLeave();
    case TListServerCommandKind::Lists: return server.AllowLists();
    case TListServerCommandKind::Which: return server.AllowWhich();
    case TListServerCommandKind::Recipients: return server.AllowReview();
    case TListServerCommandKind::Vacation: return (server.ListFlags() & kDenyVacation) == 0;
    case TListServerCommandKind::BlackList: return (server.ListFlags() & kDenyBlackList) == 0;
    case TListServerCommandKind::WhiteList: return (server.ListFlags() & kDenyWhiteList) == 0;
    case TListServerCommandKind::Help: return true;
  }
  // Reached only for a value outside the enumeration.
  return true;
}

}  // namespace

// White space becomes blanks, the first word is upper-cased into Word, and the first word of the
// rest is compared with the password in constant time. Example: "recipients pw news" with password
// "pw" gives Word "RECIPIENTS", Carried, and Arguments "news".
TListServerCommandLine SplitListServerCommand(const std::string& line, bool moderated, const std::string& password) {
  TListServerCommandLine out;
  // A tab separates words as a blank does: "RECIPIENTS<TAB>password" is
  // the command and its password, not one unknown word.
  std::string spaced = line;
  for (char& c : spaced)
    if (ListServerWhite(c)) c = ' ';
  out.Word = UpperCase(GetTokenCollapsed(spaced, 0, ' '));
  std::string arguments = GetTokenCollapsed(spaced, 1, ' ', true);
  const std::size_t blank = arguments.find(' ');
  const std::string first = arguments.substr(0, blank);
  const bool matches = ConstantTimeEquals(first, password);
  // A moderated server accepts a line only with its password; otherwise PasswordOk keeps its
  // TListServerCommandLine default and the password only sets Carried, and never when it is empty.
  if (moderated) {
    out.PasswordOk = matches;
    out.Carried = matches;
  } else {
    out.Carried = !password.empty() && matches;
  }
  // The password never reaches a report: it leaves the arguments, also
  // when it was their only word.
  if (out.Carried) arguments = blank == std::string::npos ? std::string() : arguments.substr(blank + 1);
  out.Arguments = arguments;
  return out;
}

// The line is "member;rights;rest". DIGEST sets bit 4 and NORMAL clears it, VACATION clears bit 1
// and NOVACATION sets it, and other words leave the rights as they are.
std::string ChangeMemberRights(const std::string& line, const std::string& command, int defaultRights) {
  const std::string word = UpperCase(command);
  const std::string member = Trim(GetToken(line, 0, ';', false, true));
  const std::int64_t stored = StrToNum(Trim(GetToken(line, 1, ';', false, true)), true);
  // An empty or 0 rights text follows the list's default; a change starts
  // from what the member has.
  const std::int64_t listDefault = defaultRights != 0 ? defaultRights : 3;
  const std::int64_t current = stored != 0 ? stored : listDefault;
  std::int64_t changed = current;
  if (word == "DIGEST") changed |= 4;
  if (word == "NORMAL") changed &= ~std::int64_t{4};
  if (word == "VACATION") changed &= ~std::int64_t{1};
  if (word == "NOVACATION") changed |= 1;
  if (stored == 0 && changed == current) changed = 0;
  std::string out = member + ";" + std::to_string(changed);
  const std::size_t first = line.find(';');
  const std::size_t second = first == std::string::npos ? first : line.find(';', first + 1);
  if (second != std::string::npos) out += line.substr(second);
  return out;
}

std::string RewriteMemberText(const std::string& text, const std::string& member, const std::string& command,
                              int defaultRights, bool leave, bool& found) {
  found = false;
  const std::string wanted = ListServerBare(member);
  std::string out;
  // Every line naming the member is changed or dropped, not only the first; all other lines, blank
  // ones too, are written back with CR LF endings.
  for (std::string line : SplitLines(text)) {
    if (!wanted.empty() && !Trim(line).empty() && MemberAddressOf(line) == wanted) {
      found = true;
      if (leave) continue;
      // The trimmed line is rewritten, so white space around a changed line is lost.
      line = ChangeMemberRights(Trim(line), command, defaultRights);
    }
    out += line + "\r\n";
  }
  return out;
}

std::string AppendMemberText(const std::string& text, const std::string& line) {
  std::string out = text;
  // A text that does not end in a line break gets one first, so the new line never runs onto the
  // last.
  if (!out.empty() && out.back() != '\n') out += "\r\n";
  return out + line + "\r\n";
}

bool IsListableAddress(const std::string& email) {
  // Only characters that can never start a rule prefix, a comment, a group
  // or an option: the line "0:" + e-mail is a plain sender condition.
  const std::size_t at = email.find('@');
  // The '@' may stand neither first nor last; only the first '@' passes the loop below, so an
  // address with two fails.
  if (at == 0 || at == std::string::npos || at + 1 == email.size()) return false;
  for (std::size_t i = 0; i < email.size(); ++i) {
    const char c = email[i];
    const bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    const bool allowed = i < at ? std::string_view("._+-*?").find(c) != std::string_view::npos
                                : std::string_view(".-*?").find(c) != std::string_view::npos;
    if (i != at && !alnum && !allowed) return false;
  }
  std::string reply;
  return CheckAddressSyntax(email, reply, true);
}

std::string RedactListServerPassword(const std::string& text, const std::string& password) {
  if (password.empty()) return text;
  const std::string wanted = LowerCase(password);
  const bool wantedStartsWord = ListServerWordChar(wanted.front());
  const bool wantedEndsWord = ListServerWordChar(wanted.back());
  // Where the password stands in the piece between punctuation or the
  // piece's ends ("<pw>", "pw@x"), not inside a longer word ("pwd").
  const auto holds = [&](const std::string& piece) {
    const std::string lower = LowerCase(piece);
    // The search goes on one character after each hit, so a later hit can still count when an
    // earlier one lies inside a longer word.
    for (std::size_t from = lower.find(wanted); from != std::string::npos; from = lower.find(wanted, from + 1)) {
      const std::size_t after = from + wanted.size();
      // A password that starts or ends with punctuation needs no word edge on that side.
      const bool startOk = from == 0 || !wantedStartsWord || !ListServerWordChar(lower[from - 1]);
      const bool endOk = after == lower.size() || !wantedEndsWord || !ListServerWordChar(lower[after]);
      if (startOk && endOk) return true;
    }
    return false;
  };
  // A password that holds a separator is cut by no item: its word goes.
  const bool wholeWords = wanted.find_first_of(",;") != std::string::npos;
  std::string out;
  std::size_t at = 0;
  // White space is copied as it is; a word holding the password is dropped or cut down, while the
  // white space around it stays.
  while (at < text.size()) {
    if (ListServerWhite(text[at])) {
      out += text[at++];
      continue;
    }
    std::size_t end = at;
    while (end < text.size() && !ListServerWhite(text[end])) ++end;
    const std::string word = text.substr(at, end - at);
    at = end;
    if (!holds(word)) {
      out += word;
      continue;
    }
    // A word without separators goes whole, as does any such word when the password itself holds
    // ',' or ';'.
    if (wholeWords || word.find_first_of(",;") == std::string::npos) continue;
    // Only the items between the request's separators that hold it go
    // ("news,pw" keeps "news,"); a word with no other item goes whole
    // ("pw," and "<pw>;").
    std::string kept;
    bool other = false;
    std::size_t from = 0;
    // The <= makes the piece after a trailing separator an empty item, which adds nothing.
    while (from <= word.size()) {
      std::size_t separator = word.find_first_of(",;", from);
      if (separator == std::string::npos) separator = word.size();
      const std::string item = word.substr(from, separator - from);
      if (!holds(item)) {
        kept += item;
        other = other || !item.empty();
      }
      if (separator < word.size()) kept += word[separator];
      from = separator + 1;
    }
    if (other) out += kept;
  }
  // A password with white space in it is no word: every place it stands.
  if (std::find_if(password.begin(), password.end(), ListServerWhite) != password.end())
    for (std::size_t found; (found = LowerCase(out).find(wanted)) != std::string::npos;) out.erase(found, wanted.size());
  return out;
}

// Every simple rule line whose condition equals the address in any case is removed, then a "1:"
// white or "0:" black line is appended unless REMOVE was asked, so at most one simple line for the
// address is left. The walk runs backwards so an erase never shifts a line not yet looked at.
std::string EditBlackWhiteText(const std::string& text, const std::string& email, bool white, bool remove) {
  std::vector<std::string> lines = SplitLines(text);
  const std::string wanted = LowerCase(email);
  for (std::size_t i = lines.size(); i-- > 0;) {
    std::string condition = PrepareRuleLine(lines[i]);
    if (condition.empty()) continue;
    std::uint8_t ruleClass = 0, currentClass = 0;
    std::string options;
    if (ParseRuleAction(condition, ruleClass, currentClass, options) == rlSimple &&
        LowerCase(Trim(condition)) == wanted)
      lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(i));
  }
  std::string out;
  // Lines are written back with CR LF, whatever endings they had.
  for (const std::string& line : lines) out += line + "\r\n";
  if (!remove) out += std::string(white ? "1:" : "0:") + email + "\r\n";
  return out;
}

bool IsAddressInMemberFile(const std::string& fileName, const std::string& address) {
  const std::string wanted = ListServerBare(address);
  // An empty file name, an empty address or a file that can't be read all answer false.
  if (fileName.empty() || wanted.empty()) return false;
  bool ioError = false;
  const std::string text = LoadFileToString(fileName, false, &ioError);
  if (ioError) return false;
  for (const TMemberLine& line : ParseMemberLines(text))
    if (ListServerBare(line.Member) == wanted) return true;
  return false;
}

// Ownership is judged on the From text against the list server's Owner list, both turned into
// "alias@domain;" lists; an empty side never matches.
bool IsListServerOwner(const std::string& from, const TAccountRecord& listServer) {
  const std::string owners = NormalizedAddressList(listServer.Owner());
  const std::string senders = NormalizedAddressList(from);
  if (owners.empty() || senders.empty()) return false;
  return AliasListsMatch(senders, owners, true);
}

bool IsPublicList(const TAccountRecord& listServer, const std::string& listServerAddress,
                  const std::string& listAddress) {
  const std::string wanted = ListServerBare(listAddress);
  if (wanted.empty()) return false;
  // With a list file, the list must be one of its lines; an unreadable file or an empty resolved
  // path makes no list public. Without one, the list's domain must equal the list server's, case
  // aside.
  const std::string listFile = Trim(GetToken(listServer.ListFile(), 0, ';', false, true));
  if (!listFile.empty()) {
    std::string path;
    ResolveConfigPath(listFile, "", path);
    bool ioError = false;
    const std::string text = path.empty() ? std::string() : LoadFileToString(path, false, &ioError);
    if (ioError) return false;
    for (const std::string& line : SplitLines(text))
      if (ListServerBare(line) == wanted) return true;
    return false;
  }
  std::string alias, listDomain, serverDomain;
  SplitAddress(wanted, alias, listDomain);
  SplitAddress(ListServerBare(listServerAddress), alias, serverDomain);
  return SameText(listDomain, serverDomain);
}

void ReadRequester(TListServerRequest& request) {
  // Reply-To comes first, then From, then the envelope sender; owner status comes from From alone,
  // so a Reply-To cannot make a requester an owner.
  std::string requester = DecodedRequestHeader(request, "Reply-To: ");
  const std::string from = DecodedRequestHeader(request, "From: ");
  if (Trim(requester).empty()) requester = from;
  if (Trim(requester).empty()) requester = request.Connection->Sender.str();
  request.Requester = Trim(requester);
  // Reply recipients, owner rights and the found list are reset on each call, undoing what the
  // previous command line changed.
  request.ReplyRecipients = request.Requester;
  request.IsOwner = IsListServerOwner(from, request.ListServer);
  request.OwnerRights = request.IsOwner;
  request.HasList = false;
}

// An empty word is ignored and a failed password gets its report. Owner rights drop when the
// server has a password the line did not carry. Only then is the word looked up and its rights
// checked, before the items are split and dispatched.
void ProcessListServerCommand(TListServerRequest& request) {
  const TAccountRecord& server = request.ListServer;
  const TListServerCommandLine command =
      SplitListServerCommand(request.CommandLine, server.Moderated(), server.ModeratedPassword());
  if (command.Word.empty()) return;
  if (!command.PasswordOk)
    return SendListServerReply(request, kListServerReplyPassword, ListServerText(ServerTextKey::cLSPassword), true);
  if (!server.ModeratedPassword().empty() && !command.Carried) request.OwnerRights = false;

  const TListServerCommandRow* row = nullptr;
  // The table is searched to its end; its words are distinct, so at most one row matches.
  for (const TListServerCommandRow& candidate : kListServerCommands)
    if (command.Word == candidate.Word) row = &candidate;
  if (row == nullptr)
    return SendListServerReply(request, kListServerReplyText, ListServerText(ServerTextKey::cLSError) + ListServerTyped(request, command.Word), true);
  if (!request.OwnerRights && !ListServerAllowedToOthers(server, row->Kind))
    return SendListServerReply(request, kListServerReplyRights, ListServerText(ServerTextKey::cLSRights) + ListServerTyped(request, command.Word), true);

  const std::vector<std::string> items = ListServerArguments(command.Arguments);
  switch (row->Kind) {
    case TListServerCommandKind::Join: return RunSubscribe(request, command.Word, items);
    case TListServerCommandKind::Leave:
    case TListServerCommandKind::Mode:
    case TListServerCommandKind::Vacation: return RunMemberChange(request, command.Word, items);
    case TListServerCommandKind::Lists: return SendListServerReply(request, kListServerReplyLists, "LISTS", false);
    case TListServerCommandKind::Which: {
      // Another address is looked up only when the arguments hold '@'; otherwise the requester's.
      const std::string address = command.Arguments.find('@') != std::string::npos
                                      ? ListServerTyped(request, Trim(command.Arguments))
                                      : request.Requester;
      return SendListServerReply(request, kListServerReplyWhich, address, false);
    }
    case TListServerCommandKind::Recipients: {
      const std::string name = Trim(command.Arguments);
      if (!FindUsableList(request, name))
        return SendListServerReply(request, kListServerReplyText,
                                   ListServerText(ServerTextKey::cLSNoSuchMailingList) + ListServerTyped(request, name),
                                   false);
      return SendListServerReply(request, kListServerReplyMembers, request.ListAddress, false);
    }
    case TListServerCommandKind::BlackList: return RunBlackWhiteEdit(request, false, command.Arguments, items);
    case TListServerCommandKind::WhiteList: return RunBlackWhiteEdit(request, true, command.Arguments, items);
    case TListServerCommandKind::Help: return SendListServerReply(request, kListServerReplyHelp, "HELP", false);
  }
}

// Returns 1 on every path, exceptions included. A matching confirmation answer ends the message;
// automatic messages run no commands; with ListCommandInSubject the Subject is the one command
// line; otherwise the body is read.
std::uint8_t ProcessListServerMessage(TSMTPConnection& connection, const TAccountRecord& listServer,
                                      const std::string& listServerAddress) {
  TListServerRequest request;
  request.Connection = &connection;
  request.ListServer = listServer;
  request.ListServerAddress = LowerCase(ExtractAddress(listServerAddress, true));
  request.Now = LocalDateTimeNow();
  try {
    if (listServer.Confirmation() != 0) {
      ReadRequester(request);
      const std::string subject = DecodedRequestHeader(request, "Subject: ");
      const auto confirmed = CheckPendingConfirmation(PendingConfirmationFile(listServer), request.Requester,
                                                      subject, listServer.Confirmation() == 1, request.Now);
      if (confirmed) {
        // The member line's first field is the subscriber as typed when subscribing.
        const std::string subscriber = Trim(GetToken(confirmed->MemberLine, 0, ';', false, true));
        request.ListAddress = confirmed->ListAddress;
        request.HasList = FindAccount(request.ListAddress, request.List, true);
        const TMemberAppend appended = request.HasList
                                           ? AppendListServerMember(ListServerMemberFile(request.List), confirmed->MemberLine)
                                           : TMemberAppend::Failed;
        // On success the reports go to the subscriber's address alone, or to no one when that
        // typed text holds the password.
        if (appended != TMemberAppend::Failed) {
          // The member line is what a request typed once.
          request.ReplyRecipients =
              ListServerTypedHoldsPassword(request, subscriber) ? std::string() : ExtractAddress(subscriber, true);
          if (appended == TMemberAppend::Already)
            SendListServerReply(request, kListServerReplyText,
                                FormatListServerText(ServerTextKey::cLSAlready, {ListServerTyped(request, subscriber)}) +
                                    request.ListAddress,
                                true);
          else
            SendListServerReply(request, kListServerReplyJoined,
                                FormatListServerText(ServerTextKey::cLSJoin,
                                                     {ListServerTyped(request, ExtractAddress(subscriber, true))}) +
                                    request.ListAddress,
                                false);
        } else {
          ReplyListError(request, request.ListAddress);
        }
        return 1;
      }
    }
    if (IsAutomaticRequestFile(connection.MessageFile)) {
      ReadRequester(request);
      ListServerLog(request, "the commands of an automatic message from " + ListServerBare(request.Requester) +
                                 " were not run");
      return 1;
    }
    if (listServer.ListCommandInSubject()) {
      ReadRequester(request);
      request.CommandLine = CutCommandLine(TrimWhite(DecodedRequestHeader(request, "Subject: ")));
      ProcessListServerCommand(request);
      return 1;
    }
    std::string text;
    std::size_t position = 0;
    GetMessageText(connection.MessageFile, text, kCommandTextLimit, nullptr, "", position);
    text = TrimWhite(text);
    std::size_t at = 0;
    int run = 0;
    int ignored = 0;
    // Lines are taken up to the first empty line or "."; an empty text stops at once.
    while (at <= text.size()) {
      std::size_t lf = text.find('\n', at);
      if (lf == std::string::npos) lf = text.size();
      const std::string line = TrimWhite(text.substr(at, lf - at));
      at = lf + 1;
      if (line.empty() || line == ".") break;
      // After kListServerCommandLines lines the rest are only counted, for the log line below.
      if (run == kListServerCommandLines) {
        ++ignored;
        continue;
      }
      ++run;
      // Each line has its own try, so a command that throws is logged and the next line still
      // runs.
      try {
        // Read again for each line, as the previous command may have changed the recipients or
        // dropped owner rights.
        ReadRequester(request);
        request.CommandLine = CutCommandLine(line);
        ProcessListServerCommand(request);
      } catch (...) {
        LogCaughtException("Running a list server command");
      }
    }
    if (ignored > 0)
      ListServerLog(request, std::to_string(ignored) + " command lines after the first " +
                                 std::to_string(kListServerCommandLines) + " from " + ListServerBare(request.Requester) +
                                 " were not run");
  } catch (...) {
    LogCaughtException("Processing a list server message");
  }
  return 1;
}
