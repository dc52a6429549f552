#pragma once
// Items of the ";"-separated lists the delivery code passes around
// (recipient lists, domain lists).
//
// GetListToken gives the n-th item, counting from 0, with its blanks and
// control characters trimmed at both ends; an empty text when the list has
// no such item (n negative or past the last item). Stateless, any thread.
#include <string>

std::string GetListToken(const std::string& list, int n);
