#pragma once
// Editing the body of a stored message and the small message services of
// the delivery engine: text inserted into a body from a pair of files, the
// RFC 822 check and repair of a message file, template messages sent on a
// filter's behalf, and the address routing of downloaded mail.
//
// (The declarations below are the contract other units rely on; the rest
// of this unit's interface is added beside them.)
#include <cstdint>
#include <string>

struct TSMTPConnection;

// Inserts the texts named by the header and footer specifications ("text
// file;HTML file") into the message's body. The answer is the name of the
// new file, or messageFile itself when nothing was done. With deleteInput
// the input file is deleted once the new file is complete. The connection
// (may be null) serves the variable expansion of the inserted lines.
std::string InsertBodyText(const std::string& messageFile, const std::string& headerSpec,
                           const std::string& footerSpec, bool secondPass, bool deleteInput,
                           const TSMTPConnection* connection);

// True when the message file shows one of the violations of the set (bits:
// 1 bare LF, 2 CR LF "." CR LF inside, 4 character 26, 8 NUL).
bool MessageViolatesRFC822(const std::string& messageFile, std::uint8_t flags);

// Rewrites the connection's MessageFile as a sound RFC 822 message; on
// success MessageFile names the new file.
bool FixRFC822Message(TSMTPConnection& connection);

// Sends a message made from a template (its text, or a file naming it):
// sendType 0 e-mail, 1 instant message, 2 both.
void SendTemplateMessage(const TSMTPConnection* connection, const std::string& from, const std::string& to,
                         bool nullSender, std::uint8_t sendType, bool templateIsFile, const std::string& templateText,
                         const std::string& subject);

// Rewrites the address by the first matching line of a remote account's
// routing file; true when a line matched. flag is raised when that line
// asks for it.
bool RouteAddress(std::string& address, const std::string& routingFile, bool& flag);
