// How the Setup Toolkit calls a dialog procedure of a dialog library (mscuistf.dll). Every
// procedure is an export of this one signature:
//
//   extern "C" BOOL WINAPI FProdDlgProc(const Qx7DialogCall* call);
//
// The procedure shows dialog call->id (or, when call->continued is set, carries on the
// dialog of that id that is already on top of the toolkit's dialog stack), exchanges its
// data through toolkit symbols, writes the event word into "DLGEVENT" and returns TRUE. A
// modeless procedure (FModelessDlgProc, the billboards) shows its dialog and returns at
// once; the dialog stays until the toolkit pops it. FALSE means the dialog could not be
// shown (an id the procedure does not know, a null call); DLGEVENT is then left alone.
#pragma once

#include "win32/types.h"

struct Qx7DialogCall {
  UINT size;                  // sizeof(Qx7DialogCall): later members are added at the end
  HWND frame;                 // the toolkit's frame window (may be null)
  UINT id;                    // the dialog id
  LPCSTR procedure;           // the procedure's own name, as the toolkit looked it up
  LPCSTR helpLibrary;         // FDoDialogExt's help library, dialog id and procedure
  UINT helpId;
  LPCSTR helpProcedure;
  BOOL continued;             // the same dialog is on top of the stack already
};

using Qx7DialogProc = BOOL(WINAPI*)(const Qx7DialogCall* call);
