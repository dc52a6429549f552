// The mail encodings: Base64 and uuencode, quoted-printable, the Q encoding
// and encoded words, URL escapes, and the transfer decoding of body lines.
#include <string>

#include "FuzzSupport.h"
#include "FuzzTarget.h"
#include "foundation/mime/Base64.h"
#include "foundation/mime/MimeUnit.h"
#include "foundation/mime/MimeWeb.h"

CORVANE_FUZZ_TARGET(encodings) {
  const std::string_view text = fuzz::AsText(data, size);
  (void)Base64Decode(text, false);
  (void)Base64Decode(text, true);
  (void)QPDecode(text);
  (void)QDecode(text);
  (void)DecodeEncodedWords(text, false);
  (void)DecodeEncodedWords(text, true);
  (void)UrlDecode(text, false);
  for (int code = 0; code <= 4; ++code) (void)DecodeTransferLine(code, text);
  (void)WideToUTF8(UTF8ToWide(text));

  // What the encoders write decodes back to the bytes they were given.
  CORVANE_FUZZ_CHECK(Base64Decode(Base64Encode(text)) == text);
  // QPDecode reads one body line: it ends it with CR LF and, as a line's
  // trailing blanks are padding, drops them.
  if (text.empty() || (text.back() != ' ' && text.back() != '\t'))
    CORVANE_FUZZ_CHECK(QPDecode(QPEncode(text)) == std::string(text) + "\r\n");
  // No NUL byte comes out of a URL: "%00" decodes to "%".
  if (text.find('\0') == std::string_view::npos) CORVANE_FUZZ_CHECK(UrlDecode(UrlEncode(text)) == text);
  return 0;
}
