#include "image/paths.h"

#include <dirent.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <iterator>
#include <map>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

#include "image/host_file.h"
#include "image/text_util.h"
#include "win32/kernel/runtime.h"
#include "win32/text/chars_internal.h"

namespace qx7::machine {

namespace {

// A drive without an entry in perDrive counts as being at its root, so clearing the map is enough
// to reset every drive.
struct CurrentDirs {
  std::mutex mutex;
  char drive = 'C';
  std::map<char, WinPath> perDrive;
};

CurrentDirs& Dirs() {
  static CurrentDirs dirs;
  return dirs;
}

// Null means that no short names are matched; FindEntry tests it before calling.
ShortNameLookup g_shortNames = nullptr;

// A ':' is bad here because MakeAbsolute has already cut off the drive prefix, so "C:\a:b" fails
// on its second colon.
bool IsBadNameChar(char c, bool wildcards) {
  unsigned char u = static_cast<unsigned char>(c);
  if (u < 32) return true;
  switch (c) {
    case '<': case '>': case ':': case '"': case '|': return true;
    case '*': case '?': return !wildcards;
    default: return false;
  }
}

char UpperDrive(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }
bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Windows drops trailing dots and blanks from a component ("FILE. " is "FILE").
std::string StripTrailing(std::string s) {
  while (!s.empty() && (s.back() == '.' || s.back() == ' ')) s.pop_back();
  return s;
}

// Listings of the host folders in which a name missed its exact-case lookup, so that the
// next miss in the same folder (every file a setup creates is one) is answered from memory
// instead of by reading the whole folder again.
//
// How a listing stays true: this process starts with none, so whatever another process did
// before it booted is read from the disk. Every entry the file calls create, rename or delete
// is noted here (NoteHostEntryAdded / NoteHostEntryRemoved). A listing whose folder's inode
// or modification time no longer match its stamp was changed behind our back and is read
// again; and all of them are dropped when a child process ends (it shared the image while
// the parent waited). As with the tables of host files (host_file.h), a listing is held
// against its folder once per Win32 or toolkit call: while one call runs nothing but this
// process changes the image, so within the call a listing already checked answers a miss
// without a stat, as long as this process has changed no name since it was checked or
// re-stamped other than through the notes here (HostNameChanges counts every host call that
// may change one). Outside a call the folder is looked at every time.
struct FolderListing {
  ino_t ino = 0;
  struct timespec mtime {};
  unsigned long long checkedIn = 0;  // the call in which it was last held against its folder
  unsigned long long names = 0;      // HostNameChanges() then
  std::unordered_map<std::string, std::string> byUpper;  // upper-case name -> on-disk name
  std::unordered_set<std::string> twice;  // upper-case names with more than one spelling here
};

struct FolderListings {
  std::mutex mutex;
  std::unordered_map<std::string, FolderListing> folders;  // by host folder path
};

FolderListings& Listings() {
  static FolderListings listings;
  return listings;
}

bool SameStamp(const FolderListing& l, const struct stat& st) {
  return l.ino == st.st_ino && l.mtime.tv_sec == st.st_mtim.tv_sec && l.mtime.tv_nsec == st.st_mtim.tv_nsec;
}

// Reads folder into a listing stamped with st, the folder's stat from before the read, so a
// change during the read shows as a changed stamp next time.
bool ReadListing(const std::string& folder, const struct stat& st, FolderListing& out) {
  DIR* d = ::opendir(folder.c_str());
  if (!d) return false;
  FolderListing l;
  l.ino = st.st_ino;
  l.mtime = st.st_mtim;
  l.names = HostNameChanges();
  while (dirent* e = ::readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    std::string upper = ToUpperAscii(name);
    if (!l.byUpper.emplace(upper, std::move(name)).second) l.twice.insert(upper);  // the first spelling wins
  }
  ::closedir(d);
  out = std::move(l);
  return true;
}

enum class Match { kFound, kNone, kNeedStat };

// The on-disk name of folder's entry that matches name case-insensitively, from the folder's
// listing (read when it has none or the folder changed); folderStat is the folder's stat,
// taken just before, or null to use a listing held against the folder in this call
// (kNeedStat when there is none). ambiguous tells whether the folder holds more than one
// spelling of the name.
Match MatchInListing(const std::string& folder, const struct stat* folderStat, const std::string& name,
                     std::string& found, bool& ambiguous) {
  unsigned long long call = CurrentHostFileCall();
  auto& ls = Listings();
  std::lock_guard lock(ls.mutex);
  auto it = ls.folders.find(folder);
  unsigned long long names = HostNameChanges();
  bool checked = call != 0 && it != ls.folders.end() && it->second.checkedIn == call && it->second.names == names;
  if (!folderStat) {
    if (!checked) return Match::kNeedStat;
  } else if (it == ls.folders.end() || !SameStamp(it->second, *folderStat)) {
    FolderListing l;
    if (!ReadListing(folder, *folderStat, l)) return Match::kNone;
    it = ls.folders.insert_or_assign(folder, std::move(l)).first;
  } else {
    it->second.names = names;
  }
  it->second.checkedIn = call;
  std::string upper = ToUpperAscii(name);
  auto match = it->second.byUpper.find(upper);
  if (match == it->second.byUpper.end()) return Match::kNone;
  found = match->second;
  ambiguous = it->second.twice.count(upper) != 0;
  return Match::kFound;
}

// Whether the host path path is folder or lies below it.
bool InsideFolder(const std::string& path, const std::string& folder) {
  return path == folder || (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
                            path[folder.size()] == '/');
}

void SplitHost(const std::string& path, std::string& folder, std::string& name) {
  auto slash = path.find_last_of('/');
  folder = slash == std::string::npos ? "" : path.substr(0, slash);
  name = slash == std::string::npos ? path : path.substr(slash + 1);
}

// After a change made by this process: the listing of folder, if there is one, takes it and
// the folder's new stamp.
void ChangeListing(const std::string& hostPath, bool added) {
  std::string folder, name;
  SplitHost(hostPath, folder, name);
  auto& ls = Listings();
  std::lock_guard lock(ls.mutex);
  if (!added) {
    // A folder that went away takes the listings below it along.
    for (auto it = ls.folders.begin(); it != ls.folders.end();)
      it = InsideFolder(it->first, hostPath) ? ls.folders.erase(it) : std::next(it);
  }
  auto it = ls.folders.find(folder);
  if (it == ls.folders.end()) return;
  struct stat st;
  if (Host().stat(folder.c_str(), &st) != 0) {
    ls.folders.erase(it);
    return;
  }
  std::string upper = ToUpperAscii(name);
  if (added) {
    if (!it->second.byUpper.emplace(upper, name).second) it->second.twice.insert(upper);
  } else {
    auto entry = it->second.byUpper.find(upper);
    if (entry != it->second.byUpper.end()) {
      if (entry->second != name || it->second.twice.count(upper)) {
        // Another spelling of the same upper-case name is (or was) there: ask the disk next time.
        ls.folders.erase(it);
        return;
      }
      it->second.byUpper.erase(entry);
    }
  }
  it->second.ino = st.st_ino;
  it->second.mtime = st.st_mtim;
  it->second.checkedIn = CurrentHostFileCall();
  it->second.names = HostNameChanges();
}

enum class Lookup { kFound, kMissing, kNoFolder };

// Finds the entry of folder matching name case-insensitively (exact match first) and gives
// its lstat. Short names are looked up only for a name with a "~", the mark every generated
// short name carries (a valid 8.3 name is its own short name and matches as a long one).
// folderStat is the folder's stat when the caller just took it (null: taken here, once the
// exact name has missed). kNoFolder when folder is not there as a folder. ambiguous is set
// when the name matched one of several spellings in the folder (never for an exact match,
// the spelling every walk tries first).
Lookup FindEntry(const std::string& folder, const struct stat* folderStat, const std::string& name,
                 std::string& found, struct stat& st, bool& ambiguous) {
  ambiguous = false;
  std::string exact = folder + "/" + name;
  if (Host().lstat(exact.c_str(), &st) == 0) {
    found = name;
    return Lookup::kFound;
  }
  Match match = MatchInListing(folder, folderStat, name, found, ambiguous);
  if (match == Match::kNeedStat) {
    struct stat folderNow;
    if (Host().stat(folder.c_str(), &folderNow) != 0 || !S_ISDIR(folderNow.st_mode)) return Lookup::kNoFolder;
    match = MatchInListing(folder, &folderNow, name, found, ambiguous);
  }
  bool ok = match == Match::kFound;
  if (!ok && g_shortNames && name.find('~') != std::string::npos) {
    std::string longName = g_shortNames(folder, name);
    if (!longName.empty()) {
      found = longName;
      ok = true;
    }
  }
  return ok && Host().lstat((folder + "/" + found).c_str(), &st) == 0 ? Lookup::kFound : Lookup::kMissing;
}

// The folders this process has resolved, so that a path below one costs the lstat of its
// last component rather than one per component (C:\ZEDEDI\BIN\X.DLL: one call, not four).
// The key is the folder's Windows path as the caller spelt it; the value, the host folder the
// walk found for that spelling. Only a chain of real folders is kept: none that went through a
// symbolic link (whose target was checked against the drive once, and may change) and none
// matched among two spellings of one name (which one a walk finds is up to the disk).
//
// How an entry stays true: this process starts with none, so whatever another process did
// before it booted is read from the disk. Its own changes go through NoteHostEntryAdded and
// NoteHostEntryRemoved, which drop the entries of a folder deleted or renamed away and of
// everything below it. For what other processes sharing the image do meanwhile (a child
// while the parent waits, or one started detached that runs on beside it) an entry is only
// trusted on positive evidence, taken by the look-up itself: the lstat of the component
// below it succeeds, or else the stat of the folder shows a folder (the stat that stamps
// its listing; within one call, the listing checked earlier in it). A folder at the kept host path is what a walk of the same spelling finds
// there again: a walk tries the exact spelling first, the kept one is unambiguous, and the
// machine makes no links and never a second spelling of a name. When the evidence fails
// (the folder was deleted or renamed, by anyone) the entry goes and the path is walked from
// its drive root. Since nothing is shared between processes, no process killed during a
// change can leave another one's entries wrong.
struct KnownFolder {
  std::string host;
  std::vector<std::string> parts;  // the components as spelt on disk
};

struct KnownFolders {
  std::mutex mutex;
  std::unordered_map<std::string, KnownFolder> byPath;
};

KnownFolders& Known() {
  static KnownFolders known;
  return known;
}

// The key of path's first count components. No component holds a NUL, so keys of different
// paths differ even on double-byte code pages, where a component may end in the byte of "\".
std::string KnownKey(const WinPath& path, size_t count) {
  std::string key(1, path.drive);
  for (size_t i = 0; i < count; ++i) {
    key += '\0';
    key += path.parts[i];
  }
  return key;
}

// How many leading components of path (at most all but the last) name a known folder, the
// deepest such, and that folder in out; 0 when none does.
size_t DeepestKnownFolder(const WinPath& path, KnownFolder& out) {
  if (path.parts.size() < 2) return 0;
  std::string key = KnownKey(path, path.parts.size() - 1);
  auto& known = Known();
  std::lock_guard lock(known.mutex);
  if (known.byPath.empty()) return 0;
  for (size_t count = path.parts.size() - 1; count > 0; --count) {
    auto it = known.byPath.find(key);
    if (it != known.byPath.end()) {
      out = it->second;
      return count;
    }
    key.resize(key.size() - path.parts[count - 1].size() - 1);
  }
  return 0;
}

void KeepKnownFolder(const WinPath& path, size_t count, const std::string& host, const std::vector<std::string>& parts) {
  auto& known = Known();
  std::lock_guard lock(known.mutex);
  known.byPath.insert_or_assign(KnownKey(path, count), KnownFolder{host, parts});
}

// Drops the known folders at host or below it.
void ForgetKnownFolders(const std::string& host) {
  auto& known = Known();
  std::lock_guard lock(known.mutex);
  for (auto it = known.byPath.begin(); it != known.byPath.end();)
    it = InsideFolder(it->second.host, host) ? known.byPath.erase(it) : std::next(it);
}

void DropKnownFolders() {
  auto& known = Known();
  std::lock_guard lock(known.mutex);
  known.byPath.clear();
}

// realpath of each drive root, made once per boot: roots do not move while a machine runs.
std::map<std::string, std::string>& RealRoots() {
  static std::map<std::string, std::string> roots;
  return roots;
}

std::mutex g_rootsMutex;

// Only a success is cached. A root that cannot be resolved now is tried again on the next call.
bool RealRoot(const std::string& root, std::string& real) {
  std::lock_guard lock(g_rootsMutex);
  auto it = RealRoots().find(root);
  if (it != RealRoots().end()) {
    real = it->second;
    return true;
  }
  char buffer[PATH_MAX];
  if (!::realpath(root.c_str(), buffer)) return false;
  real = buffer;
  RealRoots()[root] = real;
  return true;
}

}  // namespace

std::string WinPath::Text() const {
  std::string out(1, drive);
  out += ":\\";
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out += '\\';
    out += parts[i];
  }
  return out;
}

