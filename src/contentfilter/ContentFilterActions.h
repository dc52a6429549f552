#pragma once
// Running the loaded content filters over one message and carrying out the
// actions of those that match; and the process-wide tarpit list.
//
// (The declarations below are the contract other units rely on; the rest
// of this unit's interface is added beside them.)
#include <cstdint>
#include <string>

struct TSMTPConnection;
struct TContentFilterRecord;

// 1 when the message is rejected. reply, deleteMessage and smtpReply start
// empty, 0 and 0. state is the content scan of the spam check, or null.
std::uint8_t ApplyContentFilters(TSMTPConnection& connection, std::string& reply, std::uint8_t& deleteMessage,
                                 TContentFilterRecord* state, std::uint8_t& smtpReply);

// 1 when the address was added to the tarpit list or refreshed; minutes 0
// means the server's tarpit period.
std::uint8_t TarpitIP(const std::string& address, std::int32_t minutes);
