// The version library (VERSION.DLL): reading a file's version resource, and finding where a
// file belongs and installing it there without putting an older version over a newer one.
// Where a file of this machine keeps its resource is described in docs/programs.md.
#pragma once

#include "win32/types.h"
#include "win32/base.h"

// VS_FIXEDFILEINFO, the fixed part of a version resource ("\" of VerQueryValueA).
struct VS_FIXEDFILEINFO {
  DWORD dwSignature;  // 0xFEEF04BD
  DWORD dwStrucVersion;
  DWORD dwFileVersionMS;
  DWORD dwFileVersionLS;
  DWORD dwProductVersionMS;
  DWORD dwProductVersionLS;
  DWORD dwFileFlagsMask;
  DWORD dwFileFlags;
  DWORD dwFileOS;
  DWORD dwFileType;
  DWORD dwFileSubtype;
  DWORD dwFileDateMS;
  DWORD dwFileDateLS;
};

constexpr DWORD VS_FFI_SIGNATURE = 0xFEEF04BD;
constexpr DWORD VOS_NT_WINDOWS32 = 0x00040004;
constexpr DWORD VFT_UNKNOWN = 0;
constexpr DWORD VFT_APP = 1;
constexpr DWORD VFT_DLL = 2;
constexpr DWORD VFT_DRV = 3;
constexpr DWORD VFT2_DRV_SYSTEM = 7;

// VerFindFileA flags and results.
constexpr DWORD VFFF_ISSHAREDFILE = 0x0001;
constexpr DWORD VFF_CURNEDEST = 0x0001;     // the current copy is not in the recommended directory
constexpr DWORD VFF_FILEINUSE = 0x0002;     // the current copy is in use
constexpr DWORD VFF_BUFFTOOSMALL = 0x0004;  // a directory did not fit its buffer

// VerInstallFileA flags.
constexpr DWORD VIFF_FORCEINSTALL = 0x0001;
constexpr DWORD VIFF_DONTDELETEOLD = 0x0002;

// VerInstallFileA results (0: installed).
constexpr DWORD VIF_TEMPFILE = 0x00000001;         // the temporary copy is left in the destination
constexpr DWORD VIF_MISMATCH = 0x00000002;         // the files differ; VIFF_FORCEINSTALL overrides
constexpr DWORD VIF_SRCOLD = 0x00000004;           // the new file is older than the one there
constexpr DWORD VIF_DIFFLANG = 0x00000008;         // different language or code page
constexpr DWORD VIF_DIFFCODEPG = 0x00000010;       // a code page this system cannot show
constexpr DWORD VIF_DIFFTYPE = 0x00000020;         // different type, subtype or OS
constexpr DWORD VIF_WRITEPROT = 0x00000040;        // the file there is read-only
constexpr DWORD VIF_FILEINUSE = 0x00000080;        // the file there is in use
constexpr DWORD VIF_OUTOFSPACE = 0x00000100;       // no room for the temporary copy
constexpr DWORD VIF_ACCESSVIOLATION = 0x00000200;  // access denied on a create, delete or rename
constexpr DWORD VIF_SHARINGVIOLATION = 0x00000400; // sharing violation on one of them
constexpr DWORD VIF_CANNOTCREATE = 0x00000800;     // the temporary copy cannot be made
constexpr DWORD VIF_CANNOTDELETE = 0x00001000;     // the file there cannot be deleted
constexpr DWORD VIF_CANNOTRENAME = 0x00002000;     // the copy cannot take the file's name
constexpr DWORD VIF_CANNOTDELETECUR = 0x00004000;  // the copy elsewhere cannot be deleted
constexpr DWORD VIF_OUTOFMEMORY = 0x00008000;
constexpr DWORD VIF_CANNOTREADSRC = 0x00010000;
constexpr DWORD VIF_CANNOTREADDST = 0x00020000;
constexpr DWORD VIF_BUFFTOOSMALL = 0x00040000;     // the temporary file's name did not fit

extern "C" {

// The size of the block GetFileVersionInfoA fills for the file, or 0 with the last error
// (ERROR_FILE_NOT_FOUND, ERROR_RESOURCE_DATA_NOT_FOUND for a file without a version
// resource ...). *handle, when given, is set to 0, as documented.
DWORD WINAPI GetFileVersionInfoSizeA(LPCSTR fileName, LPDWORD handle);
// Copies the file's version resource into data (size bytes; a shorter buffer gets the
// resource cut to fit). handle is ignored.
BOOL WINAPI GetFileVersionInfoA(LPCSTR fileName, DWORD handle, DWORD size, LPVOID data);
// Finds a value in a block from GetFileVersionInfoA: "\" the VS_FIXEDFILEINFO,
// "\VarFileInfo\Translation" the array of language and code-page words,
// "\StringFileInfo\040904E4\FileVersion" a string (in the ANSI code page; *length in
// characters with the zero). *buffer points into block. False with
// ERROR_RESOURCE_TYPE_NOT_FOUND when the block has no such value.
BOOL WINAPI VerQueryValueA(LPCVOID block, LPCSTR subBlock, LPVOID* buffer, PUINT length);

// Where to install fileName: szDestDir receives the recommended directory (the system
// directory for a shared file, appDir otherwise), szCurDir the directory of the copy the
// system would use now ("" when there is none). The lengths are the buffers' sizes on entry
// and the lengths written (with the zero) on return, or the sizes needed.
DWORD WINAPI VerFindFileA(DWORD flags, LPCSTR fileName, LPCSTR winDir, LPCSTR appDir, LPSTR curDir,
                          PUINT curDirLength, LPSTR destDir, PUINT destDirLength);
// Installs srcDir\srcFileName as destDir\destFileName through a temporary copy in destDir,
// unless the file there is newer or differs (then the copy is left and its name returned in
// tmpFile, with VIF_TEMPFILE). curDir is the directory of the current copy (VerFindFileA's);
// the copy there is deleted when it is elsewhere, unless VIFF_DONTDELETEOLD.
DWORD WINAPI VerInstallFileA(DWORD flags, LPCSTR srcFileName, LPCSTR destFileName, LPCSTR srcDir,
                             LPCSTR destDir, LPCSTR curDir, LPSTR tmpFile, PUINT tmpFileLength);
}
