// qx7machine ls DIR WINPATH | cat DIR WINPATH | lnk DIR WINPATH | version DIR WINPATH
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "commands.h"
#include "image/host_file.h"
#include "image/paths.h"
#include "image/short_names.h"
#include "image/text_util.h"
#include "win32/files/file_system.h"
#include "win32/text/chars_internal.h"
#include "win32/version.h"

namespace qx7::tools {

namespace {

// Shared by ls and cat, which take exactly two words and no options. Options are checked first, so
// a mistyped one is named even when words are missing too. A lone "-" passes as a word.
void NeedImageAndPath(const Args& args, const char* command) {
  for (const auto& a : args)
    if (a.size() > 1 && a[0] == '-') throw UsageError("unknown option '" + a + "'");
  if (args.size() < 2) throw UsageError(std::string(command) + " needs the image folder and a Windows path");
  if (args.size() > 2) throw UsageError("unexpected word '" + args[2] + "'");
}

// Codes without a text of their own are shown by number, so an unexpected error still reaches the
// user.
std::string ReasonOf(DWORD e) {
  switch (e) {
    case ERROR_FILE_NOT_FOUND: return "the file does not exist";
    case ERROR_PATH_NOT_FOUND: return "the path does not exist";
    case ERROR_NOT_READY: return "the drive is not ready (no host folder)";
    case ERROR_ACCESS_DENIED: return "access denied (it leads out of its drive)";
    case ERROR_INVALID_NAME: return "not a valid Windows path";
    case ERROR_FILENAME_EXCED_RANGE: return "the path is too long";
    default: return "error " + std::to_string(e);
  }
}

// Success means only that the path could be resolved; the file may still not exist, so callers
// must look at rp.exists.
machine::ResolvedPath Resolve(const std::string& winPath, machine::PathFlags flags = machine::PathFlags::kNone) {
  machine::ResolvedPath rp;
  if (DWORD e = machine::ResolvePath(winPath, rp, flags)) throw CommandError(winPath + ": " + ReasonOf(e));
  return rp;
}

std::string WithThousands(uint64_t n) {
  std::string digits = std::to_string(n), out;
  for (size_t i = 0; i < digits.size(); ++i) {
    // A comma goes in front of a digit when the count of digits left is a multiple of three,
    // except at the start. For 1234567 that is at i=1 (6 left) and i=4 (3 left), giving
    // "1,234,567".
    if (i && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

struct Entry {
  std::string name;
  std::string shortName;   // "" when the name is its own short name
  bool directory = false;
  uint64_t size = 0;
  time_t mtime = 0;
};

// folderHost is the host folder that contains the name, because the short name is looked up within
// that folder. Folders get size 0, and "." and ".." have no short name.
Entry EntryOf(const std::string& folderHost, const std::string& name, const struct stat& st) {
  Entry e;
  e.name = name;
  e.directory = S_ISDIR(st.st_mode);
  e.size = e.directory ? 0 : static_cast<uint64_t>(st.st_size);
  e.mtime = st.st_mtime;
  if (name != "." && name != "..") {
    std::string s = machine::ShortNameOf(folderHost, name);
    if (s != name) e.shortName = s;
  }
  return e;
}

// One line as dir /x of NT 4.0 writes it: date, time, <DIR> or size, short name, name.
std::string Line(const Entry& e) {
  struct tm t{};
  localtime_r(&e.mtime, &t);
  char when[32];
  // The hour is on a 12-hour clock in the host's time zone: 00:05 prints as "12:05a", 12:05 as
  // "12:05p" and 13:05 as "01:05p". tm_mon counts from 0 and tm_year from 1900, so 2024 is stored
  // as 124 and prints as 24.
  std::snprintf(when, sizeof when, "%02d/%02d/%02d  %02d:%02d%c", t.tm_mon + 1, t.tm_mday, t.tm_year % 100,
                t.tm_hour % 12 == 0 ? 12 : t.tm_hour % 12, t.tm_min, t.tm_hour < 12 ? 'a' : 'p');
  char line[512];
  // The string returned by WithThousands is a temporary that lives to the end of this statement,
  // so its c_str() is valid during the call.
  std::snprintf(line, sizeof line, "%s %14s %-12s %s", when, e.directory ? "<DIR>" : WithThousands(e.size).c_str(),
                e.shortName.c_str(), e.name.c_str());
  return line;
}

}  // namespace

int LsCommand(const Args& args) {
  NeedImageAndPath(args, "ls");
  ImageSession session(args[0]);
  const std::string& winPath = args[1];
  machine::WinPath canonical;
  // The last part may still be a pattern here, so wildcards are let through; the pattern is split
  // off before the folder is resolved.
  if (DWORD e = machine::MakeAbsolute(winPath, canonical, machine::PathFlags::kAllowWildcards))
    throw CommandError(winPath + ": " + ReasonOf(e));
  std::string pattern = "*";
  machine::WinPath folder = canonical;
  // The root is tested first, so parts.back() is reached only for a path below it.
  // "C:\WINNT\*.INI" becomes the pattern "*.INI" in the folder "C:\WINNT"; without a wildcard the
  // pattern stays "*".
  bool wildcard = !canonical.IsRoot() && canonical.parts.back().find_first_of("*?") != std::string::npos;
  machine::ResolvedPath rp;
  if (wildcard) {
    pattern = canonical.parts.back();
    folder = canonical.Parent();
  }
  if (DWORD e = machine::ResolveWinPath(folder, rp)) throw CommandError(winPath + ": " + ReasonOf(e));
  if (!rp.exists) throw CommandError(winPath + ": " + ReasonOf(rp.parentExists ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND));

  std::vector<Entry> entries;
  std::string shownFolder = rp.path.Text();
  if (!rp.isDirectory) {
    // A file lists itself, as dir FILE does.
    struct stat st;
    if (machine::Host().stat(rp.host.c_str(), &st) != 0) throw CommandError(winPath + ": " + std::strerror(errno));
    // EntryOf needs the containing folder, so the host path is cut at its last slash.
    std::string parentHost = rp.host.substr(0, rp.host.find_last_of('/'));
    entries.push_back(EntryOf(parentHost, rp.path.parts.back(), st));
    shownFolder = rp.path.Parent().Text();
  } else {
    DIR* d = ::opendir(rp.host.c_str());
    if (!d) throw CommandError(winPath + ": " + std::strerror(errno));
    // The names are copied and the directory closed before they are examined, so an exception
    // further down cannot leave the handle open.
    std::vector<std::string> names;
    while (dirent* de = ::readdir(d)) names.emplace_back(de->d_name);
    ::closedir(d);
    for (const auto& n : names) {
      bool dot = n == "." || n == "..";
      // The dot entries appear only when a folder below the root is listed without a pattern.
      if (dot && (rp.path.IsRoot() || wildcard)) continue;
      // A file is listed when either its own name or its short name fits the pattern.
      if (!dot && !machine::DosNameMatch(pattern, n) &&
          !machine::DosNameMatch(pattern, machine::ShortNameOf(rp.host, n)))
        continue;
      struct stat st;
      // An entry that cannot be examined, for instance because it was deleted after readdir, is
      // left out without ending the listing.
      if (machine::Host().stat((rp.host + "/" + n).c_str(), &st) != 0) continue;
      entries.push_back(EntryOf(rp.host, n, st));
    }
    // readdir promises no order, so the entries are sorted here: dot entries first, then names
    // without regard to case.
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
      bool ad = a.name == "." || a.name == "..", bd = b.name == "." || b.name == "..";
      if (ad != bd) return ad;
      return machine::LessNoCase(a.name, b.name);
    });
  }
  // Reached by a pattern that matches nothing, and also by an empty root, whose dot entries were
  // left out above.
  if (entries.empty()) throw CommandError(winPath + ": " + ReasonOf(ERROR_FILE_NOT_FOUND));

  std::printf(" Directory of %s\n\n", shownFolder.c_str());
  uint64_t files = 0, dirs = 0, bytes = 0;
  for (const auto& e : entries) {
    std::printf("%s\n", Line(e).c_str());
    if (e.directory) ++dirs;
    else {
      ++files;
      bytes += e.size;
    }
  }
  uint64_t total = 0, freeBytes = 0;
  std::string freeText = "?";
  // If the free space cannot be found the total shows "?", and the listing still succeeds.
  if (machine::DriveSpace(rp.path.drive, total, freeBytes) == ERROR_SUCCESS) freeText = WithThousands(freeBytes);
  std::printf("%16s File(s) %14s bytes\n", std::to_string(files).c_str(), WithThousands(bytes).c_str());
  std::printf("%16s Dir(s)  %14s bytes free\n", std::to_string(dirs).c_str(), freeText.c_str());
  // Closed explicitly so that a failed commit is thrown as an error; when something throws
  // earlier, the destructor shuts the image down.
  session.Close();
  return kExitOk;
}

int CatCommand(const Args& args) {
  NeedImageAndPath(args, "cat");
  ImageSession session(args[0]);
  machine::ResolvedPath rp = Resolve(args[1]);
  if (!rp.exists) throw CommandError(args[1] + ": " + ReasonOf(rp.parentExists ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND));
  if (rp.isDirectory) throw CommandError(args[1] + ": is a folder (use ls)");
  std::string bytes;
  // The whole file is read into memory, so the image can be closed before output starts and a
  // failed commit is reported before any byte is written.
  if (!machine::ReadHostFile(rp.host, bytes)) throw CommandError(args[1] + ": " + std::strerror(errno));
  session.Close();
  // fwrite may only fill a buffer, so a full disk can show up first in fflush; both are checked.
  // The byte count lets files with zero bytes through unchanged.
  if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size() || std::fflush(stdout) != 0)
    throw CommandError(std::string("cannot write the file out: ") + std::strerror(errno));
  return kExitOk;
}

std::string ReadLinkFile(const std::string& hostPath, machine::shell::LinkData& link) {
  std::string bytes;
  if (!machine::ReadHostFile(hostPath, bytes)) return std::strerror(errno);
  std::string why = machine::shell::ReadLink({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()},
                                             machine::MachineAnsiCodePage(), link);
  return why.empty() ? "" : "not a shell link: " + why;
}

std::string ShowCommandText(uint32_t show) {
  switch (show) {
    case machine::shell::kShowMaximized: return "3 (maximized)";
    case machine::shell::kShowMinNoActive: return "7 (minimized)";
    default: return "1 (normal)";
  }
}

int LnkCommand(const Args& args) {
  NeedImageAndPath(args, "lnk");
  ImageSession session(args[0]);
  machine::ResolvedPath rp = Resolve(args[1]);
  if (!rp.exists) throw CommandError(args[1] + ": " + ReasonOf(rp.parentExists ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND));
  if (rp.isDirectory) throw CommandError(args[1] + ": is a folder (use ls)");
  machine::shell::LinkData link;
  std::string why = ReadLinkFile(rp.host, link);
  if (!why.empty()) throw CommandError(args[1] + ": " + why);
  auto row = [](const char* label, const std::string& value) {
    std::printf("%-19s %s\n", label, value.empty() ? "(none)" : value.c_str());
  };
  row("Link:", rp.path.Text());
  row("Target:", machine::shell::LinkTarget(link));
  row("Arguments:", link.arguments);
  row("Working directory:", link.workingDirectory);
  row("Description:", link.description);
  row("Icon:", link.iconLocation.empty() ? "" : link.iconLocation + "," + std::to_string(link.iconIndex));
  row("Show command:", ShowCommandText(link.showCommand));
  session.Close();
  return kExitOk;
}

}  // namespace qx7::tools

