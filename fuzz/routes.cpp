// "redirect.dat": any file reads into routes without fault; every field
// keeps to its capacity, every route writes one line that reads back as one
// route, and a route read back from its own line reads the same again.
#include <string>

#include "FuzzSupport.h"
#include "FuzzTarget.h"
#include "pages/common/DataFileText.h"
#include "pages/services/RedirectFile.h"

CORVANE_FUZZ_TARGET(routes) {
  const std::string text(fuzz::AsText(data, size));
  std::string written;
  std::size_t rows = 0;
  for (const std::string& line : DataFileLines(text)) {
    const TRedirObject route = ParseRedirectLine(line);
    for (const std::string* field : {&route.Source, &route.Destination, &route.Middle, &route.Hostname})
      CORVANE_FUZZ_CHECK(field->size() <= kRowFieldCapacity);
    const TRedirObject again = ParseRedirectLine(RedirectLine(route));
    CORVANE_FUZZ_CHECK(ParseRedirectLine(RedirectLine(again)) == again);
    written += RedirectLine(route) + "\r\n";
    ++rows;
  }
  CORVANE_FUZZ_CHECK(DataFileLines(written).size() == rows);
  return 0;
}
