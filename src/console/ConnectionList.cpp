/*
 * Reads and writes the saved-connections text line by line, checks and builds the saved password
 * form, and applies the connect dialog's small rules. ParseConnections splits the text into lines
 * and then fields (SplitFields), decoding each through TextField or NumberField, while
 * ConnectionLine writes the same nine fields back in the same order. None of these functions keeps
 * state between calls.
 */
#include "console/ConnectionList.h"

#include <algorithm>

#include "foundation/Numbers.h"
#include "foundation/RecordImage.h"
#include "foundation/StringUnit.h"
#include "foundation/crypto/Digest.h"
#include "foundation/mime/MimeWeb.h"

namespace {

// A text field: URL-decoded, cut to its capacity. A raw NUL reads as "%",
// as an encoded one ("%00") does, so that what is written reads back alike.
std::string TextField(std::string_view encoded) {
  std::string text = UrlDecode(encoded);
  std::replace(text.begin(), text.end(), '\0', '%');
  // The decoded text is cut to the byte length Utf8CutLength gives for the 127-byte capacity, so a
  // longer host or description is shortened on reading.
  text.resize(Utf8CutLength(text, kConnTextCapacity));
  return text;
}

// A decimal field: 0 when it is not a whole decimal number; the low bits of
// a number outside the field's range.
std::int64_t NumberField(std::string_view text) {
  std::int64_t value = 0;
  // On a parse failure this returns 0. The callers' casts then keep only the low bits of a parsed
  // value, so a port of 70000 reads as 4464.
  if (!ParseWholeNumber(text, value)) return 0;
  return value;
}

// The fields of one line, each ended by ";"; a last field without its ";"
// still counts.
std::vector<std::string_view> SplitFields(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t start = 0;
  // At most nine fields are collected, so any text after the ninth ";" is never split. A line
  // ending in ";" gives no empty tenth field, because the loop stops once start reaches the end.
  while (start < line.size() && fields.size() < 9) {
    const std::size_t end = line.find(';', start);
    if (end == std::string_view::npos) {
      fields.push_back(line.substr(start));
      break;
    }
    fields.push_back(line.substr(start, end - start));
    start = end + 1;
  }
  return fields;
}

}  // namespace

std::vector<TConnObject> ParseConnections(std::string_view text) {
  std::vector<TConnObject> list;
  std::size_t start = 0;
  while (start < text.size() && list.size() < kMaxConnections) {
    std::size_t end = text.find('\n', start);
    // A last line without its line feed is still read, because its end is taken as the text's end.
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(start, end - start);
    start = end + 1;
    // Empty lines are skipped before the kMaxConnections check is reached again, so they do not
    // count toward the limit.
    if (line.empty()) continue;
    const std::vector<std::string_view> f = SplitFields(line);
    auto field = [&f](std::size_t i) { return i < f.size() ? f[i] : std::string_view(); };
    TConnObject c;
    c.Host = TextField(field(0));
    c.Admin = TextField(field(1));
    c.SavedPassword = TextField(field(2));
    c.Description = TextField(field(3));
    c.SSL = static_cast<std::uint8_t>(NumberField(field(4)));
    c.Port = static_cast<std::uint16_t>(NumberField(field(5)));
    c.ProxyHost = TextField(field(6));
    // The text keeps the use-proxy flag at index 7 and the proxy port at index 8, not the struct's
    // member order.
    c.UseProxy = static_cast<std::uint8_t>(NumberField(field(7)));
    c.ProxyPort = static_cast<std::uint16_t>(NumberField(field(8)));
    list.push_back(std::move(c));
  }
  return list;
}

std::string ConnectionLine(const TConnObject& c) {
  std::string line;
  // The uint8_t flags are promoted to int by std::to_string, so they are written as decimal digits
  // such as "1", not as raw bytes.
  for (const std::string& field :
       {UrlEncode(c.Host), UrlEncode(c.Admin), UrlEncode(c.SavedPassword), UrlEncode(c.Description),
        std::to_string(c.SSL), std::to_string(c.Port), UrlEncode(c.ProxyHost), std::to_string(c.UseProxy),
        std::to_string(c.ProxyPort)})
    line.append(field).push_back(';');
  line.push_back('\n');
  return line;
}

std::string ConnectionsText(const std::vector<TConnObject>& connections) {
  std::string text;
  for (const TConnObject& c : connections) text += ConnectionLine(c);
  return text;
}

bool IsSavedPasswordForm(std::string_view password) {
  return !password.empty() && static_cast<unsigned char>(password.front()) == kSavedPasswordByte;
}

std::string SavedPasswordForm(std::string_view password, bool strip) {
  if (password.empty()) return {};
  std::string saved;
  if (IsSavedPasswordForm(password)) {
    saved.assign(password);
  } else {
    saved.assign(1, static_cast<char>(kSavedPasswordByte));
    // A plain password becomes 33 bytes: the marker byte plus the 32 hexadecimal digits.
    saved += Md5OfString(password, true);
  }
  // The strip applies in both branches, so an already saved password also loses its first byte and
  // becomes 32 bytes.
  if (strip) saved.erase(0, 1);
  return saved;
}

bool ConnectAllowed(std::string_view host, std::string_view port, std::string_view admin) {
  return !host.empty() && !port.empty() && !admin.empty();
}

std::vector<std::string> PushRecentHost(std::vector<std::string> hosts, const std::string& host,
                                        std::size_t count, std::size_t capacity) {
  std::vector<std::string> result;
  const std::string top = host.substr(0, Utf8CutLength(host, capacity));
  // A host that is blank after Trim is not added, but it is still used below to skip equal
  // entries.
  if (!Trim(top).empty()) result.push_back(top);
  for (std::string& entry : hosts) {
    entry.resize(Utf8CutLength(entry, capacity));
    if (Trim(entry).empty() || entry == top) continue;
    // Entries are compared after their cut, so duplicates within the old list collapse to the
    // first one. For example, hosts {"a","b","a"} with host "b" and count 2 gives {"b","a"}.
    if (std::find(result.begin(), result.end(), entry) != result.end()) continue;
    result.push_back(std::move(entry));
  }
  // A count of 0 leaves an empty list.
  if (result.size() > count) result.resize(count);
  return result;
}