namespace qx7::tools {

namespace {

const char* TypeName(DWORD type) {
  switch (type) {
    case VFT_APP: return "application";
    case VFT_DLL: return "dynamic-link library";
    case VFT_DRV: return "device driver";
    default: return "unknown";
  }
}

}  // namespace

// Reads the version through the image's own version library, as a program would.
int VersionCommand(const Args& args) {
  NeedImageAndPath(args, "version");
  ImageSession session(args[0]);
  const char* path = args[1].c_str();
  DWORD size = GetFileVersionInfoSizeA(path, nullptr);
  if (size == 0) {
    DWORD e = GetLastError();
    throw CommandError(args[1] + ": " + (e == ERROR_RESOURCE_DATA_NOT_FOUND ? "no version resource" : ReasonOf(e)));
  }
  std::vector<char> block(size);
  if (!GetFileVersionInfoA(path, 0, size, block.data())) throw CommandError(args[1] + ": " + ReasonOf(GetLastError()));
  void* value = nullptr;
  UINT length = 0;
  if (!VerQueryValueA(block.data(), "\\", &value, &length) || length < sizeof(VS_FIXEDFILEINFO))
    throw CommandError(args[1] + ": the version resource has no fixed part");
  VS_FIXEDFILEINFO fixed;
  std::memcpy(&fixed, value, sizeof fixed);
  auto dotted = [](DWORD ms, DWORD ls) {
    return std::to_string(ms >> 16) + "." + std::to_string(ms & 0xFFFF) + "." + std::to_string(ls >> 16) + "." +
           std::to_string(ls & 0xFFFF);
  };
  std::printf("File version     %s\n", dotted(fixed.dwFileVersionMS, fixed.dwFileVersionLS).c_str());
  std::printf("Product version  %s\n", dotted(fixed.dwProductVersionMS, fixed.dwProductVersionLS).c_str());
  std::printf("File type        %s\n", TypeName(fixed.dwFileType));
  std::string table = "040904E4";
  if (VerQueryValueA(block.data(), "\\VarFileInfo\\Translation", &value, &length) && length >= 4) {
    WORD pair[2];
    std::memcpy(pair, value, sizeof pair);
    char text[9];
    std::snprintf(text, sizeof text, "%04X%04X", pair[0], pair[1]);
    table = text;
    std::printf("Translation      %04X, code page %u\n", pair[0], pair[1]);
  }
  static const char* const kNames[] = {"CompanyName",      "FileDescription", "FileVersion",  "InternalName",
                                       "LegalCopyright",   "LegalTrademarks", "OriginalFilename",
                                       "ProductName",      "ProductVersion",  "Comments",     "PrivateBuild",
                                       "SpecialBuild"};
  for (const char* name : kNames) {
    std::string query = "\\StringFileInfo\\" + table + "\\" + name;
    if (VerQueryValueA(block.data(), query.c_str(), &value, &length))
      std::printf("%-16s %s\n", name, static_cast<const char*>(value));
  }
  session.Close();
  return kExitOk;
}

}  // namespace qx7::tools
