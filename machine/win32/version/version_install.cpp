// VerFindFileA and VerInstallFileA: where a file belongs, and installing it there through a
// temporary copy so that an older version never replaces a newer one unasked.
//
// All file work goes through the machine's file calls (CreateFileA, ReadFile, WriteFile,
// DeleteFileA, MoveFileA ...), so the fault plan can fail any step and the call log shows
// each. A file "in use" is one a running program holds (machine.ini [locked]).
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "image/paths.h"
#include "image/text_util.h"
#include "win32/files.h"
#include "win32/files/file_system.h"
#include "win32/kernel/restart_operations.h"
#include "win32/kernel/runtime.h"
#include "win32/text/chars_internal.h"
#include "win32/version.h"
#include "win32/version/version_internal.h"
#include "win32/version/version_resource.h"

using namespace qx7::machine;
using qx7::machine::version::ReadFileResource;

namespace {

constexpr DWORD kCopyChunk = 64 * 1024;

std::string Text(LPCSTR s) { return s ? std::string(s) : std::string(); }

// A directory as given, without a trailing backslash unless it is a drive's root ("C:\").
std::string DirectoryText(std::string dir) {
  while (dir.size() > 1 && (dir.back() == '\\' || dir.back() == '/') && !(dir.size() == 3 && dir[1] == ':'))
    dir.pop_back();
  return dir;
}

std::string Join(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  char last = dir.back();
  return dir + (last == '\\' || last == '/' ? "" : "\\") + name;
}

// Whether two directories are the same one, as Windows compares paths.
bool SameDirectory(const std::string& a, const std::string& b) {
  WinPath pa, pb;
  if (MakeAbsolute(a, pa) != ERROR_SUCCESS || MakeAbsolute(b, pb) != ERROR_SUCCESS) return EqualsNoCase(a, b);
  return EqualsNoCase(pa.Text(), pb.Text());
}

// Whether a file (not a directory) is there.
bool FileIsThere(const std::string& path, DWORD* attributes = nullptr) {
  DWORD a = GetFileAttributesA(path.c_str());
  if (a == INVALID_FILE_ATTRIBUTES || (a & FILE_ATTRIBUTE_DIRECTORY)) return false;
  if (attributes) *attributes = a;
  return true;
}

// Whether a running program holds the file, so that it cannot be replaced or deleted.
bool InUse(const std::string& path) {
  ResolvedPath r;
  return ResolvePath(path, r) == ERROR_SUCCESS && r.exists && IsLockedFile(r.path);
}

// Puts text with its zero into a buffer of *size characters; false (and *size the size
// needed) when it does not fit.
bool PutText(const std::string& text, LPSTR buffer, PUINT size) {
  UINT need = static_cast<UINT>(text.size() + 1);
  if (!buffer || !size || *size < need) {
    if (size) *size = need;
    return false;
  }
  std::memcpy(buffer, text.c_str(), need);
  *size = need;
  return true;
}

// The result bits of a failed file operation's error.
DWORD CauseBits(DWORD error) {
  switch (error) {
    case ERROR_ACCESS_DENIED: case ERROR_WRITE_PROTECT: return VIF_ACCESSVIOLATION;
    case ERROR_SHARING_VIOLATION: case ERROR_LOCK_VIOLATION: return VIF_SHARINGVIOLATION;
    case ERROR_DISK_FULL: case ERROR_HANDLE_DISK_FULL: return VIF_OUTOFSPACE;
    case ERROR_NOT_ENOUGH_MEMORY: case ERROR_OUTOFMEMORY: return VIF_OUTOFMEMORY;
    default: return 0;
  }
}

struct Handle {
  HANDLE h = INVALID_HANDLE_VALUE;
  ~Handle() { Close(); }
  // A close that fails is tried once more: a temporary copy still open could be neither
  // read back, renamed nor deleted, and would stay in the destination directory.
  void Close() {
    if (h != INVALID_HANDLE_VALUE && !CloseHandle(h)) CloseHandle(h);
    h = INVALID_HANDLE_VALUE;
  }
};

// Copies installed by this process and left to their callers (VIF_TEMPFILE), by host path:
// until the caller deletes, renames or registers such a copy, no other install takes its
// name. A process that ends lets them go: nothing is left that could still use them.
std::mutex g_leftMutex;
std::set<std::string> g_leftToCallers;

std::string HostPathOf(const std::string& path) {
  ResolvedPath r;
  return ResolvePath(path, r) == ERROR_SUCCESS && r.exists ? r.host : std::string();
}

void NoteLeftToCaller(const std::string& path, bool left) {
  std::string host = HostPathOf(path);
  if (host.empty()) return;
  std::lock_guard<std::mutex> lock(g_leftMutex);
  if (left) {
    g_leftToCallers.insert(host);
  } else {
    g_leftToCallers.erase(host);
  }
}

SubsystemRegistrar g_versionHooks({"version library", 40, nullptr, nullptr, [] {
                                     std::lock_guard<std::mutex> lock(g_leftMutex);
                                     g_leftToCallers.clear();
                                   }});

// Whether an existing temporary copy at path is still needed, so that it must not be
// overwritten: a move or delete pending for the next start names it (a file in use is
// replaced from it then), or this process left it to a caller. A list of pending operations
// that cannot be read counts as naming it. Such a copy is not reused even for the same file:
// a refused install, whose caller then deletes the copy, would lose the replacement queued.
bool StillNeeded(const std::string& path) {
  const std::string host = HostPathOf(path);
  if (host.empty()) return true;
  {
    std::lock_guard<std::mutex> lock(g_leftMutex);
    if (g_leftToCallers.count(host)) return true;
  }
  std::vector<std::string> pending;
  if (!PendingRestartFiles(pending)) return true;
  for (const std::string& name : pending)
    if (HostPathOf(name) == host) return true;
  return false;
}

// Copies the source into a temporary file of the destination directory, named after the
// destination file (TemporaryCopyName). A copy of that name an earlier install left (one
// killed on its way, or one whose caller let it go) is overwritten and so taken away with
// this install; a name still needed (StillNeeded) or open elsewhere is passed over for the
// next one. Returns 0 with the file's name, or the result bits of the failure (no file of
// this call left behind).
DWORD MakeTemporaryCopy(const std::string& source, const std::string& destDir, const std::string& fileName,
                        std::string& name) {
  Handle in;
  in.h = CreateFileA(source.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                     nullptr);
  if (in.h == INVALID_HANDLE_VALUE) return VIF_CANNOTREADSRC;
  FILETIME written{};
  bool haveTime = GetFileTime(in.h, nullptr, nullptr, &written) != FALSE;

  Handle out;
  std::string candidate;
  for (unsigned probe = 0; probe < version::kTemporaryNames; ++probe) {
    candidate = version::TemporaryCopyName(fileName, probe);
    const std::string path = Join(destDir, candidate);
    out.h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (out.h != INVALID_HANDLE_VALUE) break;
    DWORD e = GetLastError();
    if (e != ERROR_FILE_EXISTS && e != ERROR_ALREADY_EXISTS) return VIF_CANNOTCREATE | CauseBits(e);
    if (StillNeeded(path)) continue;
    out.h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (out.h != INVALID_HANDLE_VALUE) break;
    // Open in another process, or a file that is no copy of ours (read-only, a directory):
    // not ours to take. The next name fails as well when the directory is what refuses.
    e = GetLastError();
    if (e != ERROR_SHARING_VIOLATION && e != ERROR_ACCESS_DENIED) return VIF_CANNOTCREATE | CauseBits(e);
  }
  if (out.h == INVALID_HANDLE_VALUE) return VIF_CANNOTCREATE;
  const std::string path = Join(destDir, candidate);

  DWORD failure = 0;
  std::vector<char> buffer(kCopyChunk);
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(in.h, buffer.data(), kCopyChunk, &got, nullptr)) {
      failure = VIF_CANNOTREADSRC;
      break;
    }
    if (got == 0) break;
    DWORD put = 0;
    if (!WriteFile(out.h, buffer.data(), got, &put, nullptr) || put != got) {
      failure = VIF_CANNOTCREATE | CauseBits(GetLastError());
      break;
    }
  }
  if (!failure && haveTime) SetFileTime(out.h, nullptr, nullptr, &written);
  out.Close();
  if (failure) {
    DeleteFileA(path.c_str());
    return failure;
  }
  name = candidate;
  return 0;
}

