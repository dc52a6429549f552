// The directives of "local.cf" that the anti-spam page edits, from any
// bytes: reading never fails; writing keeps every line that is no
// directive, gives each directive exactly the value written, and a second
// write of the same values changes nothing.
#include <string>

#include "FuzzSupport.h"
#include "FuzzTarget.h"
#include "antispam/LocalCfDirectives.h"

CORVANE_FUZZ_TARGET(local_cf) {
  const std::string text(fuzz::AsText(data, size));
  const TLocalCfValues read = ReadLocalCfDirectives(text);
  for (const auto& value : read) {
    if (!value) continue;
    CORVANE_FUZZ_CHECK(value->find('\n') == std::string::npos);
    CORVANE_FUZZ_CHECK(value->find('\r') == std::string::npos);
  }

  const TLocalCfValues values = {std::string("4.5"), std::string("1"), std::string("0"), std::string("1"),
                                 std::string("2")};
  const std::string written = WriteLocalCfDirectives(text, values);
  CORVANE_FUZZ_CHECK(ReadLocalCfDirectives(written) == values);
  CORVANE_FUZZ_CHECK(WriteLocalCfDirectives(written, values) == written);
  // Nothing to write: the text only normalised, and read as before.
  const std::string normal = WriteLocalCfDirectives(text, {});
  CORVANE_FUZZ_CHECK(normal == NormalizeLocalCfText(text));
  CORVANE_FUZZ_CHECK(ReadLocalCfDirectives(normal) == read);
  return 0;
}
