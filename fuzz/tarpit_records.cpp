// "tarpit.dat": any bytes read into whole records without fault; every
// address keeps to its 55 bytes, the records write back byte for byte as the
// file's whole records, and an expiry of any value formats.
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "FuzzTarget.h"
#include "pages/misc/TarpitFile.h"

CORVANE_FUZZ_TARGET(tarpit_records) {
  const std::string bytes(fuzz::AsText(data, size));
  const std::vector<TTarpitObject> rows = ParseTarpitRecords(bytes);
  CORVANE_FUZZ_CHECK(rows.size() == bytes.size() / kTarpitRecordSize);
  std::vector<const TTarpitObject*> pointers;
  for (const TTarpitObject& row : rows) {
    CORVANE_FUZZ_CHECK(row.Address().size() <= kTarpitAddressCapacity);
    CORVANE_FUZZ_CHECK(TarpitExpiryText(row.Expires()).size() <= 24);
    pointers.push_back(&row);
  }
  CORVANE_FUZZ_CHECK(TarpitRecordsBytes(pointers) == bytes.substr(0, rows.size() * kTarpitRecordSize));
  return 0;
}
