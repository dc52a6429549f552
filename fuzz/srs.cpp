// Rewritten senders: any address, as a bounce or a forwarded message brings
// it, is read, forwarded and reversed within the address limit; a plain
// address comes back from its SRS0 form; the test and the parse of an SRS
// address agree.
#include <string>

#include "FuzzSupport.h"
#include "FuzzTarget.h"
#include "delivery/SRS.h"
#include "foundation/mime/MimeHeaders.h"

CORVANE_FUZZ_TARGET(srs) {
  const std::string address(fuzz::AsText(data, size));
  TSRSAddress parsed;
  CORVANE_FUZZ_CHECK(ParseSRSAddress(address, parsed) == IsSRSAddress(address));
  CORVANE_FUZZ_CHECK(parsed.Stamp >= 0);
  const std::string forwarded = SRSForward("key", address, "fwd.example", 1700000000);
  CORVANE_FUZZ_CHECK(forwarded.size() <= 255 && forwarded.front() == '<' && forwarded.back() == '>');
  const std::string reversed = SRSReverse(address, true);
  CORVANE_FUZZ_CHECK(reversed.size() <= 255);
  (void)SRSReverse(forwarded, true);
  // A plain address of ordinary characters survives the round trip.
  const std::string bare = ExtractAddress(address, true);
  bool plain = !bare.empty() && bare.size() < 120 && bare.compare(0, 3, "SRS") != 0 && bare.find('@') != 0 &&
               bare.find('@') == bare.rfind('@') && bare.find('@') != std::string::npos;
  for (unsigned char c : bare)
    if (c <= ' ' || c == '<' || c == '>' || c == '(' || c == ')' || c >= 127) plain = false;
  // One whose domain holds the separator, or whose SRS0 form would not fit
  // an address, is passed on as it came.
  if (plain && bare == address) {
    // "SRS0=" hash "=" stamp (3 digits on that day) "=" domain "=" local "@fwd.example"
    const bool fits = 63 + bare.size() - 1 <= 253;
    if (bare.find('=', bare.find('@')) != std::string::npos || !fits)
      CORVANE_FUZZ_CHECK(forwarded == "<" + bare + ">");
    else
      CORVANE_FUZZ_CHECK(SRSReverse(forwarded, true) == "<" + bare + ">");
  }
  return 0;
}
