// Bypass lists: any bytes as a list (which is also the list its include
// lines may name), asked about a message and about single addresses. The
// same question gets the same answer, and includes end even when the list
// names itself or another copy of itself.
#include <string>

#include "FuzzInstallation.h"
#include "FuzzSupport.h"
#include "FuzzTarget.h"
#include "message/BypassLists.h"
#include "message/SMTPConnection.h"

CORVANE_FUZZ_TARGET(bypass_list) {
  fuzz::FreshInstallation();
  const std::string_view text = fuzz::AsText(data, size);
  const std::string list = fuzz::WriteInstallFile("config/bypass.dat", text);
  fuzz::WriteInstallFile("config/other.dat", text);
  fuzz::WriteInstallFile("config/third.dat", "{bypass.dat}\n{other.dat}\n");

  TSMTPConnection m;
  m.Sender = "<Sender@Example.org>";
  SetRecipientList(m, "a@fuzz.test;b@other.test");
  m.ExtraRecipient = "c@fuzz.test";
  m.HasRemoteIP = true;
  m.RemoteIP = "10.1.2.3";
  const bool first = CheckBypassList(m, list, "");
  CORVANE_FUZZ_CHECK(CheckBypassList(m, list, "") == first);
  (void)CheckBypassList(m, list, "d@fuzz.test");
  (void)AddressInBypassList("sender@example.org", list);
  return 0;
}
