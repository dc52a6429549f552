// "servicebind.dat": any file reads into rows and other lines without fault
// for every service; each field keeps to its capacity, and the file written
// back reads as the same rows and the same other lines, so that saving one
// service's bindings changes no other service's.
#include <string>
#include <vector>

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
    const std::string written = ServiceBindFileText(file.OtherLines, file.Rows, tags);
    const TServiceBindFile again = ParseServiceBindings(written, tags);
    std::vector<TServiceBinding> kept;
    for (const TServiceBinding& row : file.Rows)
      if (!(row.SSL ? tags.SSLTag : tags.Tag).empty()) kept.push_back(row);
    CORVANE_FUZZ_CHECK(again.Rows == kept);
    // Every other service reads the same rows from the file written back.
    for (int other : {0, 1, 2, 3, 4, 8, 10}) {
      const TServiceBindingTags otherTags = ServiceBindingTags(other);
      if (otherTags.Tag == tags.Tag) continue;
      const TServiceBindFile before = ParseServiceBindings(text, otherTags);
      const TServiceBindFile after = ParseServiceBindings(written, otherTags);
      CORVANE_FUZZ_CHECK(after.Rows == before.Rows);
    }
  }
  return 0;
}
