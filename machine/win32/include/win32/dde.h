// Dynamic data exchange, client side, as far as a setup talks to Program Manager: an
// instance, string handles, a conversation with the service "Progman" on the topic
// "Progman", execute transactions of Program Manager's bracketed commands, and the
// instance's last DDE error. The results are DDE's own codes (DMLERR_*), never the thread's
// last error.
//
// Program Manager answers on Windows NT 3.50 and 3.51; on Windows NT 4.0 and Windows 95 the
// shell answers the same conversation for the programs of that period. On every system the
// commands work on the machine's one store of program groups (the toolkit's group calls
// see the same groups).
#pragma once

#include "win32/types.h"

struct HCONV__;
using HCONV = HCONV__*;
struct HSZ__;
using HSZ = HSZ__*;
struct HDDEDATA__;
using HDDEDATA = HDDEDATA__*;

using PFNCALLBACK = HDDEDATA(CALLBACK*)(UINT type, UINT format, HCONV conv, HSZ hsz1, HSZ hsz2, HDDEDATA data,
                                         ULONG_PTR data1, ULONG_PTR data2);

struct SECURITY_QUALITY_OF_SERVICE {
  DWORD Length;
  int ImpersonationLevel;
  BYTE ContextTrackingMode;
  BYTE EffectiveOnly;
};

struct CONVCONTEXT {
  UINT cb;
  UINT wFlags;
  UINT wCountryID;
  int iCodePage;
  DWORD dwLangID;
  DWORD dwSecurity;
  SECURITY_QUALITY_OF_SERVICE qos;
};
using PCONVCONTEXT = CONVCONTEXT*;

// DdeInitializeA flags.
constexpr DWORD APPCLASS_STANDARD = 0x00000000;
constexpr DWORD APPCLASS_MONITOR = 0x00000001;
constexpr DWORD APPCMD_CLIENTONLY = 0x00000010;
constexpr DWORD APPCMD_FILTERINITS = 0x00000020;
constexpr DWORD CBF_FAIL_SELFCONNECTIONS = 0x00001000;
constexpr DWORD CBF_FAIL_CONNECTIONS = 0x00002000;
constexpr DWORD CBF_FAIL_ADVISES = 0x00004000;
constexpr DWORD CBF_FAIL_EXECUTES = 0x00008000;
constexpr DWORD CBF_FAIL_POKES = 0x00010000;
constexpr DWORD CBF_FAIL_REQUESTS = 0x00020000;
constexpr DWORD CBF_FAIL_ALLSVRXACTIONS = 0x0003F000;
constexpr DWORD CBF_SKIP_CONNECT_CONFIRMS = 0x00040000;
constexpr DWORD CBF_SKIP_REGISTRATIONS = 0x00080000;
constexpr DWORD CBF_SKIP_UNREGISTRATIONS = 0x00100000;
constexpr DWORD CBF_SKIP_DISCONNECTS = 0x00200000;
constexpr DWORD CBF_SKIP_ALLNOTIFICATIONS = 0x003C0000;

// String handle code pages.
constexpr int CP_WINANSI = 1004;
constexpr int CP_WINUNICODE = 1200;

// Transaction types.
constexpr UINT XCLASS_BOOL = 0x1000;
constexpr UINT XCLASS_DATA = 0x2000;
constexpr UINT XCLASS_FLAGS = 0x4000;
constexpr UINT XCLASS_NOTIFICATION = 0x8000;
constexpr UINT XTYPF_NOBLOCK = 0x0002;
constexpr UINT XTYP_ADVSTART = 0x0030 | XCLASS_BOOL;
constexpr UINT XTYP_ADVSTOP = 0x0040 | XCLASS_NOTIFICATION;
constexpr UINT XTYP_EXECUTE = 0x0050 | XCLASS_FLAGS;
constexpr UINT XTYP_POKE = 0x0090 | XCLASS_FLAGS;
constexpr UINT XTYP_REQUEST = 0x00B0 | XCLASS_DATA;
constexpr DWORD TIMEOUT_ASYNC = 0xFFFFFFFF;

// DDE errors.
constexpr UINT DMLERR_NO_ERROR = 0;
constexpr UINT DMLERR_ADVACKTIMEOUT = 0x4000;
constexpr UINT DMLERR_BUSY = 0x4001;
constexpr UINT DMLERR_DATAACKTIMEOUT = 0x4002;
constexpr UINT DMLERR_DLL_NOT_INITIALIZED = 0x4003;
constexpr UINT DMLERR_DLL_USAGE = 0x4004;
constexpr UINT DMLERR_EXECACKTIMEOUT = 0x4005;
constexpr UINT DMLERR_INVALIDPARAMETER = 0x4006;
constexpr UINT DMLERR_LOW_MEMORY = 0x4007;
constexpr UINT DMLERR_MEMORY_ERROR = 0x4008;
constexpr UINT DMLERR_NOTPROCESSED = 0x4009;
constexpr UINT DMLERR_NO_CONV_ESTABLISHED = 0x400A;
constexpr UINT DMLERR_POKEACKTIMEOUT = 0x400B;
constexpr UINT DMLERR_POSTMSG_FAILED = 0x400C;
constexpr UINT DMLERR_REENTRANCY = 0x400D;
constexpr UINT DMLERR_SERVER_DIED = 0x400E;
constexpr UINT DMLERR_SYS_ERROR = 0x400F;
constexpr UINT DMLERR_UNADVACKTIMEOUT = 0x4010;
constexpr UINT DMLERR_UNFOUND_QUEUE_ID = 0x4011;

extern "C" {
// Registers a DDE instance (*instance 0) and returns DMLERR_NO_ERROR with its id in
// *instance; with a nonzero *instance it changes that instance's flags. The callback is
// never called: no transaction of this machine completes later or notifies.
UINT WINAPI DdeInitializeA(LPDWORD instance, PFNCALLBACK callback, DWORD command, DWORD reserved);
BOOL WINAPI DdeUninitialize(DWORD instance);
UINT WINAPI DdeGetLastError(DWORD instance);
// String handles compare case-insensitively; creating the same string again gives the same
// handle with one more reference. Texts of more than 255 characters are refused.
HSZ WINAPI DdeCreateStringHandleA(DWORD instance, LPCSTR text, int codePage);
BOOL WINAPI DdeFreeStringHandle(DWORD instance, HSZ hsz);
// A null service or topic matches any; Program Manager is service and topic "Progman".
HCONV WINAPI DdeConnect(DWORD instance, HSZ service, HSZ topic, PCONVCONTEXT context);
BOOL WINAPI DdeDisconnect(HCONV conv);
// XTYP_EXECUTE: data is the command text (dataSize counts its zero). A synchronous call
// returns nonzero when every command was carried out, else 0 with DMLERR_NOTPROCESSED. With
// TIMEOUT_ASYNC it returns nonzero and the transaction's id in *result, and the outcome is
// not reported to the caller.
HDDEDATA WINAPI DdeClientTransaction(LPBYTE data, DWORD dataSize, HCONV conv, HSZ item, UINT format, UINT type,
                                     DWORD timeout, LPDWORD result);
}
