#pragma once
// Sender rewriting: the envelope sender of forwarded mail is rewritten so
// that the next server's sender checks see our domain, and a bounce to the
// rewritten address can still find the original sender.
//
//   SRS0=hash=stamp=original-domain=original-local-part@forwarding-domain
//   SRS1=hash1=first-forwarder==hash=stamp=original-domain=local-part@forwarding-domain
//
// The character after "SRS0"/"SRS1" may be "=", "+" or "-" in addresses we
// read; we always write "=". Every later separator is "=". The last field
// (local part "@" forwarding domain) runs to the end of the address, so a
// local part that itself holds "=" comes back whole.
//
// hash: lower-case hex SHA-1 of secret + stamp (decimal) + domain + text +
// secret. stamp: whole days since 1970-01-01 UTC, modulo 1,024. The secret
// is the SRSKey setting (empty by default; it is never logged). A stamp read
// from an address is kept as the text it was (StampText; another
// forwarder's scheme may write "KC" or "007") and goes on, and into the
// hash of an SRS1 address we make, unchanged; Stamp is its leading digits
// as a number (0 when there are none).
//
// SRSForward: the null sender "<>" (or an empty one) is never rewritten:
// bounces must stay bounces. A plain sender becomes SRS0, an SRS0 sender
// SRS1, an SRS1 sender keeps everything but its forwarding domain. A plain
// or SRS0 sender whose domain holds "=" is left as it came (in brackets):
// that domain would become a field and could not be read back; so is one
// whose rewritten form would not fit an address (253 bytes inside the
// brackets), as a cut form names nobody. The result is in angle brackets,
// at most 255 bytes.
//
// SRSReverse decodes without checking hash or stamp: callers that decide on
// it (the members-only test of mailing lists) gain nothing from a check, as
// a plain envelope sender is no better proof. SRS0 or a plain address gives
// local part "@" original domain (a plain address: its local part and an
// empty domain); SRS1 the SRS0 address at the first forwarder; with repeat
// an SRS result is decoded once more.
//
// Addresses are outside input; parsing bounds every field by the input and
// keeps NUL and 8-bit bytes as they come. No state; any thread.
#include <cstdint>
#include <ctime>
#include <string>

struct TSRSAddress {
  bool IsSRS0 = false;
  std::string LocalPart;
  std::string Domain;
  std::string OriginalDomain;
  std::int32_t Stamp = 0;
  std::string StampText;
  std::string Hash;
  std::string FirstForwarder;
  std::string Hash1;
};

bool IsSRSAddress(const std::string& address);
// True when the address is an SRS address; LocalPart and Domain are filled
// for any address.
bool ParseSRSAddress(const std::string& address, TSRSAddress& parsed);
std::string SRSForward(const std::string& secret, const std::string& sender, const std::string& forwardingDomain,
                       std::time_t now = std::time(nullptr));
std::string SRSReverse(const std::string& address, bool repeat);
std::int32_t SRSStamp(std::time_t moment);
std::string SRSHash(const std::string& secret, std::int32_t stamp, const std::string& domain, const std::string& text);

// The queue's rewrite of a sender with the SRSKey setting: the forwarding
// domain is the sender's own when DomainIP is on and it is one of ours,
// else the primary domain.
void SRSRewriteSender(const std::string& sender, std::string& rewritten);
