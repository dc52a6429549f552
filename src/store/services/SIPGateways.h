#pragma once
// The SIP service's gateways: the outside SIP providers through which the
// server places and receives calls, kept in the XML file "sipgateways.dat" of
// the config folder, which the SIP service also rewrites with the live
// registration state.
//
// File: root "GATEWAYS", one "GATEWAY" per gateway with the children ACTIVE,
// NOREGISTER, TITLE, SERVER, PROXY, USER, PASS, CONTACT, EXPIRE, KEEPURI,
// REPLACEFROM, REPLACETO, MAXCALLS, PREFIX, REPLACE, RESTRICT,
// RESTRICTEDUSERS, TARGETUSERS, _REGISTERED in this order, a CR LF after
// every element, no XML declaration. Empty texts are left out; flags are
// "0" or "1"; EXPIRE and MAXCALLS are decimal text. "_REGISTERED" is written
// from the gateway's run-time registration flag (the console never sets it,
// so it writes "0"). Reading takes every child of "GATEWAYS" as a gateway
// whatever its name and finds fields by exact element name; flags are true
// for "1" or "true" in any case, numbers read leniently (bad text gives 0),
// texts whole. A gateway without a contact gets user "." server "@" first
// domain; an expiry of 0 reads as 600.
//
// Secrets: "PASS" is the gateway's password at the provider, kept as the
// file stores it; the file is written mode 0600 and nothing here logs.
//
// Loads, stamps and refused writes: see ServiceConfigFile.h. One object is
// used on the user-interface thread only.
#include <cstdint>
#include <string>
#include <vector>

#include "store/remote/RemoteFiles.h"
#include "store/services/ServiceConfigFile.h"

struct TSIPGatewayStruct {
  bool Active = false;
  bool NoRegister = false;  // carried unchanged (no control on the dialog)
  std::string Title;
  std::string Server;
  std::string User;
  std::string Pass;  // secret
  std::string Contact;
  std::string Proxy;
  std::int32_t Expire = 0;
  bool KeepURI = false;
  bool ReplaceFrom = false;
  bool ReplaceTo = false;  // carried unchanged (no control on the dialog)
  std::int32_t MaxCalls = 0;  // 0 = no limit set
  std::string Prefix;
  std::string Replace;
  bool Restrict = false;
  std::string RestrictedUsers;  // ";"-list
  std::string TargetUsers;      // ";"-list
  bool Registered = false;      // "_REGISTERED" as the SIP service last stored it; shown only
};

struct TSIPGateway {
  // The SIP service's run-time registration flag; written as "_REGISTERED".
  bool RuntimeRegistered = false;
  TSIPGatewayStruct Settings;
};

class TSIPGateways {
 public:
  // Reads the file unless its mark equals the one remembered (then false and
  // nothing changes). Otherwise the gateways are replaced by the file's;
  // true when it held at least one.
  bool LoadFromFile(const std::string& path);
  // Replaces the gateways with those of an XML text (a server file fetched
  // over the remote session), with the same defaults as a load; forgets the
  // remembered mark. True when the text held at least one gateway.
  bool ReadXML(const std::string& text);
  // Writes the list (an empty path: the file read last); true when written.
  // False without writing over a file whose last load failed. Afterwards the
  // mark is that of the file just written, so loading it again is skipped.
  bool SaveToFile(const std::string& path = {});

  // How the last load that read went (a skipped load changes nothing).
  TFetchResult LastLoad() const { return lastLoad_; }
  // Whether SaveToFile would write `path` (an empty path: the file read last).
  bool SaveAllowed(const std::string& path = {}) const;

  // The XML text SaveToFile writes.
  std::string ToXML() const;
  const std::string& FileName() const { return fileName_; }

  std::vector<TSIPGateway> Gateways;

 private:
  TConfigFileMark mark_;
  std::string fileName_;
  TFetchResult lastLoad_ = TFetchResult::Ok;
};
