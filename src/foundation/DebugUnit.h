#pragma once
// The debug record of the shared server code: a text and 16 bytes that a
// debugging aid can fill. Nothing in this program fills or reads it; it
// lives for the whole process and is released at exit.
#include <array>
#include <cstdint>
#include <string>

struct TDebugStruct {
  std::string Text;
  std::array<uint8_t, 16> Data{};
};

extern TDebugStruct DebugRecord;
