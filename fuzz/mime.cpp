// Stored messages: header values, parameters and addresses of header text,
// and a message file walked header by header and part by part.
#include <string>

#include "FuzzSupport.h"
#include "FuzzTarget.h"
#include "foundation/mime/MimeHeaders.h"
#include "foundation/mime/MimeParts.h"
#include "foundation/mime/MimeReader.h"

CORVANE_FUZZ_TARGET(mime) {
  const std::string_view text = fuzz::AsText(data, size);

  // Header text as the engines hold it.
  const std::string subject = GetTextHeaderValue(text, "Subject");
  const std::string type = GetTextHeaderValue(text, "Content-Type");
  (void)GetParamValue("boundary", type, ';', true);
  (void)GetParamValue("charset", text, ';', false);
  for (const char* name : {"From", "To", "Reply-To"}) {
    const std::string field = GetTextHeaderValue(text, name);
    const std::string address = ExtractAddress(field, false, true);
    (void)ExtractAddress(field, true, false);
    (void)StripAddressComments(field);
    (void)GetAddressDomain(address);
    (void)GetAddressLocalPart(address);
  }
  std::string fileName;
  (void)ParseUUBegin(text, fileName);

  // The same bytes as a message file.
  const std::string message = fuzz::WriteScratchFile("message.eml", text);
  std::string header;
  (void)ReadHeaderBlock(message, header);
  for (int mode : {hmFirst, hmLast, hmAll, hmCount}) (void)GetHeaderValue(message, "Received", mode);
  (void)GetMessageCharset(message);
  for (const char* wanted : {"", "text/html"}) {
    std::string body;
    std::size_t position = 0;
    std::string charset;
    // Small pieces, as a caller that pages through a long text reads it.
    for (int call = 0; call < 64 && GetMessageText(message, body, 4096, &charset, wanted, position); ++call)
      body.clear();
  }
  TMessageReader reader(message, 64);
  TPartHeader part;
  while (reader.IsOpen() && !reader.AtEnd()) {
    const std::uint64_t before = reader.Offset();
    ReadPartHeader(reader, "", part);
    if (reader.Offset() == before) break;
  }
  return 0;
}