WinPath WinPath::Parent() const {
  WinPath p = *this;
  if (!p.parts.empty()) p.parts.pop_back();
  return p;
}

DWORD MakeAbsolute(std::string_view input, WinPath& out, PathFlags flags) {
  bool wildcards = (static_cast<unsigned>(flags) & static_cast<unsigned>(PathFlags::kAllowWildcards)) != 0;
  // Characters, not bytes: on a double-byte code page the second byte of a character may be
  // 0x5C or 0x7C and is neither a separator nor a bad character.
  std::string path(input);
  for (size_t i = 0; i < path.size(); i += AnsiCharLength(path, i))
    if (path[i] == '/') path[i] = '\\';
  if (path.empty()) return ERROR_INVALID_NAME;
  if (path.size() >= MAX_PATH) return ERROR_FILENAME_EXCED_RANGE;
  if (path.size() >= 2 && path[0] == '\\' && path[1] == '\\') return ERROR_INVALID_NAME;

  WinPath result;
  std::string rest;
  if (path.size() >= 2 && path[1] == ':' && IsLetter(path[0])) {
    result.drive = UpperDrive(path[0]);
    rest = path.substr(2);
    if (rest.empty() || rest[0] != '\\') result = CurrentDirectoryOfDrive(result.drive);
  } else {
    result = CurrentDirectory();
    rest = path;
    if (!rest.empty() && rest[0] == '\\') result.parts.clear();
  }
  auto pieces = SplitAnsiPath(rest, '\\');
  for (size_t i = 0; i < pieces.size(); ++i) {
    const std::string& raw = pieces[i];
    if (raw.empty() || raw == ".") continue;
    if (raw == "..") {
      if (!result.parts.empty()) result.parts.pop_back();
      continue;
    }
    bool last = i + 1 == pieces.size();
    for (size_t k = 0; k < raw.size(); k += AnsiCharLength(raw, k))
      if (AnsiCharLength(raw, k) == 1 && IsBadNameChar(raw[k], wildcards && last)) return ERROR_INVALID_NAME;
    std::string name = StripTrailing(raw);
    if (name.empty()) continue;
    if (name.size() > 255) return ERROR_FILENAME_EXCED_RANGE;
    result.parts.push_back(name);
  }
  if (result.Text().size() >= MAX_PATH) return ERROR_FILENAME_EXCED_RANGE;
  out = result;
  return ERROR_SUCCESS;
}

