// C-style file access over the machine's files: the stdio subset the setup reads and writes
// text files with. It is a small layer over the file calls, so it sees the same image,
// confinement, locked files, capacity and fault plan; each CrtFOpen counts as one call
// named "fopen", each CrtFGets as one named "fgets".
//
// Modes are those of the Windows C runtime: "r", "w", "a", "r+", "w+", "a+", each with an
// optional "b" (binary) or "t" (text, the default). In text mode "\r\n" reads as "\n", a
// Ctrl-Z (0x1A) ends the file, and "\n" is written as "\r\n"; binary mode passes bytes as
// they are. "a" and "a+" write at the end of the file whatever the position (reads of "a+"
// start at the beginning); "a+" in text mode first drops a Ctrl-Z that ends the file. Writes are buffered: a failure (the disk
// full) shows in the call that flushes, at the latest CrtFClose, which then returns EOF.
#pragma once

#include <cstddef>
#include <cstdio>

struct CrtFile;

extern "C" {
// Null with the last error of the failed open (ERROR_FILE_NOT_FOUND, ERROR_SHARING_VIOLATION
// ...), or ERROR_INVALID_PARAMETER for a mode that is none of the above.
CrtFile* CrtFOpen(const char* winPath, const char* mode);
// Reads up to n-1 characters, stopping after a newline (which is kept), and ends them with
// a zero. Null at the end of the file with nothing read, or on an error. Each read counts as
// one call named "fgets" for the fault plan.
char* CrtFGets(char* buffer, int n, CrtFile* file);
// A non-negative value on success, EOF on failure.
int CrtFPuts(const char* text, CrtFile* file);
// The number of characters written, or a negative value on failure.
int CrtFPrintf(CrtFile* file, const char* format, ...) __attribute__((format(printf, 2, 3)));
size_t CrtFRead(void* buffer, size_t size, size_t count, CrtFile* file);
size_t CrtFWrite(const void* buffer, size_t size, size_t count, CrtFile* file);
// Non-zero once a read has met the end of the file.
int CrtFEof(CrtFile* file);
// Flushes and closes; 0, or EOF when the flush failed (the file is closed either way).
int CrtFClose(CrtFile* file);
}
