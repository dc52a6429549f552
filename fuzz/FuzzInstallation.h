#pragma once
// An installation folder for the harnesses of the store's readers.
#include <string>
#include <string_view>

namespace fuzz {

// At each call the previous input's installation goes with every file it
// left, the server's folders and settings go back to program start, and a
// new private folder becomes the install folder (its config folder is
// "config/"). Returns the native install folder with a trailing "/".
std::string FreshInstallation();
// Writes a file under the install folder and returns its native path.
std::string WriteInstallFile(const std::string& relative, std::string_view bytes);

// The domain the harnesses give their per-domain files.
inline constexpr const char* kFuzzDomain = "fuzz.test";

}  // namespace fuzz
