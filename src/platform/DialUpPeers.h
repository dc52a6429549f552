#pragma once
// The machine's dial-up connections: the peer files of pppd, one file per
// connection in /etc/ppp/peers (another folder for tests). The names are
// the files' names, sorted; hidden files, editor back-ups ("name~") and
// anything that is not a regular file are left out. A missing or unreadable
// folder gives an empty list. Nothing throws.
#include <string>
#include <vector>

inline constexpr const char* kDialUpPeersFolder = "/etc/ppp/peers";

std::vector<std::string> ListDialUpConnections(const std::string& folder = kDialUpPeersFolder);
