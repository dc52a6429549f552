/*
 * Carries out three kinds of action account for local delivery: queueing a message for ETRN/ATRN
 * pickup, running a program, library or web request, and sending notifications. Each entry point
 * takes the delivery record and the account, runs the account's own forwarding, and answers
 * whether delivery counts as done. Notifications are built in fresh records with their own temp
 * files. Their body text is cut by NextNotificationChunk, with a TNotificationReader carried
 * between calls, and each is sent by mail or through ForwardAsInstantMessage. TSubjectCopy ties
 * the executable's Subject rewrite to a scope, so the record's MessageFile is restored on every
 * way out.
 */
#include "delivery/ActionAccounts.h"

#include <unistd.h>

#include <sstream>
#include <vector>

#include "contentfilter/ContentFilterUnit.h"
#include "contentfilter/FilterConditions.h"
#include "delivery/Delivery.h"
#include "delivery/GeneratedMessages.h"
#include "delivery/LocalDelivery.h"
#include "foundation/FileUnit.h"
#include "foundation/LogUnit.h"
#include "foundation/ProcessRunner.h"
#include "foundation/RecordImage.h"
#include "foundation/StringUnit.h"
#include "foundation/StructureUnit.h"
#include "foundation/mime/MailHelpers.h"
#include "foundation/mime/MimeHeaders.h"
#include "foundation/mime/MimeParts.h"
#include "foundation/mime/MimeUnit.h"
#include "message/MessageEngineServices.h"
#include "message/SMTPConnection.h"
#include "message/SystemVariableUnit.h"
#include "store/accounts/TAccountRecord.h"
#include "store/services/IMStorage.h"
#include "store/settings/PathResolution.h"
#include "store/settings/ServerSettingsState.h"

namespace {

// Byte cap on the text stored as one instant message; a longer text is cut back to the last whole
// UTF-8 character below it.
constexpr std::size_t kInstantMessageTextLimit = 65536;

// Every action-account message goes to the SMTP log as a SYSTEM summary entry.
void LogActionAccount(const std::string& text) { WriteLog(0, LogSMTP, "SYSTEM", kLogSummary, text); }

// The Subject without the executable's password, in a copy of the message
// that lives as long as this object: its end deletes the copy and gives
// MessageFile back its first name, whichever way the delivery ends.
class TSubjectCopy {
 public:
  // Remembers the file name before any header rewrite, so the destructor can tell whether a copy
  // was made.
  explicit TSubjectCopy(TSMTPConnection& record) : record_(record), before_(record.MessageFile.str()) {}
  ~TSubjectCopy() {
    // An unchanged name means no copy was made, as when no password is configured or the Subject
    // does not match; the original file is then left alone.
    if (record_.MessageFile.str() == before_) return;
    ::unlink(NativePath(record_.MessageFile.str()).c_str());
    // Restored after the unlink, so the caller sees the original message again.
    record_.MessageFile = before_;
  }
  TSubjectCopy(const TSubjectCopy&) = delete;
  TSubjectCopy& operator=(const TSubjectCopy&) = delete;

 private:
  // Held by reference: the object must not outlive the record.
  TSMTPConnection& record_;
  std::string before_;
};

// One header line: each line break (CR LF, or a lone CR or LF) becomes one
// blank.
std::string ActionAccountLine(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // A CR directly before an LF is dropped, so the pair yields one blank; e.g. "a\r\nb\rc\nd"
    // becomes "a b c d".
    if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out += c == '\r' || c == '\n' ? ' ' : c;
  }
  return out;
}

std::string DecodedSubject(const std::string& messageFile) {
  // Encoded words are decoded before line breaks are flattened, so a break inside a decoded value
  // also becomes a blank.
  return ActionAccountLine(DecodeEncodedWords(GetHeaderValue(messageFile, "Subject: ")));
}

