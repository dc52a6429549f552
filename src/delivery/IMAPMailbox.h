#pragma once
// Storing a message into an IMAP mailbox: which folder it goes to and the
// plain ".imap" file written there.
//
// DeliverToIMAPMailbox(record, sender, account, spam), the folder, in order:
//   1. Unless the second ";"-item of the account's IMAPRules holds "!", the
//      account's folder rules ("rules.dat", through
//      TMessageEngineServices.ApplyFolderRules) may choose one; a public
//      folder the sender (bare address) may not post to gives no folder.
//   2. With spam, a folder the rules chose is forgotten.
//   3. Without spam and when no rule applied: the folder the first item of
//      IMAPRules names below the mailbox (MailboxPath keeps it inside); when
//      the item is set, that folder does not exist and the item names a
//      public folder, the public folder's path, unless rights are recorded
//      for the sender there and they lack "p" (no folder then).
//   4. Still no folder: "~spam\" below the mailbox with spam, else "inbox\".
// The message is written there under a new unique ".imap" name as a plain
// message (CopyAsIMAPFile: the closing CR LF "." CR LF dropped, dot-stuffing
// undone), whole or not at all (StoreMessageFile); then the folder's
// "flagsext.dat" is emptied (ResetFlagsFile) and, with the archive on, the
// file is archived (ArchiveCopy). The answer is whether the file was
// written: false for an account without a mailbox folder, a message that
// cannot be read or a folder that cannot be written.
//
// Runs on the delivering thread; nothing throws; no lock (unique names).
#include <string>

struct TSMTPConnection;
class TAccountRecord;

bool DeliverToIMAPMailbox(const TSMTPConnection& record, const std::string& sender, const TAccountRecord& account,
                          bool spam);
