/*
 * Reads the parts of IMAP server replies that the download client needs, and builds the LOGIN
 * arguments and UIDL keys it writes. Small local helpers cut out the first line, blank-separated
 * fields and bounded decimal numbers. IMAPResponseItem is the shared item reader: IMAPFetchUid and
 * ParseIMAPListLine take items from it. Greeting and tagged-line detection, the EXISTS count and
 * literal sizes read blank fields or digits directly. No function keeps state between calls; only
 * the scanFrom of FindIMAPTaggedLine is carried by the caller across calls on a buffer that keeps
 * growing.
 */
#include "download/IMAPResponse.h"

#include <vector>

#include "delivery/IMAPFolderNames.h"
#include "foundation/StringUnit.h"

namespace {

// The text up to its first CR or LF.
std::string IMAPResponseFirstLine(const std::string& text) {
  // A CR ends the line even with no LF after it, so "* OK x\r" and "* OK x\r\n" give the same
  // line.
  const std::size_t end = text.find_first_of("\r\n");
  return end == std::string::npos ? text : text.substr(0, end);
}

// Field `index` of the text split at single blanks; empty when missing.
std::string BlankField(const std::string& text, int index) {
  // Every single blank separates fields, so two blanks in a row give an empty field. For "A B C",
  // index 1 skips one blank and returns "B".
  std::size_t start = 0;
  for (int i = 0; i < index; ++i) {
    const std::size_t blank = text.find(' ', start);
    if (blank == std::string::npos) return {};
    start = blank + 1;
  }
  const std::size_t end = text.find(' ', start);
  return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

std::int64_t DecimalOrZero(const std::string& text) {
  // At most 18 digits, so the value always fits in int64. Longer text or any non-digit gives 0,
  // and "0042" gives 42.
  if (text.empty() || text.size() > 18) return 0;
  std::int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return 0;
    value = value * 10 + (c - '0');
  }
  return value;
}

}  // namespace

std::string IMAPResponseItem(const std::string& text, int index) {
  if (index < 0) return {};
  const std::string line = IMAPResponseFirstLine(text);
  std::size_t at = 0;
  // Each pass reads one item and returns it when its position equals index. Each pass moves at
  // forward or returns at the end of the line, so the loop always ends.
  for (int i = 0;; ++i) {
    while (at < line.size() && line[at] == ' ') ++at;
    if (at >= line.size()) return {};
    std::string item;
    if (line[at] == '"') {
      const std::size_t close = line.find('"', at + 1);
      const std::size_t end = close == std::string::npos ? line.size() : close;
      item = line.substr(at + 1, end - at - 1);
      at = close == std::string::npos ? line.size() : close + 1;
    } else if (line[at] == '(') {
      // The helper gets the text from the "(" on. Its result is used as the item's length
      // including the ")", and 0 means no match, so the item then runs to the end of the line.
      const std::size_t length = FindClosingParen(line.substr(at));
      const std::size_t end = length == 0 ? line.size() : at + length;
      item = line.substr(at, end - at);
      at = end;
    } else {
      const std::size_t blank = line.find(' ', at);
      const std::size_t end = blank == std::string::npos ? line.size() : blank;
      item = line.substr(at, end - at);
      at = end;
      // For "* NO [ALERT x] y", item 2 starts as "[ALERT", the first "]" later in the line closes
      // it, and the item becomes "[ALERT x]"; the next item read is "y".
      const std::size_t open = item.rfind('[');
      if (open != std::string::npos && item.find(']', open) == std::string::npos) {
        const std::size_t close = line.find(']', at);
        if (close != std::string::npos) {
          std::size_t from = at;
          while (from < close && line[from] == ' ') ++from;
          item += " " + line.substr(from, close + 1 - from);
          at = close + 1;
        }
      }
    }
    if (i == index) return item;
  }
}

bool IMAPGreetingComplete(const std::string& text, std::string& status) {
  // Only a line feed completes the greeting, even though the status is read from the line cut at a
  // CR.
  if (text.find('\n') == std::string::npos) return false;
  status = BlankField(IMAPResponseFirstLine(text), 1);
  return true;
}

bool FindIMAPTaggedLine(const std::string& text, const std::string& tag, std::size_t& scanFrom,
                        std::string& status) {
  const std::string prefix = tag + " ";
  // A scanFrom past the end is clamped, so a stale position from a shorter text cannot read past
  // it.
  std::size_t at = scanFrom > text.size() ? text.size() : scanFrom;
  for (;;) {
    const std::size_t lf = text.find('\n', at);
    if (lf == std::string::npos) {
      // The position stays at the start of the unfinished line, so lines already checked are not
      // scanned again when more bytes arrive.
      scanFrom = at;
      return false;
    }
    // The second test keeps the matched prefix inside the current line, before its line feed.
    if (text.compare(at, prefix.size(), prefix) == 0 && at + prefix.size() <= lf) {
      std::string line = text.substr(at, lf - at);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      status = BlankField(line, 1);
      // On success scanFrom points at the tagged line itself.
      scanFrom = at;
      return true;
    }
    at = lf + 1;
  }
}

std::int64_t IMAPLiteralSize(const std::string& text) {
  std::string line = text;
  const std::size_t lf = line.find('\n');
  if (lf != std::string::npos) line.resize(lf);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  // The line must end in "}" once its CR is dropped. "* 1 FETCH (BODY[] {342}\r" gives 342, while
  // "{342} x" gives -1.
  if (line.empty() || line.back() != '}') return -1;
  const std::size_t open = line.rfind('{');
  if (open == std::string::npos) return -1;
  const std::string digits = line.substr(open + 1, line.size() - open - 2);
  if (digits.empty() || digits.size() > 18) return -1;
  for (char c : digits)
    if (c < '0' || c > '9') return -1;
  // Every character was already checked to be a digit and there are 1 to 18 of them, so the value
  // here is never the 0 that stands for failure.
  return DecimalOrZero(digits);
}

