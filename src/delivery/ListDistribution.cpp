/*
 * Hands a message sent to a mailing list on to its members. The size limit and the members-only
 * check come first. The message is then copied to a working file, and the list's moderation is
 * applied (DecideModeration, RequestApproval, TakeHeldMessage). PrepareListMessage edits the
 * headers and body and starts a TListThread on a further copy. Each header edit may replace
 * record.MessageFile with a new copy, so the function restores the caller's file name on every
 * exit and deletes only the last working copy. The answer is 1 when the message is dealt with, and
 * 0 when the caller should keep it and try again.
 */
#include "delivery/ListDistribution.h"

#include <unistd.h>

#include <cstdio>

#include "delivery/GeneratedMessages.h"
#include "delivery/ListFiles.h"
#include "delivery/ListThread.h"
#include "delivery/LocalDelivery.h"
#include "delivery/SRS.h"
#include "foundation/FileUnit.h"
#include "foundation/LogUnit.h"
#include "foundation/StringUnit.h"
#include "foundation/StructureUnit.h"
#include "foundation/crypto/Digest.h"
#include "foundation/mime/MailHelpers.h"
#include "foundation/mime/MimeHeaders.h"
#include "foundation/mime/MimeUnit.h"
#include "message/MimeBodyEdit.h"
#include "message/SMTPConnection.h"
#include "message/SystemVariableUnit.h"
#include "store/accounts/AccountLookup.h"
#include "store/accounts/MemberFile.h"
#include "store/data/DatabaseLibrary.h"
#include "store/settings/PathResolution.h"
#include "store/settings/ServerSettingsState.h"