// The argument vector as one line for the log, quoted where a word needs it.
std::string CommandForLog(const std::vector<std::string>& args) {
  std::string command;
  for (const std::string& arg : args) {
    if (!command.empty()) command += ' ';
    // Words with a blank, tab or double quote are wrapped in double quotes; e.g. {"/usr/bin/x", "a
    // b"} logs as /usr/bin/x "a b".
    command += arg.find_first_of(" \t\"") == std::string::npos ? arg : "\"" + arg + "\"";
  }
  return command;
}

// Puts head before text, joined by CR LF when the text is not empty.
void PutNoticeHead(std::string& text, const std::string& head) {
  // A head that already ends in CR LF, like the text-file head, therefore leaves an empty line
  // before the text.
  text = text.empty() ? head : head + "\r\n" + text;
}

bool NotificationConditionHolds(TSMTPConnection& record, const TAccountRecord& account) {
  switch (account.NotifyFilterMode()) {
    // Mode 0 notifies every message.
    case 0: return true;
    case 2: {
      bool result = false;
      std::string path;
      // The path resolves against the config folder; a FileSizeOf below 0 means there is no file,
      // and the filters are not loaded.
      ResolveConfigPath(account.NotifyFilterFile(), "", path);
      TContentFilters filters;
      if (!path.empty() && FileSizeOf(path) >= 0 && LoadContentFilters(path, filters) && !filters.empty()) {
        TContentFilterRecord state;
        // Only the first filter's conditions count; the scratch filter state is discarded.
        result = EvaluateFilterConditions(record, filters.front().Conditions, state) != 0;
      }
      // Without a condition file (the record keeps no condition of its own)
      // the condition does not match: "notify when it does not match" then
      // notifies every message, "when it matches" none.
      return result == account.NotifySend();
    }
    // Modes other than 0 and 2 never notify.
    default: return false;
  }
}

}  // namespace

bool DeliverToETRNAccount(TSMTPConnection& record, const TAccountRecord& account, const std::string& address) {
  (void)address;
  // A quota refusal answers true, so the source neither keeps nor retries the message.
  if (!CheckQuota(record, account)) return true;
  std::string forward = Trim(account.ForwardTo());
  if (account.UseRemoteAddress()) {
    // The remote address is appended to ForwardTo with a ";" between them; e.g. "a@x" and "b@y"
    // become "a@x;b@y".
    if (!forward.empty()) forward += ";";
    forward += Trim(account.RemoteAddress());
  }
  ForwardToAddresses(record, forward);
  if (!Trim(account.IncomingCopy()).empty())
    ForwardCopies(&record, record.MessageFile, account.IncomingCopy(), record.DeliveredList);

  std::string folder;
  // Without a mailbox folder, or when MailboxPath gives none, the message cannot be queued and
  // false is returned.
  if (!account.MailboxFolder().empty()) MailboxPath(account.MailboxFolder(), false, "", folder);
  if (folder.empty()) return false;
  const std::string file = UniqueFileName(folder, ".tmp");
  // A name with no file behind it counts as a failure, just like no name.
  if (file.empty() || FileSizeOf(file) < 0) {
    LogActionAccount("ETRN/ATRN queue " + folder + ": the message file cannot be created");
    return false;
  }
  // The current recipient is the CurrentRecipient-th ";"-separated token of Recipients.
  const std::string envelope = "From: " + record.Sender.str() + "\r\n" + "To: " +
                               GetToken(record.Recipients, record.CurrentRecipient, ';') + "\r\n";
  // The envelope lines are saved first and the message is appended after them; a partly written
  // file is deleted, so no half queue entry remains.
  if (!SaveStringToFile(envelope, file) || !AppendFileToFile(NativePath(file), NativePath(record.MessageFile))) {
    ::unlink(NativePath(file).c_str());
    LogActionAccount("ETRN/ATRN queue " + folder + ": the message file cannot be written");
    return false;
  }
  return true;
}

