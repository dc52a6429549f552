#pragma once
// Mail to a mailing list (or group) whose list-server flag is clear: the
// checks, moderation, preparation of the members' copy and the hand-over to
// a TListThread (ListThread.h).
//
// DistributeListMessage(record, list, listAddress) answers 1 (handled), or 0
// when the message could not be copied for the list or handed to its
// thread (the temp folder cannot be written): then nothing was sent and the
// caller still has the message to try again.
//   1. Size: with LimitMessageSize, a message whose size / 1024 is above
//      MaxMessageSizeKB gets the list's over-size bounce (SendAutoResponse)
//      and nothing else happens. A record without MessageSize is measured.
//   2. MembersOnly, for mail from outside (HasRemoteIP): the sender must be
//      a member with the post right (IsListMember), else the message is
//      dropped silently.
//   3. The message is copied to a working file; the caller's file is never
//      changed.
//   4. Moderation (ClientModerated set; ServerModerated chooses who
//      approves): DecideModeration below. The password is compared in
//      constant time and never logged. A message that needs approval gets
//      stApprovalRequest at the top of its text; server moderated, it is
//      held in the list's folder (created when missing) and the owners get
//      it with the subject "$$Msg-Id:" + held name + "$$" + subject and
//      Reply-To the list; client moderated, it goes back to the sender.
//      The owner's reply names the held file: only a plain file name
//      releases anything ("-DELETE" after the password discards it), and a
//      held file that is gone releases nothing.
//   5. PrepareListMessage: From/Reply-To (SenderHeaderMode, HeaderValueMode,
//      HeaderValueIsReplyTo, HeaderValue), ProcessVariables (the message is
//      expanded with includes and commands off: it is outside input),
//      subject prefix and extra header lines (SubjectAndHeaders), the digest
//      (DigestList), header and footer texts (HeaderFile, FooterFile), then
//      the unfinished runs of earlier messages are taken up (ResumeListRuns:
//      a run kept for failed members only once its retry time has come)
//      and a private copy goes to a new TListThread, which records its run
//      before the answer (false when it could not).
//   6. Without moderation and with CopyToOwner the prepared copy goes to
//      the owners too. The working files are deleted and the record's
//      MessageFile is back to the name it came with.
//
// Header values copied from the message have CR and LF turned into blanks.
// Runs on the delivering thread; nothing throws.
#include <cstdint>
#include <string>

struct TSMTPConnection;
class TAccountRecord;

std::uint8_t DistributeListMessage(TSMTPConnection& record, const TAccountRecord& list,
                                   const std::string& listAddress);
// False when the members' copy could not be handed over.
bool PrepareListMessage(TSMTPConnection& record, const TAccountRecord& list, const std::string& listDomain);
bool IsListMember(const TSMTPConnection& record, const TAccountRecord& list, const std::string& listAddress);
// The members-only scan of a member file for the sender (an envelope
// address, SRS reversed, compared bare in lower case; "*" lines are
// patterns). The first matching line decides by its post right.
bool FindMemberInFile(const std::string& fileName, const std::string& sender, int defaultRights);
bool FindMemberInText(const std::string& text, const std::string& sender, int defaultRights);

// The moderation decision on the decoded "X-Approved: " value and subject.
enum class TModeration {
  ApprovedByHeader,   // X-Approved holds the password: drop that header
  PasswordInSubject,  // approved: the password leaves the subject
  ApprovalReply,      // the owner's reply to a held message
  NeedsApproval,
};
// senderIsOwner: the envelope sender is one of the list's owners; without a
// password only an owner's reply releases a held message.
TModeration DecideModeration(const std::string& approved, const std::string& subject, const std::string& password,
                             bool serverModerated, bool senderIsOwner);
// The owner's reply subject: the held file's name and whether it is to be
// discarded. False when the name is empty or not a plain file name.
bool ParseApprovalReply(const std::string& subject, const std::string& password, std::string& heldName,
                        bool& discard);
// The subject with the first occurrence of the password taken out, trimmed.
std::string SubjectWithoutPassword(const std::string& subject, const std::string& password);
// The subject prefix and the extra header lines of SubjectAndHeaders.
void SplitSubjectAndHeaders(const std::string& value, std::string& prefix, std::string& headers);
// A subject with the prefix in front unless it holds it (any letter case).
std::string PrefixedSubject(const std::string& subject, const std::string& prefix);
