#pragma once
// An in-memory ServiceManager for tests: services are entries in a table the
// test fills, requests change their state at once and are recorded in order
// as "start NAME", "stop NAME" and "kill NAME". A service missing from the
// table is not installed and refuses every request. Guarded by a lock, so a
// test may change the table while another thread polls it.
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/ServiceManager.h"

class FakeServiceManager : public ServiceManager {
 public:
  struct Service {
    ServiceState state = ssStopped;
    // A stop request is accepted but the service keeps running.
    bool ignoresStop = false;
  };

  // A stopped service that obeys every request.
  void Add(const std::string& name);
  void Add(const std::string& name, Service service);
  void SetState(const std::string& name, ServiceState state);
  ServiceState StateOf(const std::string& name) const;
  std::vector<std::string> Calls() const;

  bool IsInstalled(const ServiceEntry& service) override;
  ServiceState QueryState(const ServiceEntry& service) override;
  bool Start(const ServiceEntry& service) override;
  bool Stop(const ServiceEntry& service) override;
  bool Kill(const ServiceEntry& service) override;

 private:
  mutable std::mutex lock_;
  std::map<std::string, Service> services_;
  std::vector<std::string> calls_;
};
