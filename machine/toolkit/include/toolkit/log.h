// The Setup Toolkit's log file: one text file kept open from FOpenLogFile to FCloseLogFile.
// Opening writes a header line with the date and time; each FWriteToLogFile text becomes
// one line (CR LF added unless the text already ends with a line end, as message texts do).
#pragma once

#include "win32/types.h"

extern "C" {
// Opens (append != 0: appends to an existing file; else replaces it) and writes the header.
// FALSE when the file cannot be opened or written; a log already open is closed first.
BOOL WINAPI FOpenLogFile(LPCSTR path, INT append);
// Writes text as one line. option is accepted for the caller's habits (1 = always write).
// FALSE when no log is open or the write fails (a full disk, for one).
BOOL WINAPI FWriteToLogFile(LPCSTR text, INT option);
// Closes the log. TRUE also when none is open.
BOOL WINAPI FCloseLogFile();
}
