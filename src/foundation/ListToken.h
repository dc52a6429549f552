#pragma once
// Items of the ";"-separated lists the delivery code passes around
// (recipient lists, domain lists).
//
// GetListToken gives the n-th item, counting from 0, with its blanks and
// control characters trimmed at both ends; an empty text when the list has
// no such item (n negative or past the last item). Stateless, any thread.
//
// ListItems gives every item, trimmed (Trim), empty ones skipped.
#include <string>
#include <vector>

std::string GetListToken(const std::string& list, int n);
std::vector<std::string> ListItems(const std::string& list);
