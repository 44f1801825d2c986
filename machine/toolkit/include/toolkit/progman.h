// The Setup Toolkit's Program Manager groups: a group is made, shown and filled with items.
#pragma once

#include "win32/types.h"

// FCreateProgManItem option: replace an item of the same title.
constexpr INT cmoOverwrite = 1024;

extern "C" {
// Creates the group (nothing when it exists). path and option are accepted for the caller's
// habits. FALSE for an empty name or when the groups cannot be written.
BOOL WINAPI FCreateProgManGroup(LPCSTR group, LPCSTR path, INT option);
// Shows the group with the show command (a digit as Program Manager takes it). FALSE for a
// group that does not exist.
BOOL WINAPI FShowProgManGroup(LPCSTR group, LPCSTR command, INT option);
// Adds an item to the group. item is "title,icon,,,,working directory" (missing fields are
// empty); command is the command line; option cmoOverwrite replaces an item of the same
// title. FALSE for a group that does not exist or an empty title.
BOOL WINAPI FCreateProgManItem(LPCSTR group, LPCSTR item, LPCSTR command, INT option);
}
