/*
 * Expands a web address for a message, fetches it, and discards the downloaded reply file.
 */
#include "delivery/RequestURL.h"

#include <unistd.h>

#include "foundation/FileUnit.h"
#include "foundation/net/HTTPUnit.h"
#include "message/SMTPConnection.h"
#include "message/SystemVariableUnit.h"

bool RequestURL(TSMTPConnection& record, const std::string& address) {
  const std::string url = ExpandSystemVariables(record, address, true, true);
  std::string reply;
  const bool answered = DownloadHttpFile(url, reply);
  // The reply file is deleted unread, even when the download failed.
  if (!reply.empty()) ::unlink(NativePath(reply).c_str());
  return answered && !reply.empty();
}
