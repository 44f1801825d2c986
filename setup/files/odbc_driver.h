// The product's ODBC driver: registered through the ODBC installer library that the copy put
// into the install directory's BIN, and its two files moved where that installer says.
#pragma once

#include "setup/base/install_state.h"

namespace qx7::setup {

// With "bin" current, loads InstallDirectory + "BIN\odbccp32.dll" and calls SQLInstallDriver
// for "ZOR QX7 ODBC DRIVER" of "BIN\odbc.inf"; then moves qx7cli.dll and qx7odbc.dll from BIN
// into the driver directory it answered (each one that cannot be copied is reported as
// 0x40000041 and stays), and on Windows NT 3.50 puts "MISC\qx7odbc.350" there as qx7odbc.dll.
// A library that cannot be loaded reports 0x40000110 and 0x40000111, a missing export or a
// refused registration 0x40000111, all with the system error. Restores the current directory
// and returns 0 or that system error; nothing here fails the run. The product counts one use
// of its driver: when the ODBC component's file list exists and ODBC has the driver
// registered, it is not registered again and its files go where that registration has them.
DWORD InstallODBCDriver(SetupRun& run);

}  // namespace qx7::setup
