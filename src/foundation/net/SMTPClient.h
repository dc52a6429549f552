#pragma once
// A small SMTP client that sends one prepared message to a mail server and
// waits for the outcome: the console's test messages (the server
// diagnostics' transfer test). It connects, greets (and with a user name
// switches to TLS and authenticates, below), sends MAIL, one RCPT per
// recipient, DATA and the text, and QUIT.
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
//
// Without a user the client greets with HELO. With a user it greets with
// EHLO and reads the capabilities from every line of the reply. When the
// server offers STARTTLS the dialogue switches to TLS first (the server's
// certificate checked against the host name given, or its address) and
// greets with EHLO again; a handshake that fails ends the dialogue, never
// falling back to plain text. Then it authenticates: CRAM-MD5 when
// offered, else LOGIN, and PLAIN when offered and nothing before it
// succeeded. LOGIN and PLAIN carry the password itself, so they go only
// over TLS or to a loopback peer; elsewhere the send fails with
// "Authentication requires TLS" before any credential is sent. CRAM-MD5
// sends only a keyed digest and may go without TLS. A refused
// authentication fails with the server's reply. The password is never
// logged.
//
// Only 250 is taken after MAIL; 250 and 251 ("will forward") after RCPT,
// as both mean success.
//
// Command lines: each is sent as one line with CR LF, held with its CR LF
// in 255 bytes (a longer command is cut to 253 before the CR LF); the
// HELO/EHLO line is cut at 132 bytes and the MAIL line at 137 before the
// CR LF.
//
// Replies are outside input. TakeSMTPReply reads them from the bytes
// received so far: a reply is complete at the CR LF of a line whose fourth
// character is not "-"; the continuation lines before it are dropped; a
// line longer than kSMTPReplyLimit bytes is cut there and its first
// kSMTPReplyLimit bytes are the reply. NUL and 8-bit bytes are kept as
// they come. Each reply must come whole within the time-out
// (kSMTPReplyWaitMs by default): the time-out bounds the whole reply, so a
// peer trickling a byte now and then ends the dialogue as a silent one
// does. The TLS handshake after STARTTLS has the same time-out for the
// whole of it; one that runs out fails as a refused handshake does.
//
// Threads: any thread, one call at a time per thread; nothing is shared but
// the options, which are read as a copy under a lock.
#include <cstddef>
#include <set>
#include <string>

inline constexpr std::size_t kSMTPReplyLimit = 1000;
inline constexpr int kSMTPReplyWaitMs = 60000;
// Bytes of one reply, continuation lines included, before it counts as no
// reply.
inline constexpr std::size_t kSMTPWholeReplyLimit = 65536;

inline constexpr std::size_t kSMTPCommandLineLimit = 253;  // before the CR LF
inline constexpr std::size_t kSMTPGreetingLineLimit = 132;
inline constexpr std::size_t kSMTPMailLineLimit = 137;

// The line sent for a command: the command cut at `cut` bytes (and never
// past kSMTPCommandLineLimit), then CR LF.
std::string SMTPCommandLine(const std::string& command, std::size_t cut = kSMTPCommandLineLimit);

// Takes one complete reply from the front of `buffer` (removing it) into
// `reply` without its CR LF; false (buffer unchanged) when none is complete
// yet. `code` gets the number of its first three characters, 0 when they
// are not digits.
// With whole, it also gets every line of the reply (continuation lines
// included), each ended by CR LF.
bool TakeSMTPReply(std::string& buffer, std::string& reply, int& code, std::string* whole = nullptr);

// The capabilities of an EHLO reply (every line, each ended by LF with or
// without a CR before it): the keyword after the code and its separator,
// upper-cased, words split at blanks, tabs and CRs; STARTTLS, and the mechanisms named
// on "AUTH" (or the old "AUTH=") lines, upper-cased. Lines of another form
// are skipped.
struct TSMTPCapabilities {
  bool StartTLS = false;
  std::set<std::string> Mechanisms;
};
TSMTPCapabilities ParseEHLOCapabilities(const std::string& whole);
// The challenge of a 334 reply to AUTH CRAM-MD5: the Base64 of its second
// word decoded, at most 255 bytes. False for any other reply.
bool DecodeCRAMChallenge(const std::string& reply, std::string& challenge);
// The answer to a challenge: Base64 of user, a blank and the lower-case hex
// HMAC-MD5 of the challenge keyed with the password.
std::string CRAMMD5Response(const std::string& user, const std::string& password, const std::string& challenge);

// Test switches: a PEM file the TLS client trusts beside the system store,
// and a loopback peer treated as any other (for the clear-text rule).
struct TSMTPClientOptions {
  std::string TrustFile;
  bool LoopbackIsRemote = false;
};
void SetSMTPClientOptions(TSMTPClientOptions options);

bool SendMailBySMTP(std::string& reply, const std::string& hostText, const std::string& message,
                    const std::string& sender, const std::string& recipients, const std::string& heloName,
                    const std::string& user, const std::string& password, int waitMs = kSMTPReplyWaitMs);
