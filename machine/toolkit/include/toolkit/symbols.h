// Setup Toolkit symbols and lists. A symbol is a name (case as written) holding a list of
// strings; a value is a list of one item. Lists are 1-based. Appending to a missing symbol
// creates it, removing a missing one succeeds, reading a missing one gives "".
#pragma once

#include "win32/types.h"

extern "C" {
// Sets name to the one value. FALSE for an empty or null name.
BOOL WINAPI FSetSymbolValue(LPCSTR name, LPCSTR value);
// Copies the value into buffer (at most size - 1 characters and a terminating zero) and
// returns the value's whole length, so a result >= size tells the caller it was cut. A list
// of several items reads as {"item1","item2"}. A missing symbol reads "" and returns 0.
UINT WINAPI CbGetSymbolValue(LPCSTR name, LPSTR buffer, UINT size);
// Appends value to the list name, creating it. FALSE for an empty or null name.
BOOL WINAPI FAddListItem(LPCSTR name, LPCSTR value);
// Items in the list (1 for a plain value, 0 for a missing symbol).
USHORT WINAPI UsGetListLength(LPCSTR name);
// Item index (1-based) copied as CbGetSymbolValue does; "" and 0 outside the list.
UINT WINAPI CbGetListItem(LPCSTR name, USHORT index, LPSTR buffer, UINT size);
// Replaces item index (1-based) of an existing list. FALSE outside the list.
BOOL WINAPI FReplaceListItem(LPCSTR name, USHORT index, LPCSTR value);
// Removes name and everything it holds. A missing symbol is no failure.
BOOL WINAPI FRemoveSymbol(LPCSTR name);
}
