// Address routing of downloaded mail: any bytes as a remote account's
// routing file, asked about a few addresses. An address no line matched is
// unchanged and raises no flag; the same question gets the same answer.
#include <string>

#include "FuzzInstallation.h"
#include "FuzzSupport.h"
#include "FuzzTarget.h"
#include "message/MimeBodyEdit.h"

CORVANE_FUZZ_TARGET(routing_file) {
  fuzz::FreshInstallation();
  fuzz::WriteInstallFile("config/acct.rt", fuzz::AsText(data, size));
  for (const char* given : {"john@fuzz.test", "Mary <Mary@Old.Example>", "bare", "a@b@c", "", "<>"}) {
    std::string address = given;
    bool flag = false;
    const bool matched = RouteAddress(address, "acct.rt", flag);
    if (!matched) {
      CORVANE_FUZZ_CHECK(address == given);
      CORVANE_FUZZ_CHECK(!flag);
    }
    std::string again = given;
    bool flagAgain = false;
    CORVANE_FUZZ_CHECK(RouteAddress(again, "acct.rt", flagAgain) == matched);
    CORVANE_FUZZ_CHECK(again == address && flagAgain == flag);
  }
  return 0;
}