// The mismatch bits between the new file's resource and the one of the file it replaces.
DWORD MismatchBits(const std::string& fresh, const std::string* old) {
  DWORD bits = 0;
  verres::FixedInfo mine{};
  bool haveMine = !fresh.empty() && verres::ReadFixedInfo(fresh, mine);
  uint16_t myLanguage = 0, myCodePage = 0;
  bool myTranslation = !fresh.empty() && verres::FirstTranslation(fresh, myLanguage, myCodePage);
  // Texts in a double-byte code page other than the system's cannot be shown here.
  unsigned systemPage = MachineAnsiCodePage();
  if (myTranslation && IsDbcsCodePage(myCodePage) && myCodePage != systemPage) bits |= VIF_DIFFCODEPG;
  if (old && !old->empty()) {
    verres::FixedInfo theirs{};
    if (haveMine && verres::ReadFixedInfo(*old, theirs)) {
      if (verres::CompareVersions(mine.file, theirs.file) < 0) bits |= VIF_SRCOLD;
      if (mine.fileType != theirs.fileType || mine.fileSubtype != theirs.fileSubtype || mine.fileOs != theirs.fileOs)
        bits |= VIF_DIFFTYPE;
    }
    uint16_t language = 0, codePage = 0;
    if (myTranslation && verres::FirstTranslation(*old, language, codePage) &&
        (language != myLanguage || codePage != myCodePage))
      bits |= VIF_DIFFLANG;
  }
  return bits ? bits | VIF_MISMATCH : 0;
}

}  // namespace

