/*
 * Stores named lists of strings in the map that State() holds; a plain value is a list of one
 * item. The exported calls open an ApiCall, leave early on a planned fault, check the name and
 * only then touch the map, ending in Succeed or Fail. The plain functions before them work on the
 * same map directly, so both sides see each other's changes at once.
 */
#include "toolkit/symbols.h"

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "toolkit_state.h"
#include "win32/kernel/runtime.h"

using qx7::machine::ApiCall;

namespace qx7::toolkit {

namespace {

std::map<std::string, std::vector<std::string>>& Symbols() { return State().symbols; }

// Returns the full length whatever was copied, so a result of size or more means the text was cut:
// "CONTINUE" with a size of 8 stores "CONTINU" and returns 8. A null buffer just asks for the
// length. The test for a size above 0 also keeps the unsigned size - 1 from wrapping.
UINT CopyOut(const std::string& text, LPSTR buffer, UINT size) {
  if (buffer && size > 0) {
    size_t n = text.size() < size - 1 ? text.size() : size - 1;
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
  }
  return static_cast<UINT>(text.size());
}

// A single item comes out bare, several as {"ON","OFF"}, and an empty list as empty text.
std::string ListText(const std::vector<std::string>& items) {
  if (items.empty()) return "";
  if (items.size() == 1) return items[0];
  std::string out = "{";
  for (size_t i = 0; i < items.size(); ++i) {
    if (i) out += ",";
    out += "\"" + items[i] + "\"";
  }
  return out + "}";
}

bool NameOk(LPCSTR name) { return name && *name; }

}  // namespace

void SetSymbol(const std::string& name, const std::string& value) { Symbols()[name] = {value}; }
void AddListItem(const std::string& name, const std::string& value) { Symbols()[name].push_back(value); }
void RemoveSymbol(const std::string& name) { Symbols().erase(name); }

// Looks up with find, since operator[] would create the missing symbol. The reference points into
// the map, so it must not be kept past a removal of the symbol or a reset of the state.
const std::vector<std::string>& SymbolItems(const std::string& name) {
  static const std::vector<std::string> kNone;
  auto it = Symbols().find(name);
  return it == Symbols().end() ? kNone : it->second;
}

}  // namespace qx7::toolkit

using namespace qx7::toolkit;

extern "C" {

BOOL WINAPI FSetSymbolValue(LPCSTR name, LPCSTR value) {
  ApiCall call("FSetSymbolValue", {{"name", name}, {"value", value}});
  if (call.faulted()) return call.Fail(FALSE);
  if (!NameOk(name)) return call.Fail(FALSE, ERROR_INVALID_PARAMETER);
  // A null value is stored as one empty item, so the list length is then 1, not 0 as for a missing
  // symbol.
  Symbols()[name] = {value ? value : ""};
  return call.Succeed(TRUE);
}

UINT WINAPI CbGetSymbolValue(LPCSTR name, LPSTR buffer, UINT size) {
  ApiCall call("CbGetSymbolValue", {{"name", name}, {"size", size}});
  if (call.faulted()) return call.Fail(0u);
  std::string text;
  // A bad name reads like a missing symbol: empty text and a successful 0.
  if (NameOk(name)) {
    auto it = Symbols().find(name);
    if (it != Symbols().end()) text = ListText(it->second);
  }
  return call.Succeed(CopyOut(text, buffer, size));
}

BOOL WINAPI FAddListItem(LPCSTR name, LPCSTR value) {
  ApiCall call("FAddListItem", {{"name", name}, {"value", value}});
  if (call.faulted()) return call.Fail(FALSE);
  if (!NameOk(name)) return call.Fail(FALSE, ERROR_INVALID_PARAMETER);
  Symbols()[name].push_back(value ? value : "");
  return call.Succeed(TRUE);
}

USHORT WINAPI UsGetListLength(LPCSTR name) {
  ApiCall call("UsGetListLength", {{"name", name}});
  if (call.faulted()) return call.Fail(static_cast<USHORT>(0));
  if (!NameOk(name)) return call.Succeed(static_cast<USHORT>(0));
  auto it = Symbols().find(name);
  size_t n = it == Symbols().end() ? 0 : it->second.size();
  // Caps the count, because a plain cast would turn 65536 items into 0.
  return call.Succeed(static_cast<USHORT>(n > 0xFFFF ? 0xFFFF : n));
}

UINT WINAPI CbGetListItem(LPCSTR name, USHORT index, LPSTR buffer, UINT size) {
  ApiCall call("CbGetListItem", {{"name", name}, {"index", static_cast<unsigned>(index)}, {"size", size}});
  if (call.faulted()) return call.Fail(0u);
  std::string text;
  if (NameOk(name)) {
    auto it = Symbols().find(name);
    // Indexes start at 1, so 0 has to be ruled out before index - 1 is used.
    if (it != Symbols().end() && index >= 1 && index <= it->second.size()) text = it->second[index - 1];
  }
  return call.Succeed(CopyOut(text, buffer, size));
}

BOOL WINAPI FReplaceListItem(LPCSTR name, USHORT index, LPCSTR value) {
  ApiCall call("FReplaceListItem", {{"name", name}, {"index", static_cast<unsigned>(index)}, {"value", value}});
  if (call.faulted()) return call.Fail(FALSE);
  if (!NameOk(name)) return call.Fail(FALSE, ERROR_INVALID_PARAMETER);
  auto it = Symbols().find(name);
  // Replacing never extends the list: with two items, index 3 fails.
  if (it == Symbols().end() || index < 1 || index > it->second.size()) return call.Fail(FALSE, ERROR_INVALID_PARAMETER);
  it->second[index - 1] = value ? value : "";
  return call.Succeed(TRUE);
}

BOOL WINAPI FRemoveSymbol(LPCSTR name) {
  ApiCall call("FRemoveSymbol", {{"name", name}});
  if (call.faulted()) return call.Fail(FALSE);
  if (!NameOk(name)) return call.Fail(FALSE, ERROR_INVALID_PARAMETER);
  // Erasing a name that is not there does nothing, so the call still succeeds.
  Symbols().erase(name);
  return call.Succeed(TRUE);
}

}
