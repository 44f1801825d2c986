// The machine's registry: the three hives, key handles, and the operations the Reg* entry
// points and the machine's own code share.
#include "win32/registry/registry_internal.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <set>

#include "image/host_file.h"
#include "image/machine_error.h"
#include "image/paths.h"
#include "image/text_util.h"
#include "win32/registry/hive_lock.h"
#include "win32/registry/hive_store.h"
#include "win32/registry/hive_watch.h"
#include "win32/kernel/runtime.h"

namespace qx7::machine::reg {

namespace {

// Counted in UTF-16 units after AnsiToWide, not in bytes, so a name with multibyte characters is
// not charged for its extra bytes. The same holds for value names below.
constexpr size_t kMaxKeyNameChars = 255;
constexpr size_t kMaxValueNameChars = 16383;
// Compared with what FileDataSize returns, so for string types the limit applies to the widened
// text. In a single-byte code page 499,998 characters, terminator included, make exactly 999,996
// bytes and pass; one more is refused.
constexpr size_t kMaxValueFileBytes = 999996;   // larger values would need big-data cells
// The virtual roots are negative so that `hive < 0` tells them from a real Hive, whose value
// indexes State::hives. Neither number may reach Store().
constexpr int kHklmRoot = -1;
constexpr int kUsersRoot = -2;

// Exists from boot to shutdown. The mutex is recursive, so a thread that already holds it may
// enter Locked() or WatchOf() again without blocking on itself.
struct State {
  std::recursive_mutex mutex;
  // Indexed by the numeric value of Hive. Store() fills and replaces the slots, so a slot may be
  // null and a raw HiveStore pointer holds only until its slot is replaced.
  std::unique_ptr<HiveStore> hives[3];
  // The image's change counters (IMAGE/state/registry.seq), one slot per Hive.
  std::unique_ptr<HiveWatches> watches;
};

// Returns the pointer by reference because boot assigns it and shutdown resets it. It is null
// outside that span, and whoever calls this has to allow for that.
std::unique_ptr<State>& Registry() {
  static std::unique_ptr<State> state;
  return state;
}

// For the two machine hives these strings are also the subkey names shown under HKLM, so they must
// agree with the names Target() accepts.
const char* HiveName(Hive h) {
  switch (h) {
    case Hive::kSoftware: return "SOFTWARE";
    case Hive::kSystem: return "SYSTEM";
    case Hive::kUser: return "USER";
  }
  return "";
}

// A path set in the configuration wins; otherwise the system family decides. For SOFTWARE the
// result is C:\WINNT\system32\config\SOFTWARE on NT and C:\WINDOWS\SYSTEM\config\SOFTWARE
// elsewhere. Nothing here checks that the file exists.
std::string DefaultWinPath(Hive hive) {
  const MachineConfig& c = Machine::Current().config();
  bool nt = IsWindowsNt(c.os);
  std::string root = nt ? "C:\\WINNT" : "C:\\WINDOWS";
  switch (hive) {
    case Hive::kSoftware:
      if (!c.softwareHive.empty()) return c.softwareHive;
      return root + (nt ? "\\system32\\config\\SOFTWARE" : "\\SYSTEM\\config\\SOFTWARE");
    case Hive::kSystem:
      if (!c.systemHive.empty()) return c.systemHive;
      return root + (nt ? "\\system32\\config\\SYSTEM" : "\\SYSTEM\\config\\SYSTEM");
    case Hive::kUser:
      if (!c.userHive.empty()) return c.userHive;
      return root + "\\Profiles\\" + c.userName + (nt ? "\\NTUSER.DAT" : "\\USER.DAT");
  }
  return "";
}

// A path that cannot be resolved becomes an empty string. Store() keeps a store with that empty
// host path and leaves it unrefreshed, and AllHivesShared skips it.
std::string ResolveHost(const std::string& winPath) {
  ResolvedPath rp;
  if (ResolvePath(winPath, rp) != ERROR_SUCCESS) return "";
  return rp.host;
}

// The hive store, refreshed from disk: re-resolved while its file does not exist (the
// folders may have been made since boot), reloaded when another process replaced it.
HiveStore* Store(Hive hive) {
  auto& slot = Registry()->hives[static_cast<int>(hive)];
  if (!slot || !slot->present()) {
    std::string win = DefaultWinPath(hive);
    std::string host = ResolveHost(win);
    // The store is rebuilt only when the path now resolves differently. A hive that is merely
    // still absent keeps its object, and its watch with it.
    if (!slot || slot->hostPath() != host) {
      slot = std::make_unique<HiveStore>(HiveName(hive), win, host);
      // The watch is attached to every new store, since a replaced one takes its watch along. Boot
      // sets `watches` before it first calls Store(), so the first stores get theirs too.
      if (Registry()->watches) slot->Watch(Registry()->watches->Watch(static_cast<int>(hive)));
    }
  }
  if (slot->hostPath().empty()) return slot.get();
  slot->Refresh();
  return slot.get();
}

// A key handle: where it points and what it may do.
class KeyObject : public KernelObject {
 public:
  const char* TypeName() const override { return "Key"; }
  int hive = 0;                    // Hive, or kHklmRoot / kUsersRoot for the virtual roots
  // The handle keeps names and no pointer into the tree, so it survives a reload of the hive. Each
  // call looks the path up again: a deleted key is noticed then, and a key made anew under the
  // same path is found by the old handle.
  std::vector<std::string> path;   // below the hive root
  // What GrantedAccess() returned when the handle was made, with generic rights already turned
  // into key rights. KeyOf() tests against it.
  REGSAM access = 0;
  std::string text;                // "HKLM\\SOFTWARE\\X"
};

// A copy of what a handle stands for, the same for predefined and opened keys. `predefined`
// matters later: such a key was never opened, so its absence is reported as "not found" and not as
// "deleted".
struct KeyRef {
  int hive = 0;
  std::vector<std::string> path;
  REGSAM access = 0;
  std::string text;
  bool predefined = false;
};

// Recognises the root constants, which have no entry in the handle table, and gives them full
// access. `out` is written only on a match.
bool Predefined(HKEY key, KeyRef* out) {
  auto v = reinterpret_cast<uintptr_t>(key);
  KeyRef r;
  r.access = KEY_ALL_ACCESS;
  r.predefined = true;
  switch (v) {
    case 0x80000000u:
      r.hive = static_cast<int>(Hive::kSoftware);
      // HKCR is an alias into the SOFTWARE hive, so HKCR\.txt and HKLM\SOFTWARE\Classes\.txt reach
      // the same key.
      r.path = {"Classes"};
      r.text = "HKCR";
      break;
    case 0x80000001u:
      r.hive = static_cast<int>(Hive::kUser);
      r.text = "HKCU";
      break;
    case 0x80000002u:
      r.hive = kHklmRoot;
      r.text = "HKLM";
      break;
    case 0x80000003u:
      r.hive = kUsersRoot;
      r.text = "HKU";
      break;
    default:
      return false;
  }
  *out = std::move(r);
  return true;
}

bool Lookup(HKEY key, KeyRef* out) {
  // Predefined keys must be tried first, as the handle table does not hold them. Success means
  // only that the handle is good; whether its key still exists is left to the caller.
  if (Predefined(key, out)) return true;
  auto obj = LookupHandle<KeyObject>(reinterpret_cast<HANDLE>(key));
  if (!obj) return false;
  out->hive = obj->hive;
  out->path = obj->path;
  out->access = obj->access;
  out->text = obj->text;
  out->predefined = false;
  return true;
}

// Splits a subkey path. Windows refuses a leading "\" and names over 255 characters; a
// trailing "\" is dropped.
LONG SplitPath(std::string_view path, std::vector<std::string>* parts) {
  // An empty path gives no parts and ERROR_SUCCESS, which the callers take to mean the base key
  // itself. After an error the list may hold the parts read so far and must not be used.
  parts->clear();
  if (!path.empty() && path[0] == '\\') return ERROR_BAD_PATHNAME;
  size_t start = 0;
  // The loop also runs with start equal to the size, which handles the empty piece after a
  // trailing "\". "A\B\" yields "A", "B" and an empty piece that is dropped; then start passes the
  // size and the loop ends. Doubled separators inside a path collapse the same way.
  while (start <= path.size()) {
    size_t end = path.find('\\', start);
    if (end == std::string_view::npos) end = path.size();
    std::string_view part = path.substr(start, end - start);
    if (!part.empty()) {
      if (AnsiToWide(part).size() > kMaxKeyNameChars) return ERROR_INVALID_PARAMETER;
      parts->emplace_back(part);
    }
    start = end + 1;
  }
  return ERROR_SUCCESS;
}

// Where base + parts lands: the hive and the path below its root. A path under HKLM starts
// with the hive's name. Returns ERROR_FILE_NOT_FOUND for a name HKLM does not have.
LONG Target(const KeyRef& base, const std::vector<std::string>& parts, int* hive, std::vector<std::string>* path,
            std::string* text) {
  *text = base.text;
  // Under HKLM the first part picks the hive and is taken off the path: {"software", "X"} gives
  // the SOFTWARE hive and path {"X"}. With a virtual root and no parts, *hive stays negative, so
  // callers must deal with that case before they pass the result to Store().
  if (base.hive == kHklmRoot && !parts.empty()) {
    if (EqualsNoCase(parts[0], "SOFTWARE")) {
      *hive = static_cast<int>(Hive::kSoftware);
    } else if (EqualsNoCase(parts[0], "SYSTEM")) {
      *hive = static_cast<int>(Hive::kSystem);
    } else {
      return ERROR_FILE_NOT_FOUND;
    }
    *text += "\\" + ToUpperAscii(parts[0]);
    path->assign(parts.begin() + 1, parts.end());
  } else {
    *hive = base.hive;
    *path = base.path;
    path->insert(path->end(), parts.begin(), parts.end());
  }
  // Under HKLM the hive's name has been appended already, so the loop starts at the second part.
  if (*hive >= 0)
    for (size_t i = (base.hive == kHklmRoot ? 1 : 0); i < parts.size(); ++i) *text += "\\" + parts[i];
  return ERROR_SUCCESS;
}

// Turns a requested mask into the rights a handle carries. Generic bits are replaced by the key
// rights they imply: GENERIC_READ with KEY_SET_VALUE (0x80000002) becomes 0x20019 | 0x2 = 0x2001B.
// No access list is consulted, so MAXIMUM_ALLOWED yields full access.
REGSAM GrantedAccess(REGSAM desired) {
  REGSAM a = desired & 0x00FFFFFFu & ~MAXIMUM_ALLOWED;
  if (desired & 0x80000000u) a |= KEY_READ;          // GENERIC_READ
  if (desired & 0x40000000u) a |= KEY_WRITE;         // GENERIC_WRITE
  if (desired & 0x20000000u) a |= KEY_EXECUTE;       // GENERIC_EXECUTE
  if (desired & 0x10000000u) a |= KEY_ALL_ACCESS;    // GENERIC_ALL
  if (desired & MAXIMUM_ALLOWED) a |= KEY_ALL_ACCESS;
  return a;
}

// Makes the handle without checking the path; the callers have found or created the key by then.
// The handle table shares ownership of the object.
HKEY NewHandle(int hive, std::vector<std::string> path, REGSAM access, std::string text) {
  auto obj = std::make_shared<KeyObject>();
  obj->hive = hive;
  obj->path = std::move(path);
  obj->access = access;
  obj->text = std::move(text);
  return reinterpret_cast<HKEY>(InsertHandle(obj));
}

// The key a handle stands for, after checking it may do `need`. For a virtual root (HKLM,
// HKU) *key is null and ERROR_SUCCESS is returned.
LONG KeyOf(HKEY handle, REGSAM need, KeyRef* ref, HiveStore** store, RegKey** key) {
  // The order of the checks decides which error is seen: bad handle, missing right, then missing
  // key. After the first two errors *store and *key are not set, so callers must test the result
  // before they touch either.
  if (!Lookup(handle, ref)) return ERROR_INVALID_HANDLE;
  if ((ref->access & need) != need) return ERROR_ACCESS_DENIED;
  *store = nullptr;
  *key = nullptr;
  // Virtual roots have no store. A null key together with success is a case each caller has to
  // handle before it uses the pointer.
  if (ref->hive < 0) return ERROR_SUCCESS;
  *store = Store(static_cast<Hive>(ref->hive));
  // An opened handle pointed at a key that existed, so its absence now means it was deleted. A
  // predefined key may simply not be there yet, such as HKCR before SOFTWARE has a Classes key.
  if (!(*store)->present()) return ref->predefined ? ERROR_FILE_NOT_FOUND : ERROR_KEY_DELETED;
  *key = (*store)->Find(ref->path);
  if (!*key) return ref->predefined ? ERROR_FILE_NOT_FOUND : ERROR_KEY_DELETED;
  return ERROR_SUCCESS;
}

// Builds the text from the names stored in the tree, so the caller's spelling does not show. It
// climbs from the key for at most `depth` names, then adds them in reverse: prefix "HKCU", depth 2
// and a key opened as "x\y" but stored as "X\Y" give "HKCU\X\Y". The hive's root has no parent and
// adds nothing.
std::string CanonicalText(const std::string& prefix, const RegKey* key, size_t depth) {
  std::vector<const std::string*> names;
  for (const RegKey* k = key; k && k->parent && names.size() < depth; k = k->parent) names.push_back(&k->name);
  std::string t = prefix;
  for (auto it = names.rbegin(); it != names.rend(); ++it) t += "\\" + **it;
  return t;
}

// String data is measured as UTF-16, the other types as they are: "abc" with its terminator is 4
// bytes here and counts as 8.
size_t FileDataSize(DWORD type, std::string_view data) {
  return IsStringType(type) ? AnsiToWide(data).size() * 2 : data.size();
}

// A hive whose file is absent is left out. The order is fixed, which gives the indexes in
// SubKeyAt() a steady meaning while the same hives are present.
std::vector<std::string> HklmNames() {
  std::vector<std::string> names;
  for (Hive h : {Hive::kSoftware, Hive::kSystem})
    if (Store(h)->present()) names.emplace_back(HiveName(h));
  return names;
}

// Must run inside Locked(), which may call it twice. It validates everything first and changes the
// tree only through the single Apply(), so each earlier return leaves the hive as it was.
LONG CreateKeyLocked(HKEY root, std::string_view path, const char* keyClass, DWORD options, REGSAM access,
                     HKEY* out, DWORD* disposition) {
  KeyRef base;
  if (!Lookup(root, &base)) return ERROR_INVALID_HANDLE;
  // The two bare bits are accepted and have no effect further down; any bit outside this set is
  // refused.
  if (options & ~(REG_OPTION_VOLATILE | REG_OPTION_BACKUP_RESTORE | 0x2u | 0x8u)) return ERROR_INVALID_PARAMETER;
  std::vector<std::string> parts;
  if (LONG e = SplitPath(path, &parts)) return e;
  int hive = 0;
  std::vector<std::string> inHive;
  std::string text;
  // HKLM with an empty path hands back the predefined handle. No object is made for it, and
  // CloseKey() accepts it as a no-op.
  if (base.hive == kHklmRoot && parts.empty()) {
    *out = root;
    if (disposition) *disposition = REG_OPENED_EXISTING_KEY;
    return ERROR_SUCCESS;
  }
  if (base.hive == kUsersRoot) return ERROR_ACCESS_DENIED;
  // HKLM takes no new subkeys of its own, so a first part that names no hive is reported as denied
  // here, while OpenKey() reports the same name as not found.
  if (LONG e = Target(base, parts, &hive, &inHive, &text)) return base.hive == kHklmRoot ? ERROR_ACCESS_DENIED : e;
  // The depth counts parts below the hive's root, so a hive name under HKLM is not included.
  // RestoreKey() keeps to the same limit.
  if (inHive.size() > kMaxKeyDepth) return ERROR_INVALID_PARAMETER;
  HiveStore* store = Store(static_cast<Hive>(hive));
  if (!store->present()) return ERROR_FILE_NOT_FOUND;
  // HKEY_CLASSES_ROOT always exists: its key in SOFTWARE is made with the first subkey.
  if (!base.predefined && !store->Find(base.path)) return ERROR_KEY_DELETED;
  // Walk what exists; the rest is created.
  RegKey* k = store->Find(inHive);
  bool isVolatile = (options & REG_OPTION_VOLATILE) != 0;
  REGSAM granted = GrantedAccess(access);
  // Backup and restore add rights to the requested ones, each only if its privilege is enabled.
  // Without the privileges the call goes on with the plain access.
  if (options & REG_OPTION_BACKUP_RESTORE) {
    if (IsPrivilegeEnabled("SeBackupPrivilege")) granted |= KEY_READ;
    if (IsPrivilegeEnabled("SeRestorePrivilege")) granted |= KEY_WRITE | DELETE_ACCESS;
  }
  DWORD disp = REG_OPENED_EXISTING_KEY;
  if (!k) {
    // The right to create subkeys is needed only when something is really created; opening an
    // existing key through this call does not ask for it.
    if (!base.predefined && !(base.access & KEY_CREATE_SUB_KEY)) return ERROR_ACCESS_DENIED;
    // The deepest existing key decides: a volatile key takes only volatile subkeys.
    RegKey* deepest = store->root();
    // Stops at the first missing part. If A exists and is volatile, asking for a lasting A\B\C
    // ends the walk at A and is refused below, since B and C would outlive their parent.
    for (const auto& p : inHive) {
      RegKey* c = deepest->Child(p);
      if (!c) break;
      deepest = c;
    }
    if (deepest->isVolatile && !isVolatile) return ERROR_CHILD_MUST_BE_VOLATILE;
    RegOp op;
    op.kind = RegOp::kCreateKey;
    op.path = inHive;
    op.keyClass = keyClass ? keyClass : "";
    op.isVolatile = isVolatile;
    // One operation carries the whole path. The returned key replaces the null `k`, because the
    // text of the new handle is read from it.
    k = store->Apply(op);
    if (!k) return ERROR_FILE_NOT_FOUND;
    disp = REG_CREATED_NEW_KEY;
  }
  // Text with the stored case of every component.
  std::string head = base.hive == kHklmRoot ? "HKLM\\" + std::string(HiveName(static_cast<Hive>(hive))) : base.text;
  // The depth is the number of names still missing from `head`. For a handle at HKCU\X and the
  // path "Y\Z" it is 3 - 1 = 2, so Y and Z are added to "HKCU\X". Under HKLM the head ends with
  // the hive's name and all of inHive is added.
  std::string canon = CanonicalText(head, k, inHive.size() - (base.hive == kHklmRoot ? 0 : base.path.size()));
  *out = NewHandle(hive, inHive, granted, canon);
  if (disposition) *disposition = disp;
  return ERROR_SUCCESS;
}

LONG SetValueLocked(HKEY handle, std::string_view name, DWORD type, const void* data, DWORD size) {
  KeyRef ref;
  HiveStore* store;
  RegKey* key;
  // Looked up ahead of KeyOf() so that a bad handle is reported before a null data pointer, while
  // the pointer is still reported before a missing right.
  if (!Lookup(handle, &ref)) return ERROR_INVALID_HANDLE;
  // Null data is fine with size 0 and stores an empty value.
  if (size > 0 && !data) return ERROR_NOACCESS;
  if (LONG e = KeyOf(handle, KEY_SET_VALUE, &ref, &store, &key)) return e;
  if (!key) return ERROR_ACCESS_DENIED;  // the virtual roots hold no values
  if (AnsiToWide(name).size() > kMaxValueNameChars) return ERROR_INVALID_PARAMETER;
  std::string_view bytes(static_cast<const char*>(data), size);
  // The size is checked as the file will hold it: a string can pass as ANSI bytes and still be too
  // large once widened.
  if (FileDataSize(type, bytes) > kMaxValueFileBytes) return ERROR_INVALID_PARAMETER;
  RegOp op;
  op.kind = RegOp::kSetValue;
  op.path = ref.path;
  op.value.name = std::string(name);
  op.value.type = type;
  op.value.SetData(std::string(bytes));
  if (!store->Apply(op)) return ERROR_KEY_DELETED;
  return ERROR_SUCCESS;
}

// The shared locks of every hive's folder, held while a call runs again after it met
// another process's commit: then no commit can come between it and the keys it reads.
class AllHivesShared {
 public:
  // The set takes each folder once, in sorted order. On NT the default SOFTWARE and SYSTEM files
  // share a folder, so the two need one lock between them.
  explicit AllHivesShared(State& st) {
    std::set<std::string> folders;
    for (const auto& h : st.hives)
      if (h && !h->hostPath().empty()) folders.insert(HiveFolderOf(h->hostPath()));
    for (const auto& f : folders) locks_.push_back(std::make_unique<HiveFolderLock>(f, HiveFolderLock::kShared));
  }

