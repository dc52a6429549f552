/*
 * Runs the loaded content filters over one SMTP connection and carries out the actions of the
 * filters that match, and keeps a process-wide tarpit table. ApplyContentFilters takes one
 * snapshot of the filters and tests each active filter with EvaluateFilterConditions against a
 * shared scan record. It hands each match to RunActions, which changes the connection and the
 * reply, result and flag values passed in by reference. The helpers that touch files (appending
 * and extracting) first build their path with ExpandFilterPath and do nothing when it refuses.
 * TarpitIP and IsTarpitted share gTarpitList, which is created on first use and only accessed
 * under global lock 3.
 */
#include "contentfilter/ContentFilterActions.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <exception>
#include <memory>
#include <string_view>

#include "antispam/SpamLog.h"
#include "contentfilter/ContentFilterUnit.h"
#include "contentfilter/ContentScan.h"
#include "contentfilter/FilterConditions.h"
#include "foundation/DataPackage.h"
#include "foundation/FileUnit.h"
#include "foundation/GlobalLocks.h"
#include "foundation/LogUnit.h"
#include "foundation/ObjectCollection.h"
#include "foundation/RecordImage.h"
#include "foundation/StringUnit.h"
#include "foundation/SystemUnit.h"
#include "foundation/mime/MimeHeaders.h"
#include "foundation/mime/MimeUnit.h"
#include "foundation/net/SocketsUnit.h"
#include "message/Attachments.h"
#include "message/MimeBodyEdit.h"
#include "message/SMTPConnection.h"
#include "message/SystemVariableUnit.h"
#include "store/settings/ServerSettingsState.h"

namespace TarpitUnit {

// One tarpitted address: until when (local date-time value).
struct TTarpitObject {
  // Measured in days, like LocalDateTimeNow: TarpitIP stores now plus minutes/1440, and
  // IsTarpitted compares it with now.
  double Expiry = 0;
};

}  // namespace TarpitUnit

namespace {

using TarpitUnit::TTarpitObject;

// Byte capacities passed to Cut: the reply text, each header action line, and the expanded forward
// or copy address list.
constexpr std::size_t kReplyLength = 255;
constexpr std::size_t kHeaderLineLength = 255;
constexpr std::size_t kAddressListLength = 255;
// Converts minutes into the day units of LocalDateTimeNow, e.g. 30 minutes adds 30/1440 ≈ 0.0208.
constexpr double kMinutesPerDay = 1440.0;

// Made on first use under global lock 3; lives until the program ends.
THashObjectCollection<TTarpitObject>* gTarpitList = nullptr;

// Keeps the prefix whose length Utf8CutLength allows within capacity; a text already shorter comes
// back whole, because substr clamps.
std::string Cut(std::string_view text, std::size_t capacity) {
  return std::string(text.substr(0, Utf8CutLength(text, capacity)));
}

// Backslash and slash both count as separators on every platform.
bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// A text taken from the message, to be handed to an expansion as a literal:
// "%%\" expands to "%%", and nothing else in the text can start a token.
std::string LiteralForTemplate(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    out += text[i];
    // Each "%%" pair is consumed at once (i skips its second '%'), so "a%%b" becomes "a%%\b" and
    // "%%%" becomes "%%\%"; a single '%' passes unchanged.
    if (text[i] == '%' && i + 1 < text.size() && text[i + 1] == '%') {
      out += "%\\";
      ++i;
    }
  }
  return out;
}

// A copy of the message goes to the list; the message itself and its
// recipients stay as they are.
void DeliverCopy(TSMTPConnection& connection, const std::string& addressList) {
  // The copy is a fresh record that carries only the nesting, message file, sender and message id,
  // so its recipients come only from the expanded list.
  auto copy = std::make_unique<TSMTPConnection>();
  copy->Nesting = connection.Nesting;
  copy->MessageFile = connection.MessageFile.str();
  copy->Sender = connection.Sender.str();
  copy->MessageId = connection.MessageId.str();
  // The list is expanded against the original connection before it is cut to 255 bytes.
  const std::string list = Cut(ExpandSystemVariables(connection, addressList), kAddressListLength);
  DeliverMessageTo(*copy, list, false);
  ResetSMTPConnection(*copy, false);
}

