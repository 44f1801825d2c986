// Device contexts and bitmaps: enough for the text UI to know which bitmap went where.
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "image/text_util.h"
#include "win32/process/module_internal.h"
#include "win32/kernel/runtime.h"
#include "win32/ui/ui_state.h"

namespace qx7::machine {

namespace {

// One record type serves both kinds of handle; kind tells which group of fields has meaning. Find
// checks it, so a bitmap handle passed as a device context is treated as unknown.
struct GdiObject {
  enum Kind { kBitmap, kDc } kind = kBitmap;
  // Bitmaps
  std::string name;
  int width = 0, height = 0;
  // The stock bitmap is shared by memory contexts, is never marked as selected and survives
  // DeleteObject.
  bool stock = false;
  // The handle of the memory context holding this bitmap, 0 when free. It is the back link of the
  // context's bitmap field, so SelectObject and DeleteDC have to update both sides.
  uintptr_t selectedInto = 0;
  // Device contexts
  HWND window = nullptr;     // the window of a GetDC context
  bool memory = false;       // CreateCompatibleDC
  // Stays 0 in a window's context; a memory context starts with the stock bitmap.
  uintptr_t bitmap = 0;      // the bitmap selected into a memory context
};

// The GDI side's whole state, guarded by its own mutex. BootUi takes this mutex while it holds the
// window mutex, so code here must not call into the window half with this one held: the opposite
// order could deadlock.
struct GdiState {
  std::mutex mutex;
  std::map<uintptr_t, GdiObject> objects;
  // Handles go up in steps of 4 and are not reused until the next boot, so a deleted handle does
  // not come to mean a newer object.
  uintptr_t next = 0x05000010;
  uintptr_t stockBitmap = 0;   // the 1x1 monochrome bitmap a fresh memory context holds
  // The hook from SetBitmapLookup; neither boot nor shutdown resets it.
  BitmapLookup lookup = nullptr;
};

GdiState& Gdi() {
  static GdiState state;
  return state;
}

// Callers hold the mutex.
uintptr_t AddObject(GdiState& g, GdiObject o) {
  uintptr_t h = g.next;
  g.next += 4;
  g.objects[h] = std::move(o);
  return h;
}

// Returns null for an unknown handle and for one of the wrong kind. The pointer stays good while
// other objects are added, since map nodes do not move, but not after its own entry is erased.
GdiObject* Find(GdiState& g, const void* h, GdiObject::Kind kind) {
  auto it = g.objects.find(reinterpret_cast<uintptr_t>(h));
  return it != g.objects.end() && it->second.kind == kind ? &it->second : nullptr;
}

// Sizes of the system's predefined bitmaps.
bool SystemBitmap(WORD id, int& width, int& height) {
  switch (id) {
    case OBM_CLOSE: width = 16; height = 16; return true;
    case OBM_UPARROW:
    case OBM_DNARROW:
    case OBM_RGARROW:
    case OBM_LFARROW:
    case OBM_COMBO: width = 16; height = 16; return true;
    case OBM_CHECK: width = 13; height = 13; return true;
    case OBM_CHECKBOXES: width = 52; height = 39; return true;
    case OBM_BTNCORNERS: width = 8; height = 8; return true;
    default: return false;
  }
}

// The third byte of a ROP is a truth table in which source on and source off lie two bits apart,
// so shifting by 2 and comparing shows whether the source matters. SRCCOPY, 0x00CC0020, leaves
// 0x00330000 and needs a source; PATCOPY, 0x00F00021, leaves 0 and does not.
bool RopUsesSource(DWORD rop) { return (((rop >> 2) ^ rop) & 0x00330000) != 0; }

unsigned long long H(const void* p) { return reinterpret_cast<unsigned long long>(p); }

// Looks name up in the module's QX7_BITMAP_TABLE. Returns a Win32 code.
DWORD FindModuleBitmap(HINSTANCE module, LPCSTR name, int& width, int& height) {
  DWORD error = 0;
  auto* table = static_cast<const Qx7BitmapResource*>(ModuleExport(module, "QX7_BITMAP_TABLE", error));
  if (!table) return error == ERROR_MOD_NOT_FOUND ? ERROR_RESOURCE_DATA_NOT_FOUND : ERROR_RESOURCE_TYPE_NOT_FOUND;
  uintptr_t v = reinterpret_cast<uintptr_t>(name);
  // An id comes either as a pointer value below 0x10000 or as text such as "#101". Zero means
  // there is no id, and the search goes by name instead.
  UINT id = 0;
  if (v >> 16 == 0) id = static_cast<UINT>(v);
  else if (name[0] == '#') id = static_cast<UINT>(std::strtoul(name + 1, nullptr, 10));
  // The table ends at the entry that has neither an id nor a name.
  for (const Qx7BitmapResource* b = table; b->id || b->name; ++b) {
    bool match = id ? b->id == id : (b->name && EqualsNoCase(b->name, name));
    if (!match) continue;
    width = b->width;
    height = b->height;
    return ERROR_SUCCESS;
  }
  return ERROR_RESOURCE_NAME_NOT_FOUND;
}

// Writes an integer resource as "#101", the same form a caller may pass as text, so recorded blits
// and the lookup hook see names as strings. The value must not be null: that would come out as
// "#0".
std::string ResourceName(LPCSTR name) {
  uintptr_t v = reinterpret_cast<uintptr_t>(name);
  if (v >> 16 == 0) return "#" + std::to_string(v);
  return name;
}

}  // namespace

void SetBitmapLookup(BitmapLookup lookup) {
  auto& g = Gdi();
  std::lock_guard lock(g.mutex);
  g.lookup = lookup;
}

// Starts every boot with an empty table and the same first handle. The stock bitmap is added
// first, before a context can be made that refers to it.
void UiBootGdi() {
  auto& g = Gdi();
  std::lock_guard lock(g.mutex);
  g.objects.clear();
  g.next = 0x05000010;
  GdiObject stock;
  stock.kind = GdiObject::kBitmap;
  stock.name = "";
  stock.width = stock.height = 1;
  stock.stock = true;
  g.stockBitmap = AddObject(g, stock);
}

// Handles from before the shutdown are unknown afterwards, so calls that look them up fail or do
// nothing.
void UiShutdownGdi() {
  auto& g = Gdi();
  std::lock_guard lock(g.mutex);
  g.objects.clear();
  g.stockBitmap = 0;
}

}  // namespace qx7::machine

