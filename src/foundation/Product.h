#pragma once
// Fixed product identity shown by the console.

namespace product {

inline constexpr const char* kTitle = "Corvane DezaZizuvi Administration";

}  // namespace product
