// Server paths in the remote-administration exchange: any encoded path a
// server sends decodes without fault, and any path the console encodes
// (when it fits its field) decodes back to itself, but for the letter case
// of a folder root, which the encoding matches ignoring case.
#include <string>

#include "FuzzInstallation.h"
#include "FuzzSupport.h"
#include "FuzzTarget.h"
#include "store/remote/RemoteFiles.h"
#include "store/settings/ServerPaths.h"
#include "foundation/StringUnit.h"

CORVANE_FUZZ_TARGET(remote_path) {
  static const bool installed = [] {
    fuzz::FreshInstallation();
    SetDefaultServerFolders();
    return true;
  }();
  (void)installed;
  const std::string text(fuzz::AsText(data, size));
  const std::string decoded = DecodeRemotePath(text);
  CORVANE_FUZZ_CHECK(text.empty() || !decoded.empty() || text == "0");

  const std::string encoded = EncodeRemotePath(text);
  CORVANE_FUZZ_CHECK(encoded.size() <= kEncodedPathLimit);
  if (RemotePathFits(text, kEncodedPathLimit)) CORVANE_FUZZ_CHECK(LowerCase(DecodeRemotePath(encoded)) == LowerCase(text));
  // Each folder root, with the input below it, comes back the same way.
  for (const std::string& root : {ConfigFolder(), InstallFolder()}) {
    const std::string path = root + text;
    if (RemotePathFits(path, kEncodedPathLimit)) 
      CORVANE_FUZZ_CHECK(LowerCase(DecodeRemotePath(EncodeRemotePath(path))) == LowerCase(path));
  }
  return 0;
}
