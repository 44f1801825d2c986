// The entry of a program of this machine. A program is written as
//   int ProgramMain(const char* commandLine)
// with Win32 calls only, and linked with the entry library (CMake: qx7_add_program), whose
// main() calls RunProgram. RunProgram
//  - boots the machine this process was started in: the image named by the host variable
//    QX7_MACHINE that the parent's CreateProcessA set, or else by a first argument
//    "--machine DIR" (a tool or a test starting the program directly; the remaining
//    arguments become the Windows command line after the program's name);
//  - takes over what the parent handed down: the Windows command line, the program's Windows
//    path, the current directory and the environment block;
//  - calls ProgramMain, catching ProcessExit (ExitProcess) so destructors run;
//  - shuts the machine down, which commits it;
//  - reports the 32-bit exit code to the parent through the pipe it gave (the host's 8-bit
//    exit status cannot carry 0x40000015), and returns the low byte of it as the host status.
// A machine that cannot boot or commit gives QX7_EXIT_MACHINE_FAILURE, with the reason on
// the host's standard error.
#pragma once

namespace qx7::machine {

using ProgramMainFunction = int (*)(const char* commandLine);

int RunProgram(int argc, char** argv, ProgramMainFunction programMain);

}  // namespace qx7::machine