namespace {

enum class Walk { kDone, kRetry, kNotReady, kAccessDenied };

// Walks path from its drive root (or from the known folder of its first start components,
// when start > 0) into r. kRetry when that known folder is no longer there: it has been
// forgotten, and the walk must start again from the root.
Walk WalkPath(const WinPath& path, const std::string& root, const std::string& realRoot, size_t start,
              KnownFolder&& known, ResolvedPath& r) {
  r.path.drive = path.drive;
  std::string host = root;
  if (start > 0) {
    host = std::move(known.host);
    r.path.parts = std::move(known.parts);
    r.existingParts = start;
  }
  // The stat of the folder searched next, when one was taken on the way: it stamps the
  // folder's listing, so a name not spelt as on disk costs no second stat of the folder.
  struct stat st{};
  bool haveFolderStat = false;
  bool existing = true;
  bool dirSoFar = true;
  bool parentIsDir = true;  // what dirSoFar was before the last component
  bool statOk = false;      // st holds what stat gives for the last component found
  bool keep = true;         // the chain so far may be kept as known folders
  for (size_t i = start; i < path.parts.size(); ++i) {
    std::string name = path.parts[i];
    if (i + 1 == path.parts.size()) parentIsDir = dirSoFar;
    if (existing && dirSoFar) {
      std::string found;
      struct stat folder = st;
      bool ambiguous = false;
      Lookup there = FindEntry(host, haveFolderStat ? &folder : nullptr, name, found, st, ambiguous);
      if (there == Lookup::kNoFolder) {
        // A drive whose folder is missing (a CD-ROM without a disc) is not ready; a known
        // folder that went away is forgotten and the path walked afresh.
        if (i == 0) return Walk::kNotReady;
        if (i == start) {
          ForgetKnownFolders(host);
          return Walk::kRetry;
        }
      }
      haveFolderStat = false;
      if (there == Lookup::kFound) {
        std::string candidate = host + "/" + found;
        if (S_ISLNK(st.st_mode)) {
          char real[PATH_MAX];
          if (!::realpath(candidate.c_str(), real) || !InsideFolder(real, realRoot)) return Walk::kAccessDenied;
          statOk = Host().stat(candidate.c_str(), &st) == 0;
          dirSoFar = statOk && S_ISDIR(st.st_mode);
          keep = false;
        } else {
          statOk = true;
          dirSoFar = S_ISDIR(st.st_mode);
        }
        // st is now the stat of the folder the next component is searched in.
        haveFolderStat = dirSoFar;
        host = candidate;
        r.existingParts = i + 1;
        r.path.parts.push_back(found);
        keep = keep && !ambiguous;
        r.lastAmbiguous = ambiguous;
        if (keep && dirSoFar) KeepKnownFolder(path, i + 1, host, r.path.parts);
        continue;
      }
      existing = false;
    }
    host += "/" + name;
    r.path.parts.push_back(name);
  }
  size_t n = path.parts.size();
  r.host = host;
  r.exists = r.existingParts == n;
  if (!r.exists) r.lastAmbiguous = false;
  if (r.exists && n > 0 && statOk) {
    r.statKnown = true;
    r.st = st;
  }
  r.isDirectory = r.exists && (n == 0 || dirSoFar);
  if (n == 0) {
    r.parentExists = true;
  } else {
    // The components up to the parent were looked at on the way: it exists as a folder
    // when they all were found and the last of them is one (or a link to one).
    r.parentExists = r.existingParts >= n - 1 && parentIsDir;
  }
  return Walk::kDone;
}

}  // namespace