namespace qx7::machine::version {

std::string TemporaryCopyName(std::string_view fileName, unsigned probe) {
  // FNV-1a over the upper-case bytes (file names compare without case), folded to 16 bits.
  uint32_t hash = 2166136261u;
  for (char c : ToUpperAscii(fileName)) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 16777619u;
  }
  unsigned digits = ((hash >> 16) ^ hash) + probe;
  char leaf[16];
  std::snprintf(leaf, sizeof leaf, "VER%04X.TMP", digits & 0xFFFF);
  return leaf;
}

}  // namespace qx7::machine::version

extern "C" {

DWORD WINAPI VerFindFileA(DWORD flags, LPCSTR fileName, LPCSTR winDir, LPCSTR appDir, LPSTR curDir,
                          PUINT curDirLength, LPSTR destDir, PUINT destDirLength) {
  ApiCall call("VerFindFileA",
               {{"flags", flags}, {"file", fileName}, {"winDir", winDir}, {"appDir", appDir}});
  // A failed call fills in nothing: the caller sees buffers it cannot use.
  if (call.faulted()) return call.Fail(VFF_BUFFTOOSMALL);
  const bool shared = (flags & VFFF_ISSHAREDFILE) != 0;
  const std::string name = Text(fileName);
  const std::string system = SystemDirectory();
  const std::string windows = winDir && *winDir ? DirectoryText(winDir) : WindowsDirectory();
  const std::string app = appDir && *appDir ? DirectoryText(appDir) : CurrentDirectory().Text();

  // A shared file belongs in the system directory, any other beside its application. The
  // copy in use now is the first one found: for a shared file in the system directory, then
  // the Windows directory, then the application's; for another file the application's
  // first, then the system and Windows directories, as programs load DLLs.
  const std::string dest = shared ? system : app;
  std::vector<std::string> order = shared ? std::vector<std::string>{system, windows, app}
                                          : std::vector<std::string>{app, system, windows};
  std::string current;
  if (!name.empty()) {
    for (const std::string& dir : order) {
      if (dir.empty()) continue;
      if (FileIsThere(Join(dir, name))) {
        current = SameDirectory(dir, dest) ? dest : dir;
        break;
      }
    }
  }
  DWORD result = 0;
  if (!current.empty()) {
    if (current != dest) result |= VFF_CURNEDEST;
    if (InUse(Join(current, name))) result |= VFF_FILEINUSE;
  }
  // Both buffers are filled where they fit; a short one gets nothing and its needed size.
  if (!PutText(current, curDir, curDirLength)) result |= VFF_BUFFTOOSMALL;
  if (!PutText(dest, destDir, destDirLength)) result |= VFF_BUFFTOOSMALL;
  return call.Succeed(result);
}

DWORD WINAPI VerInstallFileA(DWORD flags, LPCSTR srcFileName, LPCSTR destFileName, LPCSTR srcDir, LPCSTR destDir,
                             LPCSTR curDir, LPSTR tmpFile, PUINT tmpFileLength) {
  ApiCall call("VerInstallFileA", {{"flags", flags},
                                   {"source", srcFileName},
                                   {"dest", destFileName},
                                   {"srcDir", srcDir},
                                   {"destDir", destDir},
                                   {"curDir", curDir}});
  // A planned failure stands for the temporary copy that could not be made.
  if (call.faulted()) return call.Fail(VIF_CANNOTCREATE | CauseBits(call.faultError()));
  if (!srcFileName || !*srcFileName) return call.Succeed(VIF_CANNOTREADSRC);
  if (!destFileName || !*destFileName || !destDir || !*destDir) return call.Succeed(VIF_CANNOTCREATE);
  const bool force = (flags & VIFF_FORCEINSTALL) != 0;
  const std::string source = Join(Text(srcDir), srcFileName);
  const std::string destination = DirectoryText(destDir);
  const std::string target = Join(destination, destFileName);
  const std::string current = curDir && *curDir ? DirectoryText(curDir) : std::string();
  const bool elsewhere = !current.empty() && !SameDirectory(current, destination);
  const std::string currentFile = elsewhere ? Join(current, destFileName) : std::string();

  std::string temp;
  std::string tempPath;
  try {
    if (!FileIsThere(source)) return call.Succeed(VIF_CANNOTREADSRC);
    DWORD made = MakeTemporaryCopy(source, destination, destFileName, temp);
    if (made) return call.Succeed(made);
    tempPath = Join(destination, temp);

    // Leaves the temporary copy for the caller, naming it where the buffer allows; a name
    // that does not fit cannot be found again, so that copy is removed.
    auto leaveTemporary = [&](DWORD bits) {
      if (PutText(temp, tmpFile, tmpFileLength)) {
        NoteLeftToCaller(tempPath, true);
        return call.Succeed(bits | VIF_TEMPFILE);
      }
      DeleteFileA(tempPath.c_str());
      return call.Succeed(bits | VIF_BUFFTOOSMALL);
    };

    DWORD targetAttributes = 0;
    const bool targetThere = FileIsThere(target, &targetAttributes);
    // The file compared with: the one to be replaced, or else the copy in use elsewhere.
    std::string compared = targetThere ? target : (elsewhere && FileIsThere(currentFile) ? currentFile : "");
    if (!force) {
      std::string fresh;
      DWORD e = ReadFileResource(tempPath, fresh);
      if (e != ERROR_SUCCESS && e != ERROR_RESOURCE_DATA_NOT_FOUND) {
        DeleteFileA(tempPath.c_str());
        return call.Succeed(VIF_CANNOTREADSRC);
      }
      std::string old;
      if (!compared.empty()) {
        e = ReadFileResource(compared, old);
        if (e != ERROR_SUCCESS && e != ERROR_RESOURCE_DATA_NOT_FOUND) return leaveTemporary(VIF_CANNOTREADDST);
      }
      DWORD bits = MismatchBits(fresh, compared.empty() ? nullptr : &old);
      if (targetThere && (targetAttributes & FILE_ATTRIBUTE_READONLY)) bits |= VIF_WRITEPROT;
      if (bits) return leaveTemporary(bits);
    }

    if (targetThere) {
      if (InUse(target)) return leaveTemporary(VIF_FILEINUSE);
      // A forced install replaces a write-protected file.
      if ((targetAttributes & FILE_ATTRIBUTE_READONLY) &&
          !SetFileAttributesA(target.c_str(), targetAttributes & ~FILE_ATTRIBUTE_READONLY))
        return leaveTemporary(VIF_CANNOTDELETE | CauseBits(GetLastError()));
      if (!DeleteFileA(target.c_str())) return leaveTemporary(VIF_CANNOTDELETE | CauseBits(GetLastError()));
    }
    // The copy takes the target's name (not kept as left: no caller holds it now).
    NoteLeftToCaller(tempPath, false);
    if (!MoveFileA(tempPath.c_str(), target.c_str()))
      return leaveTemporary(VIF_CANNOTRENAME | CauseBits(GetLastError()));

    DWORD result = 0;
    if (elsewhere && !(flags & VIFF_DONTDELETEOLD) && FileIsThere(currentFile) && !DeleteFileA(currentFile.c_str()))
      result |= VIF_CANNOTDELETECUR;
    return call.Succeed(result);
  } catch (const std::bad_alloc&) {
    if (!tempPath.empty()) DeleteFileA(tempPath.c_str());
    return call.Succeed(VIF_OUTOFMEMORY);
  }
}

}  // extern "C"