void RunAccountExecutable(TSMTPConnection& record, const TAccountRecord& account) {
  const std::string application = account.Application();
  const std::string parameters = account.Parameters();
  switch (account.ExecType()) {
    case 0: {
      std::string program;
      // Application is trimmed and resolved against the config folder; an empty result means
      // nothing runs and Failure is logged.
      ResolveConfigPath(Trim(application), "", program);
      // The parameters are split as the administrator wrote them and only
      // then filled in: whatever a message puts into a word stays that one
      // argument, and no shell ever reads it.
      std::vector<std::string> args{NativePath(program)};
      // The leading "x " fills the first word of the split, which the loop skips, so only
      // Parameters' own words become arguments; e.g. "-f %%sender%%" yields x, -f, %%sender%%, and
      // the last two are passed.
      std::vector<std::string> words = SplitCommandLine("x " + parameters);
      // Only words holding "%%" are expanded; the others pass unchanged.
      for (std::size_t i = 1; i < words.size(); ++i)
        args.push_back(words[i].find("%%") != std::string::npos ? ExpandSystemVariables(record, words[i])
                                                                 : words[i]);
      const std::string command = CommandForLog(args);
      int exitCode = -1;
      bool timedOut = false;
      // exitCode stays -1 when nothing ran; a run that hit the time-out logs Failure even if an
      // exit code was set.
      const bool ran = !program.empty() && RunArgvAndWait(args, exitCode, ExternalFilterTimeoutMs(), &timedOut);
      if (ran && !timedOut)
        LogActionAccount("Executable " + command + " Success [" + std::to_string(exitCode) + "]");
      else
        LogActionAccount("Executable " + command + " Failure");
      return;
    }
    case 1:
    case 2: {
      std::string library;
      ResolveConfigPath(Trim(application), "", library);
      // Library and URL calls go through optional engine service hooks; when a hook is unset,
      // Failure is logged.
      const auto run = MessageEngineServices().RunFilterLibrary;
      bool verdict = false;
      library = library.empty() ? library : NativePath(library);
      // Whether ExecType is 2 is passed as the flag; the library's boolean verdict is logged as 1
      // or 0.
      if (run && !library.empty() && run(record, library, account.ExecType() == 2, verdict))
        LogActionAccount("Executable " + library + " Success [" + std::to_string(verdict ? 1 : 0) + "]");
      else
        LogActionAccount("Executable " + library + " Failure");
      return;
    }
    case 3: {
      const auto request = MessageEngineServices().RequestURL;
      const std::string url = application + parameters;
      if (request && request(record, url))
        LogActionAccount("Executable " + url + " Success [0]");
      else
        LogActionAccount("Executable " + url + " Failure");
      return;
    }
    default: return;
  }
}

bool DeliverToExecutable(TSMTPConnection& record, const TAccountRecord& account, const std::string& address) {
  (void)address;
  // Declared before any return, so a rewritten Subject is undone on every path.
  TSubjectCopy copy(record);
  const std::string password = account.ExecPassword();
  if (!password.empty()) {
    const std::string subject = DecodedSubject(record.MessageFile);
    // A Subject that does not start with the password drops the message without a word, since true
    // means delivered.
    if (subject.compare(0, password.size(), password) != 0) return true;
    // E.g. with password "pw", the Subject "pw  run job" becomes "run job".
    SetMessageHeader(record, "Subject: ", Trim(subject.substr(password.size())), true, false);
  }
  // A throwing executable step is logged and swallowed, so the copies to CopyForwardTo still go
  // out.
  try {
    RunAccountExecutable(record, account);
  } catch (...) {
    LogCaughtException("Running an executable account");
  }
  ForwardToAddresses(record, Trim(account.CopyForwardTo()));
  return true;
}

