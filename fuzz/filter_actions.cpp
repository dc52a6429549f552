// The content filter's header action list and expanded paths over any
// input: the text is "actions \x01 path pattern \x01 message". Header edits
// keep the message whole and leave no copy behind; an accepted path holds no
// NUL and no more ".." components than the pattern's fixed folder.
#include <filesystem>
#include <string>

#include "FuzzSupport.h"
#include "FuzzTarget.h"
#include "contentfilter/ContentFilterActions.h"
#include "foundation/FileUnit.h"
#include "foundation/StringUnit.h"
#include "message/SMTPConnection.h"
#include "store/settings/ServerSettingsState.h"

namespace {

// The administrator's texts may run commands and read files; the fuzzer's
// may not, so every token that could is disarmed.
std::string Disarm(std::string text) {
  for (std::size_t at = text.find("%%"); at != std::string::npos; at = text.find("%%", at + 2)) {
    const std::string rest = LowerCase(text.substr(at + 2, 4));
    if (rest.starts_with("exec") || rest.starts_with("incl")) text[at + 2] = '_';
  }
  return text;
}

int ParentComponents(std::string_view path) {
  int count = 0;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = start;
    while (end < path.size() && path[end] != '/' && path[end] != '\\') ++end;
    if (path.substr(start, end - start) == "..") ++count;
    start = end + 1;
  }
  return count;
}

}  // namespace

CORVANE_FUZZ_TARGET(filter_actions) {
  const std::string_view input = fuzz::AsText(data, size);
  const std::size_t first = input.find('\x01');
  const std::size_t second = first == std::string_view::npos ? first : input.find('\x01', first + 1);
  const std::string actions = Disarm(std::string(input.substr(0, first)));
  const std::string pattern =
      first == std::string_view::npos ? std::string() : Disarm(std::string(input.substr(first + 1, second - first - 1)));
  const std::string message = second == std::string_view::npos ? std::string() : std::string(input.substr(second + 1));

  const std::string folder = fuzz::ScratchFolder() + "actions/";
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder + "temp");
  ServerSettings().SetTempPath(folder + "temp/");
  TSMTPConnection connection;
  connection.Sender = "<a@example.com>";
  connection.MessageFile = fuzz::WriteScratchFile("actions/message.eml", message);

  std::string path;
  if (ExpandFilterPath(connection, pattern, path)) {
    CORVANE_FUZZ_CHECK(!path.empty() && path.find('\0') == std::string::npos);
    const std::size_t token = std::min(pattern.find("%%"), pattern.find('"'));
    if (token != std::string::npos) CORVANE_FUZZ_CHECK(ParentComponents(path) <= ParentComponents(pattern.substr(0, token)));
  } else {
    CORVANE_FUZZ_CHECK(path.empty());
  }

  const std::string before = connection.MessageFile;
  EditMessageHeaders(actions, connection);
  CORVANE_FUZZ_CHECK(FileSizeOf(connection.MessageFile) >= 0);
  if (connection.MessageFile.str() != before) CORVANE_FUZZ_CHECK(FileSizeOf(before) < 0);
  // No copy but the message itself is left in the temporary folder.
  int left = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder + "temp"))
    left += entry.path().string() == connection.MessageFile.str() ? 0 : 1;
  CORVANE_FUZZ_CHECK(left == 0);
  return 0;
}
