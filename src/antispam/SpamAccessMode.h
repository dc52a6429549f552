#pragma once
// Whether a feature limited by an access mode applies to a recipient. The
// access mode and list are the values that the access mode dialog stores
// (0 all accounts, 3 accounts from the list, 5 selected domains, 9 selected
// accounts, 1 all except the selected domains and accounts): bit 0 marks a
// restricted mode, and the rest of the low byte says which test decides.
//
// AccessModeApplies is the rule as a table, by the mode without bit 0:
//   0  the domain flag equals the account flag (both set or both clear)
//   2  the address is listed in the access list (IsAddressListed)
//   4  the domain flag
//   8  the account flag
//   any other value: false
// (Callers test bit 0 themselves: an unrestricted mode applies to all.)
//
// For anti-spam the domain flag is the recipient domain's DomainMIAS, the
// account flag is true when the address is a user account whose denied
// services (ServiceFlags) lack bit 32; for challenge-response the domain's
// DomainChallengeResponse and bit 128. An unknown domain reads the primary
// domain's record. Settings read: AntiSpamAccessMode/List or
// ChallengeAccessMode/List of the process's settings record.
//
// Nothing throws: a failure inside the test gives false. Any thread.
#include <cstdint>
#include <string>

struct TSMTPConnection;
class TAccountRecord;

inline constexpr std::uint8_t kDeniedAntiSpam = 32;
inline constexpr std::uint8_t kDeniedChallenge = 128;

bool AccessModeApplies(std::uint32_t mode, bool domainFlag, bool accountFlag, bool listed);

enum class TAccessFeature { AntiSpam, Challenge };

// The test for one address; account, when given, is its record (else it is
// looked up).
bool FeatureAppliesToAddress(TAccessFeature feature, const std::string& address, const TAccountRecord* account);

// The address is ExtraRecipient with extraRecipient, else entry
// CurrentRecipient of Recipients. With allRecipients every recipient is
// tried in turn (CurrentRecipient restored afterwards); true when one holds,
// false without recipients.
bool AntiSpamAppliesTo(TSMTPConnection& record, const TAccountRecord* account, bool allRecipients,
                       bool extraRecipient);
bool ChallengeAppliesTo(TSMTPConnection& record, const TAccountRecord* account, bool allRecipients,
                        bool extraRecipient);

// Entry n (0-based) of a "<a>;<b>;" recipient list, bare; empty past the end.
std::string RecipientAt(const std::string& recipients, int n);