DWORD ResolveWinPath(const WinPath& path, ResolvedPath& out) {
  Machine& m = Machine::Current();
  const DriveConfig* drive = m.config().FindDrive(path.drive);
  if (!drive) return ERROR_PATH_NOT_FOUND;
  std::string root = m.DriveHostFolder(path.drive);
  if (root.empty()) return ERROR_NOT_READY;
  // The root itself is looked at only when it is the path; below it, a first component
  // found shows that the drive's folder is there, and a miss looks at the folder.
  struct stat rootStat {};
  if (path.parts.empty() && (Host().stat(root.c_str(), &rootStat) != 0 || !S_ISDIR(rootStat.st_mode)))
    return ERROR_NOT_READY;
  std::string realRoot;
  if (!RealRoot(root, realRoot)) return ERROR_NOT_READY;
  KnownFolder known;
  size_t start = DeepestKnownFolder(path, known);
  for (;;) {
    ResolvedPath r;
    switch (WalkPath(path, root, realRoot, start, std::move(known), r)) {
      case Walk::kDone:
        if (path.parts.empty()) {
          r.statKnown = true;
          r.st = rootStat;
        }
        out = std::move(r);
        return ERROR_SUCCESS;
      case Walk::kRetry:
        start = 0;
        break;
      case Walk::kNotReady:
        return ERROR_NOT_READY;
      case Walk::kAccessDenied:
        return ERROR_ACCESS_DENIED;
    }
  }
}

