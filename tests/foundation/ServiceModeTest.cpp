/*
 * Checks how the start parameters choose service mode. A systray or nodaemon switch means
 * interactive if it is written with any prefix shown, in any case, and optionally with =value.
 * Bare words, longer names, switch values and a lone dash leave service mode on.
 */
#include "foundation/ServiceMode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(ServiceMode, TraySwitchOrNoDaemonSwitchMeansInteractive) {
  struct Case {
    std::vector<std::string> parameters;
    bool serviceMode;
  };
  const Case cases[] = {
      {{}, true},
      {{"-systray"}, false},
      {{"/NoDaemon"}, false},
      {{"--nodaemon=1"}, false},
      {{"//SYSTRAY"}, false},
      {{"-installdir=/srv", "-/systray"}, false},
      {{"systray"}, true},          // not written as a switch
      {{"-systrayx"}, true},        // another switch
      {{"-installdir=systray"}, true},
      {{"-"}, true},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const auto& p : c.parameters) shown += p + " ";
    EXPECT_EQ(ServiceModeFromParameters(c.parameters), c.serviceMode) << shown;
  }
}

}  // namespace
