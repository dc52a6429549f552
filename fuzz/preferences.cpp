// The console's preference file: any text parses or is refused without
// fault, and a tree the writer wrote parses back to the same text.
#include <memory>
#include <string>

#include "FuzzSupport.h"
#include "FuzzTarget.h"
#include "platform/FilePreferenceStore.h"

CORVANE_FUZZ_TARGET(preferences) {
  const std::unique_ptr<TPrefNode> root = ParsePreferenceText(fuzz::AsText(data, size));
  if (!root) return 0;
  const std::string written = FormatPreferenceText(*root);
  const std::unique_ptr<TPrefNode> again = ParsePreferenceText(written);
  CORVANE_FUZZ_CHECK(again != nullptr);
  CORVANE_FUZZ_CHECK(FormatPreferenceText(*again) == written);
  return 0;
}
