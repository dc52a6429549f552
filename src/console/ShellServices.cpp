/*
 * Holds the one TShellServices that objects register with before the main window copies it.
 */
#include "console/ShellServices.h"

TShellServices& ShellServices() {
  // Made on the first call; every later call returns this same object.
  static TShellServices services;
  return services;
}
