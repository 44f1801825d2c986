#include "image/short_names.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <mutex>
#include <set>
#include <vector>

#include "image/host_file.h"
#include "image/machine_error.h"
#include "image/paths.h"
#include "image/text_util.h"
#include "win32/text/chars_internal.h"
#include "win32/kernel/runtime.h"

namespace qx7::machine {

namespace {

// A dot and a blank are not in the set, so a second dot makes a name invalid as a short name.
bool IsShortChar(unsigned char c) {
  if (c >= 0x80) return true;  // code page characters are kept as they are
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("$%'-_@~`!(){}^#&").find(static_cast<char>(c)) != std::string_view::npos;
}

// Characters a long name may hold but a short name may not; they become '_'.
bool IsReplacedChar(char c) { return std::string_view("+,;=[]").find(c) != std::string_view::npos; }

char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

// The machine's ANSI code page when one is booted: on a double-byte page a lead byte and
// the byte after it are one character, whose second byte is never folded or replaced.
unsigned CodePage() { return Machine::IsBooted() ? MachineAnsiCodePage() : 1252; }

// The short-name characters of text, dots and blanks dropped, at most limit bytes of them.
std::string ShortChars(std::string_view text, size_t limit) {
  unsigned cp = CodePage();
  bool dbcs = IsDbcsCodePage(cp);
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (out.size() >= limit) break;
    if (dbcs && i + 1 < text.size() && IsLeadByteOf(cp, static_cast<unsigned char>(c))) {
      // A double-byte character is never cut in half: with a limit of 6 and 5 bytes written, the
      // result ends at 5.
      if (out.size() + 2 > limit) break;
      out += c;
      out += text[++i];
      continue;
    }
    if (c == '.' || c == ' ') continue;
    if (IsReplacedChar(c)) {
      out += '_';
    } else if (IsShortChar(static_cast<unsigned char>(c))) {
      // A byte that passes neither test, such as '*' or a control character, is simply left out.
      out += Upper(c);
    }
  }
  return out;
}

// Whether every character of part may stand in a short name.
bool AllShortChars(std::string_view part) {
  unsigned cp = CodePage();
  bool dbcs = IsDbcsCodePage(cp);
  for (size_t i = 0; i < part.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(part[i]);
    if (dbcs && IsLeadByteOf(cp, c)) {
      // A lead byte at the very end is half a character, so the part does not qualify.
      if (i + 1 >= part.size()) return false;
      ++i;
      continue;
    }
    if (!IsShortChar(c)) return false;
  }
  return true;
}

// The two maps mirror each other, so a pair must be added to or removed from both. Keys of byShort
// are upper case to make the lookup case-insensitive.
struct FolderNames {
  std::map<std::string, std::string> byShort;  // upper-case short name -> on-disk long name
  std::map<std::string, std::string> byLong;   // on-disk long name -> short name
};

struct DriveNames {
  HostFileStamp stamp;  // of the table file this was read from
  std::map<std::string, FolderNames> folders;  // "" is the root, "A/B" a folder below it
};

// The mutex guards drives and everything below it. A reference that Load returns may be used only
// while the mutex is held.
struct State {
  std::mutex mutex;
  std::map<char, DriveNames> drives;
};

State& Names() {
  static State state;
  return state;
}

std::string TablePath(char drive) {
  return Machine::Current().imageDir() + "/volumes/" + std::string(1, drive) + ".names";
}

// The drive and the folder key of a host folder inside a drive's folder.
bool Locate(const std::string& hostFolder, char& drive, std::string& key) {
  // When one drive's folder lies inside another's, the longest root wins: with roots "/m/C" and
  // "/m/C/sub", the folder "/m/C/sub/x" gets the second drive and the key "x". Only text is
  // compared, so hostFolder must be spelled with the root as DriveHostFolder gives it.
  if (!Machine::IsBooted()) return false;
  const Machine& m = Machine::Current();
  size_t best = 0;
  for (const auto& d : m.config().drives) {
    std::string root = m.DriveHostFolder(d.letter);
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    if (root.empty() || root.size() < best) continue;
    if (hostFolder == root) {
      drive = d.letter;
      key.clear();
      best = root.size();
    } else if (hostFolder.size() > root.size() && hostFolder.compare(0, root.size(), root) == 0 &&
               hostFolder[root.size()] == '/') {
      drive = d.letter;
      key = hostFolder.substr(root.size() + 1);
      best = root.size();
    }
  }
  return best != 0;
}

void SplitHostPath(const std::string& path, std::string& folder, std::string& name) {
  auto slash = path.find_last_of('/');
  folder = slash == std::string::npos ? "" : path.substr(0, slash);
  name = slash == std::string::npos ? path : path.substr(slash + 1);
}

// The empty key is the drive root and holds every folder. "A/B" is inside "A", but "AB" is not,
// because the next character must be '/'.
bool IsKeyInside(const std::string& key, const std::string& dirKey) {
  if (dirKey.empty()) return true;
  return key == dirKey || (key.size() > dirKey.size() && key.compare(0, dirKey.size(), dirKey) == 0 &&
                           key[dirKey.size()] == '/');
}

// Brings the drive's table up to date with the file (another process may have written it).
DriveNames& Load(State& s, char drive, HostFileCheck check = HostFileCheck::kOncePerCall) {
  DriveNames& d = s.drives[drive];
  std::string text;
  HostFileChange change = ReadHostFileIfChanged(TablePath(drive), d.stamp, text, check);
  if (change == HostFileChange::kUnchanged) return d;
  d.folders.clear();
  if (change == HostFileChange::kMissing) return d;
  for (const auto& line : Split(text, '\n')) {
    auto fields = Split(line, '\t');
    if (fields.size() != 3 || fields[1].empty() || fields[2].empty()) continue;
    FolderNames& f = d.folders[fields[0]];
    f.byShort[ToUpperAscii(fields[1])] = fields[2];
    f.byLong[fields[2]] = fields[1];
  }
  return d;
}

// Writes the drive's table. Throws MachineError naming the file when that fails.
void WriteTable(DriveNames& d, char drive) {
  std::string text;
  for (const auto& [key, folder] : d.folders)
    for (const auto& [longName, shortName] : folder.byLong)
      text += key + "\t" + shortName + "\t" + longName + "\n";
  std::string path = TablePath(drive);
  MakeHostDirs(Machine::Current().imageDir() + "/volumes");
  WriteHostFileAtomic(path, text);
  StampHostFile(path, d.stamp);
}

// Writes the drive's table; a failure keeps the names in memory for this process only.
void Save(DriveNames& d, char drive) {
  try {
    WriteTable(d, drive);
  } catch (const MachineError&) {
  }
}

// Entries in the order names are given out: case-insensitively, ties by their bytes.
void SortEntries(std::vector<std::string>& names) {
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    return LessNoCase(a, b) || (!LessNoCase(b, a) && a < b);
  });
}