 private:
  // The locks last as long as this object, so it must live until the repeated call has returned.
  std::vector<std::unique_ptr<HiveFolderLock>> locks_;
};

// Runs f under the registry's lock. When another process committed to a hive while f was
// reading keys of it, f runs again under the hives' shared locks: the hive is read anew
// first, and f's changes to the tree it read go with that tree (only completed changes are in
// the journal).
template <class F>
auto Locked(F&& f) {
  // f has to bear being run twice: it should build its results afresh and not add to what a first
  // run left in captured variables. RollBackTo() keeps its `undo` flags across runs on purpose.
  auto& st = Registry();
  if (!st) throw MachineError("registry: used before the machine booted");
  // Held across both runs, so no other thread of this process gets in between them.
  std::lock_guard lock(st->mutex);
  try {
    return f();
  } catch (const HiveChanged&) {
  }
  // Whatever the counters say, the files are looked at again.
  for (auto& h : st->hives)
    if (h) h->LookAgain();
  // Taken only for the second run, after the stores were told to look again, and held until f
  // returns. A HiveChanged thrown in this run is not caught here and reaches the caller.
  AllHivesShared shared(*st);
  return f();
}

}  // namespace

// The counters of the booted machine's hive at hostPath, or null.
static HiveWatch* WatchOf(const std::string& hostPath) {
  // Null is a normal answer: the machine may not be booted, or the path may belong to none of its
  // hives. CreateEmptyHive() passes the result on in either case.
  auto& st = Registry();
  if (!st || !st->watches) return nullptr;
  std::lock_guard lock(st->mutex);
  for (int h = 0; h < 3; ++h)
    if (HiveHostPath(static_cast<Hive>(h)) == hostPath) return st->watches->Watch(h);
  return nullptr;
}

std::string HiveWinPath(Hive hive) { return DefaultWinPath(hive); }
// Empty when the path does not resolve, unlike HiveWinPath(), which gives the path without looking
// at the disk.
std::string HiveHostPath(Hive hive) { return ResolveHost(DefaultWinPath(hive)); }

// Needs no booted registry. The folder is made first, then the whole image is built in memory, so
// the exclusive lock covers little more than the write.
void CreateEmptyHive(const std::string& hostPath, std::string_view rootName) {
  RegKey root;
  root.name = std::string(rootName);
  root.lastWrite = NowFileTime();
  // A file directly under "/" has its slash at position 0 and needs no folder made.
  auto slash = hostPath.find_last_of('/');
  if (slash != std::string::npos && slash > 0) MakeHostDirs(hostPath.substr(0, slash));
  std::string bytes = WriteRegf(root, rootName);
  HiveFolderLock lock(HiveFolderOf(hostPath), HiveFolderLock::kExclusive);
  // Declared after the lock and therefore destroyed before it: the notice ends while the folder is
  // still held exclusively.
  HiveWriteNotice notice(WatchOf(hostPath));
  WriteHostFileAtomic(hostPath, bytes);
}

std::string ChangeCountersPath(const std::string& imageDir) { return imageDir + "/state/registry.seq"; }


// Writes *out only on success. The base handle's own rights are not consulted, only those asked
// for in `access`, which the new handle then carries.
LONG OpenKey(HKEY root, std::string_view path, REGSAM access, HKEY* out) {
  return Locked([&]() -> LONG {
    KeyRef base;
    if (!Lookup(root, &base)) return ERROR_INVALID_HANDLE;
    std::vector<std::string> parts;
    if (LONG e = SplitPath(path, &parts)) return e;
    REGSAM granted = GrantedAccess(access);
    if (base.hive < 0 && parts.empty()) {
      // Opening a virtual root with no subkey hands back the predefined key itself.
      *out = root;
      return ERROR_SUCCESS;
    }
    // HKU is offered as a root without subkeys, so each name below it is not found.
    if (base.hive == kUsersRoot) return ERROR_FILE_NOT_FOUND;
    int hive = 0;
    std::vector<std::string> inHive;
    std::string text;
    if (LONG e = Target(base, parts, &hive, &inHive, &text)) return e;
    HiveStore* store = Store(static_cast<Hive>(hive));
    if (!store->present()) return ERROR_FILE_NOT_FOUND;
    // The base is checked before the target; otherwise a stale handle would be reported as a
    // missing subkey. Predefined bases are exempt because HKCR's key may not exist yet.
    if (!base.predefined && !store->Find(base.path)) return ERROR_KEY_DELETED;
    RegKey* k = store->Find(inHive);
    if (!k) return ERROR_FILE_NOT_FOUND;
    std::string head = base.hive == kHklmRoot ? "HKLM\\" + std::string(HiveName(static_cast<Hive>(hive))) : base.text;
    size_t depth = inHive.size() - (base.hive == kHklmRoot ? 0 : base.path.size());
    *out = NewHandle(hive, inHive, granted, CanonicalText(head, k, depth));
    return ERROR_SUCCESS;
  });
}

LONG CreateKey(HKEY root, std::string_view path, const char* keyClass, DWORD options, REGSAM access, HKEY* out,
               DWORD* disposition) {
  return Locked([&] { return CreateKeyLocked(root, path, keyClass, options, access, out, disposition); });
}

LONG CloseKey(HKEY key) {
  return Locked([&]() -> LONG {
    KeyRef ref;
    // Predefined keys own nothing in the handle table, so closing one succeeds and it stays
    // usable.
    if (Predefined(key, &ref)) return ERROR_SUCCESS;
    // Looking the handle up as a key first keeps RemoveHandle() from being called on a handle that
    // is no key.
    if (!LookupHandle<KeyObject>(reinterpret_cast<HANDLE>(key))) return ERROR_INVALID_HANDLE;
    RemoveHandle(reinterpret_cast<HANDLE>(key));
    return ERROR_SUCCESS;
  });
}

// Tells only whether the handle is a key handle. One whose key has since been deleted still
// counts.
bool IsKeyHandle(HKEY key) {
  KeyRef ref;
  return Lookup(key, &ref);
}

// Serves both delete calls; `tree` decides only whether subkeys stand in the way on NT. An empty
// path means the key behind the handle itself.
static LONG DeleteKeyImpl(HKEY key, std::string_view path, bool tree) {
  return Locked([&]() -> LONG {
    KeyRef base;
    if (!Lookup(key, &base)) return ERROR_INVALID_HANDLE;
    std::vector<std::string> parts;
    if (LONG e = SplitPath(path, &parts)) return e;
    if (base.hive == kUsersRoot) return parts.empty() ? ERROR_ACCESS_DENIED : ERROR_FILE_NOT_FOUND;
    if (base.hive == kHklmRoot && parts.size() <= 1) {
      // HKLM itself and the hives hanging off it cannot be deleted.
      if (parts.empty() || EqualsNoCase(parts[0], "SOFTWARE") || EqualsNoCase(parts[0], "SYSTEM"))
        return ERROR_ACCESS_DENIED;
      return ERROR_FILE_NOT_FOUND;
    }
    int hive = 0;
    std::vector<std::string> inHive;
    std::string text;
    if (LONG e = Target(base, parts, &hive, &inHive, &text)) return e;
    HiveStore* store = Store(static_cast<Hive>(hive));
    if (!store->present()) return ERROR_FILE_NOT_FOUND;
    if (!base.predefined && !store->Find(base.path)) return ERROR_KEY_DELETED;
    RegKey* k = store->Find(inHive);
    if (!k) return ERROR_FILE_NOT_FOUND;
    // Reached by HKCU with an empty path, for example.
    if (inHive.empty()) return ERROR_ACCESS_DENIED;  // a hive's root stays
    // NT keeps a key that has subkeys; Windows 95 deletes the whole tree.
    if (!tree && !k->Children().empty() && IsWindowsNt(Machine::Current().config().os)) return ERROR_ACCESS_DENIED;
    RegOp op;
    // The same operation serves a single key and a whole tree, so the check for subkeys above is
    // all that protects them in a plain delete on NT. Handles open on the removed keys stay in the
    // table and report ERROR_KEY_DELETED when used.
    op.kind = RegOp::kDeleteTree;
    op.path = inHive;
    store->Apply(op);
    return ERROR_SUCCESS;
  });
}

LONG DeleteKey(HKEY key, std::string_view path) { return DeleteKeyImpl(key, path, false); }
LONG DeleteTree(HKEY key, std::string_view path) { return DeleteKeyImpl(key, path, true); }

LONG FlushKey(HKEY key) {
  return Locked([&]() -> LONG {
    KeyRef ref;
    if (!Lookup(key, &ref)) return ERROR_INVALID_HANDLE;
    std::vector<int> hives;
    // Commits work on whole hives, so a handle deep in a hive flushes all of it, and HKLM flushes
    // both machine hives. HKU leaves the list empty and the call succeeds without doing anything.
    if (ref.hive == kHklmRoot) {
      hives = {static_cast<int>(Hive::kSoftware), static_cast<int>(Hive::kSystem)};
    } else if (ref.hive >= 0) {
      hives = {ref.hive};
    }
    for (int h : hives) {
      try {
        // The first failure ends the call: if SOFTWARE cannot be written, SYSTEM is not tried.
        // CommitAll() goes on instead.
        Store(static_cast<Hive>(h))->Commit();
      } catch (const MachineError& e) {
        std::fprintf(stderr, "qx7 registry: %s\n", e.what());
        return ERROR_REGISTRY_IO_FAILED;
      }
    }
    return ERROR_SUCCESS;
  });
}

// Text only; it does not check that the subkey exists. Unlike the calls that go through Locked(),
// it works before boot, when even a root constant comes out as "(bad key ...)".
std::string KeyPathOf(HKEY key, std::string_view subKey) {
  auto& st = Registry();
  std::string text;
  if (st) {
    std::lock_guard lock(st->mutex);
    KeyRef ref;
    if (Lookup(key, &ref)) text = ref.text;
  }
  if (text.empty()) text = "(bad key " + std::to_string(reinterpret_cast<uintptr_t>(key)) + ")";
  if (!subKey.empty()) {
    // Avoids a doubled separator: "X" and "\X" both turn HKCU into "HKCU\X".
    if (subKey.front() != '\\') text += "\\";
    text.append(subKey);
  }
  return text;
}

LONG SetValue(HKEY key, std::string_view name, DWORD type, const void* data, DWORD size) {
  return Locked([&] { return SetValueLocked(key, name, type, data, size); });
}

LONG QueryValue(HKEY handle, std::string_view name, DWORD* type, std::string* data, bool* zeroFollows) {
  return Locked([&]() -> LONG {
    KeyRef ref;
    HiveStore* store;
    RegKey* key;
    // `need` is KEY_QUERY_VALUE, and an error leaves the outputs untouched. Each output pointer
    // may be null, so a caller can ask for the type alone.
    if (LONG e = KeyOf(handle, KEY_QUERY_VALUE, &ref, &store, &key)) return e;
    if (!key) return ERROR_FILE_NOT_FOUND;
    const RegValue* v = key->Value(name);
    if (!v) return ERROR_FILE_NOT_FOUND;
    if (type) *type = v->type;
    if (data) *data = v->Data();
    if (zeroFollows) *zeroFollows = v->ZeroFollows();
    return ERROR_SUCCESS;
  });
}

LONG DeleteValue(HKEY handle, std::string_view name) {
  return Locked([&]() -> LONG {
    KeyRef ref;
    HiveStore* store;
    RegKey* key;
    if (LONG e = KeyOf(handle, KEY_SET_VALUE, &ref, &store, &key)) return e;
    if (!key) return ERROR_FILE_NOT_FOUND;
    // Checked before Apply() so that a missing value is reported, and no operation is issued for
    // it.
    if (!key->Value(name)) return ERROR_FILE_NOT_FOUND;
    RegOp op;
    op.kind = RegOp::kDeleteValue;
    op.path = ref.path;
    op.value.name = std::string(name);
    store->Apply(op);
    return ERROR_SUCCESS;
  });
}

std::vector<std::string> EnumSubKeys(HKEY handle) {
  return Locked([&]() {
    std::vector<std::string> names;
    KeyRef ref;
    HiveStore* store;
    RegKey* key;
    // Any error gives an empty list, the same as a key without subkeys. Callers that need the
    // difference have to use SubKeyAt() or QueryInfoKey().
    if (KeyOf(handle, KEY_ENUMERATE_SUB_KEYS, &ref, &store, &key)) return names;
    // Has to come before the null test: HKLM has no key object, yet it has subkeys to list.
    if (ref.hive == kHklmRoot) return HklmNames();
    if (!key) return names;
    for (const auto& [f, c] : key->Children()) names.push_back(c->name);
    return names;
  });
}

std::vector<ValueEntry> EnumValues(HKEY handle) {
  return Locked([&]() {
    std::vector<ValueEntry> out;
    KeyRef ref;
    HiveStore* store;
    RegKey* key;
    if (KeyOf(handle, KEY_QUERY_VALUE, &ref, &store, &key) || !key) return out;
    for (const auto& v : key->Values()) out.push_back(ValueEntry{v.name, v.type, v.DataCopy()});
    return out;
  });
}

// The index counts in the tree's current order. Subkeys added or deleted between two calls shift
// the rest, so a caller that deletes while it enumerates should ask for index 0 again.
LONG SubKeyAt(HKEY handle, DWORD index, std::string* name, std::string* keyClass, FILETIME* lastWrite) {
  return Locked([&]() -> LONG {
    KeyRef ref;
    HiveStore* store;
    RegKey* key;
    if (LONG e = KeyOf(handle, KEY_ENUMERATE_SUB_KEYS, &ref, &store, &key)) return e;
    if (ref.hive == kHklmRoot) {
      auto names = HklmNames();
      if (index >= names.size()) return ERROR_NO_MORE_ITEMS;
      if (name) *name = names[index];
      if (keyClass) keyClass->clear();
      // The hives listed under HKLM get a zero time and an empty class, as no key in a tree is
      // read for them.
      if (lastWrite) *lastWrite = FILETIME{};
      return ERROR_SUCCESS;
    }
    if (!key || index >= key->Children().size()) return ERROR_NO_MORE_ITEMS;
    auto it = key->Children().begin();
    std::advance(it, index);
    if (name) *name = it->second->name;
    if (keyClass) *keyClass = it->second->keyClass;
    if (lastWrite) {
      // The 64-bit time is split into FILETIME's halves, low part first: 0x01BF000012345678 gives
      // 0x12345678 and 0x01BF0000.
      auto t = static_cast<uint64_t>(it->second->lastWrite);
      *lastWrite = FILETIME{static_cast<DWORD>(t), static_cast<DWORD>(t >> 32)};
    }
    return ERROR_SUCCESS;
  });
}

LONG ValueAt(HKEY handle, DWORD index, ValueEntry* out) {
  return Locked([&]() -> LONG {
    KeyRef ref;
    HiveStore* store;
    RegKey* key;
    if (LONG e = KeyOf(handle, KEY_QUERY_VALUE, &ref, &store, &key)) return e;
    // A virtual root has no values, so its enumeration ends at index 0 already.
    if (!key || index >= key->Values().size()) return ERROR_NO_MORE_ITEMS;
    const RegValue& v = key->Values()[index];
    *out = ValueEntry{v.name, v.type, v.Data()};
    return ERROR_SUCCESS;
  });
}

LONG QueryInfoKey(HKEY handle, KeyInfo* out) {
  return Locked([&]() -> LONG {
    KeyRef ref;
    HiveStore* store;
    RegKey* key;
    if (LONG e = KeyOf(handle, KEY_QUERY_VALUE, &ref, &store, &key)) return e;
    KeyInfo info;
    // HKLM's answer comes from the list of present hives: with both there it is 2 subkeys and a
    // longest name of 8, for "SOFTWARE".
    if (ref.hive == kHklmRoot) {
      auto names = HklmNames();
      info.subKeys = static_cast<DWORD>(names.size());
      for (const auto& n : names) info.maxSubKeyLen = std::max<DWORD>(info.maxSubKeyLen, static_cast<DWORD>(n.size()));
      *out = info;
      return ERROR_SUCCESS;
    }
    // Only HKU gets here, as HKLM has returned above; it is described by a default KeyInfo.
    if (!key) {
      *out = info;
      return ERROR_SUCCESS;
    }
    info.keyClass = key->keyClass;
    info.subKeys = static_cast<DWORD>(key->Children().size());
    for (const auto& [f, c] : key->Children()) {
      info.maxSubKeyLen = std::max<DWORD>(info.maxSubKeyLen, static_cast<DWORD>(f.size()));
      // Measured after widening, so the length is in characters and not in ANSI bytes.
      info.maxClassLen = std::max<DWORD>(info.maxClassLen, static_cast<DWORD>(AnsiToWide(c->keyClass).size()));
    }
    info.values = static_cast<DWORD>(key->Values().size());
    for (const auto& v : key->Values()) {
      info.maxValueNameLen = std::max<DWORD>(info.maxValueNameLen, static_cast<DWORD>(v.fold.size()));
      // The size the data takes in the hive file, which for strings differs from the length of the
      // ANSI data.
      info.maxValueLen = std::max<DWORD>(info.maxValueLen, static_cast<DWORD>(v.FileSize()));
    }
    auto t = static_cast<uint64_t>(key->lastWrite);
    info.lastWrite = FILETIME{static_cast<DWORD>(t), static_cast<DWORD>(t >> 32)};
    *out = std::move(info);
    return ERROR_SUCCESS;
  });
}

LONG SaveKey(HKEY handle, std::string_view winFile) {
  return Locked([&]() -> LONG {
    KeyRef ref;
    HiveStore* store;
    RegKey* key;
    // A need of 0 lets any valid key handle through, whatever rights it carries.
    if (LONG e = KeyOf(handle, 0, &ref, &store, &key)) return e;
    if (!key) return ERROR_ACCESS_DENIED;
    ResolvedPath rp;
    if (DWORD e = ResolvePath(winFile, rp)) return static_cast<LONG>(e);
    // An existing file is not overwritten; the caller has to remove it first.
    if (rp.exists) return ERROR_ALREADY_EXISTS;
    if (!rp.parentExists) return ERROR_PATH_NOT_FOUND;
    try {
      // The key becomes the root of the new file and hands on its name. A hive's own root has no
      // parent and is written with an empty name.
      WriteHostFileAtomic(rp.host, WriteRegf(*key, key->parent ? key->name : std::string_view{}));
    } catch (const MachineError& e) {
      std::fprintf(stderr, "qx7 registry: %s\n", e.what());
      return ERROR_REGISTRY_IO_FAILED;
    }
    return ERROR_SUCCESS;
  });
}

LONG RestoreKey(HKEY handle, std::string_view winFile) {
  return Locked([&]() -> LONG {
    KeyRef ref;
    HiveStore* store;
    RegKey* key;
    if (LONG e = KeyOf(handle, 0, &ref, &store, &key)) return e;
    if (!key) return ERROR_ACCESS_DENIED;
    ResolvedPath rp;
    if (DWORD e = ResolvePath(winFile, rp)) return static_cast<LONG>(e);
    if (!rp.exists || rp.isDirectory) return rp.isDirectory ? ERROR_ACCESS_DENIED : ERROR_FILE_NOT_FOUND;
    // The file is read completely before the tree is touched, so a file that does not load leaves
    // the key as it was.
    std::shared_ptr<const RegKey> contents;
    try {
      contents = LoadRegfFile(rp.host, "'" + rp.path.Text() + "'");
    } catch (const MachineError& e) {
      std::fprintf(stderr, "qx7 registry: %s\n", e.what());
      return ERROR_REGISTRY_CORRUPT;
    }
    // The restored keys hang below the key: together they must stay within what is read back.
    std::function<size_t(const RegKey&)> depth = [&](const RegKey& k) {
      size_t d = 0;
      for (const auto& [f, c] : k.Children()) d = std::max(d, 1 + depth(*c));
      return d;
    };
    // The key's own depth counts too: a key at X\Y has depth 2, so contents three levels deep need
    // room for 5.
    if (ref.path.size() + depth(*contents) > kMaxKeyDepth) return ERROR_INVALID_PARAMETER;
    RegOp op;
    op.kind = RegOp::kReplaceContents;
    op.path = ref.path;
    op.contents = std::move(contents);
    store->Apply(op);
    return ERROR_SUCCESS;
  });
}

// Succeeds whether the key was there or is made now; the class matters only if it is made. The
// temporary handle is closed at once.
LONG EnsureKey(HKEY root, std::string_view path, const char* keyClass) {
  HKEY k = nullptr;
  LONG e = CreateKey(root, path, keyClass, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, &k, nullptr);
  if (e == ERROR_SUCCESS) CloseKey(k);
  return e;
}

// Create, set and close each take the registry's lock on their own, so another thread can act
// between them. If setting the value fails, a key made by the first step remains.
static LONG SetAt(HKEY root, std::string_view path, std::string_view name, DWORD type, const std::string& data) {
  HKEY k = nullptr;
  LONG e = CreateKey(root, path, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, &k, nullptr);
  if (e != ERROR_SUCCESS) return e;
  e = SetValue(k, name, type, data.data(), static_cast<DWORD>(data.size()));
  CloseKey(k);
  return e;
}

LONG SetString(HKEY root, std::string_view path, std::string_view name, std::string_view value, DWORD type) {
  std::string data(value);
  // The terminator is part of the stored data, as Windows programs expect: "abc" is written with
  // size 4. GetString() takes it off again.
  data.push_back('\0');
  return SetAt(root, path, name, type, data);
}

LONG SetDword(HKEY root, std::string_view path, std::string_view name, DWORD value) {
  std::string data(4, '\0');
  // Least significant byte first, whatever the host's byte order: 0x12345678 becomes 78 56 34 12.
  for (int i = 0; i < 4; ++i) data[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
  return SetAt(root, path, name, REG_DWORD, data);
}

LONG SetBinary(HKEY root, std::string_view path, std::string_view name, const std::string& bytes) {
  return SetAt(root, path, name, REG_BINARY, bytes);
}

// Each item ends in a NUL and one more closes the list: {"a", "bc"} becomes a, NUL, b, c, NUL,
// NUL. An empty item would read as the end of the list; an empty list is a single NUL.
LONG SetMultiString(HKEY root, std::string_view path, std::string_view name, const std::vector<std::string>& items) {
  std::string data;
  for (const auto& s : items) {
    data += s;
    data.push_back('\0');
  }
  data.push_back('\0');
  return SetAt(root, path, name, REG_MULTI_SZ, data);
}

// A missing key, a missing value and any other error all come back as nullopt, so the getters
// built on it cannot tell them apart.
static std::optional<ValueEntry> GetValue(HKEY root, std::string_view path, std::string_view name) {
  HKEY k = nullptr;
  if (OpenKey(root, path, KEY_QUERY_VALUE, &k) != ERROR_SUCCESS) return std::nullopt;
  ValueEntry v;
  LONG e = QueryValue(k, name, &v.type, &v.data);
  CloseKey(k);
  if (e != ERROR_SUCCESS) return std::nullopt;
  return v;
}

std::optional<std::string> GetString(HKEY root, std::string_view path, std::string_view name) {
  auto v = GetValue(root, path, name);
  // Only the two single-string types are accepted. References in a REG_EXPAND_SZ value are
  // returned unexpanded.
  if (!v || (v->type != REG_SZ && v->type != REG_EXPAND_SZ)) return std::nullopt;
  std::string s = v->data;
  auto nul = s.find('\0');
  // Cuts at the first NUL, which drops the terminator and whatever follows it. Data stored without
  // a terminator is returned whole.
  if (nul != std::string::npos) s.resize(nul);
  return s;
}

std::optional<DWORD> GetDword(HKEY root, std::string_view path, std::string_view name) {
  auto v = GetValue(root, path, name);
  // The size is checked as well as the type, because SetValue() stores a REG_DWORD of any length
  // and the loop below reads four bytes.
  if (!v || v->type != REG_DWORD || v->data.size() != 4) return std::nullopt;
  DWORD d = 0;
  // Runs from the highest byte down, the reverse of SetDword(): 78 56 34 12 builds 0x12, 0x1234
  // and so on to 0x12345678. The cast to unsigned char keeps a byte such as 0x80 from being
  // sign-extended over the higher bits.
  for (int i = 3; i >= 0; --i) d = (d << 8) | static_cast<unsigned char>(v->data[i]);
  return d;
}

// False also covers a malformed path or a stale base handle. For HKLM and HKU with an empty path
// it is true, and closing the predefined key does nothing.
bool KeyExists(HKEY root, std::string_view path) {
  HKEY k = nullptr;
  if (OpenKey(root, path, KEY_QUERY_VALUE, &k) != ERROR_SUCCESS) return false;
  CloseKey(k);
  return true;
}

// Splits at the first "\": "HKCU\Software\X" gives HKEY_CURRENT_USER and "Software\X", while a
// bare "HKLM" gives an empty rest. An unknown root returns false and leaves both outputs alone.
bool ParseRootPath(std::string_view full, HKEY* root, std::string* rest) {
  auto slash = full.find('\\');
  std::string_view head = full.substr(0, slash);
  HKEY r = nullptr;
  if (EqualsNoCase(head, "HKEY_LOCAL_MACHINE") || EqualsNoCase(head, "HKLM")) r = HKEY_LOCAL_MACHINE;
  else if (EqualsNoCase(head, "HKEY_CURRENT_USER") || EqualsNoCase(head, "HKCU")) r = HKEY_CURRENT_USER;
  else if (EqualsNoCase(head, "HKEY_CLASSES_ROOT") || EqualsNoCase(head, "HKCR")) r = HKEY_CLASSES_ROOT;
  else if (EqualsNoCase(head, "HKEY_USERS") || EqualsNoCase(head, "HKU")) r = HKEY_USERS;
  else return false;
  *root = r;
  *rest = slash == std::string_view::npos ? std::string() : std::string(full.substr(slash + 1));
  return true;
}

// Only predefined roots have a name; an opened handle gives an empty string, even one that stands
// for the same key.
const char* RootLongName(HKEY root) {
  switch (reinterpret_cast<uintptr_t>(root)) {
    case 0x80000000u: return "HKEY_CLASSES_ROOT";
    case 0x80000001u: return "HKEY_CURRENT_USER";
    case 0x80000002u: return "HKEY_LOCAL_MACHINE";
    case 0x80000003u: return "HKEY_USERS";
  }
  return "";
}

// Records how many changes each hive has waiting, for a later RollBackTo(). Slots without a store
// keep the mark's initial value.
PendingMark MarkPending() {
  return Locked([&] {
    PendingMark mark;
    auto& st = Registry();
    for (size_t i = 0; i < 3; ++i)
      if (st->hives[i]) mark.changes[i] = st->hives[i]->pendingChanges();
    return mark;
  });
}

void RollBackTo(const PendingMark& mark) {
  // Without a registry there is nothing to undo, and Locked() would throw.
  if (!Registry()) return;
  // Which hives changed is decided once: a run repeated after another process's commit
  // reads those hives again although their journals are cut already.
  bool undo[3] = {false, false, false};
  Locked([&] {
    auto& st = Registry();
    for (size_t i = 0; i < 3; ++i) {
      // Only hives with more changes than at the mark are cut back: with 3 at the mark and 5 now,
      // RollBack(3) drops the last two.
      if (st->hives[i] && st->hives[i]->pendingChanges() > mark.changes[i]) undo[i] = true;
      if (undo[i] && st->hives[i]) st->hives[i]->RollBack(mark.changes[i]);
    }
    return 0;
  });
}

// Does not go through Locked(), so it does nothing when no registry exists. Stores that are absent
// or unchanged are skipped.
void CommitAll() {
  auto& st = Registry();
  if (!st) return;
  std::lock_guard lock(st->mutex);
  std::string failures;
  for (auto& h : st->hives) {
    if (!h || !h->present() || !h->dirty()) continue;
    try {
      h->Commit();
    } catch (const MachineError& e) {
      // A failure does not stop the loop, so the other hives still get written. The messages are
      // joined and thrown together at the end.
      failures += (failures.empty() ? "" : "; ") + std::string(e.what());
    }
  }
  if (!failures.empty()) throw MachineError(failures);
}

namespace {

const SubsystemRegistrar kRegistry({
    "registry",
    20,
    [] {
      // The order matters: the state must exist before anything is stored in it, and the watches
      // before Store() attaches them to the new stores.
      Registry() = std::make_unique<State>();
      // Without the folder (a bare image) or the right to write there, every call looks at
      // the hive files instead.
      Registry()->watches = std::make_unique<HiveWatches>(ChangeCountersPath(Machine::Current().imageDir()));
      // Set before the first Store() call, so the code page is in place when the hives are loaded.
      SetRegistryCodePage(Machine::Current().config().codePage);
      std::lock_guard lock(Registry()->mutex);
      for (Hive h : {Hive::kSoftware, Hive::kSystem, Hive::kUser}) Store(h);
    },
    [] { CommitAll(); },
    [] { Registry().reset(); },
});

}  // namespace

}  // namespace qx7::machine::reg
