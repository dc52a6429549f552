#pragma once
// A throw-away OpenLDAP directory server for tests of the directory password
// check: a private folder with a minimal configuration (one mdb database
// whose root DN and password are given), started on 127.0.0.1 with a free
// port, ended (SIGTERM, then SIGKILL) and removed by the destructor.
//
// Start returns null and says why when slapd or its modules are missing or
// it does not come up; callers skip.
#include <sys/types.h>

#include <memory>
#include <string>

#include "support/TempDir.h"

namespace testsupport {

class SlapdServer {
 public:
  static std::unique_ptr<SlapdServer> Start(const std::string& rootDN, const std::string& rootPassword,
                                            std::string& whyNot);
  ~SlapdServer();
  SlapdServer(const SlapdServer&) = delete;
  SlapdServer& operator=(const SlapdServer&) = delete;

  int Port() const { return port_; }

 private:
  SlapdServer() = default;
  TempDir dir_;
  pid_t pid_ = -1;
  int port_ = 0;
};

}  // namespace testsupport
