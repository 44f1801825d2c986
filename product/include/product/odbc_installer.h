// The ODBC installer library odbccp32.dll as its callers see it: the exports, their function
// types for GetProcAddress, and the installer's error codes (SQLInstallerError).
#pragma once

#include "product/export.h"
#include "win32/types.h"

// Installer error codes, as the ODBC installer interface numbers them.
constexpr DWORD ODBC_ERROR_GENERAL_ERR = 1;
constexpr DWORD ODBC_ERROR_INVALID_BUFF_LEN = 2;
constexpr DWORD ODBC_ERROR_COMPONENT_NOT_FOUND = 6;
constexpr DWORD ODBC_ERROR_INVALID_NAME = 7;
constexpr DWORD ODBC_ERROR_INVALID_INF = 10;
constexpr DWORD ODBC_ERROR_REQUEST_FAILED = 11;
constexpr DWORD ODBC_ERROR_USAGE_UPDATE_FAILED = 17;

// SQLInstallerError results.
constexpr SHORT SQL_SUCCESS = 0;
constexpr SHORT SQL_SUCCESS_WITH_INFO = 1;
constexpr SHORT SQL_ERROR = -1;
constexpr SHORT SQL_NO_DATA = 100;

extern "C" {
// Registers the driver that infFile (an ODBC driver description file) lists under
// [ODBC Drivers] as driver: its keywords under HKLM\SOFTWARE\ODBC\ODBCINST.INI\<driver>,
// Driver and Setup as full paths in the driver directory, its UsageCount raised by one (a
// driver registered before without a count gets 2), and driver = "Installed" under
// ODBCINST.INI\ODBC Drivers. path receives the driver directory (the system directory):
// pathMax bytes at most, cut to pathMax - 1 characters and a zero when it does not fit;
// *pathOut (may be null) the directory's whole length without the zero. FALSE on bad input
// or failure, with the last error and SQLInstallerError telling why.
QX7_PRODUCT_EXPORT BOOL WINAPI SQLInstallDriver(LPCSTR infFile, LPCSTR driver, LPSTR path, WORD pathMax, WORD* pathOut);
// Lowers the driver's UsageCount by one and gives the count left in *usageCount (may be
// null); at 0 the driver's key and its "ODBC Drivers" entry are deleted (the caller then
// deletes the driver's files). removeDataSources is accepted and has no effect: this
// installer keeps no data sources. FALSE for a driver that is not registered
// (ODBC_ERROR_COMPONENT_NOT_FOUND) or a registry call that fails.
QX7_PRODUCT_EXPORT BOOL WINAPI SQLRemoveDriver(LPCSTR driver, BOOL removeDataSources, LPDWORD usageCount);
// The error of the last installer call: errorIndex 1 is the only one kept. SQL_NO_DATA when
// that call succeeded; SQL_SUCCESS_WITH_INFO when the text was cut to fit messageMax.
QX7_PRODUCT_EXPORT SHORT WINAPI SQLInstallerError(WORD errorIndex, DWORD* errorCode, LPSTR message, WORD messageMax,
                                                  WORD* messageLength);
}

using SQLInstallDriverProc = BOOL(WINAPI*)(LPCSTR, LPCSTR, LPSTR, WORD, WORD*);
using SQLRemoveDriverProc = BOOL(WINAPI*)(LPCSTR, BOOL, LPDWORD);
using SQLInstallerErrorProc = SHORT(WINAPI*)(WORD, DWORD*, LPSTR, WORD, WORD*);
