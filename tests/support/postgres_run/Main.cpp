// Starts and stops the PostgreSQL server that the test processes of one
// ctest run share (see PostgresServer): "start <state file>" before the
// first test that needs it, "stop <state file>" after the last.
#include <cstdio>
#include <cstring>
#include <string>

#include "support/PostgresServer.h"

int main(int argc, char** argv) {
  if (argc != 3 || (std::strcmp(argv[1], "start") != 0 && std::strcmp(argv[1], "stop") != 0)) {
    std::fprintf(stderr, "usage: %s start|stop <state file>\n", argv[0]);
    return 2;
  }
  const std::string stateFile = argv[2];
  if (std::strcmp(argv[1], "stop") == 0) {
    testsupport::PostgresServer::StopForRun(stateFile);
    return 0;
  }
  std::string whyNot;
  const bool ok = testsupport::PostgresServer::StartForRun(stateFile, whyNot);
  // Without a server the tests fall back to their own, or skip as they do
  // on a machine without PostgreSQL: the reason is shown, the run goes on.
  if (!whyNot.empty()) std::printf("No shared PostgreSQL server: %s\n", whyNot.c_str());
  return ok ? 0 : 1;
}
