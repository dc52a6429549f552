#pragma once
// The server's services on this machine (named by the type numbers of
// ServiceNames): whether they run, starting and stopping them. Acting on a
// type hosted by a shared program acts on the program.
//
// Two ways of running a service:
// - installed: a unit of the system's service manager (systemd) named after
//   the service; started, stopped and queried there. A stop that has not
//   finished within the wait ends with the unit's processes killed.
// - a program: "<install folder>/<program>" (the program file name without
//   ".exe"), started with the argument "/systray" in the install folder and
//   remembered by "<run folder>/<service name>.pid". It counts as running
//   while a listener is on its socket (see PipeUnit). Stop sends SIGTERM to
//   the process the pid file names, after checking that it runs the
//   program; a program started otherwise (no pid file of ours) gets the
//   close message over its socket. A stop that does not finish in time is
//   left as it is.
// A service is never stopped by matching process names.
//
// Waits poll every 10 ms for up to 10 seconds (SetServiceWaitTimes changes
// both) without processing messages. Nothing here raises: failures are false
// or 0. The settings below may be changed from any thread.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/ServiceManager.h"
#include "store/services/ServiceNames.h"

// The folder the service programs are installed in (native, no trailing
// "/"). Until set: the folder of the running program.
std::string ServiceInstallFolder();
void SetServiceInstallFolder(const std::string& folder);
// The native path of the type's program; empty when it has none.
std::string ServiceProgramPath(int type);
// Everything a service manager needs to know of the type's service.
ServiceEntry ServiceEntryOf(int type);

// The managers used: `installed` for units of the system's service manager
// (default: systemd), `programs` for programs run from the install folder
// (default: the process manager). A null pointer restores the default.
void SetServiceManagers(std::shared_ptr<ServiceManager> installed, std::shared_ptr<ServiceManager> programs);
// Total wait and poll step of SetServiceRunning in milliseconds.
void SetServiceWaitTimes(std::uint32_t totalMs, std::uint32_t stepMs);

// True when a listener is on the socket of the type's service (only the low
// seven bits of the type count), also when all its connection slots are
// taken.
bool FindServiceWindow(int type);
// True when the system's service manager has a unit of that service name.
bool IsInstalledAsService(const std::string& serviceName);
// True when the installed service is in `state` (ssRunning is what callers
// pass), or else when FindServiceWindow finds its listener; the state is
// not examined then. Only the low seven bits of the type count.
bool IsServiceRunning(int type, int state);
// Starts (start set) or stops the service; with wait, waits for it to get
// there. True when the request was accepted and, with wait, the service got
// there in time; for an installed service killed after the wait, whether the
// kill was accepted. A missing program file, a service without a program, or
// a program that does not run (for a stop) give false and do nothing.
bool SetServiceRunning(int type, bool start, bool wait);

// Ends the process at once (SIGKILL). Process ids below 2 and this process's
// own id are refused: 0 and -1 would reach whole process groups.
bool TerminateProcessById(int processId);
