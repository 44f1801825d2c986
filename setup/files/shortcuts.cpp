/*
 * Makes the product's Start-menu folders and fills them with shell links, and mends links that
 * earlier versions left. CreateProgramShortcuts and RepairOldShortcuts both get the Programs
 * folder from the product's own SHORTCUT.DLL, so that library must already be in the install
 * directory. On an update the repair runs first, then CreateShortcutItems makes the folders and
 * writes one link per wanted program item and known book. A link that fails is reported and the
 * loop goes on, whereas a folder without a name or that cannot be made ends the work early.
 */
#include "setup/files/shortcuts.h"

#include <string>
#include <vector>

#include "setup/base/dialog_runner.h"
#include "setup/base/messages.h"
#include "setup/files/program_groups.h"
#include "win32/files.h"
#include "win32/process.h"
#include "win32/system.h"

namespace qx7::setup {

namespace {

constexpr int32_t kProductGroupNt = 16;
constexpr int32_t kProductGroup95 = 22;
constexpr int32_t kBooksGroup = 21;
constexpr int32_t kOldFolder95 = 2222;   // the folder of an older version on Windows 95
constexpr int32_t kObsoleteItem = 19;    // an item older versions made on Windows NT 4.0
constexpr uint32_t kFolderFailedMessage = 0x4000001F;
constexpr uint32_t kNoBooksFolderMessage = 0x40000055;
constexpr uint32_t kBookLinkFailedMessage = 0x40000022;
constexpr uint32_t kFolderCreatedMessage = 0x0000006E;

using GetStartPathEntry = LONG(WINAPI*)(LPSTR buffer, BOOL windows95);

// The Programs folder from the product's shortcut library: 0 with start set, or the failure's
// code (the library or its export missing, or the call's own result).
LONG FindStartFolder(const SetupRun& run, const std::string& inst, std::string& start) {
  std::string library = inst + "\\INSTALL\\SHORTCUT.DLL";
  HMODULE module = LoadLibraryA(library.c_str());
  if (!module) return static_cast<LONG>(GetLastError());
  // Stays the result when the library loads but has no GetStartPath export.
  LONG result = ERROR_PROC_NOT_FOUND;
  // The cast goes through void* because compilers warn about a direct cast between unlike function
  // pointer types.
  if (auto entry = reinterpret_cast<GetStartPathEntry>(reinterpret_cast<void*>(GetProcAddress(module, "GetStartPath")))) {
    char buffer[MAX_PATH] = "";
    result = entry(buffer, run.state.Windows95 ? TRUE : FALSE);
    if (result == 0) start = buffer;
  }
  FreeLibrary(module);
  return result;
}

// Every *.lnk file of folder.
std::vector<std::string> LinksIn(const std::string& folder) {
  // The names are gathered completely before a caller deletes or rewrites the files, so the search
  // does not run over a changing folder. A missing folder gives an empty list.
  std::vector<std::string> links;
  WIN32_FIND_DATAA found;
  HANDLE find = FindFirstFileA((folder + "\\*.lnk").c_str(), &found);
  if (find == INVALID_HANDLE_VALUE) return links;
  do {
    if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) links.push_back(folder + "\\" + found.cFileName);
  } while (FindNextFileA(find, &found));
  FindClose(find);
  return links;
}

// Creates a folder for links: 0 when it was made or is there, else the system error code.
DWORD MakeFolder(SetupRun& run, const std::string& folder) {
  SECURITY_ATTRIBUTES security{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  if (CreateDirectoryA(folder.c_str(), &security)) {
    LogMessage(run, kFolderCreatedMessage, folder.c_str());
    return 0;
  }
  DWORD e = GetLastError();
  // An existing folder is as good as a new one. An error code of 0 is replaced by access denied,
  // so that a failure cannot look like success.
  return e == ERROR_ALREADY_EXISTS ? 0 : (e != 0 ? e : ERROR_ACCESS_DENIED);
}

std::string Under(const std::string& inst, const char* relative) {
  return *relative ? inst + "\\" + relative : std::string();
}

// Converts a link path to the wide text IPersistFile takes (ANSI code page, 260 at most).
bool Wide(const std::string& path, WCHAR (&wide)[MAX_PATH]) {
  // The length -1 converts the terminating null too, so a path may have at most 259 characters. A
  // longer one makes the call return 0, and the callers turn the last error into their result.
  return MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, wide, MAX_PATH) > 0;
}

// The message a failed program link is reported with.
uint32_t LinkFailedMessage(char letter) {
  // The letters are those of the program item table; D and H to K share the default message.
  switch (letter) {
    case 'A':
      return 0x40000020;
    case 'B':
      return 0x40000021;
    case 'C':
    case 'E':
    case 'F':
    case 'G':
      return 0x40000057;
    default:
      return 0x4000006F;
  }
}

}  // namespace