DWORD ResolvePath(std::string_view path, ResolvedPath& out, PathFlags flags) {
  WinPath abs;
  DWORD e = MakeAbsolute(path, abs, flags);
  if (e != ERROR_SUCCESS) return e;
  return ResolveWinPath(abs, out);
}

bool HostToWinPath(const std::string& host, WinPath& out) {
  Machine& m = Machine::Current();
  char real[PATH_MAX];
  // realpath needs an existing file, so a host path not yet on disk gives false.
  if (!::realpath(host.c_str(), real)) return false;
  for (const auto& d : m.config().drives) {
    char root[PATH_MAX];
    std::string folder = m.DriveHostFolder(d.letter);
    if (!::realpath(folder.c_str(), root)) continue;
    if (!InsideFolder(real, root)) continue;
    WinPath p;
    p.drive = d.letter;
    // What is left starts with '/' or is empty. The empty piece is skipped below, and the drive's
    // folder itself becomes the root.
    std::string rest = std::string(real).substr(std::string(root).size());
    for (auto& piece : Split(rest, '/'))
      if (!piece.empty()) p.parts.push_back(piece);
    out = p;
    return true;
  }
  return false;
}

WinPath CurrentDirectory() {
  auto& d = Dirs();
  std::lock_guard lock(d.mutex);
  auto it = d.perDrive.find(d.drive);
  if (it != d.perDrive.end()) return it->second;
  WinPath root;
  root.drive = d.drive;
  return root;
}