void SendResponse(TSMTPConnection& connection, const TContentFilterActions& a) {
  // A message from the null sender is answered where its author asked, or
  // at the recipient it was delivered to.
  std::string recipient = connection.Sender.str();
  if (recipient == "<>") {
    recipient = DecodeEncodedWords(GetEnvelopeField(connection, "Reply-To: "));
    if (recipient.empty()) recipient = DecodeEncodedWords(GetEnvelopeField(connection, "To: "));
  }
  // Trim runs after the choice of address, so a whitespace-only address counts as missing and no
  // response is sent.
  recipient = Trim(recipient);
  if (recipient.empty()) return;

  std::string subject = a.RespondSubject;
  bool fromMessage = false;
  // With no configured subject, the message's decoded Subject gets "Re: " unless it already starts
  // with "re:" in any case: "Hello" becomes "Re: Hello", and "RE: x" stays as it is.
  if (subject.empty()) {
    subject = DecodeEncodedWords(GetEnvelopeField(connection, "Subject: "));
    if (!LowerCase(subject).starts_with("re:")) subject = "Re: " + subject;
    fromMessage = true;
  }
  // Only texts taken from the message pass through LiteralForTemplate; a configured RespondSubject
  // is still expanded as a template.
  SendTemplateMessage(&connection, a.RespondFrom, LiteralForTemplate(recipient), false, a.RespondSendType,
                      a.RespondIsFile != 0, a.RespondText, fromMessage ? LiteralForTemplate(subject) : subject);
}

// result, reply, deleteMessage and smtpReply carry over from filter to filter within one run, so
// each step below may keep or override what an earlier match set.
void RunActions(TSMTPConnection& connection, const TContentFilterItem& filter, std::uint8_t& result,
                std::string& reply, std::uint8_t& deleteMessage, std::uint8_t& smtpReply) {
  const TContentFilterActions& a = filter.Actions;
  if (a.Delete) deleteMessage = 1;
  if (a.MarkSpam) {
    connection.IsSpam = true;
    connection.SpamFlags |= kReasonContentFilter;
    // SpamClass is set to 1 only when it is still 0; a value that is already set is kept.
    if (connection.SpamClass == 0) connection.SpamClass = 1;
  }
  // MarkGenuine runs after MarkSpam, so a filter with both leaves IsSpam false, while SpamFlags
  // and SpamClass keep the spam marks.
  if (a.MarkGenuine) connection.IsSpam = false;
  if (a.Execute) RunExternalFilter(connection, a.ExternalFilterType, a.ExecuteFilter);
  // Reject counts only while result is 0, so a later filter without Reject does not undo an
  // earlier rejection; only Accept, below, clears it.
  if (result == 0) result = a.Reject ? 1 : 0;
  if (a.SMTPResponse) {
    smtpReply = 1;
    reply = Cut(Trim(a.SMTPMessage), kReplyLength);
  } else {
    smtpReply = 0;
    reply = Cut(Trim(filter.Title), kReplyLength);
  }
  // Accept runs after Reject, so a filter that sets both accepts.
  if (a.Accept) result = 0;
  if (a.FixRFC822) FixRFC822Message(connection);
  // Forward delivers MessageFile as it stands at this point, before the header edits, footers and
  // stripping below.
  if (!a.Forward.empty()) DeliverCopy(connection, a.Forward);
  if (a.Append) AppendTextToFile(connection, a.AppendFile, a.AppendText, a.AppendRewrite != 0);
  if (a.SendMessage)
    SendTemplateMessage(&connection, a.SendFrom, a.SendTo, false, a.SendSendType, a.SendIsFile != 0, a.SendText,
                        a.SendSubject);
  if (a.Respond) SendResponse(connection, a);
  if (a.EditHeaders) EditMessageHeaders(a.HeaderActions, connection);
  // Needs a header or footer file and a message file; when InsertBodyText returns empty,
  // MessageFile is left unchanged.
  if (a.HeaderFooter && (!a.HeaderFile.empty() || !a.FooterFile.empty()) && !connection.MessageFile.empty()) {
    const std::string edited =
        InsertBodyText(connection.MessageFile, a.HeaderFile, a.FooterFile, false, true, &connection);
    if (!edited.empty()) connection.MessageFile = edited;
  }
  if (a.Extract) {
    std::string folder;
    // ExtractPackage bit 0 unpacks packages and bit 1 overwrites: 3 does both, 2 only overwrites.
    // A refused path extracts nothing.
    if (ExpandFilterPath(connection, a.ExtractTo, folder))
      ExtractAttachmentsTo(connection, folder, (a.ExtractPackage & 1) != 0, (a.ExtractPackage & 2) != 0);
  }
  if (a.StripAll) StripAttachments(connection, std::string(), std::string());
  // Tarpitting needs a socket; minutes 0 makes TarpitIP use the server's period.
  if (a.TarpitSender && connection.Socket) TarpitIP(connection.Socket->GetRemoteAddress(), 0);
  // CopyMessage runs last, so its copy carries every edit made by this filter's actions.
  if (a.CopyMessage && !a.CopyMessageTo.empty()) DeliverCopy(connection, a.CopyMessageTo);
}

