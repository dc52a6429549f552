/*
 * Each service answers without touching any file: InsertBodyText returns messageFile (nothing
 * done), the RFC 822 check finds no violation, repair and routing answer false with flag cleared,
 * and no template is sent.
 */
#include "delivery/MimeBodyEdit.h"

// Stand-ins until the body editor lands: nothing is changed or sent.
std::string InsertBodyText(const std::string& messageFile, const std::string&, const std::string&, bool, bool,
                           const TSMTPConnection*) {
  return messageFile;
}
bool MessageViolatesRFC822(const std::string&, std::uint8_t) { return false; }
bool FixRFC822Message(TSMTPConnection&) { return false; }
void SendTemplateMessage(const TSMTPConnection*, const std::string&, const std::string&, bool, std::uint8_t, bool,
                         const std::string&, const std::string&) {}
bool RouteAddress(std::string&, const std::string&, bool& flag) {
  flag = false;
  return false;
}