HRESULT CreateShellLink(const std::string& target, const std::string& linkFile, const std::string& workingDirectory,
                        const std::string& icon, const std::string& description, const std::string& arguments) {
  // A thread that already has COM initialised gets S_FALSE, which counts as success and needs its
  // CoUninitialize as well. Only a failure may return here without one.
  HRESULT initialized = CoInitialize(nullptr);
  if (FAILED(initialized)) return initialized;
  IShellLinkA* link = nullptr;
  HRESULT hr = CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                                reinterpret_cast<void**>(&link));
  if (SUCCEEDED(hr)) {
    HRESULT first = S_OK;
    // The braced list is evaluated in order before the loop starts, so all five properties are set
    // even if one fails; the loop then keeps the first failure.
    for (HRESULT step : {link->SetPath(target.c_str()), link->SetDescription(description.c_str()),
                         link->SetArguments(arguments.c_str()), link->SetIconLocation(icon.c_str(), 0),
                         link->SetWorkingDirectory(workingDirectory.c_str())})
      if (FAILED(step) && SUCCEEDED(first)) first = step;
    IPersistFile* file = nullptr;
    hr = link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file));
    if (SUCCEEDED(hr)) {
      WCHAR wide[MAX_PATH];
      // A path that does not convert becomes an HRESULT, so callers have one kind of code to test.
      hr = Wide(linkFile, wide) ? file->Save(wide, TRUE) : HRESULT_FROM_WIN32(GetLastError());
      file->Release();
    }
    // The link has been saved with whatever properties took effect; the failed property still
    // decides the result, ahead of that of the save.
    if (FAILED(first)) hr = first;
    // Interfaces have to be released before CoUninitialize, which may unload the code behind them.
    link->Release();
  }
  CoUninitialize();
  // Folds other success codes into S_OK, so 0 is the one value for success.
  return SUCCEEDED(hr) ? S_OK : hr;
}