// The header name of an edit line's argument: up to and including the
// first colon, or the whole argument and a colon; then a blank.
std::string EditHeaderName(std::string_view argument, std::string_view& rest) {
  // "X-Tag: yes" gives the name "X-Tag: " and rest " yes"; "X-Tag" gives "X-Tag: " and an empty
  // rest.
  const std::size_t colon = argument.find(':');
  if (colon == std::string_view::npos) {
    rest = {};
    return Trim(argument) + ": ";
  }
  rest = argument.substr(colon + 1);
  return Trim(argument.substr(0, colon + 1)) + " ";
}

}  // namespace

std::uint8_t ApplyContentFilters(TSMTPConnection& connection, std::string& reply, std::uint8_t& deleteMessage,
                                 TContentFilterRecord* state, std::uint8_t& smtpReply) {
  reply.clear();
  deleteMessage = 0;
  smtpReply = 0;
  std::unique_ptr<TContentFilterRecord> own;
  // Without a caller's scan record, a private one with AllFilters set serves this run and is freed
  // on return.
  if (!state) {
    own = std::make_unique<TContentFilterRecord>();
    own->AllFilters = 1;
    state = own.get();
  }
  std::uint8_t result = 0;
  try {
    // The shared_ptr keeps this snapshot alive for the whole loop, even if another thread loads or
    // sets new filters meanwhile.
    const std::shared_ptr<const TContentFilters> filters = LoadedContentFilters();
    for (const TContentFilterItem& filter : *filters) {
      // Any evaluation result other than exactly 1 skips the filter.
      if (!filter.Active || EvaluateFilterConditions(connection, filter.Conditions, *state) != 1) continue;
      RunActions(connection, filter, result, reply, deleteMessage, smtpReply);
      if (!filter.Actions.ProcessNext) break;
    }
  } catch (...) {
    // After an exception, the result, reply and flags keep what the filters before it set.
    LogCaughtException("Content filter actions");
  }
  // This runs on every exit from the try block, so the caller's record never keeps search keys
  // from this run.
  state->SearchKeys.clear();
  return result;
}

bool ExpandFilterPath(const TSMTPConnection& connection, const std::string& pattern, std::string& path) {
  path.clear();
  // The earliest "%%" or '"' in the pattern; npos when there is neither, since min of two npos is
  // npos.
  const std::size_t firstToken = std::min(pattern.find("%%"), pattern.find('"'));
  std::size_t fixed = 0;  // length of the fixed folder, its separator included
  // Finds the last separator before the first token: for "C:\logs\%%S%%.txt" the first token is at
  // 8, pattern[7] is '\', so fixed is 8 ("C:\logs\").
  if (firstToken != std::string::npos)
    for (std::size_t i = firstToken; i > 0; --i)
      if (IsSeparator(pattern[i - 1])) {
        fixed = i;
        break;
      }
  path = ExpandDateMacros(ExpandSystemVariables(connection, pattern));
  // A NUL would end the name at the file-system call, whoever wrote it.
  if (path.empty() || path.find('\0') != std::string::npos) {
    path.clear();
    return false;
  }
  // With no token nothing can be inserted, so the expanded path passes with only the empty and NUL
  // checks.
  if (firstToken == std::string::npos) return true;
  // The result must begin with the pattern's own fixed folder; with fixed 0 (no separator before
  // the token), a result such as "/var/x" is refused because it is absolute.
  if (path.compare(0, fixed, pattern, 0, fixed) != 0 || (fixed == 0 && IsAbsolutePath(path))) {
    path.clear();
    return false;
  }
  std::size_t start = fixed;
  // start <= size also checks the last component after the final separator; "a\..\b" is refused,
  // while "..x" passes.
  while (start <= path.size()) {
    std::size_t end = start;
    while (end < path.size() && !IsSeparator(path[end])) ++end;
    if (std::string_view(path).substr(start, end - start) == "..") {
      path.clear();
      return false;
    }
    start = end + 1;
  }
  return true;
}

