// Punycode and IDN host names: decoding any label, converting any host both
// ways, and a label the encoder wrote decoding back to its text.
#include <string>

#include "FuzzSupport.h"
#include "FuzzTarget.h"
#include "foundation/mime/PunycodeUnit.h"

CORVANE_FUZZ_TARGET(idn) {
  const std::string_view text = fuzz::AsText(data, size);
  (void)PunycodeDecodeLabel(text);
  (void)IDNToUnicode(text);
  (void)IDNToUnicode(IDNToASCII(text));

  punycode_array points;
  std::size_t length = 256;
  std::vector<bool> caseFlags;
  (void)PunycodeDecode(text, length, &caseFlags, points);

  const std::string encoded = PunycodeEncodeLabel(text);
  // The encoder refuses what is not UTF-8, so what it wrote is exact.
  if (!encoded.empty()) CORVANE_FUZZ_CHECK(PunycodeDecodeLabel(encoded) == text);
  return 0;
}
