// Body editing: any bytes as a stored message, with header and footer texts
// inserted as the first input byte chooses (text or HTML files, header,
// footer or both, with or without variable expansion for the message
// itself). The new file is made of whole CR LF lines, and inserting never
// adds a "." line before the last line: the message cannot end early.
#include <filesystem>
#include <string>

#include "FuzzSupport.h"
#include "FuzzTarget.h"
#include "foundation/FileUnit.h"
#include "foundation/mime/MimeReader.h"
#include "message/MimeBodyEdit.h"
#include "message/SMTPConnection.h"
#include "store/settings/ServerSettingsState.h"

namespace {

std::size_t DotLinesRead(const std::string& file) {
  TMessageReader reader(file);
  std::size_t count = 0;
  std::string line;
  while (reader.ReadLine(line))
    if (line == "." && !reader.ContinuesLine()) ++count;
  return count;
}

// The "." lines before the last line: a footer part closing a multipart
// ends the file with "." even when the message had lost its own.
std::size_t DotLinesBeforeTheEnd(const std::string& text) {
  std::size_t count = 0;
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find("\r\n", start);
    if (end == std::string::npos) end = text.size();
    if (text.compare(start, end - start, ".") == 0 && end + 2 < text.size()) ++count;
    start = end + 2;
  }
  return count;
}

}  // namespace

CORVANE_FUZZ_TARGET(body_insert) {
  const std::uint8_t selector = fuzz::TakeSelector(data, size);
  const std::string folder = fuzz::ScratchFolder() + "body_insert/";
  ServerSettings().SetTempPath(folder + "temp/");
  const std::string text = fuzz::WriteScratchFile("body_insert/t.txt", "Text line\r\n.\r\n.dot\r\n");
  const std::string html = fuzz::WriteScratchFile("body_insert/h.htm", "<p>html</p>\r\n");
  const std::string body = fuzz::WriteScratchFile("body_insert/b.txt", "Quoted:\r\n%%Body%%\r\n%%Subject%%\r\n");
  const std::string message = fuzz::WriteScratchFile("body_insert/message.tmp", fuzz::AsText(data, size));

  const std::string specs[] = {text, html, text + ";" + html, body + ";" + html};
  const std::string& header = (selector & 1) ? specs[(selector >> 2) & 3] : std::string();
  const std::string& footer = (selector & 2) ? specs[(selector >> 4) & 3] : std::string();
  TSMTPConnection record;
  record.MessageFile = message;
  const TSMTPConnection* connection = (selector & 64) ? &record : nullptr;

  const std::string result = InsertBodyText(message, header, footer, false, false, connection);
  if (result != message) {
    CORVANE_FUZZ_CHECK(!MessageViolatesRFC822(result, 1));
    bool ioError = false;
    const std::string written = LoadFileToString(result, true, &ioError);
    CORVANE_FUZZ_CHECK(!ioError);
    CORVANE_FUZZ_CHECK(DotLinesBeforeTheEnd(written) <= DotLinesRead(message));
  } else {
    CORVANE_FUZZ_CHECK(header.empty() && footer.empty());
  }
  std::error_code ignored;
  std::filesystem::remove_all(folder + "temp", ignored);
  return 0;
}