namespace {

// Value 5 of MembersFrom reads the members from a database; 0 reads a members file and 1 to 4
// check the sender's own account.
constexpr std::uint8_t kListMembersFromDatabase = 5;
// It is compared against the upper-cased subject, so the "$$Msg-Id:" written into the owners' copy
// matches it.
constexpr const char* kMsgIdMarker = "$$MSG-ID:";

// Replaces CR and LF with blanks, so a value copied into a header cannot add lines.
std::string ListOneLine(std::string text) {
  for (char& c : text)
    if (c == '\r' || c == '\n') c = ' ';
  return text;
}

void ListRemoveFile(const std::string& name) {
  if (!name.empty()) ::unlink(NativePath(name).c_str());
}

std::string ListWorkFolder() {
  std::string folder = ServerSettings().TempPath();
  if (folder.empty()) folder = GetTempDir();
  return IncludeSlash(folder);
}

std::string DecodedValue(const TSMTPConnection& record, const char* name) {
  return ListOneLine(DecodeEncodedWords(GetHeaderValue(record.MessageFile, name)));
}

// Moves a file over a reserved name (UniqueFileName made it); across file
// systems by copy and delete.
bool MoveOver(const std::string& source, const std::string& target) {
  // Tries a rename first; when that fails the file is copied and the source deleted, and a failed
  // copy leaves the source in place.
  if (::rename(NativePath(source).c_str(), NativePath(target).c_str()) == 0) return true;
  if (!FileCopy(source, target, false)) return false;
  ListRemoveFile(source);
  return true;
}

// The held file's name comes from a reply's Subject; refusing separators, ":", "..", NUL and "."
// keeps it inside the list folder.
bool IsPlainFileName(const std::string& name) {
  if (name.empty() || name == "." || name.find("..") != std::string::npos) return false;
  for (char c : name)
    if (c == '\\' || c == '/' || c == ':' || c == '\0') return false;
  return true;
}

bool IsOwner(const TAccountRecord& list, const std::string& sender) {
  const std::string bare = LowerCase(ExtractAddress(sender, true));
  if (bare.empty()) return false;
  // Compares the bare lower-case address of each ";"-item of Owner; the loop ends with false at
  // the first index where both readings of the token are empty.
  for (int i = 0;; ++i) {
    const std::string item = GetToken(list.Owner(), i, ';', false, true);
    if (item.empty() && GetToken(list.Owner(), i, ';', true, true).empty()) return false;
    if (LowerCase(ExtractAddress(Trim(item), true)) == bare) return true;
  }
}

// Header edits of the working copies: the copy replaced is deleted.
void SetListHeader(TSMTPConnection& record, const char* name, const std::string& value) {
  SetMessageHeader(record, name, ListOneLine(value), true, true);
}

// The approval request text file; empty when it cannot be written.
std::string WriteApprovalText(const TSMTPConnection& record, const std::string& listAddress) {
  const std::string folder = ListWorkFolder();
  ForceDirs(folder);
  // The request is a single line followed by an empty line, and it is put above the message body;
  // a file that fails to save is removed.
  const std::string file = UniqueFileName(folder, ".tmp");
  if (file.empty()) return "";
  const std::string line = FormatServerText(ServerTextId::stApprovalRequest,
                                            {listAddress, ExtractAddress(record.Sender.str(), true)});
  if (!SaveStringToFile(ListOneLine(line) + "\r\n\r\n", file)) {
    ListRemoveFile(file);
    return "";
  }
  return file;
}

// Puts the approval request on top of the working copy and sends it to
// whoever approves: the owners (the message is held) or the sender. False
// when the message could not be held, so that the caller keeps it.
bool RequestApproval(TSMTPConnection& record, const TAccountRecord& list, const std::string& listAddress,
                     const std::string& listDomain) {
  const std::string text = WriteApprovalText(record, listAddress);
  if (!text.empty()) {
    // When the insert fails, the working copy stays as it was and the request text is simply not
    // added.
    const std::string inserted = InsertBodyText(record.MessageFile, text, "", false, true, &record);
    if (!inserted.empty()) record.MessageFile = inserted;
    ListRemoveFile(text);
  }
  // Without server moderation the message goes back to the sender for approval, and true marks it
  // as dealt with.
  if (!list.ServerModerated()) {
    ForwardToAddresses(record, ExtractAddress(record.Sender.str(), true));
    return true;
  }
  const std::string folder = ListFolder(LowerCase(listDomain), Trim(list.PrimaryAlias()));
  // A false answer here makes the caller return 0, so the message is kept.
  if (folder.empty() || !ForceDirs(folder)) return false;
  const std::string held = UniqueFileName(folder, ".tmp");
  if (held.empty() || !MoveOver(record.MessageFile, held)) {
    ListRemoveFile(held);
    return false;
  }
  record.MessageFile = held;
  const std::string subject = TrimWhite(DecodedValue(record, "Subject: "));
  // find_last_of gives npos for a name without a separator, and npos + 1 wraps to 0, so the whole
  // name is used.
  std::string heldName = held.substr(held.find_last_of("\\/") + 1);
  // The first edit makes the owners' copy; the held file stays as it is,
  // also when no copy could be made.
  if (!RemoveMessageHeader(record, "Subject: ", false)) {
    // Clearing the name keeps the final cleanup in DistributeListMessage from deleting the held
    // file.
    record.MessageFile = "";
    return true;
  }
  RemoveMessageHeader(record, "Thread-Topic: ", true);
  // The owner replies to this subject; TakeHeldMessage finds the held file's name between
  // "$$Msg-Id:" and the next "$$".
  AddMessageHeader(record, "Subject: ", ListOneLine("$$Msg-Id:" + heldName + "$$" + subject), true);
  // Reply-To points to the list, so the owner's answer comes back through DistributeListMessage as
  // an approval reply.
  SetListHeader(record, "Reply-To: ", Trim(list.PrimaryAlias()) + "@" + listDomain);
  ForwardToAddresses(record, list.Owner());
  return true;
}

// The owner's reply: the held message becomes the record's message, or is
// discarded. False when nothing is to be distributed.
bool TakeHeldMessage(TSMTPConnection& record, const TAccountRecord& list, const std::string& listDomain) {
  const std::string password = list.ModeratedPassword();
  const std::string subject = DecodeEncodedWords(GetHeaderValue(record.MessageFile, "Subject: "));
  std::string name;
  bool discard = false;
  // Returns false when the subject has no marker or a name that is not plain.
  if (!ParseApprovalReply(subject, password, name, discard)) return false;
  const std::string folder = ListFolder(LowerCase(listDomain), Trim(list.PrimaryAlias()));
  // A held file that FileSizeOf reports with a negative size, for example one already handled,
  // distributes nothing.
  if (folder.empty() || FileSizeOf(folder + name) < 0) return false;
  if (discard) {
    ListRemoveFile(folder + name);
    return false;
  }
  const std::string work = UniqueFileName(ListWorkFolder(), ".tmp");
  if (work.empty()) return false;
  // The held file is moved out of the list folder, so a second approval reply finds nothing.
  if (!MoveOver(folder + name, work)) {
    ListRemoveFile(work);
    return false;
  }
  // The reply's own working copy is deleted; the held message now becomes the working copy and is
  // cleaned up after distribution.
  ListRemoveFile(record.MessageFile);
  record.MessageFile = work;
  return true;
}

}  // namespace

