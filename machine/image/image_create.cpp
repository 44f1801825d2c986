#include "image/image_create.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <filesystem>
#include <map>
#include <string_view>

#include "image/host_file.h"
#include "image/machine_error.h"
#include "image/paths.h"
#include "image/short_names.h"
#include "image/text_util.h"
#include "win32/registry/hive_log.h"
#include "win32/registry/hive_store.h"
#include "win32/registry/registry_internal.h"
#include "win32/kernel/runtime.h"

namespace qx7::machine {

namespace {

constexpr const char* kRegisteredOrganization = "QX7 Test Systems";

// csdVersion and csdNumber describe the same service pack in two forms. WriteNtSoftware stores the
// text and WriteSystem the number, so they must be changed together.
struct VersionFacts {
  const char* currentVersion;   // "4.0"
  const char* buildNumber;      // "1381"
  const char* csdVersion;       // "" when the system as shipped has none
  DWORD csdNumber;              // SYSTEM\...\Control\Windows CSDVersion
};

// The default branch serves NT 4.0. Windows 95 would land there too, but both callers ask only for
// NT systems.
VersionFacts NtVersion(OsVersion os) {
  switch (os) {
    case OsVersion::kNt350: return {"3.50", "807", "", 0};
    case OsVersion::kNt351: return {"3.51", "1057", "", 0};
    // The service pack number sits in the high byte: 3 * 256 is 0x300.
    default: return {"4.0", "1381", "Service Pack 3", 0x300};
  }
}

bool HasStartMenu(OsVersion os) { return os == OsVersion::kNt40 || os == OsVersion::kWin95; }

// Allocation unit of a fresh FAT16 drive of this capacity (Windows 95 formats so); NT's
// drives keep machine.ini's default.
uint32_t Fat16Cluster(uint64_t capacityBytes) {
  constexpr uint64_t kMb = 1024 * 1024;
  if (capacityBytes == 0) return 32768;
  // FAT16 numbers its clusters with 16 bits, so the unit doubles whenever a drive would need more
  // than about 65,000 of them. 127 MB in units of 2048 bytes makes 65,024 clusters; a 500 MB drive
  // falls in the 511 MB step and gets 8192. An unknown capacity of 0 gets the largest unit.
  if (capacityBytes <= 127 * kMb) return 2048;
  if (capacityBytes <= 255 * kMb) return 4096;
  if (capacityBytes <= 511 * kMb) return 8192;
  if (capacityBytes <= 1023 * kMb) return 16384;
  return 32768;
}

// OEM code page and the International settings that go with an ANSI code page.
struct Locale {
  unsigned ansi;
  unsigned oem;
  const char* locale;      // "00000409"
  const char* language;    // sLanguage
  const char* country;     // sCountry
  const char* countryCode; // iCountry
  const char* shortDate;
  const char* dateSeparator;
  const char* iDate;
};
// Looked up by the first column. iDate has to agree with the order in shortDate: 0 is month first,
// 1 day first and 2 year first. The East Asian entries use one code page for both ANSI and OEM.
constexpr Locale kLocales[] = {
    {1252, 437, "00000409", "ENU", "United States", "1", "M/d/yy", "/", "0"},
    {1250, 852, "00000405", "CSY", "Czech Republic", "42", "d.M.yyyy", ".", "1"},
    {1251, 866, "00000419", "RUS", "Russia", "7", "dd.MM.yy", ".", "1"},
    {1253, 737, "00000408", "ELL", "Greece", "30", "d/M/yyyy", "/", "1"},
    {1254, 857, "0000041F", "TRK", "Turkey", "90", "dd.MM.yyyy", ".", "1"},
    {932, 932, "00000411", "JPN", "Japan", "81", "yy/MM/dd", "/", "2"},
    {936, 936, "00000804", "CHS", "People's Republic of China", "86", "yyyy.M.d", ".", "2"},
    {949, 949, "00000412", "KOR", "Korea", "82", "yy-MM-dd", "-", "2"},
    {950, 950, "00000404", "CHT", "Taiwan", "886", "yy/M/d", "/", "2"},
};

// A code page outside the table gets the United States entry, which therefore has to stay first.
// With 1257, WriteSystem still records 1257 as ACP but takes 437 as OEMCP.
const Locale& LocaleOf(unsigned codePage) {
  for (const auto& l : kLocales)
    if (l.ansi == codePage) return l;
  return kLocales[0];
}

std::string CurrentDirectoryOfHost() {
  std::error_code ec;
  auto cwd = std::filesystem::current_path(ec);
  if (ec) throw MachineError("create image: cannot read the current directory: " + ec.message());
  return cwd.string();
}

// With the current directory "/work", "disc" becomes "/work/disc". An absolute or empty path comes
// back unchanged, and dots or links in the path are not resolved.
std::string AbsoluteHost(const std::string& path) {
  if (path.empty() || path[0] == '/') return path;
  return CurrentDirectoryOfHost() + "/" + path;
}

// stat follows symbolic links, so a link to a folder counts as a folder. A path that cannot be
// looked at counts as none.
bool IsHostDirectory(const std::string& path) {
  struct stat st;
  return Host().stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The image folder must be new or empty: an image is never made over something else.
void PrepareImageFolder(const std::string& hostDir) {
  if (Host().mkdir(hostDir.c_str(), 0755) == 0) return;
  if (errno == ENOENT) {
    MakeHostDirs(hostDir);
    return;
  }
  if (errno != EEXIST) ThrowHostError("create image", hostDir, errno);
  struct stat st;
  if (Host().stat(hostDir.c_str(), &st) != 0) ThrowHostError("create image", hostDir, errno);
  if (!S_ISDIR(st.st_mode)) throw MachineError("create image '" + hostDir + "': exists and is not a folder");
  DIR* d = ::opendir(hostDir.c_str());
  if (!d) ThrowHostError("create image", hostDir, errno);
  bool empty = true;
  while (dirent* e = ::readdir(d)) {
    std::string_view name = e->d_name;
    if (name != "." && name != "..") empty = false;
  }
  ::closedir(d);
  if (!empty) throw MachineError("create image '" + hostDir + "': the folder is not empty");
}

// Removes everything below folder without following symbolic links (a drive may point at a
// host folder outside the image, through a link or not; that is never touched).
void RemoveContents(const std::string& folder) {
  DIR* d = ::opendir(folder.c_str());
  if (!d) return;
  // The names are gathered first, so nothing is deleted from a folder while it is being listed,
  // and no directory handle stays open during the recursion.
  std::vector<std::string> names;
  while (dirent* e = ::readdir(d)) {
    std::string_view name = e->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  ::closedir(d);
  for (const auto& n : names) {
    std::string path = folder + "/" + n;
    struct stat st;
    // lstat looks at the link itself. A link to a folder is thus not S_ISDIR and goes to unlink,
    // which removes the link and leaves its target alone. Errors are passed over in this function,
    // because it runs while another exception is being handled.
    if (Host().lstat(path.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      RemoveContents(path);
      Host().rmdir(path.c_str());
    } else {
      Host().unlink(path.c_str());
    }
  }
}

// The folder of the running executable. /proc/self/exe names a file of the host, never one
// of the image, so this one call does not go through the host table.
std::string ExecutableFolder() {
  char buf[PATH_MAX];
  // readlink does not end its result with a zero byte, so the string is built from the returned
  // length. An empty result makes CreateImage go on without a programs folder.
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return "";
  std::string path(buf, static_cast<size_t>(n));
  auto slash = path.find_last_of('/');
  return slash == std::string::npos ? "" : path.substr(0, slash);
}

// ---- the Windows tree ------------------------------------------------------------------

// Writes a file of a new image under its own name, without a temporary name or a flush of its
// own: the one syncfs of the image flushes it before machine.ini makes the image whole.
void WriteNewFile(const std::string& host, const std::string& bytes) {
  int fd = Host().open(host.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) ThrowHostError("create", host, errno);
  if (!WriteHostAt(fd, bytes.data(), bytes.size(), 0)) {
    int err = errno;
    Host().close(fd);
    ThrowHostError("write", host, err);
  }
  if (Host().close(fd) != 0) ThrowHostError("write", host, errno);
}

// Copies size bytes of the host file open at in (sourcePath, for messages) to a new file of a
// new image, as WriteNewFile writes one: inside the host kernel where the file systems allow,
// else through a buffer.
void CopyToNewFile(const std::string& host, const std::string& sourcePath, int in, off_t size) {
  int out = Host().open(host.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (out < 0) ThrowHostError("create", host, errno);
  auto fail = [&](const char* what, const std::string& path) {
    int err = errno;
    Host().close(out);
    ThrowHostError(what, path, err);
  };
  off_t from = 0, to = 0;
  while (from < size) {
    ssize_t n = Host().copy_file_range(in, &from, out, &to, static_cast<size_t>(size - from), 0);
    if (n > 0) continue;
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && !KernelCannotCopy(errno)) fail("copy to", host);
    // The kernel cannot move these bytes (or the source ended early): the rest goes through a buffer.
    std::string rest(static_cast<size_t>(size - from), '\0');
    if (!ReadHostAt(in, rest.data(), rest.size(), from)) fail("read", sourcePath);
    if (!WriteHostAt(out, rest.data(), rest.size(), to)) fail("write", host);
    break;
  }
  if (Host().close(out) != 0) ThrowHostError("write", host, errno);
}

// Where creation puts what it makes, and what it made. Over a drive C: of the image's own,
// new and empty, every Windows path maps straight onto the host (an entry made before keeps
// its case, as the resolver would find it), each file is written once under its own name
// and the entries of every folder are known, so nothing is looked up or listed on the disk.
// Over a host folder given for drive C: (which may hold anything) every path goes through
// the resolver and every file is replaced atomically, as any program of the machine does.
// Either way the image is not one until machine.ini is there, and CreateImage writes that
// last.
class WindowsTree {
 public:
  WindowsTree(std::string driveRoot, bool known) : root_(std::move(driveRoot)), known_(known) {}

  bool known() const { return known_; }

  // The host path of a Windows path of drive C:. Throws MachineError when it does not resolve.
  std::string HostOf(const std::string& winPath) {
    if (!known_) {
      ResolvedPath rp;
      if (DWORD e = ResolvePath(winPath, rp)) throw Unresolved(winPath, e);
      return rp.host;
    }
    return Place(winPath).host;
  }

  void MakeFolder(const std::string& winPath) {
    if (!known_) {
      MakeHostDirs(HostOf(winPath));
      return;
    }
    std::string host = root_;
    std::string key;
    for (const std::string& part : PartsOf(winPath)) {
      std::string name = EntryName(key, part);
      host += "/" + name;
      if (Add(key, name) && Host().mkdir(host.c_str(), 0755) != 0) ThrowHostError("create folder", host, errno);
      key += (key.empty() ? "" : "/") + name;
    }
  }

  // The host path of a new file at winPath, noted among the entries the image holds.
  std::string NewEntry(const std::string& winPath) {
    Entry e = Place(winPath);
    Add(e.folderKey, e.name);
    return e.host;
  }

  // Writes a file whose folder exists; an executable one gets mode 0755.
  void WriteFile(const std::string& winPath, const std::string& bytes, bool executable = false) {
    std::string host;
    if (!known_) {
      host = HostOf(winPath);
      WriteHostFileAtomic(host, bytes);
    } else {
      host = NewEntry(winPath);
      WriteNewFile(host, bytes);
    }
    if (executable && Host().chmod(host.c_str(), 0755) != 0) ThrowHostError("make executable", host, errno);
  }

  // Copies size bytes of the host file open at fd (sourcePath, for messages) to a new file
  // whose folder exists; an executable one gets mode 0755.
  void CopyFile(const std::string& winPath, const std::string& sourcePath, int fd, off_t size, bool executable) {
    std::string host;
    if (!known_) {
      std::string bytes(static_cast<size_t>(size), '\0');
      if (!ReadHostAt(fd, bytes.data(), bytes.size(), 0)) ThrowHostError("read", sourcePath, errno);
      host = HostOf(winPath);
      WriteHostFileAtomic(host, bytes);
    } else {
      host = NewEntry(winPath);
      CopyToNewFile(host, sourcePath, fd, size);
    }
    if (executable && Host().chmod(host.c_str(), 0755) != 0) ThrowHostError("make executable", host, errno);
  }

  // The folder key of a folder of the drive ("" the root, "A/B" below it), as made.
  std::string KeyOf(const std::string& winPath) const {
    Entry e = Place(winPath);
    return e.folderKey.empty() ? e.name : e.folderKey + "/" + e.name;
  }

  // What was made in each folder of the drive, for the short names.
  const std::map<std::string, std::vector<std::string>>& entries() const { return entries_; }

 private:
  static MachineError Unresolved(const std::string& winPath, DWORD e) {
    return MachineError("create image: cannot resolve " + winPath + " (error " + std::to_string(e) + ")");
  }

  struct Entry {
    std::string host;
    std::string folderKey;  // "" the root, "A/B" a folder below it
    std::string name;       // on disk; "" for the root itself
  };

  Entry Place(const std::string& winPath) const {
    Entry e;
    e.host = root_;
    for (const std::string& part : PartsOf(winPath)) {
      if (!e.name.empty()) e.folderKey += (e.folderKey.empty() ? "" : "/") + e.name;
      e.name = EntryName(e.folderKey, part);
      e.host += "/" + e.name;
    }
    return e;
  }

  static std::vector<std::string> PartsOf(const std::string& winPath) {
    WinPath p;
    if (DWORD e = MakeAbsolute(winPath, p)) throw Unresolved(winPath, e);
    return p.parts;
  }

  // The on-disk name of part in the folder key: the entry made there that matches it
  // case-insensitively, else part itself.
  std::string EntryName(const std::string& key, const std::string& part) const {
    auto f = upper_.find(key);
    if (f == upper_.end()) return part;
    auto e = f->second.find(ToUpperAscii(part));
    return e == f->second.end() ? part : e->second;
  }

  // Notes name as an entry of the folder key; false when it was there already.
  bool Add(const std::string& key, const std::string& name) {
    if (!upper_[key].emplace(ToUpperAscii(name), name).second) return false;
    entries_[key].push_back(name);
    return true;
  }

  std::string root_;
  bool known_;
  std::map<std::string, std::vector<std::string>> entries_;  // folder key -> entries in the order made
  std::map<std::string, std::map<std::string, std::string>> upper_;  // folder key -> upper-case -> name
};

// DOS text files end their lines with CR LF.
std::string DosText(std::initializer_list<const char*> lines) {
  // Each entry becomes one line, the last one included, and an empty entry gives a blank line:
  // {"[boot]", ""} becomes "[boot]", CR LF, CR LF.
  std::string out;
  for (const char* l : lines) out += std::string(l) + "\r\n";
  return out;
}

struct Layout {
  OsVersion os;
  std::string windows;     // C:\WINNT
  std::string system;      // C:\WINNT\system32
  std::string profile;     // the user's profile folder, where the user's hive lives
  std::string allUsers;    // NT 4.0's common profile
  std::string startMenu;   // the user's Start Menu, "" on NT 3.5x
  std::string desktop;
  std::string programFiles;
  std::string temp;        // the user's TEMP
};

// Fields that a system does not have stay empty. NT 3.5x has no allUsers, startMenu, desktop or
// programFiles, and Windows 95 has no allUsers. Code that appends to one of these must check the
// system first, or it would build a path such as "\Common Files" without a drive.
Layout LayoutOf(const MachineConfig& c) {
  Layout l;
  l.os = c.os;
  l.windows = FreshWindowsDirectory(c.os);
  l.system = FreshSystemDirectory(c.os);
  if (IsWindowsNt(c.os)) {
    l.profile = l.windows + "\\Profiles\\" + c.userName;
    if (c.os == OsVersion::kNt40) {
      l.allUsers = l.windows + "\\Profiles\\All Users";
      l.startMenu = l.profile + "\\Start Menu";
      l.desktop = l.profile + "\\Desktop";
      l.programFiles = "C:\\Program Files";
    }
    l.temp = "C:\\TEMP";
  } else {
    l.profile = l.windows + "\\Profiles\\" + c.userName;
    // On Windows 95 the Start Menu and the desktop lie directly below the Windows directory and
    // not in the profile, which here only has to hold the user's hive.
    l.startMenu = l.windows + "\\Start Menu";
    l.desktop = l.windows + "\\Desktop";
    l.programFiles = "C:\\Program Files";
    l.temp = l.windows + "\\TEMP";
  }
  return l;
}

void MakeWindowsTree(WindowsTree& t, const Layout& l) {
  t.MakeFolder(l.windows);
  t.MakeFolder(l.system);
  t.MakeFolder(l.temp);
  t.MakeFolder(l.profile);
  if (IsWindowsNt(l.os)) {
    t.MakeFolder(l.system + "\\config");
    t.MakeFolder(l.system + "\\drivers\\etc");
    t.MakeFolder(l.system + "\\spool\\drivers");
    t.MakeFolder(l.windows + "\\system");
    t.MakeFolder(l.windows + "\\Help");
    t.WriteFile(l.system + "\\drivers\\etc\\hosts", DosText({"# Host names of this computer.", "", "127.0.0.1       localhost"}));
    t.WriteFile(l.windows + "\\win.ini", DosText({"[windows]", "load=", "run=", "", "[Desktop]", "Wallpaper=(None)"}));
    t.WriteFile(l.windows + "\\system.ini", DosText({"[boot]", "shell=progman.exe", "", "[drivers]", "timer=timer.drv"}));
    if (l.os == OsVersion::kNt40) {
      t.MakeFolder(l.windows + "\\Fonts");
      t.MakeFolder(l.windows + "\\inf");
      t.MakeFolder(l.windows + "\\ShellNew");
      for (const std::string& p : {l.profile, l.allUsers}) {
        t.MakeFolder(p + "\\Start Menu\\Programs\\Startup");
        t.MakeFolder(p + "\\Desktop");
      }
      t.MakeFolder(l.profile + "\\Personal");
      t.MakeFolder(l.profile + "\\Recent");
      t.MakeFolder(l.profile + "\\SendTo");
      t.MakeFolder(l.programFiles + "\\Common Files");
    }
    return;
  }
  // Windows 95.
  t.MakeFolder(l.system + "\\config");
  t.MakeFolder(l.windows + "\\COMMAND");
  t.MakeFolder(l.windows + "\\Fonts");
  t.MakeFolder(l.windows + "\\INF");
  t.MakeFolder(l.windows + "\\HELP");
  t.MakeFolder(l.windows + "\\ShellNew");
  t.MakeFolder(l.windows + "\\Recent");
  t.MakeFolder(l.windows + "\\SendTo");
  t.MakeFolder(l.startMenu + "\\Programs\\StartUp");
  t.MakeFolder(l.desktop);
  t.MakeFolder(l.programFiles + "\\Common Files");
  t.WriteFile("C:\\AUTOEXEC.BAT", DosText({"@ECHO OFF", "SET TEMP=C:\\WINDOWS\\TEMP", "SET TMP=C:\\WINDOWS\\TEMP",
                                          "PATH C:\\WINDOWS;C:\\WINDOWS\\COMMAND"}));
  t.WriteFile("C:\\CONFIG.SYS", DosText({"DEVICE=C:\\WINDOWS\\HIMEM.SYS", "DEVICE=C:\\WINDOWS\\EMM386.EXE NOEMS",
                                        "DOS=HIGH,UMB", "FILES=40", "BUFFERS=20"}));
  t.WriteFile(l.windows + "\\WIN.INI", DosText({"[windows]", "load=", "run=", "", "[Desktop]", "Wallpaper=(None)"}));
  t.WriteFile(l.windows + "\\SYSTEM.INI", DosText({"[boot]", "shell=Explorer.exe", "", "[386Enh]", "", "[drivers]"}));
}

// notepad.exe and regedit.exe where the system keeps them: the Windows directory, and
// notepad.exe in NT's system directory too (the Program Manager items of NT point there).
void CopySystemPrograms(WindowsTree& t, const Layout& l, const std::string& fromDir, CreateReport& report) {
  struct Program { const char* name; bool inNtSystem; };
  for (const Program& p : {Program{"notepad.exe", true}, Program{"regedit.exe", false}}) {
    std::string source = fromDir + "/" + p.name;
    int fd = fromDir.empty() ? -1 : Host().open(source.c_str(), O_RDONLY | O_CLOEXEC, 0);
    // A program the build does not have is left out (and the report says so); one that is
    // there but cannot be read fails the creation: an image must not lose it on a read error.
    if (fd < 0 && !fromDir.empty() && errno != ENOENT && errno != ENOTDIR)
      ThrowHostError("read the system program", source, errno);
    struct stat st;
    if (fd >= 0 && Host().fstat(fd, &st) != 0) {
      int err = errno;
      Host().close(fd);
      ThrowHostError("read the system program", source, err);
    }
    if (fd >= 0 && !S_ISREG(st.st_mode)) {
      Host().close(fd);
      fd = -1;
    }
    if (fd < 0) {
      report.notes.push_back(std::string(p.name) + " left out: not found at " +
                             (fromDir.empty() ? std::string("(no folder)") : source));
      continue;
    }
    std::vector<std::string> targets = {l.windows + "\\" + p.name};
    if (p.inNtSystem && IsWindowsNt(l.os)) targets.push_back(l.system + "\\" + p.name);
    try {
      for (const auto& target : targets) t.CopyFile(target, source, fd, st.st_size, true);
    } catch (...) {
      Host().close(fd);
      throw;
    }
    Host().close(fd);
  }
}

// ---- the hives ------------------------------------------------------------------------

// One hive of the fresh image, made in memory and written whole once: a fresh hive needs no
// commit, no log and no look at a file another process might have changed.
class HiveTree {
 public:
  explicit HiveTree(const char* rootName) : rootName_(rootName) {
    root_.name = rootName;
    root_.lastWrite = reg::NowFileTime();
  }

  // The key at path ("A\B" below the root), made with its missing parents, as RegCreateKeyExA does.
  reg::RegKey& Key(std::string_view path) {
    reg::RegKey* k = &root_;
    int64_t now = reg::NowFileTime();
    for (const std::string& part : Split(std::string(path), '\\')) {
      if (part.empty()) continue;
      reg::RegKey* c = k->Child(part);
      k = c ? c : k->AddChild(part, now);
    }
    return *k;
  }

  // Sets a value of the key at path; data as RegSetValueExA takes it.
  void Set(std::string_view path, const std::string& name, DWORD type, std::string data) {
    reg::RegKey& k = Key(path);
    if (reg::RegValue* v = k.Value(name)) {
      v->type = type;
      v->SetData(std::move(data));
    } else {
      reg::RegValue value;
      value.name = name;
      value.type = type;
      value.fold = reg::FoldName(name);
      value.SetData(std::move(data));
      k.Values().push_back(std::move(value));
    }
    k.lastWrite = reg::NowFileTime();
  }

  std::string Regf() const { return reg::WriteRegf(root_, rootName_); }

 private:
  const char* rootName_;
  reg::RegKey root_;
};

struct FreshHives {
  HiveTree software{"SOFTWARE"};
  HiveTree system{"SYSTEM"};
  HiveTree user{"USER"};
};

// Writes keys below HKEY_LOCAL_MACHINE (SOFTWARE\..., SYSTEM\...) or HKEY_CURRENT_USER, with
// the data the registry's own SetString, SetDword and SetMultiString would give them.
class RegWriter {
 public:
  RegWriter(FreshHives& hives, HKEY root) : hives_(hives), root_(root) {}
  void Key(const std::string& path) {
    auto [hive, below] = Place(path);
    hive.Key(below);
  }
  void Sz(const std::string& path, const std::string& name, const std::string& value) {
    Set(path, name, REG_SZ, value + '\0');
  }
  void Expand(const std::string& path, const std::string& name, const std::string& value) {
    Set(path, name, REG_EXPAND_SZ, value + '\0');
  }
  void Dword(const std::string& path, const std::string& name, DWORD value) {
    std::string data(4, '\0');
    for (int i = 0; i < 4; ++i) data[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    Set(path, name, REG_DWORD, data);
  }
  void Multi(const std::string& path, const std::string& name, const std::vector<std::string>& items) {
    std::string data;
    for (const auto& item : items) data += item + '\0';
    Set(path, name, REG_MULTI_SZ, data + '\0');
  }

 private:
  void Set(const std::string& path, const std::string& name, DWORD type, std::string data) {
    auto [hive, below] = Place(path);
    hive.Set(below, name, type, std::move(data));
  }
  // The hive that holds path and the path below its root.
  std::pair<HiveTree&, std::string_view> Place(std::string_view path) {
    if (root_ == HKEY_CURRENT_USER) return {hives_.user, path};
    auto slash = path.find('\\');
    std::string_view first = path.substr(0, slash);
    std::string_view below = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
    if (EqualsNoCase(first, "SOFTWARE")) return {hives_.software, below};
    if (EqualsNoCase(first, "SYSTEM")) return {hives_.system, below};
    throw MachineError("create image: HKEY_LOCAL_MACHINE\\" + std::string(path) + " is in no hive");
  }
  FreshHives& hives_;
  HKEY root_;
};

void WriteNtSoftware(FreshHives& h, const MachineConfig& c, const Layout& l) {
  RegWriter w(h, HKEY_LOCAL_MACHINE);
  VersionFacts v = NtVersion(c.os);
  const std::string cv = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
  w.Sz(cv, "CurrentVersion", v.currentVersion);
  w.Sz(cv, "CurrentBuildNumber", v.buildNumber);
  w.Sz(cv, "CurrentType", "Uniprocessor Free");
  w.Sz(cv, "SystemRoot", l.windows);
  w.Sz(cv, "PathName", l.windows);
  w.Sz(cv, "SoftwareType", "SYSTEM");
  w.Sz(cv, "SourcePath", "D:\\I386");
  w.Sz(cv, "RegisteredOwner", c.userName);
  w.Sz(cv, "RegisteredOrganization", kRegisteredOrganization);
  w.Sz(cv, "ProductId", "12345-OEM-0000007-12345");
  if (*v.csdVersion) w.Sz(cv, "CSDVersion", v.csdVersion);
  w.Sz(cv + "\\Winlogon", "DefaultUserName", c.userName);
  w.Sz(cv + "\\Winlogon", "DefaultDomainName", c.computerName);
  w.Sz(cv + "\\Winlogon", "Shell", c.os == OsVersion::kNt40 ? "Explorer.exe" : "progman.exe");
  w.Sz(cv + "\\Winlogon", "Userinit", l.system + "\\userinit.exe,");
  w.Key(cv + "\\Fonts");
  if (c.os != OsVersion::kNt40) {
    // NT 3.5x: Program Manager's common groups.
    w.Key("SOFTWARE\\Program Groups");
    w.Key("SOFTWARE\\Classes");
    return;
  }
  const std::string wcv = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion";
  w.Sz(wcv, "ProgramFilesDir", l.programFiles);
  w.Sz(wcv, "CommonFilesDir", l.programFiles + "\\Common Files");
  w.Expand(wcv, "DevicePath", "%SystemRoot%\\inf");
  w.Key(wcv + "\\App Paths");
  w.Key(wcv + "\\Uninstall");
  w.Key(wcv + "\\Run");
  const std::string sf = wcv + "\\Explorer\\Shell Folders";
  const std::string usf = wcv + "\\Explorer\\User Shell Folders";
  struct Common { const char* name; const char* below; };
  for (const Common& f : {Common{"Common Desktop", "Desktop"}, Common{"Common Programs", "Start Menu\\Programs"},
                          Common{"Common Start Menu", "Start Menu"},
                          Common{"Common Startup", "Start Menu\\Programs\\Startup"}}) {
    w.Sz(sf, f.name, l.allUsers + "\\" + f.below);
    w.Expand(usf, f.name, "%SystemRoot%\\Profiles\\All Users\\" + std::string(f.below));
  }
  w.Key("SOFTWARE\\Classes");
}

void WriteWin95Software(FreshHives& h, const MachineConfig& c, const Layout& l) {
  RegWriter w(h, HKEY_LOCAL_MACHINE);
  const std::string cv = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion";
  w.Sz(cv, "Version", "Windows 95");
  w.Sz(cv, "VersionNumber", "4.00.950");
  w.Sz(cv, "SubVersionNumber", "");
  w.Sz(cv, "ProductName", "Microsoft Windows 95");
  w.Sz(cv, "SystemRoot", l.windows);
  w.Sz(cv, "ProgramFilesDir", l.programFiles);
  w.Sz(cv, "CommonFilesDir", l.programFiles + "\\Common Files");
  w.Sz(cv, "DevicePath", l.windows + "\\INF");
  w.Sz(cv, "MediaPath", l.windows + "\\MEDIA");
  w.Sz(cv, "RegisteredOwner", c.userName);
  w.Sz(cv, "RegisteredOrganization", kRegisteredOrganization);
  w.Sz(cv, "ProductId", "12345-OEM-0000007-12345");
  w.Sz(cv + "\\Setup", "BootDir", "C:\\");
  w.Sz(cv + "\\Setup", "SourcePath", "D:\\WIN95\\");
  w.Sz(cv + "\\Setup", "WinDir", l.windows);
  w.Key(cv + "\\App Paths");
  w.Key(cv + "\\Uninstall");
  w.Key(cv + "\\Run");
  w.Key("SOFTWARE\\Classes");
}

void WriteSystem(FreshHives& h, const MachineConfig& c) {
  RegWriter w(h, HKEY_LOCAL_MACHINE);
  const std::string control = "SYSTEM\\CurrentControlSet\\Control";
  w.Sz(control + "\\ComputerName\\ComputerName", "ComputerName", c.computerName);
  const Locale& loc = LocaleOf(c.codePage);
  w.Sz(control + "\\Nls\\CodePage", "ACP", std::to_string(c.codePage));
  w.Sz(control + "\\Nls\\CodePage", "OEMCP", std::to_string(loc.oem));
  const std::string services = "SYSTEM\\CurrentControlSet\\Services";
  if (!IsWindowsNt(c.os)) {
    for (const auto& name : FreshServiceNames(c.os)) w.Key(services + "\\" + name);
    return;
  }
  VersionFacts v = NtVersion(c.os);
  w.Sz(control + "\\ProductOptions", "ProductType", "WinNT");
  w.Dword(control + "\\Windows", "CSDVersion", v.csdNumber);
  w.Expand(control + "\\Windows", "SystemDirectory", "%SystemRoot%\\system32");
  const std::string env = control + "\\Session Manager\\Environment";
  w.Expand(env, "ComSpec", "%SystemRoot%\\system32\\cmd.exe");
  w.Expand(env, "Path", "%SystemRoot%\\system32;%SystemRoot%");
  w.Sz(env, "OS", "Windows_NT");
  w.Expand(env, "Os2LibPath", "%SystemRoot%\\system32\\os2\\dll;");
  w.Expand(env, "windir", "%SystemRoot%");
  w.Sz(env, "PROCESSOR_ARCHITECTURE", "x86");
  w.Sz(env, "PROCESSOR_IDENTIFIER", "x86 Family 5 Model 2 Stepping 12, GenuineIntel");
  w.Sz(env, "PROCESSOR_LEVEL", "5");
  w.Sz(env, "PROCESSOR_REVISION", "020c");
  w.Sz(env, "NUMBER_OF_PROCESSORS", "1");
  w.Key(control + "\\Session Manager\\KnownDLLs");

  // A few services every NT workstation has, as the service control manager writes them.
  struct Service { const char* name; const char* display; DWORD type; DWORD start; const char* image; const char* group; };
  const Service kServices[] = {
      {"EventLog", "EventLog", 0x20, 2, "%SystemRoot%\\system32\\services.exe", "Event log"},
      {"LanmanWorkstation", "Workstation", 0x20, 2, "%SystemRoot%\\system32\\services.exe", "NetworkProvider"},
      {"Schedule", "Schedule", 0x10, 3, "%SystemRoot%\\system32\\AtSvc.Exe", ""},
      {"Spooler", "Spooler", 0x10, 2, "%SystemRoot%\\system32\\spoolss.exe", "SpoolerGroup"},
  };
  for (const auto& s : kServices) {
    std::string key = services + "\\" + s.name;
    w.Dword(key, "Type", s.type);
    w.Dword(key, "Start", s.start);
    w.Dword(key, "ErrorControl", 1);
    w.Expand(key, "ImagePath", s.image);
    w.Sz(key, "DisplayName", s.display);
    w.Sz(key, "ObjectName", "LocalSystem");
    if (*s.group) w.Sz(key, "Group", s.group);
  }
  struct Log { const char* name; const char* file; std::vector<std::string> sources; };
  const Log kLogs[] = {
      {"Application", "AppEvent.Evt", {"Application"}},
      {"Security", "SecEvent.Evt", {"Security"}},
      {"System", "SysEvent.Evt", {"EventLog", "Spooler", "System"}},
  };
  for (const auto& lg : kLogs) {
    std::string key = services + "\\EventLog\\" + lg.name;
    w.Expand(key, "File", "%SystemRoot%\\system32\\config\\" + std::string(lg.file));
    w.Dword(key, "MaxSize", 0x80000);
    w.Dword(key, "Retention", 0x93A80);
    w.Multi(key, "Sources", lg.sources);
    for (const auto& src : lg.sources) {
      if (src == lg.name) continue;
      w.Expand(key + "\\" + src, "EventMessageFile", "%SystemRoot%\\system32\\netevent.dll");
      w.Dword(key + "\\" + src, "TypesSupported", 7);
    }
  }
}

void WriteUser(FreshHives& h, const MachineConfig& c, const Layout& l) {
  RegWriter w(h, HKEY_CURRENT_USER);
  bool nt = IsWindowsNt(c.os);
  const Locale& loc = LocaleOf(c.codePage);
  const std::string intl = "Control Panel\\International";
  w.Sz(intl, "Locale", loc.locale);
  w.Sz(intl, "sLanguage", loc.language);
  w.Sz(intl, "sCountry", loc.country);
  w.Sz(intl, "iCountry", loc.countryCode);
  w.Sz(intl, "sShortDate", loc.shortDate);
  w.Sz(intl, "sDate", loc.dateSeparator);
  w.Sz(intl, "iDate", loc.iDate);
  w.Sz(intl, "sTime", ":");
  w.Sz(intl, "sDecimal", ".");
  w.Sz(intl, "sThousand", ",");
  w.Sz(intl, "sList", ",");
  w.Key("Control Panel\\Desktop");
  if (nt) {
    w.Expand("Environment", "TEMP", "%SystemDrive%\\TEMP");
    w.Expand("Environment", "TMP", "%SystemDrive%\\TEMP");
  }
  if (!HasStartMenu(c.os)) {
    // NT 3.5x: Program Manager keeps the personal groups here.
    const std::string pm = "Software\\Microsoft\\Windows NT\\CurrentVersion\\Program Manager";
    w.Key(pm + "\\Groups");
    w.Key(pm + "\\UNICODE Groups");
    w.Dword(pm + "\\Settings", "SaveSettings", 1);
    w.Sz(pm + "\\Settings", "Window", "60 28 565 388 1");
    return;
  }
  const std::string explorer = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer";
  struct Folder { const char* name; std::string path; std::string expand; };
  std::vector<Folder> folders;
  if (nt) {
    const std::string prof = "%USERPROFILE%\\";
    folders = {
        {"Desktop", l.desktop, prof + "Desktop"},
        {"Fonts", l.windows + "\\Fonts", "%SystemRoot%\\Fonts"},
        {"Personal", l.profile + "\\Personal", prof + "Personal"},
        {"Programs", l.startMenu + "\\Programs", prof + "Start Menu\\Programs"},
        {"Recent", l.profile + "\\Recent", prof + "Recent"},
        {"SendTo", l.profile + "\\SendTo", prof + "SendTo"},
        {"Start Menu", l.startMenu, prof + "Start Menu"},
        {"Startup", l.startMenu + "\\Programs\\Startup", prof + "Start Menu\\Programs\\Startup"},
        {"Templates", l.windows + "\\ShellNew", "%SystemRoot%\\ShellNew"},
    };
  } else {
    folders = {
        {"Desktop", l.desktop, ""},
        {"Fonts", l.windows + "\\Fonts", ""},
        {"Programs", l.startMenu + "\\Programs", ""},
        {"Recent", l.windows + "\\Recent", ""},
        {"SendTo", l.windows + "\\SendTo", ""},
        {"Start Menu", l.startMenu, ""},
        {"Startup", l.startMenu + "\\Programs\\StartUp", ""},
        {"Templates", l.windows + "\\ShellNew", ""},
    };
  }
  for (const auto& f : folders) {
    w.Sz(explorer + "\\Shell Folders", f.name, f.path);
    // Windows 95 keeps plain paths in User Shell Folders too.
    if (nt) w.Expand(explorer + "\\User Shell Folders", f.name, f.expand);
    else w.Sz(explorer + "\\User Shell Folders", f.name, f.path);
  }
}

void MakeHives(WindowsTree& t, const MachineConfig& c, const Layout& l) {
  FreshHives h;
  if (IsWindowsNt(c.os)) WriteNtSoftware(h, c, l);
  else WriteWin95Software(h, c, l);
  WriteSystem(h, c);
  WriteUser(h, c, l);
  struct HiveFile { reg::Hive hive; const HiveTree& tree; };
  for (const HiveFile& f : {HiveFile{reg::Hive::kSoftware, h.software}, HiveFile{reg::Hive::kSystem, h.system},
                            HiveFile{reg::Hive::kUser, h.user}}) {
    std::string win = reg::HiveWinPath(f.hive);
    t.WriteFile(win, f.tree.Regf());
    // Each hive has its log from the start, as on Windows: a run's first commit then need not
    // make one and flush the folder for it. Its zeros (no log to apply) are blocks the commit
    // writes over, so that its flush of the log needs no journal commit either.
    t.WriteFile(win + ".LOG", std::string(reg::kHiveLogRoom, '\0'));
  }
}

// Gives the entries of host folder that need one (and, when deep, of every folder below it)
// their short names, as Windows names each entry when it is made: the table goes out with the
// new image, so the first run on it has none to write.
void NameEntries(const std::string& folder, bool deep) {
  std::vector<std::string> names;
  if (DIR* d = ::opendir(folder.c_str())) {
    while (dirent* e = ::readdir(d)) {
      std::string n = e->d_name;
      if (n != "." && n != "..") names.push_back(std::move(n));
    }
    ::closedir(d);
  }
  bool named = false;
  for (const auto& n : names) {
    if (!named && !IsValidShortName(n)) {
      ShortNameOf(folder, n);  // names every entry of the folder at once
      named = true;
    }
    struct stat st;
    if (deep && Host().lstat((folder + "/" + n).c_str(), &st) == 0 && S_ISDIR(st.st_mode)) NameEntries(folder + "/" + n, true);
  }
}

// The entries of the drive's root and of every folder below the Windows directory and the
// program files folder get their short names.
void NameFreshTree(WindowsTree& t, const Layout& l) {
  if (!t.known()) {
    NameEntries(t.HostOf("C:\\"), false);
    NameEntries(t.HostOf(l.windows), true);
    if (!l.programFiles.empty()) NameEntries(t.HostOf(l.programFiles), true);
    return;
  }
  std::vector<std::string> deep = {t.KeyOf(l.windows)};
  if (!l.programFiles.empty()) deep.push_back(t.KeyOf(l.programFiles));
  std::map<std::string, std::vector<std::string>> folders;
  for (const auto& entry : t.entries()) {
    const std::string& key = entry.first;
    bool below = key.empty() || std::any_of(deep.begin(), deep.end(), [&key](const std::string& d) {
      return key == d || (key.size() > d.size() && key.compare(0, d.size(), d) == 0 && key[d.size()] == '/');
    });
    if (below) folders.emplace(entry);
  }
  NameNewEntries('C', folders);
}

// Whether drive letter's folder is one the image makes for itself (new and empty), not a
// host folder given for it.
bool IsOwnNewDrive(const MachineConfig& c, char letter) {
  const DriveConfig* d = c.FindDrive(letter);
  return d && !d->hostFolder.empty() && d->hostFolder[0] != '/';
}

// Whether a name stands in a Windows path as it is: one component, kept whole (no trailing
// dots or blanks, no "." or ".."), and no "~" that could be taken for another entry's short
// name.
bool IsPlainName(const std::string& name) {
  WinPath p;
  return name.find('~') == std::string::npos && MakeAbsolute("C:\\" + name, p) == ERROR_SUCCESS &&
         p.parts.size() == 1 && p.parts[0] == name;
}

// Shuts the machine down however CreateImage leaves, so a failed creation leaves no machine
// booted behind it.
struct BootedImage {
  BootedImage(const std::string& dir, const MachineConfig& config) { Machine::BootNewImage(dir, config); }
  ~BootedImage() {
    try {
      Machine::Shutdown();
    } catch (...) {
      // A commit failure already reached the caller through Close(); nothing more to say.
    }
  }
  void Close() { Machine::Shutdown(); }
  BootedImage(const BootedImage&) = delete;
  BootedImage& operator=(const BootedImage&) = delete;
};

}  // namespace

// The single source of the Windows directory for LayoutOf. FreshSystemDirectory spells out the
// same prefix and has to change with it.
std::string FreshWindowsDirectory(OsVersion os) { return IsWindowsNt(os) ? "C:\\WINNT" : "C:\\WINDOWS"; }

std::string FreshSystemDirectory(OsVersion os) {
  return IsWindowsNt(os) ? "C:\\WINNT\\system32" : "C:\\WINDOWS\\SYSTEM";
}

// WriteSystem creates the Windows 95 keys straight from this list, but takes the NT services from
// its own table, which has to hold the same names.
std::vector<std::string> FreshServiceNames(OsVersion os) {
  if (!IsWindowsNt(os)) return {"Arbitrators", "Class", "VxD"};
  return {"EventLog", "LanmanWorkstation", "Schedule", "Spooler"};
}

MachineConfig ImageConfig(const CreateOptions& o) {
  MachineConfig c;
  c.os = o.os;
  c.computerName = o.computerName;
  c.userName = o.userName;
  c.administrator = o.administrator;
  c.privileges = o.privileges.empty() ? DefaultPrivileges(o.administrator) : o.privileges;
  c.codePage = o.codePage;
  c.screenWidth = o.screenWidth;
  c.screenHeight = o.screenHeight;
  c.fastClock = o.fastClock;
  if (!o.clockStart.empty()) c.clockStart = o.clockStart;
  if (o.timerResolutionMs < 1 || o.timerResolutionMs > kMaxTimerResolutionMs)
    throw MachineError("create image: a timer resolution of " + std::to_string(o.timerResolutionMs) +
                       " ms (1 to " + std::to_string(kMaxTimerResolutionMs) + ")");
  c.timerResolutionMs = o.timerResolutionMs;
  if (c.userName.empty() || c.userName.find_first_of("\\/:*?\"<>|") != std::string::npos)
    throw MachineError("create image: '" + c.userName + "' is not a user name");

  std::vector<DriveConfig> drives;
  DriveConfig sys;
  sys.letter = 'C';
  sys.capacityBytes = o.systemDriveMb * 1024 * 1024;
  drives.push_back(sys);
  if (!o.mediumHostDir.empty()) {
    DriveConfig medium;
    medium.letter = 'D';
    medium.kind = DriveKind::kCdrom;
    medium.hostFolder = o.mediumHostDir;
    drives.push_back(medium);
  }
  std::string given;  // letters named by o.drives, each once
  for (DriveConfig d : o.drives) {
    if (d.letter >= 'a' && d.letter <= 'z') d.letter = static_cast<char>(d.letter - 'a' + 'A');
    if (d.letter < 'A' || d.letter > 'Z') throw MachineError("create image: '" + std::string(1, d.letter) + "' is not a drive letter");
    if (given.find(d.letter) != std::string::npos)
      throw MachineError("create image: drive " + std::string(1, d.letter) + ": is given twice");
    given += d.letter;
    std::erase_if(drives, [&](const DriveConfig& x) { return x.letter == d.letter; });
    drives.push_back(d);
  }
  if (std::none_of(drives.begin(), drives.end(), [](const DriveConfig& d) { return d.letter == 'C'; }))
    throw MachineError("create image: drive C: holds Windows and must be there");
  for (auto& d : drives) {
    if (d.letter == 'C' && d.kind != DriveKind::kFixed && d.kind != DriveKind::kRamdisk)
      throw MachineError("create image: drive C: holds Windows and must be a fixed drive");
    if (d.hostFolder.empty()) {
      // A CD-ROM drive's folder is not made: the drive has no disc until someone makes it.
      d.hostFolder = std::string("drives/") + d.letter;
    } else {
      d.hostFolder = AbsoluteHost(d.hostFolder);
      if (!IsHostDirectory(d.hostFolder))
        throw MachineError("create image: the host folder of drive " + std::string(1, d.letter) + ": '" +
                           d.hostFolder + "' is not a folder");
    }
    if (d.kind == DriveKind::kCdrom) d.clusterBytes = 2048;
    else if (d.kind == DriveKind::kRemovable) d.clusterBytes = 512;
    else if (c.os == OsVersion::kWin95 && d.kind == DriveKind::kFixed) d.clusterBytes = Fat16Cluster(d.capacityBytes);
  }
  std::sort(drives.begin(), drives.end(), [](const DriveConfig& a, const DriveConfig& b) { return a.letter < b.letter; });
  c.drives = drives;
  return c;
}

CreateReport CreateImage(const std::string& hostDir, const CreateOptions& options) {
  if (hostDir.empty()) throw MachineError("create image: no folder given");
  if (Machine::IsBooted()) throw MachineError("create image '" + hostDir + "': a machine is booted in this process");
  MachineConfig config = ImageConfig(options);
  PrepareImageFolder(hostDir);
  CreateReport report;
  report.config = config;
  std::string programs = options.systemProgramsDir;
  if (programs.empty()) {
    std::string exe = ExecutableFolder();
    if (!exe.empty()) programs = exe + "/system";
  }
  try {
    // A new image is made durable once, at its end, not file by file.
    DeferredHostSyncs syncs;
    // The folder is new or empty: its own folders are made without looking first.
    auto makeFolder = [](const std::string& path) {
      if (Host().mkdir(path.c_str(), 0755) != 0) ThrowHostError("create folder", path, errno);
    };
    bool madeDrives = false;
    for (const auto& d : config.drives) {
      if (d.hostFolder[0] == '/' || d.kind == DriveKind::kCdrom) continue;
      if (!madeDrives) makeFolder(hostDir + "/drives");
      madeDrives = true;
      makeFolder(hostDir + "/" + d.hostFolder);
    }
    makeFolder(hostDir + "/state");
    // Boots from the config in memory: machine.ini is written last, so that an image whose
    // creation was cut short (a failure, a kill, a crash) never looks like a whole one.
    BootedImage image(hostDir, ParseMachineConfig(FormatMachineConfig(config), hostDir + "/machine.ini"));
    Layout layout = LayoutOf(config);
    WindowsTree tree(Machine::Current().DriveHostFolder('C'), IsOwnNewDrive(config, 'C') && IsPlainName(config.userName));
    MakeWindowsTree(tree, layout);
    CopySystemPrograms(tree, layout, programs, report);
    MakeHives(tree, config, layout);
    NameFreshTree(tree, layout);
    image.Close();
    // machine.ini goes out with the rest of the image and takes its name only once all of it
    // is on disk; the flush of the folder then makes the name itself durable.
    std::string ini = hostDir + "/machine.ini";
    WriteNewFile(ini + ".new", FormatMachineConfig(config));
    syncs.Finish(hostDir);
    if (Host().rename((ini + ".new").c_str(), ini.c_str()) != 0) ThrowHostError("rename over", ini, errno);
    SyncHostFolder(hostDir);
  } catch (...) {
    // The folder was empty or new: what is in it now is only what this call made.
    RemoveContents(hostDir);
    throw;
  }
  return report;
}

}  // namespace qx7::machine