// Mends a link whose target holds the program and its arguments in one string, as in
// "C:\ZEDEDI\bin\qx7cmd.exe qx7.exe": the part before the first blank becomes the target, the rest
// the arguments. The link is loaded, changed and saved under the same name.
HRESULT SplitShortcutTarget(const std::string& linkFile) {
  HRESULT initialized = CoInitialize(nullptr);
  if (FAILED(initialized)) return initialized;
  IShellLinkA* link = nullptr;
  HRESULT hr = CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                                reinterpret_cast<void**>(&link));
  if (SUCCEEDED(hr)) {
    IPersistFile* file = nullptr;
    hr = link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file));
    if (SUCCEEDED(hr)) {
      WCHAR wide[MAX_PATH];
      hr = Wide(linkFile, wide) ? file->Load(wide, STGM_READ) : HRESULT_FROM_WIN32(GetLastError());
      if (SUCCEEDED(hr)) {
        char target[MAX_PATH] = "";
        HRESULT first = S_OK;
        // SLR_NO_UI keeps the shell from asking the user about a target it cannot find. If the
        // target cannot be resolved or read, the link is saved with its target untouched and this
        // failure is not returned.
        if (SUCCEEDED(link->Resolve(nullptr, SLR_NO_UI)) &&
            SUCCEEDED(link->GetPath(target, MAX_PATH, nullptr, SLGP_SHORTPATH))) {
          std::string path = target;
          // The path was asked for in its short form, whose names contain no blanks, so the first
          // blank is taken as the end of the program.
          size_t blank = path.find(' ');
          if (blank != std::string::npos) {
            // Skips a run of blanks, so "a.exe  b" gives the arguments "b"; nothing but blanks
            // gives an empty string.
            size_t rest = path.find_first_not_of(' ', blank);
            std::string arguments = rest == std::string::npos ? std::string() : path.substr(rest);
            first = link->SetPath(path.substr(0, blank).c_str());
            // A target that only ends in blanks keeps the arguments the link has.
            if (SUCCEEDED(first) && !arguments.empty()) first = link->SetArguments(arguments.c_str());
          }
        }
        hr = file->Save(wide, TRUE);
        if (FAILED(first)) hr = first;
      }
      file->Release();
    }
    link->Release();
  }
  CoUninitialize();
  return SUCCEEDED(hr) ? S_OK : hr;
}

// Returns a message code when a folder name or folder is lacking, otherwise the result of the last
// link tried, or 0 if there was none. Earlier link failures show in the reported messages and not
// in this value.
int32_t CreateShortcutItems(SetupRun& run, const BookList& books, const std::string& inst, const std::string& start) {
  InstallState& s = run.state;
  std::string group;
  if (s.Windows95) {
    std::string old = LoadDialogString(run, kOldFolder95);
    // With an empty name the folder would be the Programs folder itself, and its own links would
    // be deleted.
    if (!old.empty()) {
      std::string folder = start + "\\" + old;
      for (const std::string& link : LinksIn(folder)) DeleteFileA(link.c_str());
      // Removes the folder only when it is empty, so one that still holds anything but links
      // stays.
      RemoveDirectoryA(folder.c_str());
    }
    group = LoadDialogString(run, kProductGroup95);
  } else {
    group = LoadDialogString(run, kProductGroupNt);
    // Removes a single obsolete link on Windows NT 4.0; the folder and its other links are kept.
    if (s.Version40 && !s.SameLevelInstalled && !group.empty()) {
      std::string obsolete = LoadDialogString(run, kObsoleteItem);
      if (!obsolete.empty()) DeleteFileA((start + "\\" + group + "\\" + obsolete + ".lnk").c_str());
    }
  }
  if (group.empty()) {
    ReportMessage(run, kFolderFailedMessage, "", nullptr, true);
    return static_cast<int32_t>(kFolderFailedMessage);
  }
  // The books folder needs a name even when no documentation is installed, as this check comes
  // before the one on the install mask.
  const std::string booksName = LoadDialogString(run, kBooksGroup);
  if (booksName.empty()) {
    ReportMessage(run, kNoBooksFolderMessage, nullptr, nullptr, true);
    return static_cast<int32_t>(kNoBooksFolderMessage);
  }
  const std::string groupFolder = start + "\\" + group, booksFolder = start + "\\" + booksName;
  if (MakeFolder(run, groupFolder) != 0) {
    ReportMessage(run, kFolderFailedMessage, groupFolder.c_str(), nullptr, true);
    return static_cast<int32_t>(kFolderFailedMessage);
  }
  if (s.InstallMask & kDocumentationBits) {
    if (MakeFolder(run, booksFolder) != 0) {
      ReportMessage(run, kFolderFailedMessage, booksFolder.c_str(), nullptr, true);
      return static_cast<int32_t>(kNoBooksFolderMessage);
    }
  }

  char windows[MAX_PATH] = "";
  // The links use the notepad of the Windows directory, while the Program Manager items take the
  // one in the system directory.
  UINT n = GetWindowsDirectoryA(windows, sizeof windows);
  const std::string notepad = (n > 0 && n < sizeof windows ? std::string(windows) : std::string()) + "\\notepad.exe";
  int32_t outcome = 0;
  for (const ProgramItem& item : ProgramItems()) {
    if (!ProgramItemWanted(run, item)) continue;
    std::string title = LoadDialogString(run, static_cast<unsigned>(item.titleId));
    bool viaNotepad = std::string(item.target) == "notepad.exe";
    std::string target = viaNotepad ? notepad : Under(inst, item.target);
    // B's argument is a program name for the command window; the others lie below inst.
    std::string arguments = item.letter == 'B' ? item.arguments : Under(inst, item.arguments);
    // The title serves as file name and as description, so two items with the same title would
    // share one link file. For the readme G the target is notepad, the argument inst\readme.txt,
    // and icon and working directory stay empty.
    HRESULT hr = CreateShellLink(target, groupFolder + "\\" + title + ".lnk", Under(inst, item.workingDirectory),
                                 Under(inst, item.icon), title, arguments);
    outcome = hr;
    if (FAILED(hr)) ReportMessage(run, LinkFailedMessage(item.letter), title.c_str(), nullptr, true);
  }

  int failedBooks = 0;
  for (int32_t id : books.ids) {
    std::string title = LoadDialogString(run, static_cast<unsigned>(id));
    const char* file = BookIndexFile(id);
    // An unknown book is reported at once and left out of failedBooks; the Program Manager groups
    // skip it without a message.
    if (!file) {
      ReportMessage(run, kBookLinkFailedMessage, nullptr, nullptr, true);
      continue;
    }
    std::string relative = file;
    // On the CD the table's first folder gives way to CdBookDirectory: "BOOK\qx7sql00.inf" is cut
    // to "\qx7sql00.inf" and appended.
    std::string index = s.DocsFromMedium ? s.CdBookDirectory + relative.substr(relative.find('\\'))
                                         : inst + "\\" + relative;
    std::string workingDirectory = s.DocsFromMedium ? s.CdBookDirectory : inst + "\\BIN";
    HRESULT hr = CreateShellLink(inst + "\\BIN\\iview.exe", booksFolder + "\\" + title + ".lnk", workingDirectory,
                                 inst + "\\BIN\\qx7books.ico", title, index);
    outcome = hr;
    if (FAILED(hr)) ++failedBooks;
  }
  // One message stands for all book links that failed, however many there were.
  if (failedBooks > 0) ReportMessage(run, kBookLinkFailedMessage, nullptr, nullptr, true);
  return outcome;
}

