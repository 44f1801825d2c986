// A DLL for the machine's module tests: a string table and a few exports, one of which works
// on the loading process's machine (to show the DLL shares it).
#include "win32/base.h"
#include "win32/string_table.h"

const Qx7StringResource QX7_STRING_TABLE[] = {
    {1, "One"},
    {101, "Setup is preparing the installation."},
    {102, ""},
    {65535, "Last id"},
    {0, nullptr},
};

extern "C" {

int Qx7TestAdd(int a, int b) { return a + b; }

// Sets the last error of the machine this DLL was loaded into.
void Qx7TestSetLastError(DWORD error) { SetLastError(error); }

}