bool NextNotificationChunk(const std::string& messageFile, std::string& text, int chunkSize,
                           TNotificationReader& reader) {
  // A chunk size of 0 or below becomes 0, which means one read of all the remaining text.
  const std::size_t chunk = chunkSize > 0 ? static_cast<std::size_t>(chunkSize) : 0;
  bool more = reader.MoreToRead;
  // More is read only while the pending text does not exceed one chunk, so pending grows by at
  // most one read per call.
  if (reader.MoreToRead && (chunk == 0 || reader.Pending.size() <= chunk)) {
    std::string read;
    more = GetMessageText(messageFile, read, chunk, nullptr, {}, reader.Position);
    reader.MoreToRead = more;
    reader.Pending += read;
  }
  // E.g. with chunk 100 and 250 bytes pending, up to 100 bytes leave and true is returned even
  // when the file is exhausted, since 150 remain.
  if (chunk != 0 && reader.Pending.size() > chunk) {
    // A chunk smaller than one character still moves on.
    std::size_t cut = Utf8CutLength(reader.Pending, chunk);
    if (cut == 0) cut = chunk;
    text += reader.Pending.substr(0, cut);
    reader.Pending.erase(0, cut);
    return true;
  }
  // The pending text fits in one chunk: all of it goes out, and the result says whether the file
  // still has more.
  text += reader.Pending;
  reader.Pending.clear();
  return more;
}

void SendNotification(TSMTPConnection& record, const TAccountRecord& account) {
  // A NotifyCount of 0 is treated as 1.
  const int n = account.NotifyCount() == 0 ? 1 : account.NotifyCount();
  const int chunk = static_cast<int>(account.NotifyMaxSize());
  const std::string messageFile = record.MessageFile.str();
  const std::string target = Trim(account.NotifyTo());
  int m = 0;
  // A dry run with a separate reader counts the parts needed, capped at n, for numbering; e.g. n 5
  // and a body of two chunks give m 2 and subjects ending "1/2" and "2/2". Without a body, or with
  // n 1, m stays 0 and nothing is numbered.
  if (n > 1 && account.IncludeBody()) {
    TNotificationReader counting;
    std::string ignored;
    while (m < n) {
      ++m;
      if (!NextNotificationChunk(messageFile, ignored, chunk, counting)) break;
    }
  }
  TNotificationReader reader;
  const std::string recipient = GetToken(record.Recipients, record.CurrentRecipient, ';');
  const std::string subjectDecoded = DecodedSubject(messageFile);
  for (int k = 1; k <= n; ++k) {
    // Each notification gets its own record, so its sender, id and file never touch the original
    // delivery; only Nesting carries over.
    TSMTPConnection fresh;
    fresh.Nesting = record.Nesting;
    fresh.Sender = "<>";
    fresh.MessageId = NewMessageId();
    const std::string file = UniqueFileName(ServerSettings().TempPath(), ".tmp");
    // A temp file that cannot be made skips this k before the body is read, so the next k sends
    // the same chunk.
    if (file.empty() || FileSizeOf(file) < 0) continue;
    fresh.MessageFile = file;

    std::string text;
    if (account.IncludeFrom())
      text += "F: " + ActionAccountLine(DecodeEncodedWords(GetEnvelopeField(record, "From: "))) + " ";
    if (account.IncludeTo()) text += "T: " + ActionAccountLine(DecodeEncodedWords(GetEnvelopeField(record, "To: "))) + " ";
    if (account.IncludeSubject()) text += "S: " + subjectDecoded + " ";
    // NotifySubject, expanded and flattened to one line, replaces the message's own Subject.
    std::string subject = subjectDecoded;
    if (!account.NotifySubject().empty())
      subject = ActionAccountLine(ExpandSystemVariables(record, account.NotifySubject()));
    if (account.IncludeDate()) text += "D: " + ExpandSystemVariables(record, "%%date%% %%time%%") + " ";
    bool more = false;
    // Without IncludeBody, more stays false and the loop ends after one notification, whatever
    // NotifyCount says.
    if (account.IncludeBody()) more = NextNotificationChunk(messageFile, text, chunk, reader);

    if (!account.NotifyTextFile().empty()) {
      std::string path;
      ResolveConfigPath(account.NotifyTextFile(), "", path);
      std::string head;
      for (const std::string& line : SplitLines(LoadFileToString(path))) head += line + "\r\n";
      if (!head.empty()) PutNoticeHead(text, head);
    }
    // The NotifyBody head is put in after the text-file head, so it ends up on top, then the
    // file's lines, then the summary.
    if (!account.NotifyBody().empty()) PutNoticeHead(text, ExpandSystemVariables(record, account.NotifyBody()));

    std::string from = DecodeEncodedWords(GetEnvelopeField(record, "From: "));
    if (!account.NotifyFrom().empty()) from = ExpandSystemVariables(record, account.NotifyFrom());
    from = ActionAccountLine(from);
    const std::string numbering = std::to_string(k) + "/" + std::to_string(m);
    // The k/m numbering is added only when m > 1.
    if (m > 1) subject += " " + numbering;

    std::ostringstream out;
    // Headers come from the engine service hook when one is set; without it the file starts with
    // the Subject line or the empty line.
    if (const auto write = MessageEngineServices().WriteMessageHeaders)
      write(out, from, recipient, false, account.InsertIntoSubject(), nullptr, subject);
    if (account.InsertIntoSubject())
      out << "Subject: " << Trim(ActionAccountLine((m > 1 ? numbering + " " : std::string()) + text)) << "\r\n";
    // The body is written in SMTP data form and ended by the lone dot line.
    out << "\r\n" << SMTPDataLines(text) << ".\r\n";
    if (!SaveStringToFile(out.str(), file)) {
      ::unlink(NativePath(file).c_str());
      continue;
    }
    // Set only after the file is written; mode 2 takes the bare address out of the expanded
    // NotifyFrom.
    switch (account.NotifyFromMode()) {
      case 1: fresh.Sender = record.Sender.str(); break;
      case 2: fresh.Sender = "<" + ExtractAddress(ExpandSystemVariables(record, account.NotifyFrom()), true) + ">"; break;
      default: fresh.Sender = "<>"; break;
    }
    LogActionAccount("Notification sent to " + target);
    // The instant-message path deletes the temp file itself; the mail path deletes it here only
    // when DeliverMessageTo fails.
    if (account.NotifyIM()) {
      ForwardAsInstantMessage(fresh, target, "", true);
    } else if (!DeliverMessageTo(fresh, target, true)) {
      ::unlink(NativePath(file).c_str());
    }
    ResetSMTPConnection(fresh, true);
    // Stops as soon as the body is used up, so fewer than NotifyCount notifications may go out.
    if (!more) break;
  }
}

