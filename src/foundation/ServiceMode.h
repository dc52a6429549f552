#pragma once
// The service-mode flag of the shared server code: whether the process runs
// as a background service rather than as an interactive program. The console
// itself does not act on it.
//
// The flag is true unless the command line carries the switch "systray" or
// "nodaemon" (written with a leading "-", "/", "--" or "//", in any letter
// case, optionally followed by "=value"). It is computed once, on first use,
// from the process's own command line.
#include <string>
#include <vector>

bool ServiceMode();

// The same decision over given program parameters (without the program name).
bool ServiceModeFromParameters(const std::vector<std::string>& parameters);