std::vector<std::string> ListFolder(const std::string& hostFolder) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(hostFolder.c_str());
  if (!dir) return names;
  while (dirent* e = ::readdir(dir)) {
    std::string n = e->d_name;
    if (n == "." || n == "..") continue;
    names.push_back(std::move(n));
  }
  ::closedir(dir);
  SortEntries(names);
  return names;
}

// A tab or a line break in a name would break the table's line format, so AssignFolder gives such
// names no entry.
bool HasControlChars(const std::string& s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) < 32) return true;
  return false;
}

// Gives every entry of the folder (entries: all of them, sorted by SortEntries) that needs a
// short name one, in that order, avoiding the names (long and short) already present. Drops
// entries that are gone. True when the table changed.
bool AssignFolder(FolderNames& f, const std::vector<std::string>& entries) {
  std::set<std::string> present(entries.begin(), entries.end());
  bool changed = false;
  for (auto it = f.byLong.begin(); it != f.byLong.end();) {
    if (!present.count(it->first)) {
      f.byShort.erase(ToUpperAscii(it->second));
      it = f.byLong.erase(it);
      changed = true;
    } else {
      ++it;
    }
  }
  std::set<std::string> taken;
  for (const auto& e : entries) taken.insert(ToUpperAscii(e));
  for (const auto& [shortUpper, longName] : f.byShort) taken.insert(shortUpper);
  for (const auto& e : entries) {
    if (f.byLong.count(e) || IsValidShortName(e) || HasControlChars(e)) continue;
    for (unsigned n = 1; n < 1000000; ++n) {
      std::string candidate = ShortNameCandidate(e, n);
      std::string upper = ToUpperAscii(candidate);
      if (taken.count(upper)) continue;
      taken.insert(upper);
      f.byShort[upper] = e;
      f.byLong[e] = candidate;
      changed = true;
      break;
    }
  }
  return changed;
}

// Whether the table holds a name for the entry name of folder key, or names inside it.
bool Mentions(const DriveNames& d, const std::string& key, const std::string& name, const std::string& ownKey) {
  auto f = d.folders.find(key);
  if (f != d.folders.end() && f->second.byLong.count(name)) return true;
  // Keys that begin with ownKey are adjacent in the map, but not all are inside it: "A-B" sorts
  // between "A" and "A/B". The loop therefore runs over the whole prefix range and IsKeyInside
  // picks out the real ones.
  for (auto it = d.folders.lower_bound(ownKey); it != d.folders.end() && it->first.compare(0, ownKey.size(), ownKey) == 0;
       ++it)
    if (IsKeyInside(it->first, ownKey) && !it->second.byLong.empty()) return true;
  return false;
}

