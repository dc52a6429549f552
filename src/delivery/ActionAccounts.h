#pragma once
// The accounts that do something else with a message than store it for a
// reader: an ETRN/ATRN queue holder, an executable and a notification. Local
// delivery (DeliverLocal) hands them the message; each keeps the record's
// MessageFile as it found it.
//
// DeliverToETRNAccount(record, account, address): after the quota check
// (CheckQuota; a refusal answers true, the sender has the bounce) and the
// account's forwarding (ForwardTo, the remote address in remote-address
// mode, IncomingCopy), a new ".tmp" file in the account's mailbox folder
// (the folder is created when missing) holds "From: " + Sender, "To: " +
// the current recipient, each ended by CR LF, then the message. False when
// that file cannot be made whole: the source then keeps the message instead
// of losing it. A failed append deletes the new file.
//
// DeliverToExecutable(record, account, address): with ExecPassword set,
// only a message whose decoded Subject begins with it is processed (others
// are dropped, answer true); the program sees the Subject without it (a
// copy, deleted on every way out). Then RunAccountExecutable and the copies
// to CopyForwardTo. Always true.
//
// RunAccountExecutable(record, account), by ExecType:
//   0  the program Application (resolved against the config folder) with
//      the words of Parameters (split by the command-line rules first, then
//      each word's system variables expanded, so a value from the message is
//      always one whole argument), run from an argument vector without a
//      shell, waiting at most ExternalFilterTimeoutMs();
//   1, 2  the filter library Application through the engine services'
//      RunFilterLibrary (the calling convention has no meaning here);
//   3  the web address Application + Parameters through RequestURL.
// The system log gets "Executable %s Success [%s]" (the command and its
// exit code or the library's answer) or "Executable %s Failure" (not
// started, timed out, no library runner or no reply). ExecPassword never
// reaches the log.
//
// DeliverToNotification(record, account, address): NotifyFilterMode 0
// notifies; 2 evaluates the first filter of NotifyFilterFile (a missing
// file, or one without filters, gives false) and notifies when the result
// equals NotifySend; any other mode does not notify. Then the message itself
// goes to NotifyForward. Always true.
//
// SendNotification(record, account): at most NotifyCount (0 counts as 1)
// short messages to NotifyTo, each from a fresh record with Nesting copied
// (so a notification to its own account ends at the nesting limit), sent
// from "<>", the message's sender or NotifyFrom (NotifyFromMode 0, 1, 2),
// by mail or, with NotifyIM, as an offline instant message. With more than
// one needed, the Subject (or, with InsertIntoSubject, the Subject line made
// of the text) is numbered "k/m".
//
// NextNotificationChunk(messageFile, text, chunkSize, reader): appends the
// next chunkSize bytes (never splitting a UTF-8 character) of the message's
// text to text; true while more remains. A chunk size of 0 or less takes
// the whole text at once.
//
// ForwardAsInstantMessage(record, targets, sender, deleteFile): the message
// (its decoded Subject and up to 65,536 bytes of its text) stored as an
// offline instant message for the first target (StoreOfflineIMMessage),
// from sender, else the domain of the message's "From: " address; with
// deleteFile the message file is deleted afterwards.
//
// Runs on the delivering thread; a program run blocks it until the program
// ends or its time-out. Nothing throws.
#include <cstddef>
#include <string>

struct TSMTPConnection;
class TAccountRecord;

// What NextNotificationChunk keeps between its calls for one message.
struct TNotificationReader {
  std::string Pending;     // decoded text read but not handed out yet
  std::size_t Position = 0;  // lines of the message's text read so far
  bool MoreToRead = true;
};

bool DeliverToETRNAccount(TSMTPConnection& record, const TAccountRecord& account, const std::string& address);
bool DeliverToExecutable(TSMTPConnection& record, const TAccountRecord& account, const std::string& address);
void RunAccountExecutable(TSMTPConnection& record, const TAccountRecord& account);
bool DeliverToNotification(TSMTPConnection& record, const TAccountRecord& account, const std::string& address);
void SendNotification(TSMTPConnection& record, const TAccountRecord& account);
bool NextNotificationChunk(const std::string& messageFile, std::string& text, int chunkSize,
                           TNotificationReader& reader);
void ForwardAsInstantMessage(TSMTPConnection& record, const std::string& targets, const std::string& sender,
                             bool deleteFile);
