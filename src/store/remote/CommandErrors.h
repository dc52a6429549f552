#pragma once
// How many remote exchanges failed with a reply that could not be decoded:
// each ran (or, with none installed, would have run) the command-error hook
// of CommandClient.h, which shows "Command error.". A caller that reports a
// failed sequence of exchanges itself compares the count with the one from
// before the sequence, so the administrator does not get the same error
// twice. Safe from any thread; kept by CommandClient.cpp.
#include <cstdint>

std::uint64_t CommandErrorsReported();
