#pragma once
// Delivery to a static-route account: a condition decides whether the
// route takes the message, then the route forwards, relays, delivers or
// deletes it.
//
// Condition (RouteFilterMode): 0 the first filter of the filter file
// (RouteFilterFile, relative to the config folder) must hold; a missing or
// empty file counts as holding. 1 the external filter (ExternalFilter, run
// type RouteExecType) must accept. Anything else: always. A route whose
// condition fails answers false and does nothing else.
//
// Then the "Forward to:" list (RouteForwardTo) gets copies, and by
// RouteAction: 0 the message goes to the address RouteValue; 1 to the local
// part of the message's "To:" header at the domain RouteValue; 2 the
// recipient is queued through the host RouteValue; 3 the message is
// consumed; 4 the recipient is delivered in this server (a route account
// that would take it again hands it to the domain's own rules instead), and
// with RouteForward it is also queued out. A fresh record carries the
// message (sender, file, spam verdict, message id and Nesting copied), so
// a route that leads back to itself ends at the nesting limit.
//
// A "To:" local part holding ";", ",", "<", ">", "@", a blank or a control
// character is no address and could add recipients of its own: action 1
// then routes nothing and logs it.
//
// Runs on the delivering thread; true unless the condition failed.
#include <string>

struct TSMTPConnection;
class TAccountRecord;

bool DeliverStaticRoute(TSMTPConnection& record, const TAccountRecord& account, const std::string& address);
// True for a local part action 1 may put in front of its domain.
bool IsRoutableLocalPart(const std::string& localPart);
