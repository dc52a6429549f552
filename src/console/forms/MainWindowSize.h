#pragma once
// The main window's size before a saved placement applies: wide enough for
// the navigation, the accounts tree and an account page side by side, and
// the size of the program's offscreen picture (--screenshot).
inline constexpr int kMainWindowDefaultWidth = 1120;
inline constexpr int kMainWindowDefaultHeight = 720;
