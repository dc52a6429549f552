#pragma once
// A small SMTP client that sends one prepared message to a mail server and
// waits for the outcome: the console's test messages (the server
// diagnostics' transfer test). It connects, greets with HELO, sends MAIL,
// one RCPT per recipient, DATA and the text, and QUIT.
//
// SendMailBySMTP(reply, host text, message, sender, recipients, HELO name,
// user, password): the host text is a host name or address with an optional
// ":" and port (ParseHostPort, default 25). The message is the complete
// text (headers, empty line, body); "\r\n.\r\n" is appended unless it ends
// so, and the text is otherwise sent as it stands (the caller dot-stuffs).
// The sender and each recipient are reduced to an address in angle brackets
// ("<>" for no sender; a recipient list is one address, or addresses each
// followed by ";"). The HELO name defaults to "localhost". True when the
// server accepted the text (250 after the data); the reply is then empty.
// Otherwise false with the reply set to the server's last reply line, or,
// when no connection was made, "Could not connect to host " + host text.
// Authentication is not offered here: a user name makes the send fail with
// "Authentication is not supported." and nothing is sent.
//
// Replies are outside input. TakeSMTPReply reads them from the bytes
// received so far: a reply is complete at the CR LF of a line whose fourth
// character is not "-"; the continuation lines before it are dropped; a
// line longer than kSMTPReplyLimit bytes is cut there and its first
// kSMTPReplyLimit bytes are the reply. NUL and 8-bit bytes are kept as they come. Each wait for
// data is bounded by the time-out (kSMTPReplyWaitMs by default).
//
// Threads: any thread, one call at a time per thread; nothing is shared.
#include <cstddef>
#include <string>

inline constexpr std::size_t kSMTPReplyLimit = 1000;
inline constexpr int kSMTPReplyWaitMs = 60000;

// Takes one complete reply from the front of `buffer` (removing it) into
// `reply` without its CR LF; false (buffer unchanged) when none is complete
// yet. `code` gets the number of its first three characters, 0 when they
// are not digits.
bool TakeSMTPReply(std::string& buffer, std::string& reply, int& code);

bool SendMailBySMTP(std::string& reply, const std::string& hostText, const std::string& message,
                    const std::string& sender, const std::string& recipients, const std::string& heloName,
                    const std::string& user, const std::string& password, int waitMs = kSMTPReplyWaitMs);
