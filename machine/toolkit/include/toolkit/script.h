// The Setup Toolkit's setup script and copy list. FOpenInf reads the script (qx7mrv.inf)
// from the image; the copy list collects section files with their sources and targets;
// LcbGetCopyListCost fills per-drive cost lists; GrcCopyFilesInCopyList copies with the
// gauge and billboards.
#pragma once

#include "win32/types.h"

// Result of GrcCopyFilesInCopyList: 0 for success, kGrcUserQuit when the user quit the
// copy, otherwise the system error code of the failed file (2 a missing source, 112 a full
// disk ...).
constexpr INT kGrcOkay = 0;
constexpr INT kGrcUserQuit = 48;

extern "C" {
// Opens the setup script at path (a Windows path). FALSE when it cannot be read or parsed.
// check and checkSymbols are accepted for the caller's habits.
BOOL WINAPI FOpenInf(LPCSTR path, BOOL check, BOOL checkSymbols);
// Fills the list symbol with field n (1-based) of every line of section. FALSE when no
// script is open or it has no such section.
BOOL WINAPI FMakeListInfSectionField(LPCSTR symbol, LPCSTR section, INT field);

// Empties the copy list.
void WINAPI ResetCopyList();
// Adds every file of section: source srcDir + its medium path, target dstDir + its install
// path, with the size the script gives. FALSE when no script is open or the section is
// missing or malformed.
BOOL WINAPI FAddSectionFilesToCopyList(LPCSTR section, LPCSTR srcDir, LPCSTR dstDir);
// Fills costList and needList with 26 decimal items, item n for drive letter 64 + n: the
// bytes the copy list needs there (sizes rounded up to the drive's cluster, less what the
// files it replaces take now, plus item n of extraList when that list exists) and that cost
// minus the drive's free bytes; every sum saturates at the largest int64. Returns the total
// cost (capped at 0x7FFFFFFF), or -1 when the lists cannot be written or the free space of a
// drive the copy list writes to cannot be read (the log that is open then names the drive,
// the call and its error).
LONG WINAPI LcbGetCopyListCost(LPCSTR extraList, LPCSTR costList, LPCSTR needList);
// Places the copy gauge.
BOOL WINAPI ProSetPos(INT x, INT y);
// Registers a billboard: a dialog of dll shown during the copy for ticks of its share.
BOOL WINAPI FAddToBillboardList(LPCSTR dll, UINT id, LPCSTR procedure, LONG ticks);
// Copies every file of the copy list (directories created as needed), moving the gauge.
INT WINAPI GrcCopyFilesInCopyList(HINSTANCE instance);
}
