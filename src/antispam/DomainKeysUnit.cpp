/*
 * Reads and writes a domain's DomainKeys settings file and uses it to sign an outgoing message.
 * SignWithDomainKey takes the sender's domain from the message headers, loads that domain's file
 * through DomainKeyFilePath and ReadDomainKeyFile, and signs through SignDomainKeys. On success it
 * deletes the original file and points the connection's MessageFile at the signed copy.
 */
#include "antispam/DomainKeysUnit.h"

#include <unistd.h>

#include "antispam/DomainKeys.h"
#include "foundation/FileUnit.h"
#include "foundation/LogUnit.h"
#include "foundation/Numbers.h"
#include "foundation/StringUnit.h"
#include "foundation/crypto/RSAUnit.h"
#include "foundation/mime/MimeHeaders.h"
#include "message/SMTPConnection.h"
#include "store/accounts/DomainList.h"
#include "store/settings/ServerPaths.h"

namespace {

// CR and LF are removed, not replaced, so "a\r\nb" gives "ab"; the result is cut to limit bytes,
// and npos means no cut.
std::string DomainKeysOneLine(const std::string& text, std::size_t limit) {
  std::string out;
  for (char c : text)
    if (c != '\r' && c != '\n') out += c;
  if (out.size() > limit) out.resize(limit);
  return out;
}

}  // namespace

std::string DomainKeyFilePath(const std::string& domain) {
  const std::string folder = DomainConfigFolder(domain);
  // An empty folder, as DomainConfigFolder gives for a refused name, gives an empty path, which
  // the readers and the writer reject.
  return folder.empty() ? std::string() : IncludeSlash(folder) + kDomainKeyFileName;
}

bool ReadDomainKeyFile(const std::string& path, TDomainKey& key) {
  // The record is reset first, so every failure leaves it at its defaults.
  key = TDomainKey();
  if (path.empty() || FileSizeOf(path) < 0) return false;
  bool ioError = false;
  const std::string text = LoadFileToString(path, false, &ioError);
  if (ioError) return false;
  const std::vector<std::string> lines = SplitLines(text);
  // A missing line reads as an empty string, so a short file leaves the later fields empty or
  // zero.
  auto line = [&](std::size_t i) { return i < lines.size() ? Trim(lines[i]) : std::string(); };
  key.Active = static_cast<uint8_t>(StrToNum(line(0)));
  key.Selector = DomainKeysOneLine(line(1), 255);
  key.Domain = DomainKeysOneLine(line(2), 255);
  key.Canonicalization = static_cast<uint8_t>(StrToNum(line(3)));
  // The key is only trimmed, with no length limit, unlike the two name fields.
  key.PrivateKey = line(4);
  return true;
}

int WriteDomainKeyFile(const std::string& path, const TDomainKey& key) {
  if (path.empty()) return 0;
  // Fields go in the order ReadDomainKeyFile reads them; each is flattened to one line so no value
  // can move the lines after it.
  const std::string text = std::to_string(key.Active) + "\r\n" + DomainKeysOneLine(key.Selector, 255) + "\r\n" +
                           DomainKeysOneLine(key.Domain, 255) + "\r\n" + std::to_string(key.Canonicalization) + "\r\n" +
                           DomainKeysOneLine(key.PrivateKey, std::string::npos) + "\r\n";
  return SavePrivateStringToFile(text, path) ? 1 : 0;
}

bool SignWithDomainKey(TSMTPConnection& record) {
  const std::string file = record.MessageFile;
  std::string sender = GetHeaderValue(file, "Sender: ");
  if (sender.empty()) sender = GetHeaderValue(file, "From: ");
  if (sender.empty()) return false;
  const std::string domain = GetAddressDomain(ExtractAddress(sender, true, true));
  if (domain.empty() || !IsLocalDomain(domain)) return false;
  TDomainKey key;
  if (!ReadDomainKeyFile(DomainKeyFilePath(domain), key) || !key.Active) return false;
  // An empty Domain in the file means the sender's own domain signs.
  const std::string signingDomain = key.Domain.empty() ? domain : key.Domain;
  std::string copy;
  // Every header is signed (empty list), the digest is computed, and the message file is treated
  // as dot-stuffed; the file's canonicalization value goes through as it is, so only 1 means
  // simple.
  SignDomainKeys(file, key.Selector, signingDomain, key.PrivateKey, false, key.Canonicalization, "", true, copy);
  // Every failure leaves copy empty; only a key that cannot be loaded is logged, and the other
  // failures pass silently.
  if (copy.empty()) {
    TRSAKey probe;
    if (!LoadRSAPrivateKey(key.PrivateKey, probe, true, true))
      WriteLog(0, LogAntiSpam, "SYSTEM", kLogSummary,
               "DomainKeys: the private key of " + domain + " cannot be read; the message goes out unsigned");
    return false;
  }
  ::unlink(NativePath(file).c_str());
  record.MessageFile = copy;
  return true;
}
