// The setup's side of the dialog library: running a dialog by procedure name and id,
// reading its event, the symbol operations every page uses, the wait cursor and joined
// string resources. Every operation ends the run through the fatal exit (1024) when the
// toolkit fails or a value does not fit its buffer; a quit message ends it with 1025.
#pragma once

#include <cstdint>
#include <string>

#include "setup/base/install_state.h"

namespace qx7::setup {

// Event codes: the sum of an event word's first two bytes.
enum DialogEvent : uint16_t {
  kEventBack = 131,
  kEventCancel = 132,
  kEventTools = 133,
  kEventDescription = 137,
  kEventHelp = 141,
  kEventContinue = 146,
  kEventReadme = 151,
  kEventLanguages = 154,
  kEventExit = 157,
};

constexpr const char* kDialogLibrary = "mscuistf.dll";

uint16_t EventCode(const std::string& word);

// Runs procedure with id and returns the event word read back (size: the event buffer's
// size, so at most size - 1 characters).
std::string RunDialog(SetupRun& run, unsigned id, const char* procedure, size_t size = 15);
void PopDialogs(SetupRun& run, int count);
void PopAllDialogs(SetupRun& run);
void PumpMessages(SetupRun& run);

std::string ReadSymbol(SetupRun& run, const char* name, size_t size);
unsigned ListLength(SetupRun& run, const char* name);
std::string ReadListItem(SetupRun& run, const char* name, int index, size_t size);
void WriteSymbol(SetupRun& run, const char* name, const std::string& value);
void DeleteSymbol(SetupRun& run, const char* name);

void* ShowWaitCursor(SetupRun& run);
void RestoreCursor(SetupRun& run, void* cursor);

// String id of the dialog library joined with ids id+1 .. id+8 (each separated by one
// blank) until the first empty one after the first.
std::string LoadJoinedText(SetupRun& run, unsigned id);

// One string resource of the dialog library, at most size - 1 characters.
std::string LoadDialogString(SetupRun& run, unsigned id, size_t size = 256);
// The same for a text that must not be empty where it goes (a name the user reads): when the
// library cannot give it, fallback, the English text its table holds, after a warning in the
// log (0x40000235) naming the id, the system error and the text used instead.
std::string LoadDialogStringOr(SetupRun& run, unsigned id, const char* fallback, size_t size = 256);

}  // namespace qx7::setup
