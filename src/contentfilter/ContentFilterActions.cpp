#include "contentfilter/ContentFilterActions.h"

// Stand-ins until the filter actions land: nothing matches.
std::uint8_t ApplyContentFilters(TSMTPConnection&, std::string& reply, std::uint8_t& deleteMessage,
                                 TContentFilterRecord*, std::uint8_t& smtpReply) {
  reply.clear();
  deleteMessage = 0;
  smtpReply = 0;
  return 0;
}
std::uint8_t TarpitIP(const std::string&, std::int32_t) { return 0; }
