#pragma once
// The engine operations that the message record and the template language
// hand on to engines built on top of them: delivery, attachment removal,
// the spam reason text, attachment names, the anti-virus database date,
// the standard header lines of a generated message and the DomainKeys
// signature of an outgoing message. The program fills every member once at
// start, in one place (WireEngineServices in app/main.cpp); an empty member
// means the engine is not there, and the caller does what its contract says
// for that case. A default-constructed set is the null object that tests
// start from.
//
// The set is replaced as a whole and read as a copy, so it may be set while
// other threads use it. No function throws.
#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>

struct TSMTPConnection;
class TCustomWinSocket;
class TAccountRecord;

struct TMessageEngineServices {
  // Delivers the record to its recipients (State 4); true when delivered.
  // With deleteAfter the message file is deleted afterwards.
  std::function<bool(TSMTPConnection& record, bool deleteAfter)> DeliverMessage;
  // The folder the account's folder rules pick for the message in its IMAP
  // mailbox (ApplyFolderRules): true with the folder, which is empty when
  // the sender may not post to the public folder chosen.
  std::function<bool(const TAccountRecord& account, const TSMTPConnection& record, const std::string& address,
                     std::string& folder)>
      ApplyFolderRules;
  // Removes the attachments named name (letter case ignored; all when the
  // name is empty) from the message file in place, or renames them by the
  // pattern when it is not empty, leaving no notice behind.
  std::function<void(const std::string& messageFile, const std::string& name, const std::string& newNamePattern)>
      RemoveAttachments;
  // The reason text of the spam flags.
  std::function<std::string(std::uint16_t flags, const TSMTPConnection& record, std::uint16_t skipReasons)>
      SpamReasonText;
  // The message's attachment names joined by ", ".
  std::function<std::string(const std::string& messageFile)> AttachmentNames;
  // The database date of the anti-virus engines; empty when it cannot be
  // had.
  std::function<std::optional<std::string>()> VirusDatabaseDate;
  // The standard header lines of a server-generated message: Received,
  // Date, From, To, Message-Id (unless noMessageId), Subject (unless
  // noSubject), each ended by CR LF, without the empty line after them.
  std::function<void(std::ostream& out, const std::string& from, const std::string& to, bool noMessageId,
                     bool noSubject, TCustomWinSocket* socket, const std::string& subject)>
      WriteMessageHeaders;
  // Signs the outgoing message with its sender domain's DomainKey (the
  // domain's "domainkey.dat"); true when signed, and MessageFile then names
  // the signed file. The outgoing queue calls it for each message it
  // queues while the server's DomainKeys setting is on; unsigned mail goes
  // out as it is.
  std::function<bool(TSMTPConnection& record)> SignWithDomainKey;
  // The outgoing-filter machinery: runs one filter library on the record
  // (the C calling convention is accepted and has no meaning here). True
  // when the library was loaded and has an entry point; verdict is its
  // answer.
  std::function<bool(TSMTPConnection& record, const std::string& library, bool cdecl, bool& verdict)>
      RunFilterLibrary;
  // Expands the address's system variables (values URL-encoded) and fetches
  // it; true when a reply body came back.
  std::function<bool(TSMTPConnection& record, const std::string& address)> RequestURL;
  // True when the message file shows one of the violations of the set
  // (bits: 1 bare LF, 2 CR LF "." CR LF inside, 4 character 26, 8 NUL).
  std::function<bool(const std::string& messageFile, std::uint8_t violations)> MessageViolatesRFC822;
  // Sends the message as an offline instant message to the first target of
  // the list, from sender (empty: the domain of its "From: " address); with
  // deleteFile the message file is deleted afterwards.
  std::function<void(TSMTPConnection& record, const std::string& targets, const std::string& sender, bool deleteFile)>
      ForwardAsInstantMessage;
};

void SetMessageEngineServices(TMessageEngineServices services);
TMessageEngineServices MessageEngineServices();
