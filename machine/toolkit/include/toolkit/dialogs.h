// The Setup Toolkit's dialog calls: dialogs of a dialog library run by procedure name on the
// toolkit's dialog stack, the wait cursor, and the toolkit's own message boxes. What the user
// sees comes from the dialog front end in force (the text UI or a dialog script).
//
// The dialog stack: FDoDialogExt shows a dialog and leaves it on the stack when the procedure
// returns. Showing the procedure and id that are on top again continues that dialog (it is
// not pushed twice); FKillNDialogs pops dialogs, which makes them vanish.
#pragma once

#include "win32/types.h"
#include "win32/ui.h"  // MB_OK, MB_ICONHAND ...

// MessageBox styles and results (the values are those of Windows).
constexpr UINT MB_OKCANCEL = 0x00000001;
constexpr UINT MB_ABORTRETRYIGNORE = 0x00000002;
constexpr UINT MB_YESNOCANCEL = 0x00000003;
constexpr UINT MB_YESNO = 0x00000004;
constexpr UINT MB_RETRYCANCEL = 0x00000005;
constexpr UINT MB_ICONSTOP = MB_ICONHAND;
constexpr UINT MB_ICONINFORMATION = MB_ICONASTERISK;
constexpr UINT MB_ICONWARNING = MB_ICONEXCLAMATION;
constexpr UINT MB_DEFBUTTON1 = 0x00000000;
constexpr UINT MB_DEFBUTTON2 = 0x00000100;
constexpr UINT MB_DEFBUTTON3 = 0x00000200;
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDABORT = 3;
constexpr int IDRETRY = 4;
constexpr int IDIGNORE = 5;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

// The answers of EercErrorHandler.
constexpr INT EERC_ABORT = 0;   // give up the operation
constexpr INT EERC_RETRY = 1;   // try it again
constexpr INT EERC_IGNORE = 2;  // go on as if it had worked

// The cursors the toolkit hands out (their values are the system cursor ids).
#define QX7_ARROW_CURSOR (reinterpret_cast<HCURSOR>(static_cast<uintptr_t>(32512)))
#define QX7_WAIT_CURSOR (reinterpret_cast<HCURSOR>(static_cast<uintptr_t>(32514)))

// The error code of FDoDialogExt for a procedure that does not know the dialog id.
constexpr DWORD ERROR_INVALID_CURSOR_HANDLE = 1402;

extern "C" {

// Shows dialog id of procedure, an export of the dialog library dll. dll is a file name on
// the medium: it is loaded from the directory in the symbol "STF_SRCDIR" (a Windows path
// ending in a backslash; a dll given with a directory is used as given). The procedure is
// called with a Qx7DialogCall (dialogs/dialog_call.h); it writes "DLGEVENT". The dialog
// stays on the stack. FALSE (nothing pushed) for a null or empty dll or procedure
// (ERROR_INVALID_PARAMETER), a library that cannot be loaded (LoadLibraryA's error), a
// procedure it does not export (ERROR_PROC_NOT_FOUND), or a procedure that does not know id
// (ERROR_RESOURCE_NAME_NOT_FOUND).
BOOL WINAPI FDoDialogExt(HWND frame, LPCSTR dll, UINT id, LPCSTR procedure, LPCSTR helpDll, UINT helpId,
                         LPCSTR helpProcedure);
// Pops count dialogs from the top of the stack (-1: all of them, also none). FALSE, with
// nothing popped, when count is below -1 or greater than the dialogs on the stack
// (ERROR_INVALID_PARAMETER).
BOOL WINAPI FKillNDialogs(INT count);
// Shows the wait cursor (the text UI shows a busy note) and returns the cursor that was
// shown before it.
HCURSOR WINAPI HShowWaitCursor();
// Shows cursor again (a handle HShowWaitCursor returned, or null for none). FALSE for any
// other handle (ERROR_INVALID_CURSOR_HANDLE).
BOOL WINAPI FRestoreCursor(HCURSOR cursor);
// A message box of the toolkit; returns the button chosen (IDOK ...). While the toolkit is
// silent (FSetSilent) nothing is shown and the result is IDOK at once.
INT WINAPI DoMsgBox(LPCSTR text, LPCSTR caption, UINT style);
// The toolkit's error box for a failed operation grc (a toolkit or Windows code) with up to
// three texts naming it. A vital failure offers Retry and Cancel (EERC_RETRY or EERC_ABORT),
// any other also Ignore (Abort, Retry, Ignore). While silent nothing is shown: a vital
// failure gives EERC_ABORT, any other EERC_IGNORE.
INT WINAPI EercErrorHandler(INT grc, BOOL vital, LPCSTR text1, LPCSTR text2, LPCSTR text3);

}
