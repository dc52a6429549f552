/*
 * Keeps the process-wide list of IM sessions and delivers stanza text to them. The list sits
 * behind a heap-held pointer that CreateIMSessionList fills and FreeIMSessionList resets; while it
 * is unset, lookups find nothing and routing reports no delivery. Every function takes global lock
 * 0, so a lookup made inside RouteToSessions nests that lock rather than waiting on it. Routing
 * picks sessions by full or bare JID and hands each to QueueToSession, which appends to the
 * session's output and nudges its wake socket.
 */
#include "store/services/IMSessions.h"

#include <sys/socket.h>

#include <memory>

#include "foundation/GlobalLocks.h"
#include "foundation/StringUnit.h"
#include "store/services/IMJid.h"

namespace {

// Never destroyed: a module may route while static objects go at exit.
std::unique_ptr<TObjectCollection<TIMSession>>& Sessions() {
  static auto* sessions = new std::unique_ptr<TObjectCollection<TIMSession>>;
  return *sessions;
}

}  // namespace

void CreateIMSessionList() {
  GlobalLockGuard lock(0);
  // A second call keeps the existing list and the sessions already in it.
  if (!Sessions()) Sessions() = std::make_unique<TObjectCollection<TIMSession>>();
}

void FreeIMSessionList() {
  GlobalLockGuard lock(0);
  Sessions().reset();
}

TObjectCollection<TIMSession>* IMSessionList() { return Sessions().get(); }

std::vector<TIMSession*> FindIMSessions(std::string_view jid, bool full) {
  std::vector<TIMSession*> found;
  GlobalLockGuard lock(0);
  TObjectCollection<TIMSession>* sessions = Sessions().get();
  if (!sessions) return found;
  // With full false, both sides lose their resource, so "a@b/x" matches sessions "a@b/y" and "a@b"
  // alike.
  const std::string wanted = full ? std::string(jid) : StripResource(jid);
  for (int i = 0; i < sessions->Count(); ++i) {
    TIMSession* s = (*sessions)[i];
    if (SameText(full ? s->JID : StripResource(s->JID), wanted)) found.push_back(s);
  }
  return found;
}

TIMSession* FindIMSession(std::string_view jid, bool full) {
  GlobalLockGuard lock(0);
  const std::vector<TIMSession*> found = FindIMSessions(jid, full);
  return found.empty() ? nullptr : found.front();
}

void QueueToSession(TIMSession& session, std::string_view text) {
  GlobalLockGuard lock(0);
  session.Output.append(text);
  session.PendingOutput = true;
  if (session.WakeSocket >= 0) {
    const char wake = 1;
    // A full socket already holds a wake-up; the session reads its buffer.
    (void)!send(session.WakeSocket, &wake, 1, MSG_DONTWAIT | MSG_NOSIGNAL);
  }
}

bool RouteToSessions(std::string_view jid, std::string_view stanza) {
  GlobalLockGuard lock(0);
  if (jid.find('/') != std::string_view::npos) {
    TIMSession* session = FindIMSession(jid, true);
    // A full JID with no exact session falls back to the first session of its bare JID.
    if (!session) session = FindIMSession(jid, false);
    if (!session) return false;
    QueueToSession(*session, stanza);
    return true;
  }
  const std::vector<TIMSession*> sessions = FindIMSessions(jid, false);
  for (TIMSession* s : sessions) QueueToSession(*s, stanza);
  return !sessions.empty();
}