// The checks run in this order. A matching X-Approved header wins, and an empty header never
// matches. An empty Subject always needs approval. With a password set, the Subject must start
// with it: "pw Hello" gives PasswordInSubject. With no password and no server moderation
// everything passes. With server moderation and no password, only an owner whose Subject carries
// the marker passes.
TModeration DecideModeration(const std::string& approved, const std::string& subject, const std::string& password,
                             bool serverModerated, bool senderIsOwner) {
  if (!approved.empty() && ConstantTimeEquals(approved, password)) return TModeration::ApprovedByHeader;
  if (Trim(subject).empty()) return TModeration::NeedsApproval;
  const bool marker = UpperCase(subject).find(kMsgIdMarker) != std::string::npos;
  bool passed;
  if (!password.empty())
    passed = subject.size() >= password.size() && ConstantTimeEquals(subject.substr(0, password.size()), password);
  else if (!serverModerated)
    passed = true;
  else
    passed = marker && senderIsOwner;
  if (!passed) return TModeration::NeedsApproval;
  // A passing Subject that also carries the marker under server moderation is an approval reply;
  // otherwise the password is stripped.
  if (serverModerated && marker) return TModeration::ApprovalReply;
  return TModeration::PasswordInSubject;
}

bool ParseApprovalReply(const std::string& subject, const std::string& password, std::string& heldName,
                        bool& discard) {
  heldName.clear();
  // The text after the password prefix is examined. For password "pw" and subject "pw-delete
  // $$Msg-Id:ab.tmp$$Hi", discard is true and the held name is "ab.tmp".
  const std::string rest = subject.substr(std::min(password.size(), subject.size()));
  discard = UpperCase(TrimWhite(rest)).rfind("-DELETE", 0) == 0;
  // The index is found in the upper-cased copy but used on rest; this relies on upper-casing
  // keeping the length.
  const std::size_t marker = UpperCase(rest).find(kMsgIdMarker);
  if (marker == std::string::npos) return false;
  const std::string after = rest.substr(marker + std::string(kMsgIdMarker).size());
  const std::string name = Trim(after.substr(0, after.find("$$")));
  if (!IsPlainFileName(name)) return false;
  heldName = name;
  return true;
}

// Removes only the first case-sensitive occurrence, wherever it appears: "pw Hello" becomes
// "Hello". An empty password only trims the text.
std::string SubjectWithoutPassword(const std::string& subject, const std::string& password) {
  std::string out = subject;
  if (!password.empty()) {
    const std::size_t at = out.find(password);
    if (at != std::string::npos) out.erase(at, password.size());
  }
  return TrimWhite(out);
}

void SplitSubjectAndHeaders(const std::string& value, std::string& prefix, std::string& headers) {
  // "\xFF" is the separator when present, otherwise "|". In "[L]|X-A: 1|z", the prefix is "[L]"
  // and the headers are "X-A: 1"; text after the second separator is dropped.
  const char separator = value.find('\xFF') != std::string::npos ? '\xFF' : '|';
  const std::size_t at = value.find(separator);
  prefix = Trim(value.substr(0, at));
  headers = at == std::string::npos ? std::string() : value.substr(at + 1);
  const std::size_t next = headers.find(separator);
  if (next != std::string::npos) headers.resize(next);
}

