// "servicebind.dat": any file reads into rows and other lines without fault
// for every service; each field keeps to its capacity, and the file written
// back holds the same number of this service's rows. (A "##" in a line is
// read as "#" and may then start a comment at the next read, so values are
// not compared.)
#include <string>

#include "FuzzSupport.h"
#include "FuzzTarget.h"
#include "pages/common/DataFileText.h"
#include "pages/services/ServiceBindFile.h"

CORVANE_FUZZ_TARGET(service_bindings) {
  const std::string text(fuzz::AsText(data, size));
  for (int kind : {0, 4, 7}) {
    const TServiceBindingTags tags = ServiceBindingTags(kind);
    const TServiceBindFile file = ParseServiceBindings(text, tags);
    for (const TServiceBinding& row : file.Rows) {
      CORVANE_FUZZ_CHECK(row.IP.size() <= kRowFieldCapacity);
      CORVANE_FUZZ_CHECK(row.Port.size() <= kRowFieldCapacity);
      CORVANE_FUZZ_CHECK(row.Certificate.size() <= kRowFieldCapacity);
    }
    const TServiceBindFile again = ParseServiceBindings(ServiceBindFileText(file.OtherLines, file.Rows, tags), tags);
    std::size_t written = 0;
    for (const TServiceBinding& row : file.Rows) written += (row.SSL ? tags.SSLTag : tags.Tag).empty() ? 0 : 1;
    CORVANE_FUZZ_CHECK(again.Rows.size() == written);
  }
  return 0;
}
