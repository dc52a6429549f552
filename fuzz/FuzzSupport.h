#pragma once
// What several harnesses share: the input as text and a private scratch
// folder for parsers that read files.
//
// The scratch folder is created on first use and removed when the process
// ends; it also becomes TMPDIR, so that temporary files a parser makes stay
// inside it. Everything here is for the harness's one thread.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace fuzz {

inline std::string_view AsText(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// Takes the first byte of the input as a selector (0 for an empty input)
// and leaves the rest in `data` and `size`.
std::uint8_t TakeSelector(const std::uint8_t*& data, std::size_t& size);

// The native path of the scratch folder, with a trailing "/".
const std::string& ScratchFolder();
// Writes bytes to a file under the scratch folder (creating sub-folders) and
// returns its native path.
std::string WriteScratchFile(const std::string& relative, std::string_view bytes);

}  // namespace fuzz