int32_t CreateProgramShortcuts(SetupRun& run, const BookList& books, const std::string& inst) {
  std::string group = LoadDialogString(run, run.state.Windows95 ? kProductGroup95 : kProductGroupNt);
  std::string start;
  if (FindStartFolder(run, inst, start) != 0) {
    ReportMessage(run, kFolderFailedMessage, group.c_str(), nullptr, true);
    return -1;
  }
  // The result is dropped because the failures have been reported by then; 0 here says only that
  // the Programs folder was found.
  CreateShortcutItems(run, books, inst, start);
  return 0;
}

int32_t RepairOldShortcuts(SetupRun& run, const std::string& inst) {
  std::string start;
  if (FindStartFolder(run, inst, start) != 0) {
    ReportMessage(run, kFolderFailedMessage, LoadDialogString(run, kProductGroupNt).c_str(), nullptr, true);
    return -1;
  }
  // A folder that does not exist yields no links. Results of single links are not looked at, so
  // one that cannot be mended does not keep the others from their turn.
  for (int32_t folderId : {kProductGroupNt, kBooksGroup})
    for (const std::string& link : LinksIn(start + "\\" + LoadDialogString(run, static_cast<unsigned>(folderId))))
      SplitShortcutTarget(link);
  return 0;
}

}  // namespace qx7::setup