std::string PrefixedSubject(const std::string& subject, const std::string& prefix) {
  // A case-insensitive containment check keeps the prefix from being doubled on replies: "Re: [l]
  // hi" with prefix "[L]" is unchanged.
  if (prefix.empty() || LowerCase(subject).find(LowerCase(prefix)) != std::string::npos) return subject;
  return prefix + " " + subject;
}

bool FindMemberInText(const std::string& text, const std::string& sender, int defaultRights) {
  std::string address = Trim(sender);
  // An SRS-rewritten sender is turned back into its original address before the lookup.
  if (IsSRSAddress(ExtractAddress(address, true))) address = SRSReverse(ExtractAddress(address, true), true);
  address = LowerCase(Trim(ExtractAddress(address, true)));
  if (address.empty()) return false;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t lf = text.find('\n', at);
    if (lf == std::string::npos) lf = text.size();
    // Each line is cut at 255 characters. The first entry that matches decides through its post
    // right, and an entry holding "*" is a wildcard pattern.
    std::string line = text.substr(at, std::min<std::size_t>(lf - at, 255));
    at = lf + 1;
    const TMemberLine member = ParseMemberLine(line);
    const std::string entry = LowerCase(Trim(ExtractAddress(member.Member, true)));
    if (entry.empty()) continue;
    const bool match = entry.find('*') != std::string::npos ? WildcardMatch(address, entry) : entry == address;
    if (match) return MemberHasRight(member.Rights, kListRightPost, defaultRights);
  }
  return false;
}

bool FindMemberInFile(const std::string& fileName, const std::string& sender, int defaultRights) {
  if (fileName.empty()) return false;
  bool ioError = false;
  const std::string text = LoadFileToString(fileName, false, &ioError);
  // A read error counts as not a member.
  if (ioError) return false;
  return FindMemberInText(text, sender, defaultRights);
}

bool IsListMember(const TSMTPConnection& record, const TAccountRecord& list, const std::string& listAddress) {
  const std::uint8_t from = list.MembersFrom();
  const std::string sender = record.Sender.str();
  // Modes 1 to 4 need a local account for the sender. Mode 1 requires the list's domain, 2 accepts
  // any local account, 3 a domain administrator, and 4 an administrator.
  if (from >= 1 && from <= 4) {
    TAccountRecord account;
    std::string domain;
    if (!FindAccount(ExtractAddress(sender, true), account, true, &domain)) return false;
    switch (from) {
      case 1: return LowerCase(domain) == LowerCase(GetAddressDomain(ExtractAddress(listAddress, true)));
      case 2: return true;
      case 3: return account.DomainAdmin();
      default: return account.Administrator();
    }
  }
  if (from == kListMembersFromDatabase) {
    std::string connection, sql;
    const std::string source =
        GetToken(list.MembersSource(), 0, ';', false, true) + ";" + GetToken(list.MembersSource(), 2, ';', false, true);
    if (!ParseDatabaseSource(source, connection, sql) || !LoadDatabaseLibrary()) return false;
    const std::string file = UniqueFileName(ListWorkFolder(), ".tmp");
    if (file.empty()) return false;
    const bool exported = DBEmailFile(connection, sql, NativePath(file), "");
    const bool member = exported && FindMemberInFile(file, sender, list.DefaultRights());
    ListRemoveFile(file);
    return member;
  }
  // Values above 5 never find a member.
  if (from != 0) return false;
  std::string path;
  ResolveConfigPath(Trim(GetToken(list.MembersSource(), 0, ';', false, true)), "", path);
  return FindMemberInFile(path, sender, list.DefaultRights());
}

