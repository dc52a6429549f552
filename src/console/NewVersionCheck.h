#pragma once
// The new-version check: the published product list is fetched over HTTPS
// and the product's entry compared with the console's own version.
//
// CheckPublishedVersion(listAddress, productName, ownVersion):
//   - an empty address means the product list setting (ProductListURL);
//   - an address that is not "https://" is refused (a log line says so):
//     the list decides what the console offers to open, so it must come
//     from a server whose certificate verifies; redirects stay on https
//     (the HTTP client refuses a step down to http);
//   - the server's certificate is verified against the system store and,
//     when VersionCheckTrustFile() names a PEM file, its certificates too;
//   - the entry is the first element named productName: its text is the
//     published version, its "url" attribute the download page, its "date"
//     attribute the publication date (ParseLatestVersionInfo);
//   - a list that cannot be fetched or holds no such element is "no
//     information" (logged, never shown); an empty version, or one the own
//     version is at least (VersionAtLeast), is "up to date".
// The call blocks on the network: run it off the user-interface thread.
// Any thread; nothing throws.
//
// IsWebPage: true for an "http://" or "https://" address (any case) with a
// host; the console opens the offered page only then.
#include <string>

// The version of this console and the element name of its entry in the
// published product list.
inline constexpr const char* kConsoleVersion = "8.5.0-8";
inline constexpr const char* kProductListElement = "dezazizuvi";

enum class TVersionFinding { NoInformation, UpToDate, Newer };

struct TVersionCheckResult {
  TVersionFinding Finding = TVersionFinding::NoInformation;
  std::string Version;  // published
  std::string Url;      // download page
  std::string Date;
};

TVersionCheckResult CheckPublishedVersion(const std::string& listAddress, const std::string& productName,
                                          const std::string& ownVersion);

// A PEM file whose certificates the check trusts besides the system's ("":
// none); a process-wide setting.
std::string VersionCheckTrustFile();
void SetVersionCheckTrustFile(const std::string& pemFile);

bool IsWebPage(const std::string& address);
