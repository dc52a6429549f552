#pragma once
// The forms of the service settings pages that are built, registered with
// the console's table of forms (ConsoleMain.h) by the program's main before
// the main block runs; each is then made in its place in the creation order.
class TConsoleFormTable;

void RegisterPageForms(TConsoleFormTable& table);
