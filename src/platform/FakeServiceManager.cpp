/*
 * Keeps the fake's service table and call log under one lock; requests are logged before the
 * lookup, so a request for a missing service still shows in Calls() but returns false.
 */
#include "platform/FakeServiceManager.h"

void FakeServiceManager::Add(const std::string& name) { Add(name, Service{}); }

void FakeServiceManager::Add(const std::string& name, Service service) {
  std::lock_guard<std::mutex> guard(lock_);
  // Replaces any entry already under that name.
  services_[name] = service;
}

void FakeServiceManager::SetState(const std::string& name, ServiceState state) {
  std::lock_guard<std::mutex> guard(lock_);
  // Through operator[], an unknown name is added with default settings, so setting a state also
  // installs it.
  services_[name].state = state;
}

ServiceState FakeServiceManager::StateOf(const std::string& name) const {
  std::lock_guard<std::mutex> guard(lock_);
  auto it = services_.find(name);
  return it == services_.end() ? ssUnknown : it->second.state;
}

std::vector<std::string> FakeServiceManager::Calls() const {
  std::lock_guard<std::mutex> guard(lock_);
  return calls_;
}

bool FakeServiceManager::IsInstalled(const ServiceEntry& service) {
  std::lock_guard<std::mutex> guard(lock_);
  return services_.count(service.name) != 0;
}

// StateOf takes the lock itself, so this must not hold it.
ServiceState FakeServiceManager::QueryState(const ServiceEntry& service) { return StateOf(service.name); }

bool FakeServiceManager::Start(const ServiceEntry& service) {
  std::lock_guard<std::mutex> guard(lock_);
  calls_.push_back("start " + service.name);
  auto it = services_.find(service.name);
  if (it == services_.end()) return false;
  it->second.state = ssRunning;
  return true;
}

bool FakeServiceManager::Stop(const ServiceEntry& service) {
  std::lock_guard<std::mutex> guard(lock_);
  calls_.push_back("stop " + service.name);
  auto it = services_.find(service.name);
  if (it == services_.end()) return false;
  // With ignoresStop the request succeeds but the state stays, so ssRunning stays ssRunning.
  if (!it->second.ignoresStop) it->second.state = ssStopped;
  return true;
}

bool FakeServiceManager::Kill(const ServiceEntry& service) {
  std::lock_guard<std::mutex> guard(lock_);
  calls_.push_back("kill " + service.name);
  auto it = services_.find(service.name);
  if (it == services_.end()) return false;
  // Kill stops the service even when it ignores Stop.
  it->second.state = ssStopped;
  return true;
}
