#pragma once
// Service programs run directly, without a service manager of the system.
//
// Start runs the entry's program with its arguments in its working folder,
// detached from the caller (own session, standard streams on /dev/null, none
// of the caller's other descriptors), and writes the child's process id to
// the pid file (replaced atomically; a missing folder is created with mode
// 0700). A service whose pid file already names its running program is left
// alone and Start succeeds.
//
// The pid file is trusted only as far as it can be checked: the process it
// names must be alive, not a zombie, and run the entry's program (its
// executable is the program file, links resolved). Otherwise the service
// counts as stopped, and Stop and Kill touch nothing, so a stale pid file
// never gets another process signalled. Stop sends SIGTERM, Kill SIGKILL.
// Children this manager started are reaped when their state is asked for.
//
// IsInstalled: the program file exists and may be executed. States are
// ssRunning or ssStopped.
#include "platform/ServiceManager.h"

class ProcessServiceManager : public ServiceManager {
 public:
  bool IsInstalled(const ServiceEntry& service) override;
  ServiceState QueryState(const ServiceEntry& service) override;
  bool Start(const ServiceEntry& service) override;
  bool Stop(const ServiceEntry& service) override;
  bool Kill(const ServiceEntry& service) override;
};
