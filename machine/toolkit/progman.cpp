/*
 * Exposes the program manager's groups and items as C calls. Each call opens an ApiCall, checks
 * its arguments, hands the work to the progman functions and turns the outcome into a BOOL with an
 * error code. A MachineError is caught here, so it does not cross the C boundary, and is reported
 * as a write fault.
 */
#include "toolkit/progman.h"

#include <string>

#include "image/machine_error.h"
#include "image/text_util.h"
#include "win32/ui/program_manager.h"
#include "win32/kernel/runtime.h"

using qx7::machine::ApiCall;
namespace progman = qx7::machine::progman;

extern "C" {

BOOL WINAPI FCreateProgManGroup(LPCSTR group, LPCSTR path, INT option) {
  ApiCall call("FCreateProgManGroup", {{"group", group}, {"path", path}, {"option", option}});
  if (call.faulted()) return call.Fail(FALSE);
  if (!group || !*group) return call.Fail(FALSE, ERROR_INVALID_PARAMETER);
  try {
    progman::CreateGroup(group);
  } catch (const qx7::machine::MachineError&) {
    return call.Fail(FALSE, ERROR_WRITE_FAULT);
  }
  return call.Succeed(TRUE);
}

BOOL WINAPI FShowProgManGroup(LPCSTR group, LPCSTR command, INT option) {
  ApiCall call("FShowProgManGroup", {{"group", group}, {"command", command}, {"option", option}});
  if (call.faulted()) return call.Fail(FALSE);
  if (!group || !*group) return call.Fail(FALSE, ERROR_INVALID_PARAMETER);
  try {
    if (!progman::ShowGroup(group, command ? command : "")) return call.Fail(FALSE, ERROR_FILE_NOT_FOUND);
  } catch (const qx7::machine::MachineError&) {
    return call.Fail(FALSE, ERROR_WRITE_FAULT);
  }
  return call.Succeed(TRUE);
}

BOOL WINAPI FCreateProgManItem(LPCSTR group, LPCSTR item, LPCSTR command, INT option) {
  ApiCall call("FCreateProgManItem", {{"group", group}, {"item", item}, {"command", command}, {"option", option}});
  if (call.faulted()) return call.Fail(FALSE);
  if (!group || !*group || !item) return call.Fail(FALSE, ERROR_INVALID_PARAMETER);
  auto fields = qx7::machine::Split(item, ',');
  // Makes the indexes up to 5 valid however few commas the text holds: "Readme" alone gets an
  // empty icon (field 1) and working directory (field 5). Fields past the sixth are dropped.
  fields.resize(6);
  progman::Item entry{fields[0], command ? command : "", fields[1], fields[5]};
  if (entry.title.empty()) return call.Fail(FALSE, ERROR_INVALID_PARAMETER);
  try {
    // A false result means the item was not added, which callers see as "file not found", as for a
    // group that does not exist.
    if (!progman::AddItem(group, entry, (option & cmoOverwrite) != 0)) return call.Fail(FALSE, ERROR_FILE_NOT_FOUND);
  } catch (const qx7::machine::MachineError&) {
    return call.Fail(FALSE, ERROR_WRITE_FAULT);
  }
  return call.Succeed(TRUE);
}

}