std::string ShortNameLookupHook(const std::string& hostFolder, const std::string& component) {
  return LongNameOfShort(hostFolder, component);
}

SubsystemRegistrar g_shortNameHooks({"short names", 12,
                                     [] {
                                       auto& s = Names();
                                       {
                                         std::lock_guard lock(s.mutex);
                                         // Tables from an earlier boot are dropped, since the same
                                         // drive letter may now belong to another image.
                                         s.drives.clear();
                                       }
                                       SetShortNameLookup(&ShortNameLookupHook);
                                     },
                                     nullptr,
                                     [] {
                                       SetShortNameLookup(nullptr);
                                       auto& s = Names();
                                       std::lock_guard lock(s.mutex);
                                       s.drives.clear();
                                     }});

}  // namespace

// Lower case passes too, so "readme.txt" counts as its own short name and gets no table entry.
// "a.b.c" fails on the dot in its extension and "NAME." on its empty one.
bool IsValidShortName(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  size_t dot = name.find('.');
  std::string_view base = name.substr(0, dot);
  std::string_view ext = dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
  if (base.empty() || base.size() > 8 || ext.size() > 3) return false;
  if (dot != std::string_view::npos && ext.empty()) return false;
  return AllShortChars(base) && AllShortChars(ext);
}

std::string ShortNameCandidate(std::string_view longName, unsigned n) {
  // The extension follows the last dot, unless that dot only leads the name (".profile").
  size_t first = longName.find_first_not_of('.');
  // In "archive.tar.gz" the last dot splits off "gz" and the result is ARCHIV~1.GZ. In ".profile"
  // the last dot lies before the first other character, so the whole name is the base and gives
  // PROFIL~1.
  size_t dot = longName.find_last_of('.');
  std::string_view base = longName;
  std::string_view ext;
  if (dot != std::string_view::npos && first != std::string_view::npos && dot > first) {
    base = longName.substr(0, dot);
    ext = longName.substr(dot + 1);
  }
  std::string tail = "~" + std::to_string(n);
  // Prefix and tail together fit in 8 bytes: "~1" leaves 6, "~10" leaves 5 and "~100" leaves 4. n
  // must stay below 1000000, as in AssignFolder, or no room is left for a prefix.
  std::string prefix = ShortChars(base, std::min<size_t>(6, 8 - tail.size()));
  // A base with no usable characters still needs one before the tail.
  if (prefix.empty()) prefix = "_";
  std::string out = prefix + tail;
  std::string e = ShortChars(ext, 3);
  if (!e.empty()) out += "." + e;
  return out;
}

std::string ShortNameOf(const std::string& hostFolder, const std::string& longName) {
  if (IsValidShortName(longName)) return longName;
  char drive;
  std::string key;
  if (!Locate(hostFolder, drive, key)) return ShortNameCandidate(longName, 1);
  auto& s = Names();
  std::lock_guard lock(s.mutex);
  {
    FolderNames& f = Load(s, drive).folders[key];
    auto it = f.byLong.find(longName);
    if (it != f.byLong.end()) return it->second;
  }
  VolumeTableLock fileLock(drive);
  DriveNames& d = Load(s, drive, HostFileCheck::kNow);  // another process may have written it meanwhile
  FolderNames& f = d.folders[key];
  if (AssignFolder(f, ListFolder(hostFolder))) Save(d, drive);
  auto it = f.byLong.find(longName);
  return it != f.byLong.end() ? it->second : ShortNameCandidate(longName, 1);
}

std::string LongNameOfShort(const std::string& hostFolder, const std::string& component) {
  // Only names with "~" are generated; any other miss is a name that does not exist.
  if (component.find('~') == std::string::npos || !IsValidShortName(component)) return "";
  char drive;
  std::string key;
  if (!Locate(hostFolder, drive, key)) return "";
  std::string upper = ToUpperAscii(component);
  auto& s = Names();
  std::lock_guard lock(s.mutex);
  {
    FolderNames& f = Load(s, drive).folders[key];
    auto it = f.byShort.find(upper);
    struct stat st;
    if (it != f.byShort.end() && Host().lstat((hostFolder + "/" + it->second).c_str(), &st) == 0)
      return it->second;
  }
  VolumeTableLock fileLock(drive);
  DriveNames& d = Load(s, drive, HostFileCheck::kNow);
  FolderNames& f = d.folders[key];
  if (AssignFolder(f, ListFolder(hostFolder))) Save(d, drive);
  auto it = f.byShort.find(upper);
  return it != f.byShort.end() ? it->second : "";
}

