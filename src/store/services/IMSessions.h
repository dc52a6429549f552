#pragma once
// The sessions connected to the IM service, and the routing of stanzas to
// them. The IM service makes the list (CreateIMServiceLists, IMServices.h);
// without it there is nobody to route to and every step here is skipped.
//
// JIDs are compared without regard to ASCII case; a bare JID is the JID
// without its resource (IMJid.h).
//
// Threads: the list and every session's output are changed under global
// lock 0. A session pointer handed out stays valid while lock 0 is held
// (re-entrant) and the IM service does not drop the session. Nothing here
// throws.
#include <string>
#include <string_view>
#include <vector>

#include "foundation/ObjectCollection.h"

// One connected session.
struct TIMSession {
  std::string JID;  // the full JID, with resource
  std::string Output;
  bool PendingOutput = false;
  int WakeSocket = -1;  // a socket whose peer the session waits on; -1 none
};

void CreateIMSessionList();
void FreeIMSessionList();
// The list, nullptr when not made. Hold global lock 0 while using it.
TObjectCollection<TIMSession>* IMSessionList();

// The first session whose full JID (full) or bare JID equals the JID (its
// resource dropped unless full), any case; nullptr when none.
TIMSession* FindIMSession(std::string_view jid, bool full);
std::vector<TIMSession*> FindIMSessions(std::string_view jid, bool full);
// Appends the text to the session's output, marks it pending and wakes it
// (one byte on its wake socket when open). Under global lock 0.
void QueueToSession(TIMSession& session, std::string_view text);
// A JID with "/" goes to that full JID's session, else to the first session
// of its bare JID; a bare JID to every session of it. True when one got it.
bool RouteToSessions(std::string_view jid, std::string_view stanza);