using namespace qx7::machine;

extern "C" {

// Finds only the size and name of the bitmap, no pixels. A null instance means a system bitmap;
// otherwise the hook decides if one is set, and the module's own table if not.
HBITMAP WINAPI LoadBitmapA(HINSTANCE instance, LPCSTR name) {
  ApiCall call("LoadBitmapA", {{"instance", H(instance)}, {"name", name ? ResourceName(name) : std::string("(null)")}});
  HBITMAP none = nullptr;
  if (call.faulted()) return call.Fail(none);
  if (!name) return call.Fail(none, ERROR_RESOURCE_NAME_NOT_FOUND);
  std::string text = ResourceName(name);
  int width = 0, height = 0;
  // The hook is copied under the lock and called after it is released, because the mutex is not
  // recursive and a hook that used GDI itself would block forever.
  BitmapLookup lookup = nullptr;
  {
    auto& g = Gdi();
    std::lock_guard lock(g.mutex);
    lookup = g.lookup;
  }
  if (!instance) {
    // System bitmaps have ids only, so a text name without a module is not found.
    uintptr_t v = reinterpret_cast<uintptr_t>(name);
    if (v >> 16 != 0 || !SystemBitmap(static_cast<WORD>(v), width, height))
      return call.Fail(none, ERROR_RESOURCE_NAME_NOT_FOUND);
  } else if (lookup) {
    if (!lookup(instance, text, width, height)) return call.Fail(none, ERROR_RESOURCE_NAME_NOT_FOUND);
  } else if (DWORD e = FindModuleBitmap(instance, name, width, height); e != ERROR_SUCCESS) {
    return call.Fail(none, e);
  }
  auto& g = Gdi();
  std::lock_guard lock(g.mutex);
  GdiObject b;
  b.kind = GdiObject::kBitmap;
  b.name = text;
  b.width = width;
  b.height = height;
  return call.Succeed(reinterpret_cast<HBITMAP>(AddObject(g, b)));
}

// A null window is the screen.
HDC WINAPI GetDC(HWND window) {
  ApiCall call("GetDC", {{"window", H(window)}});
  HDC none = nullptr;
  if (call.faulted()) return call.Fail(none);
  // Asked before the GDI mutex is taken, as this call locks the window state.
  if (window && !UiWindowExists(window)) return call.Fail(none, ERROR_INVALID_WINDOW_HANDLE);
  auto& g = Gdi();
  std::lock_guard lock(g.mutex);
  GdiObject dc;
  dc.kind = GdiObject::kDc;
  dc.window = window;
  return call.Succeed(reinterpret_cast<HDC>(AddObject(g, dc)));
}

// The window has to be the one the context was made for; null matches a context of the screen.
int WINAPI ReleaseDC(HWND window, HDC dc) {
  ApiCall call("ReleaseDC", {{"window", H(window)}, {"dc", H(dc)}});
  if (call.faulted()) return call.Fail(0);
  auto& g = Gdi();
  std::lock_guard lock(g.mutex);
  GdiObject* o = Find(g, dc, GdiObject::kDc);
  // Only a window's context from GetDC is released; anything else stays and gives 0.
  if (!o || o->memory || o->window != window) return call.Succeed(0);
  g.objects.erase(reinterpret_cast<uintptr_t>(dc));
  return call.Succeed(1);
}

// The given context is only checked, and nothing is copied from it. Null is accepted.
HDC WINAPI CreateCompatibleDC(HDC dc) {
  ApiCall call("CreateCompatibleDC", {{"dc", H(dc)}});
  HDC none = nullptr;
  if (call.faulted()) return call.Fail(none);
  auto& g = Gdi();
  std::lock_guard lock(g.mutex);
  if (dc && !Find(g, dc, GdiObject::kDc)) return call.Fail(none, ERROR_INVALID_HANDLE);
  GdiObject m;
  m.kind = GdiObject::kDc;
  m.memory = true;
  // The stock bitmap makes the first SelectObject return a non-null previous object, which the
  // caller can later select back.
  m.bitmap = g.stockBitmap;
  return call.Succeed(reinterpret_cast<HDC>(AddObject(g, m)));
}

BOOL WINAPI DeleteDC(HDC dc) {
  ApiCall call("DeleteDC", {{"dc", H(dc)}});
  if (call.faulted()) return call.Fail(FALSE);
  auto& g = Gdi();
  std::lock_guard lock(g.mutex);
  GdiObject* o = Find(g, dc, GdiObject::kDc);
  if (!o) return call.Fail(FALSE, ERROR_INVALID_HANDLE);
  // Frees the bitmap still selected here. Without this its selectedInto would name a context that
  // is gone, and DeleteObject would answer ERROR_BUSY from then on.
  if (o->bitmap && o->bitmap != g.stockBitmap) {
    auto it = g.objects.find(o->bitmap);
    if (it != g.objects.end()) it->second.selectedInto = 0;
  }
  g.objects.erase(reinterpret_cast<uintptr_t>(dc));
  return call.Succeed(TRUE);
}

// Bitmaps are the only objects here; only a memory context holds one, and a bitmap is held
// by one context at a time. Returns the bitmap it replaces.
HGDIOBJ WINAPI SelectObject(HDC dc, HGDIOBJ object) {
  ApiCall call("SelectObject", {{"dc", H(dc)}, {"object", H(object)}});
  HGDIOBJ none = nullptr;
  if (call.faulted()) return call.Fail(none);
  auto& g = Gdi();
  std::lock_guard lock(g.mutex);
  GdiObject* d = Find(g, dc, GdiObject::kDc);
  GdiObject* b = Find(g, object, GdiObject::kBitmap);
  if (!d || !b) return call.Fail(none, ERROR_INVALID_HANDLE);
  uintptr_t dcValue = reinterpret_cast<uintptr_t>(dc);
  uintptr_t bValue = reinterpret_cast<uintptr_t>(object);
  if (!d->memory) return call.Fail(none, ERROR_INVALID_PARAMETER);
  // Selecting the bitmap already held changes nothing and returns that same bitmap.
  if (d->bitmap == bValue) return call.Succeed(object);
  if (b->selectedInto && b->selectedInto != dcValue) return call.Fail(none, ERROR_INVALID_PARAMETER);
  // Both links change together: the old bitmap is released, then the new one is marked. The stock
  // bitmap is left out on both sides, so it can sit in several contexts at once.
  uintptr_t previous = d->bitmap;
  if (auto it = g.objects.find(previous); it != g.objects.end() && !it->second.stock) it->second.selectedInto = 0;
  if (!b->stock) b->selectedInto = dcValue;
  d->bitmap = bValue;
  return call.Succeed(reinterpret_cast<HGDIOBJ>(previous));
}

// Copies no pixels: it notes which bitmap was drawn where and with which ROP, and leaves the
// record with the target window. The source offsets are not kept.
BOOL WINAPI BitBlt(HDC destination, int x, int y, int width, int height, HDC source, int sourceX,
                   int sourceY, DWORD rop) {
  ApiCall call("BitBlt", {{"destination", H(destination)}, {"source", H(source)}, {"rop", rop}});
  if (call.faulted()) return call.Fail(FALSE);
  BlitRecord record;
  HWND window = nullptr;
  {
    auto& g = Gdi();
    std::lock_guard lock(g.mutex);
    GdiObject* d = Find(g, destination, GdiObject::kDc);
    if (!d) return call.Fail(FALSE, ERROR_INVALID_HANDLE);
    // A ROP without a source, such as PATCOPY, may come with a null source context, and its record
    // keeps an empty bitmap name.
    if (RopUsesSource(rop)) {
      GdiObject* s = Find(g, source, GdiObject::kDc);
      if (!s) return call.Fail(FALSE, ERROR_INVALID_HANDLE);
      auto it = g.objects.find(s->bitmap);
      if (it != g.objects.end()) record.bitmap = it->second.name;
    }
    record.x = x;
    record.y = y;
    record.width = width;
    record.height = height;
    record.rop = rop;
    // A blit into a memory context or onto the screen has no window, so it succeeds without a
    // record.
    window = d->memory ? nullptr : d->window;
  }
  // Runs after the GDI lock is released, since UiRecordBlit takes the window mutex.
  if (window) UiRecordBlit(window, record);
  return call.Succeed(TRUE);
}

// A bitmap still selected into a context cannot be deleted; the stock bitmap is never
// deleted (and that is no failure).
BOOL WINAPI DeleteObject(HGDIOBJ object) {
  ApiCall call("DeleteObject", {{"object", H(object)}});
  if (call.faulted()) return call.Fail(FALSE);
  auto& g = Gdi();
  std::lock_guard lock(g.mutex);
  GdiObject* b = Find(g, object, GdiObject::kBitmap);
  if (!b) return call.Fail(FALSE, ERROR_INVALID_HANDLE);
  if (b->stock) return call.Succeed(TRUE);
  if (b->selectedInto) return call.Fail(FALSE, ERROR_BUSY);
  g.objects.erase(reinterpret_cast<uintptr_t>(object));
  return call.Succeed(TRUE);
}

// Sizes come from the configured screen whatever context is asked about, but the context must
// exist.
int WINAPI GetDeviceCaps(HDC dc, int index) {
  ApiCall call("GetDeviceCaps", {{"dc", H(dc)}, {"index", index}});
  if (call.faulted()) return call.Fail(0);
  {
    auto& g = Gdi();
    std::lock_guard lock(g.mutex);
    if (!Find(g, dc, GdiObject::kDc)) return call.Fail(0, ERROR_INVALID_HANDLE);
  }
  const MachineConfig& cfg = Machine::Current().config();
  int width = static_cast<int>(cfg.screenWidth), height = static_cast<int>(cfg.screenHeight);
  switch (index) {
    case HORZRES: return call.Succeed(width);
    case VERTRES: return call.Succeed(height);
    // An inch is 25.4 mm, so pixels * 25.4 / 96 is written in integers as * 254 / 960. A width of
    // 1024 gives 270 and a height of 768 gives 203, both rounded down.
    case HORZSIZE: return call.Succeed(width * 254 / 960);   // millimetres at 96 dpi
    case VERTSIZE: return call.Succeed(height * 254 / 960);
    case BITSPIXEL: return call.Succeed(8);
    case PLANES: return call.Succeed(1);
    case NUMCOLORS: return call.Succeed(20);                 // the static colours of a palette device
    case LOGPIXELSX:
    case LOGPIXELSY: return call.Succeed(96);
    default: return call.Succeed(0);
  }
}

// Validates the window first, which ends its run of WM_PAINT messages, then hands out a context
// that EndPaint removes. The update rectangle is always the full client area.
HDC WINAPI BeginPaint(HWND window, PAINTSTRUCT* paint) {
  ApiCall call("BeginPaint", {{"window", H(window)}});
  HDC none = nullptr;
  if (call.faulted()) return call.Fail(none);
  RECT client{};
  if (!UiValidate(window, client)) return call.Fail(none, ERROR_INVALID_WINDOW_HANDLE);
  if (!paint) return call.Fail(none, ERROR_NOACCESS);
  auto& g = Gdi();
  std::lock_guard lock(g.mutex);
  GdiObject dc;
  dc.kind = GdiObject::kDc;
  dc.window = window;
  HDC h = reinterpret_cast<HDC>(AddObject(g, dc));
  // Clears the fields not set below, so the caller's old stack contents do not show through.
  std::memset(paint, 0, sizeof *paint);
  paint->hdc = h;
  paint->fErase = FALSE;
  paint->rcPaint = client;
  return call.Succeed(h);
}

BOOL WINAPI EndPaint(HWND window, const PAINTSTRUCT* paint) {
  ApiCall call("EndPaint", {{"window", H(window)}});
  if (call.faulted()) return call.Fail(FALSE);
  if (!paint) return call.Fail(FALSE, ERROR_NOACCESS);
  auto& g = Gdi();
  std::lock_guard lock(g.mutex);
  GdiObject* o = Find(g, paint->hdc, GdiObject::kDc);
  // Only a context of this very window is removed. An unknown or already released one is passed
  // over, and the call still succeeds.
  if (o && !o->memory && o->window == window) g.objects.erase(reinterpret_cast<uintptr_t>(paint->hdc));
  return call.Succeed(TRUE);
}

}
