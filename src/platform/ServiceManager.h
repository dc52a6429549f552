#pragma once
// Starting, stopping and querying the server's services.
//
// A ServiceManager stands for one way the services can be run:
// - SystemdServiceManager: services installed as systemd units
//   ("<name>.service"), driven through systemctl;
// - ProcessServiceManager: service programs started directly from the
//   installation folder, remembered by a pid file;
// - FakeServiceManager: an in-memory stand-in for tests.
//
// Every request names the service by a ServiceEntry. Requests do not wait
// for the service to get where it was sent: callers poll QueryState. A
// service is only ever stopped or killed as itself (its unit, or the process
// its pid file names after checking that it still runs the service's
// program), never by matching process names.
//
// Nothing here raises; failures are false or ssUnknown. The managers are
// safe to call from any thread.
#include <string>
#include <vector>

// The states callers compare with; the numbers are part of the contract.
enum ServiceState : int {
  ssUnknown = 0,
  ssStopped = 1,
  ssStartPending = 2,
  ssStopPending = 3,
  ssRunning = 4,
};

struct ServiceEntry {
  // The service's name, e.g. "CorvaneSMTP": the unit name without
  // ".service", and the name of its socket.
  std::string name;
  // For programs started directly: the native path of the program (empty
  // when the service has no program of its own), its arguments, its working
  // folder and the native path of its pid file.
  std::string program;
  std::vector<std::string> arguments;
  std::string workFolder;
  std::string pidFile;
};

class ServiceManager {
 public:
  virtual ~ServiceManager() = default;

  // Whether this manager can run the service at all: a loaded unit for
  // systemd, a runnable program file for the process manager.
  virtual bool IsInstalled(const ServiceEntry& service) = 0;
  virtual ServiceState QueryState(const ServiceEntry& service) = 0;
  // True when the request was accepted.
  virtual bool Start(const ServiceEntry& service) = 0;
  // Asks the service to end (systemd stop, SIGTERM).
  virtual bool Stop(const ServiceEntry& service) = 0;
  // Ends the service at once (SIGKILL).
  virtual bool Kill(const ServiceEntry& service) = 0;
};
