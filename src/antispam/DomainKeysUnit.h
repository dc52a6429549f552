#pragma once
// A domain's DomainKeys settings ("domainkey.dat" in the domain's folder
// under the config folder) and the send-time signature of outgoing mail.
//
// domainkey.dat: five lines, CR LF ended: active (1 or 0), selector,
// signing domain (empty: the sender's domain), canonicalization (1 simple,
// 0 nofws), and the Base64 body of the PKCS#1 private key on one line.
// Numbers read as StrToNum (0 when not a number); a file with fewer lines
// leaves the later fields empty. Line breaks inside a field are removed on
// writing, so a field can never shift the lines after it. The file holds a
// private key: it is written with mode 0600, replaced atomically.
//
// SignWithDomainKey: the sender is the first "Sender:" header of the
// message file, else the first "From:"; its domain must be one of the
// server's domains, and its domainkey.dat readable and active. The signed
// copy replaces the message file (the old file is deleted and MessageFile
// names the copy). Anything else (no sender, a foreign domain, no or an
// inactive file, a key that cannot sign) leaves the message unsigned and
// gives false. A key that cannot be loaded is logged (anti-spam log).
//
// The program puts SignWithDomainKey into the message engine services
// (WireEngineServices in app/main.cpp), where the outgoing queue finds it.
//
// Nothing throws; any thread (the settings file is read anew per message).
#include <cstdint>
#include <string>

struct TSMTPConnection;

struct TDomainKey {
  uint8_t Active = 0;
  std::string Selector;        // at most 255 bytes
  std::string Domain;          // at most 255 bytes
  uint8_t Canonicalization = 0;  // 1 simple, 0 nofws
  std::string PrivateKey;      // Base64 body, one line
};

inline constexpr const char* kDomainKeyFileName = "domainkey.dat";

// The file of the domain: config folder + domain + "\domainkey.dat"; empty
// for a name that could leave the config folder (DomainConfigFolder
// refuses it).
std::string DomainKeyFilePath(const std::string& domain);

// False when the file cannot be opened (the record is then all zero).
bool ReadDomainKeyFile(const std::string& path, TDomainKey& key);
// 1 on success, 0 when the file cannot be written.
int WriteDomainKeyFile(const std::string& path, const TDomainKey& key);

bool SignWithDomainKey(TSMTPConnection& record);
