#pragma once
// A web address that an account or a route calls for a message: the
// address's system variables are expanded with every inserted value
// URL-encoded (so a value from the message cannot add parameters or change
// the path), the address is fetched (DownloadHttpFile) and the reply body,
// which nobody reads, is deleted. True when a reply body came back.
//
// The program puts it into the message engine services (RequestURL), where
// the external filters of type 3 find it. Runs on the caller's thread and
// waits for the server within the HTTP client's time-outs.
#include <string>

struct TSMTPConnection;

bool RequestURL(TSMTPConnection& record, const std::string& address);
