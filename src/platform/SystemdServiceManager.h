#pragma once
// Services installed as systemd units, driven through systemctl.
//
// Each request runs systemctl once, from an argument list (never through a
// shell), with a time-out; the unit is "<name>.service". Start and stop are
// sent without waiting for the job (--no-block); Kill sends SIGKILL to every
// process of the unit. States: "active" and "reloading" are ssRunning,
// "activating" ssStartPending, "deactivating" ssStopPending, "inactive" and
// "failed" ssStopped, anything else (systemctl missing or failing)
// ssUnknown.
//
// A name with anything but letters, digits and ":_.@-", or starting with
// "-", is refused before anything runs. On a system not booted with systemd
// (no /run/systemd/system) nothing is installed and nothing runs.
#include <cstdint>
#include <string>

#include "platform/ServiceManager.h"

struct SystemdOptions {
  // The systemctl program: a name looked up in PATH, or a native path.
  std::string systemctl = "systemctl";
  // Units of the calling user's service manager instead of the system's.
  bool userUnits = false;
  // How long one systemctl run may take, in milliseconds.
  std::uint32_t timeoutMs = 20000;
  // Answer "not installed" at once when systemd is not the running init.
  bool requireSystemd = true;
};

class SystemdServiceManager : public ServiceManager {
 public:
  SystemdServiceManager() = default;
  explicit SystemdServiceManager(SystemdOptions options) : options_(std::move(options)) {}

  bool IsInstalled(const ServiceEntry& service) override;
  ServiceState QueryState(const ServiceEntry& service) override;
  bool Start(const ServiceEntry& service) override;
  bool Stop(const ServiceEntry& service) override;
  bool Kill(const ServiceEntry& service) override;

 private:
  // Runs systemctl with the words after it; false when it could not run or
  // the unit name was refused. exitCode and output are systemctl's.
  bool Run(const std::string& verb, const std::string& extra, const ServiceEntry& service, int& exitCode,
           std::string& output);
  bool Available() const;

  SystemdOptions options_;
};
