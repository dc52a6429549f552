#pragma once
// The DNS server test of the console's tools: one MX query to a server the
// user names, to see whether it answers.
//
// The query asks for the MX records of TMailHelperSettings.DNSTestHost and
// waits TMailHelperSettings.DNSTimeout seconds (5 when 0), as the settings
// load left them (foundation/mime/MailHelpers.h). It blocks for up to that
// time, so the console runs it as background work. Any thread; nothing
// throws.
#include <string>

// Asks the first server of the ";"-list for the MX records of DNSTestHost;
// true when it answered with reply code 0 and at least one answer.
bool TestDNSServer(const std::string& serverList);