std::int64_t IMAPExistsCount(const std::string& reply) {
  const std::size_t exists = reply.find(" EXISTS");
  if (exists == std::string::npos) return -1;
  // Searching backwards from just before " EXISTS" finds the line feed that ends the previous
  // line. For "* 3 RECENT\r\n* 17 EXISTS", the count line "* 17" begins after it, and field 1 is
  // "17".
  const std::size_t lf = exists == 0 ? std::string::npos : reply.rfind('\n', exists - 1);
  const std::size_t start = lf == std::string::npos ? 0 : lf + 1;
  return DecimalOrZero(BlankField(reply.substr(start, exists - start), 1));
}

std::string IMAPFetchUid(const std::string& reply) {
  std::string line;
  std::size_t at = 0;
  while (at < reply.size()) {
    const std::size_t lf = reply.find('\n', at);
    const std::string candidate = reply.substr(at, lf == std::string::npos ? std::string::npos : lf - at);
    // Untagged lines such as FLAGS or EXISTS may come before the FETCH line, so the first line
    // holding " FETCH " is used.
    if (candidate.find(" FETCH ") != std::string::npos) {
      line = candidate;
      break;
    }
    if (lf == std::string::npos) break;
    at = lf + 1;
  }
  if (line.empty()) line = IMAPResponseFirstLine(reply);
  // In "* 5 FETCH (UID 123)" the items are "*", "5", "FETCH" and "(UID 123)".
  const std::string item = IMAPResponseItem(line, 3);
  if (item.find('(') == std::string::npos) return {};
  // Named: the field after "UID", wherever the server put it among others.
  std::vector<std::string> fields;
  std::string field;
  // The text after the "(" is split at blanks. "(FLAGS (\Seen) UID 88)" gives "FLAGS", "(\Seen)",
  // "UID" and "88)", and the uid is "88".
  for (char c : item.substr(1)) {
    if (c == ' ') {
      fields.push_back(field);
      field.clear();
    } else {
      field += c;
    }
  }
  fields.push_back(field);
  for (std::size_t i = 0; i + 1 < fields.size(); ++i) {
    if (!SameText(fields[i], "UID")) continue;
    std::string uid = fields[i + 1];
    while (!uid.empty() && uid.back() == ')') uid.pop_back();
    return uid;
  }
  // Fallback when no field is named "UID": "(X 5)" gives "5)", and dropping the last character
  // leaves "5".
  std::string uid = BlankField(item, 1);
  if (!uid.empty()) uid.pop_back();
  return uid;
}

bool ParseIMAPListLine(const std::string& line, std::string& rawName, std::string& delimiter) {
  if (line.find("* LIST") == std::string::npos) return false;
  // For "* LIST (\HasNoChildren) "/" INBOX", item 3 is "/" with its quotes removed and item 4 is
  // "INBOX".
  rawName = IMAPResponseItem(line, 4);
  delimiter = IMAPResponseItem(line, 3);
  if (SameText(delimiter, "NIL")) delimiter.clear();
  return true;
}

std::string IMAPLocalFolderName(const std::string& rawName, const std::string& delimiter) {
  std::string name = rawName;
  NormalizeFolderName(name, "", delimiter.empty() ? '\0' : delimiter[0], false);
  if (!delimiter.empty()) StrReplace(name, delimiter, "\\", true, true);
  std::string result;
  std::size_t at = 0;
  while (at <= name.size()) {
    // Both "/" and "\" split components, so a "/" inside a name whose delimiter is "." still
    // separates path parts.
    std::size_t end = name.find_first_of("\\/", at);
    if (end == std::string::npos) end = name.size();
    std::string part = name.substr(at, end - at);
    for (char& c : part)
      if (c == '\0' || c == ':') c = '_';
    if (!part.empty() && part != "." && part != "..") {
      if (!result.empty()) result += '\\';
      result += part;
    }
    at = end + 1;
  }
  return result;
}

std::string IMAPUidKey(const std::string& localFolder, const std::string& uid) {
  if (uid.empty()) return {};
  std::string key;
  for (char c : localFolder) {
    // "%" is written first as "%25", so a folder named "50%20" cannot be read back as "50 ". "Work
    // Mail" with uid 7 gives "Work%20Mail/7".
    if (c == '%') key += "%25";
    else if (c == ' ') key += "%20";
    else key += c;
  }
  return key + "/" + uid;
}

bool IMAPLoginArgument(const std::string& value, std::string& argument) {
  argument.clear();
  // An empty value is never plain, so it is sent as the quoted string "".
  bool plain = !value.empty();
  for (unsigned char c : value) {
    if (c == '\r' || c == '\n' || c == '\0') return false;
    // Bytes above 0x7F are not in this test, so 8-bit text stays a plain atom unless it holds one
    // of the listed characters.
    if (c <= ' ' || c == 0x7F || c == '(' || c == ')' || c == '{' || c == '%' || c == '*' || c == '"' ||
        c == '\\' || c == ']')
      plain = false;
  }
  if (plain) {
    argument = value;
    return true;
  }
  argument = "\"";
  for (char c : value) {
    // a"b becomes "a\"b", and a\b becomes "a\\b".
    if (c == '"' || c == '\\') argument += '\\';
    argument += c;
  }
  argument += '"';
  return true;
}
