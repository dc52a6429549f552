#pragma once
// Where the console's list views keep their column layouts: in the console
// preferences, under a subkey named after the list (SavedLayouts.h). Every
// list view of the console hands ConsoleListLayouts() to AutoSaveLayout.
//
// The store is read at each call from ConsolePreferenceStore(), so a list
// that outlives the preference store saves nothing instead of writing into
// freed memory. The object lives for the whole process.
#include "ui/components/ExtListViewManagement.h"

IListLayoutStore& ConsoleListLayouts();
