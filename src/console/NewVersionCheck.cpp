/*
 * Keeps the process-wide trust file behind a mutex and runs the version check. The check picks the
 * list address, refuses anything but https, builds a TLS client context with the optional extra
 * trust file, fetches the product's entry and compares versions. Each failure returns the default
 * result, NoInformation, after a log line.
 */
#include "console/NewVersionCheck.h"

#include <mutex>

#include "foundation/LogUnit.h"
#include "foundation/StringUnit.h"
#include "foundation/SystemUnit.h"
#include "foundation/net/HTTPUnit.h"
#include "foundation/net/SSLUseUnit.h"
#include "store/settings/ServerLists.h"

namespace {

std::mutex gTrustLock;
std::string gTrustFile;

void LogCheck(const std::string& text) { WriteLog(0, LogError, "SYSTEM", kLogDetail, "New-version check: " + text); }

bool HasScheme(const std::string& address, const std::string& scheme) {
  return LowerCase(address.substr(0, scheme.size())) == scheme && address.size() > scheme.size();
}

}  // namespace

std::string VersionCheckTrustFile() {
  std::lock_guard<std::mutex> guard(gTrustLock);
  return gTrustFile;
}

void SetVersionCheckTrustFile(const std::string& pemFile) {
  std::lock_guard<std::mutex> guard(gTrustLock);
  gTrustFile = pemFile;
}

bool IsWebPage(const std::string& address) {
  const std::string trimmed = Trim(address);
  // Surrounding white space fails, as does any byte up to a space inside; bytes of 0x80 and above
  // pass because of the unsigned cast.
  if (trimmed != address) return false;
  for (char c : address)
    if (static_cast<unsigned char>(c) <= ' ') return false;
  return HasScheme(address, "http://") || HasScheme(address, "https://");
}

TVersionCheckResult CheckPublishedVersion(const std::string& listAddress, const std::string& productName,
                                          const std::string& ownVersion) {
  TVersionCheckResult result;
  const std::string address = Trim(listAddress).empty() ? ProductListURL() : Trim(listAddress);
  if (!HasScheme(address, "https://")) {
    LogCheck("the product list address is not an https address; nothing was fetched");
    return result;
  }
  THttpConnectionState state;
  if (!CreateSSLClientContext(0, state.Context)) {
    LogCheck("no TLS context");
    return result;
  }
  // Read once under the lock, so a concurrent SetVersionCheckTrustFile affects only later checks.
  const std::string trust = VersionCheckTrustFile();
  if (!trust.empty() && !AddSSLTrustFile(state.Context, trust)) {
    LogCheck("the trusted certificates of " + trust + " could not be read");
    return result;
  }
  std::string url, version, date;
  if (!FetchLatestVersionInfo(address, productName, url, version, date, &state)) {
    LogCheck("the product list of " + address + " could not be fetched or holds no entry for " + productName);
    return result;
  }
  // The version and URL are trimmed before use; the date is kept exactly as fetched.
  result.Version = Trim(version);
  result.Url = Trim(url);
  result.Date = date;
  result.Finding = result.Version.empty() || VersionAtLeast(ownVersion, result.Version) ? TVersionFinding::UpToDate
                                                                                         : TVersionFinding::Newer;
  return result;
}