bool PrepareListMessage(TSMTPConnection& record, const TAccountRecord& list, const std::string& listDomain) {
  // From and Reply-To.
  const std::string from = DecodedValue(record, "From: ");
  // HeaderValueIsReplyTo swaps the roles: by default the original From is copied into Reply-To and
  // the list's value replaces From.
  const char* senderHeader = list.HeaderValueIsReplyTo() ? "From: " : "Reply-To: ";
  const char* valueHeader = list.HeaderValueIsReplyTo() ? "Reply-To: " : "From: ";
  if (list.SenderHeaderMode() == 1) {
    SetListHeader(record, senderHeader, from);
  } else if (list.SenderHeaderMode() == 2) {
    SetListHeader(record, "From: ", from);
    SetListHeader(record, "Reply-To: ", from);
  }
  if (list.HeaderValueMode() == 1) {
    SetListHeader(record, valueHeader, list.HeaderValue());
  } else if (list.HeaderValueMode() == 2) {
    // Mode 2 takes "from|reply-to"; without "|" Reply-To is set empty.
    const std::string values = list.HeaderValue();
    const std::size_t bar = values.find('|');
    SetListHeader(record, "From: ", Trim(values.substr(0, bar)));
    SetListHeader(record, "Reply-To: ", bar == std::string::npos ? std::string() : Trim(values.substr(bar + 1)));
  }
  // A posted message is outside input: its variables expand, its includes
  // and commands never run.
  if (list.ProcessVariables()) ExpandMessageFile(record, true);

  std::string prefix, headers;
  SplitSubjectAndHeaders(list.SubjectAndHeaders(), prefix, headers);
  if (!prefix.empty()) {
    std::string raw;
    if (GetHeaderValueEx(record.MessageFile, "Subject: ", raw)) {
      const std::string subject = ListOneLine(DecodeEncodedWords(raw));
      const std::string prefixed = PrefixedSubject(subject, prefix);
      if (prefixed != subject) SetListHeader(record, "Subject: ", prefixed);
    } else {
      // A message without a Subject gets the prefix alone as its Subject.
      AddMessageHeader(record, "Subject: ", ListOneLine(prefix), true);
    }
  }
  // Extra header lines: split first, so that a value a variable brings from
  // the message stays inside its own line.
  std::string lines = Trim(headers);
  while (!lines.empty()) {
    const std::size_t lf = lines.find('\n');
    std::string line = lines.substr(0, lf);
    lines = lf == std::string::npos ? std::string() : lines.substr(lf + 1);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // The first blank line ends the extra headers.
    if (Trim(line).empty()) break;
    // An expanded value may carry line breaks from the message; they are flattened after
    // splitting, so they stay inside this header.
    if (line.find('%') != std::string::npos) line = ListOneLine(ExpandSystemVariables(record, line));
    line = Trim(line);
    // The first blank separates the name from the value; the name gets a trailing space to match
    // the "Name: " form AddMessageHeader is given elsewhere.
    const std::size_t blank = line.find(' ');
    const std::string name = line.substr(0, blank);
    const std::string value = blank == std::string::npos ? std::string() : Trim(line.substr(blank + 1));
    if (!name.empty()) AddMessageHeader(record, name + " ", value, true);
  }
  // The digest receives the message after the header edits but before the header and footer texts
  // are inserted.
  if (list.DigestList()) AppendToDigest(record.MessageFile, list, listDomain);

  if (!Trim(list.HeaderFile()).empty() || !Trim(list.FooterFile()).empty()) {
    std::string header, footer;
    ResolveConfigPath(Trim(list.HeaderFile()), "", header);
    ResolveConfigPath(Trim(list.FooterFile()), "", footer);
    const std::string inserted = InsertBodyText(record.MessageFile, header, footer, false, true, &record);
    if (!inserted.empty()) record.MessageFile = inserted;
  }

  // The list thread gets its own copy; the working copy is removed by the caller's cleanup.
  const std::string copy = UniqueFileName(ListWorkFolder(), ".tmp");
  if (copy.empty()) return false;
  if (!FileCopy(record.MessageFile, copy, false)) {
    ListRemoveFile(copy);
    return false;
  }
  std::string source;
  if (list.MembersFrom() == kListMembersFromDatabase) {
    source = GetToken(list.MembersSource(), 0, ';', false, true) + ";" + GetToken(list.MembersSource(), 2, ';', false, true);
  } else {
    ResolveConfigPath(Trim(GetToken(list.MembersSource(), 0, ';', false, true)), "", source);
  }
  // Runs that a kill or a failed batch left unfinished go on first.
  ResumeListRuns();
  return TListThread::Create(copy, false, false, record.IsSpam, list, record.Nesting, listDomain, source,
                             record.Sender.str());
}

