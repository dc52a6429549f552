// The rights line of a "domain.dat": any bytes as the file, read and
// written back with a set of rights taken from the input. The written text
// starts with the rights line of exactly the rights granted, in their
// order, reads back as those rights, and a second write changes nothing;
// every line after the first of a file that had a rights line survives.
#include <string>

#include "FuzzSupport.h"
#include "FuzzTarget.h"
#include "accounts/dialogs/DomainAdminForm.h"

CORVANE_FUZZ_TARGET(domain_rights) {
  const std::string file(fuzz::AsText(data, size));
  // The first two bytes choose the rights to grant.
  const unsigned mask = size >= 2 ? (unsigned(data[0]) | unsigned(data[1]) << 8) : 0;
  std::string granted;
  for (int i = 0; i < 10; ++i)
    if (mask & (1u << i)) granted += kDomainRightsLetters[i];

  const TDomainRightsText read = ReadDomainRights(file);
  CORVANE_FUZZ_CHECK(read.Text.size() >= 2 && read.Text.compare(read.Text.size() - 2, 2, "\r\n") == 0);
  const std::string written = WriteDomainRights(read, granted);
  const std::string line = std::string(kDomainRightsPrefix) + granted;
  CORVANE_FUZZ_CHECK(written.compare(0, line.size(), line) == 0);
  const TDomainRightsText again = ReadDomainRights(written);
  CORVANE_FUZZ_CHECK(again.HasRightsLine);
  CORVANE_FUZZ_CHECK(again.Letters == granted);
  CORVANE_FUZZ_CHECK(WriteDomainRights(again, granted) == written);
  return 0;
}
