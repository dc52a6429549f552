#include "antispam/ChallengeResponse.h"

// Placeholder until the challenge store is wired: behaves as with the
// database library not loaded.
std::string ListChallengeQueue(const std::string&, const std::string&, int) { return {}; }

bool LookupSenderChallenge(const std::string&, const std::string&, std::string& status, std::string& folder) {
  status.clear();
  folder.clear();
  return false;
}

bool DeleteSenderChallenge(const std::string&, const std::string&, const std::string&) { return false; }

bool AuthorizeChallengeFolder(const std::string&) { return false; }

std::string GetChallengeMessageFile(const std::string&) { return {}; }

std::string DefaultChallengeURL() { return {}; }
