#pragma once
// The small text routines of the instant-messaging files: JIDs, the field
// encoding of the IM store files, subscription names and the text of a
// message for the IM log.
//
// A JID is "local@domain/resource"; the resource is everything after the
// first "/". JIDs are compared without regard to ASCII case.
//
// Field encoding: every byte that is not an ASCII letter or digit or one of
// "!", "-", ".", "/", "@", "_" is written as "%" and two lower-case
// hexadecimal digits (bytes of 128 and above too, one escape per byte). The
// decoder takes upper- and lower-case digits; a "%" without two hexadecimal
// digits behind it stays as it is, and a decoded "%" is not decoded again.
// Encoded text holds no ";", CR, LF or blank, so an encoded field never
// splits a line or a ";"-list.
//
// Nothing here throws, locks or touches the disk.
#include <cstdint>
#include <string>
#include <string_view>

// The text before the first "/".
std::string StripResource(std::string_view jid);
// StripResource, lower-cased: the form in which bare JIDs are compared.
std::string BareJIDKey(std::string_view jid);

std::string PercentEncodeField(std::string_view text);
std::string PercentDecodeField(std::string_view text);

// Subscription bits of a roster entry.
inline constexpr std::int32_t kSubscriptionTo = 1;
inline constexpr std::int32_t kSubscriptionFrom = 2;
inline constexpr std::int32_t kSubscriptionRemoved = 4;

// "remove" when bit 4 is set; else "both" (1 and 2), "from" (2), "to" (1)
// or "none".
std::string SubscriptionText(std::int32_t flags);

// A message text as the IM log writes it: HTML turned into plain text when
// it holds "<", else XML-unescaped; then, when it holds a line feed, every
// line feed becomes a blank and carriage returns go; otherwise every
// carriage return becomes a blank. One log line never spans two.
std::string IMTextForLog(std::string_view text);
