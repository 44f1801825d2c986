// Setup Toolkit detection: drives, directories and files. Each call returns its answer; the
// setup's wrappers decide what a false answer means.
#pragma once

#include "win32/types.h"

extern "C" {
// FDirExists and FDoesFileExist answer FALSE for a path that is not there; one whose
// attributes cannot be read for another reason (access denied ...) is FALSE too, but as a
// failed call with that error, so a caller can tell "not there" from "could not look".
// TRUE when path names an existing directory.
BOOL WINAPI FDirExists(LPCSTR path);
// TRUE when a file can be created in the existing directory dir (a probe file is made and
// removed again).
BOOL WINAPI FIsDirWritable(LPCSTR dir);
// TRUE when file can be opened for writing: an existing file that is not read-only, locked
// or on read-only media, or a new file in a writable directory (not left behind).
BOOL WINAPI FIsFileWritable(LPCSTR file);
// TRUE when file exists and is not a directory; mode adds tests: 1 it can be opened for
// reading, 2 for writing, 3 both.
BOOL WINAPI FDoesFileExist(LPCSTR file, INT mode);
// TRUE for a syntactically valid full path "X:\name\..." on any drive letter.
BOOL WINAPI FValidPath(LPCSTR path);
// TRUE for a valid full directory path (as FValidPath; a trailing backslash is allowed).
BOOL WINAPI FValidDir(LPCSTR dir);
// Creates dir and its missing parents. TRUE when it exists afterwards. option is kept for
// the caller's habits (0 = not vital) and does not change the work.
BOOL WINAPI FCreateDir(LPCSTR dir, INT option);
// Fills the list symbol with the letters of the local hard drives ("C", "E", ...), in order.
BOOL WINAPI FGetLocalHardDrivesList(LPCSTR symbol);
// Free bytes on drive number n (1 = A), capped at 0x7FFFFFFF; -1 for a drive that does not
// exist.
LONG WINAPI LcbFreeDrive(INT drive);
}
