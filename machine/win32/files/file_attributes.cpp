// Windows attributes the host cannot hold, kept per drive in the image (volumes/X.attrs,
// one "PATH<TAB>HEX" line per entry whose bits differ from the default), and the locked
// files of machine.ini.
#include <sys/stat.h>

#include <cstdio>
#include <map>
#include <mutex>

#include "image/host_file.h"
#include "image/machine_error.h"
#include "image/short_names.h"
#include "image/text_util.h"
#include "win32/files/file_system.h"
#include "win32/process/process_internal.h"

namespace qx7::machine {

namespace {

// Keeps attribute bits in one in-memory table per drive, backed by that drive's table file, and
// merges them with the host's stat data into the attributes callers see. A read goes through Load,
// which rereads the file when its stamp shows a change, and falls back to DefaultBits for a path
// without an entry. Changes first test the loaded table under the process mutex, then take the
// drive's VolumeTableLock, load again and save. The last two functions answer whether a path is a
// configured locked file or the running program.
constexpr DWORD kKeptBits =
    FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE;

struct DriveAttributes {
  HostFileStamp stamp;  // of the table file this was read from
  std::map<std::string, DWORD> bits;  // upper-case path below the root ("A\B") -> bits
};

// The mutex guards the tables between threads and is taken before a VolumeTableLock, which covers
// the table file itself. Keep that order in new code.
struct State {
  std::mutex mutex;
  std::map<char, DriveAttributes> drives;
};

State& Attrs() {
  static State state;
  return state;
}

std::string TablePath(char drive) {
  return Machine::Current().imageDir() + "/volumes/" + std::string(1, drive) + ".attrs";
}

// Upper-casing makes lookups ignore ASCII case: parts "Docs" and "a.txt" give "DOCS\A.TXT". A root
// would give an empty key, so callers turn roots away first.
std::string Key(const WinPath& p) {
  std::string key;
  for (size_t i = 0; i < p.parts.size(); ++i) {
    if (i) key += '\\';
    key += ToUpperAscii(p.parts[i]);
  }
  return key;
}

// The separator test keeps siblings apart: "AB\C" starts with "A" but is not inside it, while
// "A\C" is.
bool IsInside(const std::string& key, const std::string& dir) {
  return key == dir || (key.size() > dir.size() && key.compare(0, dir.size(), dir) == 0 && key[dir.size()] == '\\');
}

// Call with s.mutex held, and keep holding it while using the result, which refers into the shared
// map.
DriveAttributes& Load(State& s, char drive, HostFileCheck check = HostFileCheck::kOncePerCall) {
  DriveAttributes& d = s.drives[drive];
  std::string text;
  HostFileChange change = ReadHostFileIfChanged(TablePath(drive), d.stamp, text, check);
  if (change == HostFileChange::kUnchanged) return d;
  // A missing file leaves the table empty, so each path on the drive has its default bits again.
  d.bits.clear();
  if (change == HostFileChange::kMissing) return d;
  for (const auto& line : Split(text, '\n')) {
    auto tab = line.find('\t');
    // A line without a tab, or with nothing before it, is skipped.
    if (tab == std::string::npos || tab == 0) continue;
    d.bits[line.substr(0, tab)] = static_cast<DWORD>(std::strtoul(line.c_str() + tab + 1, nullptr, 16)) & kKeptBits;
  }
  return d;
}

void Save(DriveAttributes& d, char drive) {
  std::string text;
  char hex[16];
  // Zero is a real entry: a file whose archive bit was cleared is written as "A.TXT", a tab and
  // "0", since without the line it would read as archived.
  for (const auto& [key, bits] : d.bits) {
    std::snprintf(hex, sizeof hex, "%x", static_cast<unsigned>(bits));
    text += key + "\t" + hex + "\n";
  }
  std::string path = TablePath(drive);
  try {
    MakeHostDirs(Machine::Current().imageDir() + "/volumes");
    WriteHostFileAtomic(path, text);
  } catch (const MachineError&) {
    return;  // the bits stay in memory for this process
  }
  StampHostFile(path, d.stamp);
}

DWORD DefaultBits(char drive, bool isDirectory) {
  const DriveConfig* d = Machine::Current().config().FindDrive(drive);
  // A drive not found in the configuration counts as writable here, so its files default to the
  // archive bit.
  if (isDirectory || (d && d->readOnly())) return 0;
  return FILE_ATTRIBUTE_ARCHIVE;
}

// Whether the table would change: the cheap test before taking the image's lock.
bool NeedsChange(const DriveAttributes& d, const WinPath& path, bool isDirectory, DWORD bits) {
  // No entry already means the default, so setting the default is a change only when there is an
  // entry to erase.
  auto it = d.bits.find(Key(path));
  if (bits == DefaultBits(path.drive, isDirectory)) return it != d.bits.end();
  return it == d.bits.end() || it->second != bits;
}

bool HasEntriesAt(const DriveAttributes& d, const std::string& key) {
  // Entries that merely share the prefix can sort between a folder and its contents: "A.TXT" comes
  // after "A" but before "A\B", as '.' sorts below the backslash. The scan must step over them,
  // not stop.
  for (auto it = d.bits.lower_bound(key); it != d.bits.end() && it->first.compare(0, key.size(), key) == 0; ++it)
    if (IsInside(it->first, key)) return true;
  return false;
}

// Both hooks drop the stamps together with the bits. Bits cleared under a surviving stamp could be
// taken as unchanged and stay empty.
SubsystemRegistrar g_attributeHooks({"file attributes", 40,
                                     [] {
                                       auto& s = Attrs();
                                       std::lock_guard lock(s.mutex);
                                       s.drives.clear();
                                     },
                                     nullptr,
                                     [] {
                                       auto& s = Attrs();
                                       std::lock_guard lock(s.mutex);
                                       s.drives.clear();
                                     }});

}  // namespace

DWORD KeptAttributes(const WinPath& path, bool isDirectory) {
  if (path.IsRoot()) return 0;
  auto& s = Attrs();
  std::lock_guard lock(s.mutex);
  DriveAttributes& d = Load(s, path.drive);
  auto it = d.bits.find(Key(path));
  // A file's read-only bit is masked out because EntryAttributes derives it from the host mode and
  // the drive; a directory's comes from this table.
  if (it != d.bits.end()) return it->second & (isDirectory ? kKeptBits : kKeptBits & ~FILE_ATTRIBUTE_READONLY);
  return DefaultBits(path.drive, isDirectory);
}

void KeepAttributes(const WinPath& path, bool isDirectory, DWORD bits) {
  if (path.IsRoot()) return;
  bits &= isDirectory ? kKeptBits : kKeptBits & ~FILE_ATTRIBUTE_READONLY;
  auto& s = Attrs();
  std::lock_guard lock(s.mutex);
  if (!NeedsChange(Load(s, path.drive), path, isDirectory, bits)) return;
  VolumeTableLock fileLock(path.drive);
  // Another process may have saved the table before the lock was taken, so it is checked again now
  // and the entry looked up afresh. Saving the earlier copy could undo that process's change.
  DriveAttributes& d = Load(s, path.drive, HostFileCheck::kNow);
  std::string key = Key(path);
  auto it = d.bits.find(key);
  if (bits == DefaultBits(path.drive, isDirectory)) {
    if (it == d.bits.end()) return;
    d.bits.erase(it);
  } else {
    if (it != d.bits.end() && it->second == bits) return;
    d.bits[key] = bits;
  }
  Save(d, path.drive);
}

void ForgetAttributes(const WinPath& path) {
  if (path.IsRoot()) return;
  auto& s = Attrs();
  std::lock_guard lock(s.mutex);
  if (!HasEntriesAt(Load(s, path.drive), Key(path))) return;
  VolumeTableLock fileLock(path.drive);
  DriveAttributes& d = Load(s, path.drive, HostFileCheck::kNow);
  std::string key = Key(path);
  bool changed = false;
  for (auto it = d.bits.lower_bound(key); it != d.bits.end() && it->first.compare(0, key.size(), key) == 0;) {
    if (IsInside(it->first, key)) {
      // erase returns the next entry, which keeps the loop valid while it removes the path and all
      // below it.
      it = d.bits.erase(it);
      changed = true;
    } else {
      ++it;
    }
  }
  if (changed) Save(d, path.drive);
}

void MoveAttributes(const WinPath& from, const WinPath& to) {
  if (from.IsRoot() || to.IsRoot()) return;
  auto& s = Attrs();
  std::lock_guard lock(s.mutex);
  std::string fromKey = Key(from), toKey = Key(to);
  if (!HasEntriesAt(Load(s, from.drive), fromKey)) return;
  std::map<std::string, DWORD> moved;
  {
    VolumeTableLock fileLock(from.drive);
    DriveAttributes& src = Load(s, from.drive, HostFileCheck::kNow);
    for (auto it = src.bits.lower_bound(fromKey);
         it != src.bits.end() && it->first.compare(0, fromKey.size(), fromKey) == 0;) {
      if (IsInside(it->first, fromKey)) {
        // Only the leading path changes: moving "A\B" to "C" turns "A\B\X.TXT" into "C\X.TXT", and
        // "A\B" itself, with an empty rest, into "C".
        moved[toKey + it->first.substr(fromKey.size())] = it->second;
        it = src.bits.erase(it);
      } else {
        ++it;
      }
    }
    // The entries seen before the lock may be gone after the reload.
    if (moved.empty()) return;
    Save(src, from.drive);
  }
  // One drive's lock at a time, so that two processes moving between two drives never wait
  // on each other.
  VolumeTableLock fileLock(to.drive);
  DriveAttributes& dst = Load(s, to.drive, HostFileCheck::kNow);
  for (auto& [k, v] : moved) dst.bits[k] = v;
  Save(dst, to.drive);
}

DWORD EntryAttributes(const WinPath& path, const struct stat& st) {
  const DriveConfig* d = Machine::Current().config().FindDrive(path.drive);
  bool readOnlyDrive = d && d->readOnly();
  if (S_ISDIR(st.st_mode)) return FILE_ATTRIBUTE_DIRECTORY | KeptAttributes(path, true);
  DWORD a = KeptAttributes(path, false);
  // A file with host mode 0444 and no table entry on a writable drive gets archive and read-only,
  // 0x20 | 0x1 = 0x21.
  if (readOnlyDrive || (st.st_mode & S_IWUSR) == 0) a |= FILE_ATTRIBUTE_READONLY;
  // FILE_ATTRIBUTE_NORMAL stands for no other attribute, so it is returned only when the result
  // would be zero.
  return a ? a : FILE_ATTRIBUTE_NORMAL;
}

bool IsLockedFile(const WinPath& path) {
  std::string text = path.Text();
  for (const auto& locked : Machine::Current().config().lockedFiles) {
    ResolvedPath r;
    // A configured name that does not resolve is passed over and locks nothing.
    if (ResolvePath(locked, r) != ERROR_SUCCESS) continue;
    if (EqualsNoCase(r.path.Text(), text)) return true;
  }
  return false;
}

bool IsRunningProgramFile(const WinPath& path) {
  const std::string& program = CurrentProcessStartup().programPath;
  if (program.empty()) return false;
  ResolvedPath r;
  if (ResolvePath(program, r) != ERROR_SUCCESS) return false;
  return EqualsNoCase(r.path.Text(), path.Text());
}

}  // namespace qx7::machine