WinPath CurrentDirectoryOfDrive(char drive) {
  drive = UpperDrive(drive);
  auto& d = Dirs();
  std::lock_guard lock(d.mutex);
  auto it = d.perDrive.find(drive);
  if (it != d.perDrive.end()) return it->second;
  WinPath root;
  root.drive = drive;
  return root;
}

DWORD SetCurrentDirectoryPath(std::string_view path) {
  ResolvedPath r;
  DWORD e = ResolvePath(path, r);
  if (e != ERROR_SUCCESS) return e;
  if (!r.exists) return r.parentExists ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
  if (!r.isDirectory) return ERROR_DIRECTORY;
  // The lock is taken only now because ResolvePath may call CurrentDirectory, which locks the same
  // non-recursive mutex.
  auto& d = Dirs();
  std::lock_guard lock(d.mutex);
  d.drive = r.path.drive;
  // Stores the resolved path, so the current directory has the case found on disk.
  d.perDrive[r.path.drive] = r.path;
  return ERROR_SUCCESS;
}

void SetShortNameLookup(ShortNameLookup lookup) { g_shortNames = lookup; }

void NoteHostEntryAdded(const std::string& hostPath) { ChangeListing(hostPath, true); }

void NoteHostEntryRemoved(const std::string& hostPath) {
  ForgetKnownFolders(hostPath);
  ChangeListing(hostPath, false);
}

void DropFolderListings() {
  auto& ls = Listings();
  std::lock_guard lock(ls.mutex);
  ls.folders.clear();
}

namespace {
// Every boot starts with each drive at its root and C: current.
SubsystemRegistrar g_pathsHooks({"paths", 10,
                                 [] {
                                   auto& d = Dirs();
                                   std::lock_guard lock(d.mutex);
                                   d.perDrive.clear();
                                   d.drive = 'C';
                                   std::lock_guard rootsLock(g_rootsMutex);
                                   RealRoots().clear();
                                   DropFolderListings();
                                   DropKnownFolders();
                                 },
                                 nullptr, [] {
                                   DropFolderListings();
                                   DropKnownFolders();
                                 }});
}  // namespace

}  // namespace qx7::machine