void ForgetShortName(const std::string& hostPath) {
  std::string folder, name;
  SplitHostPath(hostPath, folder, name);
  char drive;
  std::string key;
  if (!Locate(folder, drive, key)) return;
  std::string ownKey = key.empty() ? name : key + "/" + name;
  auto& s = Names();
  std::lock_guard lock(s.mutex);
  if (!Mentions(Load(s, drive), key, name, ownKey)) return;  // the common case: nothing to do
  VolumeTableLock fileLock(drive);
  DriveNames& d = Load(s, drive, HostFileCheck::kNow);
  bool changed = false;
  auto f = d.folders.find(key);
  if (f != d.folders.end()) {
    auto it = f->second.byLong.find(name);
    if (it != f->second.byLong.end()) {
      f->second.byShort.erase(ToUpperAscii(it->second));
      f->second.byLong.erase(it);
      changed = true;
    }
  }
  for (auto it = d.folders.begin(); it != d.folders.end();) {
    if (IsKeyInside(it->first, ownKey)) {
      changed = changed || !it->second.byLong.empty();
      it = d.folders.erase(it);
    } else {
      ++it;
    }
  }
  if (changed) Save(d, drive);
}

void MoveShortNames(const std::string& fromHostPath, const std::string& toHostPath) {
  std::string fromFolder, fromName, toFolder, toName;
  SplitHostPath(fromHostPath, fromFolder, fromName);
  SplitHostPath(toHostPath, toFolder, toName);
  char fromDrive, toDrive;
  std::string fromKey, toKey;
  if (!Locate(fromFolder, fromDrive, fromKey) || !Locate(toFolder, toDrive, toKey) || fromDrive != toDrive) {
    ForgetShortName(fromHostPath);
    return;
  }
  std::string fromOwn = fromKey.empty() ? fromName : fromKey + "/" + fromName;
  std::string toOwn = toKey.empty() ? toName : toKey + "/" + toName;
  auto& s = Names();
  std::lock_guard lock(s.mutex);
  if (!Mentions(Load(s, fromDrive), fromKey, fromName, fromOwn)) return;
  VolumeTableLock fileLock(fromDrive);
  DriveNames& d = Load(s, fromDrive, HostFileCheck::kNow);
  bool changed = false;
  // The moved entry gets a new short name for its new name, as Windows gives it.
  auto f = d.folders.find(fromKey);
  if (f != d.folders.end()) {
    auto it = f->second.byLong.find(fromName);
    if (it != f->second.byLong.end()) {
      f->second.byShort.erase(ToUpperAscii(it->second));
      f->second.byLong.erase(it);
      changed = true;
    }
  }
  // The names inside a moved folder stay theirs.
  std::map<std::string, FolderNames> moved;
  for (auto it = d.folders.begin(); it != d.folders.end();) {
    if (IsKeyInside(it->first, fromOwn)) {
      moved[toOwn + it->first.substr(fromOwn.size())] = std::move(it->second);
      it = d.folders.erase(it);
      changed = true;
    } else {
      ++it;
    }
  }
  for (auto& [k, v] : moved) d.folders[k] = std::move(v);
  if (changed) Save(d, fromDrive);
}

void NameNewEntries(char drive, const std::map<std::string, std::vector<std::string>>& folders) {
  if (!Machine::IsBooted() || !Machine::Current().config().FindDrive(drive)) return;
  auto& s = Names();
  std::lock_guard lock(s.mutex);
  VolumeTableLock fileLock(drive);
  DriveNames& d = Load(s, drive, HostFileCheck::kNow);
  bool changed = false;
  for (const auto& [key, names] : folders) {
    std::vector<std::string> entries = names;
    SortEntries(entries);
    // Only a folder with an entry that needs a name gets a place in the table, as listing it does.
    if (std::all_of(entries.begin(), entries.end(), [](const std::string& e) { return IsValidShortName(e); })) continue;
    if (AssignFolder(d.folders[key], entries)) changed = true;
  }
  if (changed) WriteTable(d, drive);
}

// Construction does not report failure: if no machine is booted, the folder cannot be made or the
// file cannot be opened or locked, the object holds no lock and the caller goes on.
VolumeTableLock::VolumeTableLock(char drive) {
  if (!Machine::IsBooted()) return;
  std::string folder = Machine::Current().imageDir() + "/volumes";
  try {
    MakeHostDirs(folder);
  } catch (const MachineError&) {
    return;
  }
  std::string path = folder + "/" + std::string(1, drive) + ".lock";
  fd_ = Host().open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd_ < 0) return;
  while (Host().flock(fd_, LOCK_EX) != 0) {
    // A signal can interrupt the wait for another process, so only EINTR is retried; another error
    // closes the file and gives up.
    if (errno == EINTR) continue;
    Host().close(fd_);
    fd_ = -1;
    return;
  }
}

// In the functions above the lock is declared after the mutex guard, so it is released first, once
// Save has finished.
VolumeTableLock::~VolumeTableLock() {
  if (fd_ < 0) return;
  Host().flock(fd_, LOCK_UN);
  Host().close(fd_);
}

}  // namespace qx7::machine