bool DeliverToNotification(TSMTPConnection& record, const TAccountRecord& account, const std::string& address) {
  (void)address;
  try {
    // The condition check and the sending are guarded together; a failure is logged and the
    // forward below still runs.
    if (NotificationConditionHolds(record, account)) SendNotification(record, account);
  } catch (...) {
    LogCaughtException("Sending a notification");
  }
  ForwardToAddresses(record, Trim(account.NotifyForward()));
  return true;
}

void ForwardAsInstantMessage(TSMTPConnection& record, const std::string& targets, const std::string& sender,
                             bool deleteFile) {
  const std::string messageFile = record.MessageFile.str();
  // Only the first ";"-separated target is used.
  const std::string target = ExtractAddress(Trim(GetToken(targets, 0, ';')), true);
  std::string from = ExtractAddress(Trim(sender), true);
  // With no sender given, the domain of the message's From address becomes the sender.
  if (from.empty())
    from = GetAddressDomain(ExtractAddress(DecodeEncodedWords(GetHeaderValue(messageFile, "From: ")), true));
  if (!target.empty()) {
    std::string body;
    std::size_t position = 0;
    GetMessageText(messageFile, body, kInstantMessageTextLimit, nullptr, {}, position);
    // Cut only when the read exceeded the limit, back to a whole UTF-8 character.
    if (body.size() > kInstantMessageTextLimit) body.resize(Utf8CutLength(body, kInstantMessageTextLimit));
    StoreOfflineIMMessage(from, target, DecodedSubject(messageFile), {}, "message", "", "", body);
  }
  // The file is deleted even when there was no target and nothing was stored.
  if (deleteFile) ::unlink(NativePath(messageFile).c_str());
}
