#pragma once
// What is done with a message after the spam check has classified it
// (ApplySpamActions): "spambypass.dat" is consulted, spam from a sender in
// the GroupWare address book is let through, recipients of quarantined or
// deleted spam are marked handled, the subject is tagged, quarantined spam
// is forwarded, and the anti-spam log line is written (SpamLog.h).
//
// Result false means the message is not to be delivered; consumed set means
// it has been taken over (quarantined or deleted with a single recipient)
// and must not be delivered either. Challenge-response holds no message
// here: this system has no challenge store, so held always comes back
// clear and the challenge settings select nothing.
//
// MarkRecipientsHandled: with one recipient the message is consumed (true);
// with several every recipient whose status is still None gets DoNotDeliver
// and the result is false.
//
// The subject tag is AddSubjectString with its template variables expanded
// (without includes or commands: the message is outside text), trimmed, a
// blank and the old subject; the edited file becomes MessageFile as the
// header edits of SMTPConnection.h do. Quarantine forwarding delivers a copy
// of the message to QuarantineAddress through the delivery engine
// (DeliverMessageTo); without one the copy is removed again.
//
// Settings: the spam.dat snapshot of the call; from the settings record the
// anti-spam access mode, GroupWareDisabled and the anti-spam log flags.
// Nothing throws.
#include <cstdint>

struct TSMTPConnection;

bool MarkRecipientsHandled(TSMTPConnection& record, bool& consumed);
bool ApplySpamActions(TSMTPConnection& record, bool& consumed, bool& held);
