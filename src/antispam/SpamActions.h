#pragma once
// What is done with a message after the spam check has classified it
// (ApplySpamActions): "spambypass.dat" is consulted, spam from a sender in
// the GroupWare address book is let through, recipients of quarantined or
// deleted spam are marked handled, the subject is tagged, quarantined spam
// is forwarded, and the anti-spam log line is written (SpamLog.h).
//
// Result false means the message is not to be delivered (the challenge
// store asked for its deletion); consumed set means it has been taken over
// (held by challenge-response, taken over by the store's answer, or
// quarantined or deleted with a single recipient) and must not be
// delivered either; held is set when challenge-response held it.
//
// The challenge step (SpamChallenge on; not for a single recipient that is
// no user with SpamBypassNonUsers, nor for mail of a local user unless
// SpamChallengeLocalDomains): an accepted sender (SpamChecked) ends the
// actions. The message is challenged when SpamChallengeMarked and it is
// spam, SpamChallengeUnMarked and it is not, its whole Bayes percent lies
// strictly between SpamChallengeGenuine and SpamChallengeSpam
// (SpamChallengePerc), or its whole score points between SpamChallengeSAGenuine
// and SpamChallengeSASpam (SpamChallengeSAPerc); other spam only has the
// store consulted (so that spam of an authorised sender gets through). A
// restricted challenge access mode exempts recipients it does not cover.
// Then ChallengeResponse (ChallengeResponse.h) decides; a held message is
// consumed, and the spam handling below runs only for a message that went
// on.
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
// anti-spam and challenge-response access modes, GroupWareDisabled and the
// anti-spam log flags.
// Nothing throws.
#include <cstdint>

struct TSMTPConnection;

bool MarkRecipientsHandled(TSMTPConnection& record, bool& consumed);
bool ApplySpamActions(TSMTPConnection& record, bool& consumed, bool& held);