std::uint8_t DistributeListMessage(TSMTPConnection& record, const TAccountRecord& list,
                                   const std::string& listAddress) {
  // The caller's file name; it is restored on every exit, including an exception.
  const std::string entry = record.MessageFile.str();
  try {
    std::int64_t size = record.MessageSize;
    // A size of 0 is read from the file, and an unreadable file counts as 0. The division rounds
    // down, so 150000 bytes is 146 KB.
    if (size == 0) size = std::max<std::int64_t>(FileSizeOf(record.MessageFile), 0);
    if (list.LimitMessageSize() && size / 1024 > list.MaxMessageSizeKB()) {
      // The bounce counts as dealt with, so the caller does not retry.
      SendAutoResponse(record, list, kResponseBounce, listAddress);
      return 1;
    }
    // Only messages from a remote IP are checked for membership; local submissions pass.
    if (list.MembersOnly() && record.HasRemoteIP && !IsListMember(record, list, listAddress)) return 1;

    std::string alias, listDomain;
    SplitAddress(ExtractAddress(listAddress, true), alias, listDomain);
    // Without a working copy nothing can be sent: the message stays with
    // the caller, who keeps it for another try.
    const std::string work = UniqueFileName(ListWorkFolder(), ".tmp");
    if (work.empty()) return 0;
    if (!FileCopy(entry, work, false)) {
      ListRemoveFile(work);
      return 0;
    }
    record.MessageFile = work;

    std::uint8_t result = 1;
    bool distribute = true;
    if (list.ClientModerated()) {
      const std::string password = list.ModeratedPassword();
      const std::string approved = DecodedValue(record, "X-Approved: ");
      const std::string subject = DecodedValue(record, "Subject: ");
      switch (DecideModeration(approved, subject, password, list.ServerModerated(), IsOwner(list, record.Sender))) {
        case TModeration::ApprovedByHeader:
          RemoveMessageHeader(record, "X-Approved: ", true);
          break;
        case TModeration::NeedsApproval:
          // A message that could not be held gives 0, so the caller keeps it.
          if (!RequestApproval(record, list, listAddress, listDomain)) result = 0;
          distribute = false;
          break;
        case TModeration::ApprovalReply:
          // A reply naming a missing or discarded held file distributes nothing, and the result
          // stays 1.
          distribute = TakeHeldMessage(record, list, listDomain);
          break;
        case TModeration::PasswordInSubject:
          RemoveMessageHeader(record, "Subject: ", true);
          RemoveMessageHeader(record, "Thread-Topic: ", true);
          AddMessageHeader(record, "Subject: ", SubjectWithoutPassword(subject, password), true);
          break;
      }
    }
    if (distribute) {
      if (!PrepareListMessage(record, list, listDomain)) result = 0;
      // The owner copy is sent after preparation, so it carries the list's edits; moderated lists
      // skip it.
      if (!list.ClientModerated() && list.CopyToOwner()) ForwardToAddresses(record, list.Owner());
    }
    // Deletes the last working copy. After a successful hold the name is empty, so nothing is
    // deleted.
    if (record.MessageFile.str() != entry) ListRemoveFile(record.MessageFile);
    record.MessageFile = entry;
    return result;
  } catch (...) {
    LogCaughtException("Distributing a mailing list message");
    if (record.MessageFile.str() != entry) ListRemoveFile(record.MessageFile);
    record.MessageFile = entry;
  }
  return 1;
}
