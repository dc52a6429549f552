// The server and service operations of TDataAccess: remote commands or the
// local routines.
#include "store/DataAccess.h"
#include "store/ServerPaths.h"
#include "store/ServerSettingsStore.h"
#include "store/ServiceNotify.h"

namespace {

// Lowers ASCII letters only and works on its own copy.
std::string Lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// The caller passes an already-lowered path and the folder is lowered here, so the prefix test
// ignores ASCII case; an empty folder never matches.
bool StartsWithFolder(const std::string& lowerPath, const std::string& folder) {
  return !folder.empty() && lowerPath.compare(0, folder.size(), Lower(folder)) == 0;
}

// A server path as it travels in a command: a root code ("1" config, "3"
// mail, "2" install folder, "0" none) and the rest of the path, with "/"
// for "\" when the server writes paths that way; at most 255 bytes.
std::string MailFolder() { return ServerSettings().MailPath(); }

// Roots are tried as config, then mail, then install folder, and the first match wins; the rest
// keeps the path's own case. With ConfigFolder "C:\srv\config\", "C:\Srv\Config\a.txt" becomes
// "1a.txt"; a path under no root keeps "0" and is sent whole.
std::string EncodeRemotePath(const std::string& path) {
  const std::string lower = Lower(path);
  std::string encoded = "0" + path;
  if (StartsWithFolder(lower, ConfigFolder()))
    encoded = "1" + path.substr(ConfigFolder().size());
  else if (StartsWithFolder(lower, MailFolder()))
    encoded = "3" + path.substr(MailFolder().size());
  else if (StartsWithFolder(lower, InstallFolder()))
    encoded = "2" + path.substr(InstallFolder().size());
  if (ServerSettings().SlashPaths())
    for (char& c : encoded)
      if (c == '\\') c = '/';
  if (encoded.size() > 255) encoded.resize(255);
  return encoded;
}

// An empty string or an unknown first character is returned unchanged; slashes are not turned back
// into backslashes.
std::string DecodeRemotePath(const std::string& encoded) {
  if (encoded.empty()) return encoded;
  switch (encoded[0]) {
    case '0': return encoded.substr(1);
    case '1': return ConfigFolder() + encoded.substr(1);
    case '2': return InstallFolder() + encoded.substr(1);
    case '3': return MailFolder() + encoded.substr(1);
    default: return encoded;
  }
}

}  // namespace

// The remote branch reports no error status; locally the image is zeroed first, so a missing hook
// leaves all zeros.
void TDataAccess::ServerGetStorageStatistics(TStorageStatisticsImage& statistics, const std::string& first,
                                             const std::string& second) {
  if (Remote()) {
    RemoteStorageStatistics(first, second, statistics);
    return;
  }
  statistics.fill(0);
  if (LocalHooks.GetStorageStatistics) LocalHooks.GetStorageStatistics(statistics, first, second);
}

// Locally a missing or failing hook returns false, and the version and date are still set from
// whatever the hook left, empty when it never ran.
bool TDataAccess::ServerGetSpamDatabaseInfo(TSpamDatabaseInfo& info) {
  if (Remote()) {
    const TRemoteResult result = RemoteSpamDatabaseInfo(info);
    ReportRemoteError(result.Status);
    return result.Ok();
  }
  std::string version, date;
  const bool read = LocalHooks.GetBayesDatabaseInfo && LocalHooks.GetBayesDatabaseInfo(version, date);
  info.SetVersion(version);
  info.SetDate(date);
  return read;
}

void TDataAccess::ServerNextFreeFileName(const std::string& folder, const std::string& extension,
                                         std::string& fileName, std::int32_t firstNumber, std::int32_t& number) {
  number = firstNumber;
  // Both branches start the search from firstNumber.
  if (!Remote()) {
    NextFreeFileName(folder, extension, number, fileName);
    return;
  }
  std::string encoded;
  // When the exchange fails, fileName is cleared.
  if (RemoteNextFreeFileName(EncodeRemotePath(folder), extension, firstNumber, encoded, number).Exchanged)
    fileName = DecodeRemotePath(encoded);
  else
    fileName.clear();
}

bool TDataAccess::SendServiceMessage(int service, std::int32_t message, std::int32_t first, std::int32_t second) {
  if (!Remote()) return NotifyService(service, static_cast<std::uint32_t>(message), first, second);
  // Remotely only whether the exchange took place is returned, not the service's own answer, and
  // nothing is reported through ReportRemoteError.
  return RemoteServiceMessage(service, message, first, second).Exchanged;
}

std::int32_t TDataAccess::SendServiceMessageResult(int service, std::int32_t message, std::int32_t first,
                                                   std::int32_t second) {
  if (!Remote()) return NotifyServiceResult(service, static_cast<std::uint32_t>(message), first, second);
  // Stays 0 when the remote exchange gives no answer.
  std::int32_t answer = 0;
  RemoteServiceMessageResult(service, message, first, second, answer);
  return answer;
}
