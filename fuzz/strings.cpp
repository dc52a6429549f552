// "strings.dat": any text replaces the notification texts it names, and
// quoted literals decode without fault.
#include <cstddef>
#include <string>

#include "FuzzSupport.h"
#include "FuzzTarget.h"
#include "delivery/NotificationStringsUnit.h"

CORVANE_FUZZ_TARGET(strings) {
  const std::string_view text = fuzz::AsText(data, size);
  (void)ParseQuotedLiteral(text);
  fuzz::WriteScratchFile("strings/strings.dat", text);
  LoadNotificationStrings(fuzz::ScratchFolder() + "strings/");
  for (std::size_t i = 0; i < ListServerTextCount; ++i)
    (void)FormatListServerText(static_cast<ListServerTextId>(i), {"a", 1});
  return 0;
}
