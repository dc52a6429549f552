// Command lines of templates and content-filter rules ("execute" actions,
// external conditions): any text splits into an argument vector by the
// Windows rules, nothing of it ever reaching a shell. The words hold no more
// bytes than the text, and none is a blank or TAB outside quotes.
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "FuzzTarget.h"
#include "foundation/ProcessRunner.h"

CORVANE_FUZZ_TARGET(command_line) {
  const std::string text(fuzz::AsText(data, size));
  const std::vector<std::string> words = SplitCommandLine(text);
  std::size_t total = 0;
  for (const std::string& word : words) total += word.size();
  CORVANE_FUZZ_CHECK(total <= text.size());
  // Without quotes every word is a run of the text's other bytes.
  if (text.find('"') == std::string::npos) {
    for (const std::string& word : words) {
      CORVANE_FUZZ_CHECK(!word.empty());
      CORVANE_FUZZ_CHECK(word.find_first_of(" \t") == std::string::npos);
    }
  }
  return 0;
}