void EditMessageHeaders(const std::string& headerActions, TSMTPConnection& connection) {
  std::size_t start = 0;
  while (start < headerActions.size()) {
    std::size_t end = headerActions.find('\n', start);
    if (end == std::string::npos) end = headerActions.size();
    // Each line is cut to 255 bytes before its operation and name are read.
    const std::string line = Cut(std::string_view(headerActions).substr(start, end - start), kHeaderLineLength);
    start = end + 1;
    if (line.empty()) continue;
    const char op = line[0];
    const bool isDigit = op >= '0' && op <= '9';
    // Digits other than 0 and 1 make the line a no-op; any other non-digit character sets the
    // header, as "0" does.
    if (isDigit && op != '0' && op != '1') continue;
    std::string_view rest;
    const std::string name = EditHeaderName(std::string_view(line).substr(1), rest);
    // An argument that is empty or starts with ':' yields a bare ":" name, and the line is
    // skipped.
    if (Trim(name) == ":") continue;
    if (op == '1') {
      RemoveMessageHeader(connection, name, true);
      continue;
    }
    const std::string value = ExpandSystemVariables(connection, Trim(rest));
    std::string found;
    // Whether the header exists is checked in the current MessageFile; an existing header is
    // replaced, otherwise a new one is appended.
    if (!connection.MessageFile.empty() && GetHeaderValueEx(connection.MessageFile, name, found))
      SetMessageHeader(connection, name, value, true, true);
    else
      AddMessageHeader(connection, name, value, true);
  }
}

void AppendTextToFile(const TSMTPConnection& connection, const std::string& fileName, const std::string& text,
                      bool rewrite) {
  if (fileName.empty()) return;
  std::string path;
  if (!ExpandFilterPath(connection, fileName, path)) return;
  const std::string native = NativePath(path);
  // O_CREAT makes a missing file, O_TRUNC rewrites it, O_APPEND adds at the end; O_CLOEXEC keeps
  // the descriptor out of any process started meanwhile.
  const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (rewrite ? O_TRUNC : O_APPEND);
  // The lines carry addresses and subjects: a new file is the owner's only.
  const int fd = ::open(native.c_str(), flags, 0600);
  if (fd < 0) return;
  // One write, so lines that several threads append at once stay whole.
  const std::string line = ExpandSystemVariables(connection, text) + "\r\n";
  std::size_t done = 0;
  // A short write continues where it stopped; an error or a zero return ends the loop, and the
  // file keeps what was written.
  while (done < line.size()) {
    const ssize_t n = ::write(fd, line.data() + done, line.size() - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
}

void ExtractAttachmentsTo(const TSMTPConnection& connection, const std::string& folder, bool unpackPackages,
                          bool overwrite) {
  if (folder.empty() || connection.MessageFile.empty()) return;
  // A backslash is appended when the folder has no trailing separator of either kind.
  const std::string target = IsSeparator(folder.back()) ? folder : folder + "\\";
  TAttachmentList list;
  ExtractAttachments(connection.MessageFile, -1, target, list, false, false, overwrite);
  if (!unpackPackages) return;
  for (const auto& item : list) {
    // A name shorter than 4 bytes cannot end in ".qdp".
    if (!item || item->ExtractedFile.size() < 4) continue;
    if (!SameText(std::string_view(item->ExtractedFile).substr(item->ExtractedFile.size() - 4), ".qdp")) continue;
    // The package file is unlinked only after ExtractDataPackage reports success.
    if (ExtractDataPackage(item->ExtractedFile, target, overwrite, std::string(), 0, std::string(), false))
      ::unlink(NativePath(item->ExtractedFile).c_str());
  }
}

std::uint8_t TarpitIP(const std::string& address, std::int32_t minutes) {
  // With TarpitNoRefuse set, nothing is recorded and 0 is returned.
  if (address.empty() || ServerSettings().TarpitNoRefuse()) return 0;
  if (minutes == 0) minutes = ServerSettings().TarpitPeriod();
  std::uint8_t result = 0;
  GlobalLockGuard lock(3);
  try {
    // The list is created under the lock, so two first callers cannot both create it.
    if (!gTarpitList) gTarpitList = new THashObjectCollection<TTarpitObject>();
    TTarpitObject* entry = gTarpitList->Find(address);
    if (!entry) {
      auto added = std::make_unique<TTarpitObject>();
      entry = added.get();
      gTarpitList->Add(address, std::move(added));
    }
    // An existing entry's expiry is overwritten, not extended: 60 minutes sets now + 0.0417 days,
    // even if the old expiry was later.
    entry->Expiry = LocalDateTimeNow() + minutes / kMinutesPerDay;
    result = 1;
  } catch (...) {
    LogCaughtException("Tarpitting an address");
  }
  return result;
}

bool IsTarpitted(const std::string& address) {
  if (address.empty()) return false;
  GlobalLockGuard lock(3);
  // Before any TarpitIP call the list does not exist, and every address is not tarpitted.
  const TTarpitObject* entry = gTarpitList ? gTarpitList->Find(address) : nullptr;
  return entry && entry->Expiry > LocalDateTimeNow();
}
