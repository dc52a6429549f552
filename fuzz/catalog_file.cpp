// Catalog files: any bytes read as a catalog account's XML file. Writing what
// was read and reading that again gives the same catalogs, so a save never
// changes a catalog it did not edit; the text fields stay within their
// capacity.
#include <string>

#include "FuzzSupport.h"
#include "FuzzTarget.h"
#include "delivery/CatalogItem.h"

CORVANE_FUZZ_TARGET(catalog_file) {
  const std::vector<TCatalogItem> first = ReadCatalogFile(std::string(fuzz::AsText(data, size)));
  for (const TCatalogItem& c : first) {
    CORVANE_FUZZ_CHECK(c.Name.size() <= kCatalogFieldCapacity && c.Pass.size() <= kCatalogFieldCapacity);
    CORVANE_FUZZ_CHECK(c.Path.size() <= kCatalogFieldCapacity && c.PackageName.size() <= kCatalogFieldCapacity);
  }
  const std::string written = CatalogFileText(first);
  const std::vector<TCatalogItem> second = ReadCatalogFile(written);
  CORVANE_FUZZ_CHECK(second.size() == first.size());
  CORVANE_FUZZ_CHECK(CatalogFileText(second) == written);
  return 0;
}
