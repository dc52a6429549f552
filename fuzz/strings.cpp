// "strings.dat": any text replaces the notification texts it names, and
// quoted literals decode without fault.
#include <string>

#include "FuzzSupport.h"
#include "FuzzTarget.h"
#include "delivery/NotificationStringsUnit.h"

CORVANE_FUZZ_TARGET(strings) {
  const std::string_view text = fuzz::AsText(data, size);
  (void)ParseQuotedLiteral(text);
  fuzz::WriteScratchFile("strings/strings.dat", text);
  LoadNotificationStrings(fuzz::ScratchFolder() + "strings/");
  for (const TListServerTextEntry& entry : ListServerTextTable)
    if (const auto id = FindListServerText(entry.Key)) (void)FormatListServerText(*id, {"a", 1});
  return 0;
}
