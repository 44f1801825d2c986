// main() of every program of the machine: see win32/program_entry.h.
#include "win32/process.h"
#include "win32/process/program_entry.h"

int main(int argc, char** argv) { return qx7::machine::RunProgram(argc, argv, &ProgramMain); }
