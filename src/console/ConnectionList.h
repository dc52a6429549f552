#pragma once
// The saved connections of the connection manager and their one-text form
// (the preference value "ConnMgr"), the saved form of a password, and the
// small rules of the connect dialog that need no window.
//
// "ConnMgr" text: one line per connection, each line ended by a line feed.
// A line holds nine fields, each followed by ";": host, administrator, saved
// password, description, SSL flag, port, proxy host, use-proxy flag, proxy
// port (note: the use-proxy flag comes before the proxy port, unlike
// TConnObject). Texts are written with UrlEncode, numbers in decimal.
//
// ParseConnections never fails: empty lines are skipped, missing fields read
// as empty texts and zero numbers, a number field that is not a decimal
// number reads as 0 (and one outside its range as its low bits), texts are
// decoded with UrlDecode ("+" a blank) and cut to 127 bytes. Fields after the
// ninth are ignored. A text written by ConnectionsText reads back to the same
// list, and that list writes back the same bytes. At most kMaxConnections
// entries are read; the lines after them are ignored.
//
// Saved password form: the byte 255 followed by the 32 lower-case
// hexadecimal digits of the password's MD5 (what the login proof of a
// remote server is made from, so it is password-equivalent: it is kept in
// the private preference store only and never logged or shown). It stays a
// byte string: nothing here converts it as UTF-8.
//
// No state; nothing throws.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

inline constexpr std::size_t kConnTextCapacity = 127;
inline constexpr std::size_t kMaxConnections = 4096;
inline constexpr std::uint16_t kDefaultControlPort = 32000;
inline constexpr unsigned char kSavedPasswordByte = 255;

// One saved connection.
struct TConnObject {
  std::string Host;
  std::string Admin;
  std::string SavedPassword;  // the saved form, or empty
  std::string Description;
  std::uint8_t SSL = 0;
  std::uint16_t Port = 0;
  std::string ProxyHost;
  std::uint16_t ProxyPort = 0;
  std::uint8_t UseProxy = 0;

  friend bool operator==(const TConnObject&, const TConnObject&) = default;
};

std::vector<TConnObject> ParseConnections(std::string_view text);
std::string ConnectionsText(const std::vector<TConnObject>& connections);
// One line of the text, with its line feed.
std::string ConnectionLine(const TConnObject& connection);

// True when the password is already in the saved form (its first byte is 255).
bool IsSavedPasswordForm(std::string_view password);
// The saved form of a non-empty password; unchanged when already in that
// form; empty for empty. With strip, without the leading byte 255.
std::string SavedPasswordForm(std::string_view password, bool strip = false);

// The connect dialog's enabling rule: Connect is enabled when host, port and
// administrator are all non-empty.
bool ConnectAllowed(std::string_view host, std::string_view port, std::string_view admin);

// The recent hosts after `host` was used: it moves to the top (removed first
// when present, compared exactly); blank entries are dropped and at most
// `count` remain, each cut to `capacity` bytes.
std::vector<std::string> PushRecentHost(std::vector<std::string> hosts, const std::string& host,
                                        std::size_t count, std::size_t capacity);
