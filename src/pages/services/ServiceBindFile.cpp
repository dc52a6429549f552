/*
 * Reads and writes one service's lines of the shared binding file. ServiceBindingTags maps a
 * service type number to its two tags. ParseServiceBindings splits the text into that service's
 * rows and every other line. ServiceBindFileText joins the kept lines and the rows' lines back
 * into one text.
 */
#include "pages/services/ServiceBindFile.h"

#include "foundation/StringUnit.h"
#include "pages/common/DataFileText.h"

TServiceBindingTags ServiceBindingTags(int serviceType) {
  switch (serviceType) {
    case 0: return {"SMTP", "SMTPSSL"};
    case 1: return {"POP3", "POP3SSL"};
    case 8: return {"IMAP", "IMAPSSL"};
    case 2: return {"Control", "ControlSSL"};
    case 10: return {"FTP", "FTPSSL"};
    // Type 4 has no TLS tag, so none of its lines is read as SSL, and an SSL row of it is skipped
    // on writing.
    case 4: return {"GW", ""};
    case 3: return {"IM", "IMSSL"};
    default: return {};
  }
}

TServiceBindFile ParseServiceBindings(const std::string& text, const TServiceBindingTags& tags) {
  TServiceBindFile file;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    // A final line without LF ends at the end of the text, and a text ending in LF adds no empty
    // line.
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    line = StripComments(line);
    if (line.empty()) continue;
    const std::string tag = CutField(GetToken(line, 0, ';'));
    // Without the empty check, a line whose first field is empty would count as a TLS binding of
    // type 4.
    const bool ssl = !tags.SSLTag.empty() && tag == tags.SSLTag;
    if (tags.Tag.empty() || (tag != tags.Tag && !ssl)) {
      // Kept so that the next reading gives this line back as it is now: a
      // "##" read as "#" must not start a comment next time.
      file.OtherLines += ProtectComments(line) + "\r\n";
      continue;
    }
    file.Rows.push_back({CutField(GetToken(line, 1, ';')), CutField(GetToken(line, 2, ';')),
                         CutField(GetToken(line, 3, ';')), ssl});
  }
  return file;
}

std::string ServiceBindingLines(const std::vector<TServiceBinding>& rows, const TServiceBindingTags& tags) {
  std::string text;
  for (const TServiceBinding& row : rows) {
    const std::string_view tag = row.SSL ? tags.SSLTag : tags.Tag;
    if (tag.empty()) continue;
    const std::string line =
        std::string(tag) + ";" + row.IP + ";" + row.Port + ";" + row.Certificate;
    // A "#" in a value must not start a comment at the next reading.
    text.append(ProtectComments(line)).append("\r\n");
  }
  return text;
}

std::string ServiceBindFileText(const std::string& otherLines, const std::vector<TServiceBinding>& rows,
                                const TServiceBindingTags& tags) {
  // The inner Trim drops blank lines around the kept lines, and the "\r\n" keeps the first row off
  // the last kept line.
  return Trim(Trim(otherLines) + "\r\n" + ServiceBindingLines(rows, tags)) + "\r\n";
}
