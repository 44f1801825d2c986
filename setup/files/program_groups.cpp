/*
 * Creates the product's program group and the books group in the form the running system has.
 * MakeProgramGroups prepares the book list and the CD's book folder, then hands over to the
 * shortcut code or to CreateProgManGroups. The item table and ProgramItemWanted serve both ways,
 * so a change to them shows on each system. Groups and items are made through toolkit calls that
 * must succeed, while the old group is deleted over DDE, where a failure only changes the returned
 * code.
 */
#include "setup/files/program_groups.h"

#include "setup/base/dialog_runner.h"
#include "setup/base/messages.h"
#include "setup/base/toolkit_calls.h"
#include "setup/files/shortcuts.h"
#include "toolkit/progman.h"
#include "win32/dde.h"
#include "win32/files.h"

namespace qx7::setup {

namespace {

constexpr int32_t kProductGroupNt = 16;
constexpr int32_t kBooksGroup = 21;
constexpr const char* kNotepad = "notepad.exe";
constexpr int32_t kProgramManagerSilent = 5100;  // Program Manager does not answer

// DdeInitializeA requires a callback even from a client that skips notifications; this one has
// nothing to answer.
HDDEDATA CALLBACK NoDdeCallback(UINT, UINT, HCONV, HSZ, HSZ, HDDEDATA, ULONG_PTR, ULONG_PTR) { return nullptr; }

// The letters steer special cases in ProgramItemWanted, in CreateProgManGroups and in the shortcut
// code, so a new or renamed row has to be checked against all of them. The shortcut code walks the
// rows in this order; CreateProgManGroups picks them by letter in its own.
const std::vector<ProgramItem> kItems = {
    {'A', 18, "bin\\qx7cmd.exe", "", "BIN", "BIN\\qx7clp.ico"},
    {'B', 17, "bin\\qx7cmd.exe", "qx7.exe", "BIN", "BIN\\qx7clp.ico"},
    {'C', 20, "INSTALL\\uninstal.exe", "", "INSTALL", "BIN\\qx7clp.ico"},
    {'D', 2224, "BIN\\qx7dss.exe", "", "BIN", "BIN\\cls2.ico"},
    {'E', 2225, kNotepad, "hxgtread.txt", "", ""},
    {'F', 499, "BIN\\iview.exe", kSingleUserReadmeBook, "BIN", "BIN\\qx7books.ico"},
    {'G', 2223, kNotepad, "readme.txt", "", ""},
    {'H', 726, "BIN\\qx7clia.exe", "", "BIN", "BIN\\clia2.ico"},
    {'I', 723, "BIN\\qx7cls.exe", "", "BIN", "BIN\\cls2.ico"},
    {'J', 724, "BIN\\qx7dd.exe", "", "BIN", "BIN\\dbnav.ico"},
    {'K', 725, "BIN\\qx7jobs.exe", "", "BIN", "BIN\\joblog.ico"},
};

// An unknown letter yields row A, so the caller's list of letters has to match the table.
const ProgramItem& Item(char letter) {
  for (const auto& item : kItems)
    if (item.letter == letter) return item;
  return kItems.front();
}

// One tool row with either count above zero is enough for the items J and K.
bool AdministrationToolPresent(const SetupRun& run) {
  for (int row : kToolRows)
    if (run.components[row].referenceCount > 0 || run.components[row].referenceIncrement > 0) return true;
  return false;
}

// An empty relative path stays empty instead of becoming the install directory itself, so "" keeps
// its meaning of none.
std::string Under(const std::string& inst, const char* relative) {
  return *relative ? inst + "\\" + relative : std::string();
}

std::string SystemNotepad() {
  char system[MAX_PATH] = "";
  // The call returns 0 on failure and the needed size when the buffer is too small. In both cases
  // the directory stays empty and the bare "notepad.exe" is left for the system's program search.
  UINT n = GetSystemDirectoryA(system, sizeof system);
  std::string directory = n > 0 && n < sizeof system ? system : "";
  if (!directory.empty() && directory.back() != '\\') directory += '\\';
  return directory + kNotepad;
}

// Makes a Program Manager group and shows it unless the run is silent.
void MakeGroup(SetupRun& run, const std::string& name) {
  RequireToolkit(run, FCreateProgManGroup(name.c_str(), "", 1));
  if (!run.state.Silent) RequireToolkit(run, FShowProgManGroup(name.c_str(), "1", 1));
}

void AddItem(SetupRun& run, const std::string& group, const std::string& title, const std::string& icon,
             const std::string& workingDirectory, const std::string& command) {
  // Program Manager reads the fields by position: title, icon file, icon index, x, y, working
  // directory. The four commas leave index and position empty, as in "Command
  // Window,C:\ZEDEDI\BIN\qx7clp.ico,,,,C:\ZEDEDI\BIN". A comma inside a title or path would shift
  // the fields after it.
  std::string item = title + "," + icon + ",,,," + workingDirectory;
  RequireToolkit(run, FCreateProgManItem(group.c_str(), item.c_str(), command.c_str(), cmoOverwrite));
}

}  // namespace

const std::vector<ProgramItem>& ProgramItems() { return kItems; }

bool ProgramItemWanted(const SetupRun& run, const ProgramItem& item) {
  switch (item.letter) {
    case 'D':
      return (run.state.InstallMask & run.components[kRowConfig].bit) != 0;
    case 'E':
    case 'F':
      return run.EditionSelected(kGatewaySingleUser);
    case 'H':
    case 'I':
      return !run.state.WindowsNT350;
    case 'J':
    case 'K':
      return AdministrationToolPresent(run);
    default:
      return true;
  }
}

int32_t CreateProgManGroups(SetupRun& run, const BookList& books, const std::string& inst) {
  const std::string group = LoadDialogString(run, kProductGroupNt);
  // The common group of an earlier level goes first; a reinstallation of the same level
  // keeps it and replaces its items of the same title.
  int32_t result = 0;
  // The 1 names the common group, the same kind MakeGroup creates. The result is kept for the
  // return value but does not stop the creation.
  if (!run.state.SameLevelInstalled) result = DeleteProgManGroup("[DeleteGroup(" + group + ", 1)]");
  MakeGroup(run, group);
  const std::string bin = inst + "\\BIN";
  // Program Manager items are added one by one, so this list sets their order; the uninstaller
  // comes last.
  for (char letter : {'B', 'A', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 'K', 'C'}) {
    const ProgramItem& item = Item(letter);
    if (!ProgramItemWanted(run, item)) continue;
    std::string title = LoadDialogString(run, static_cast<unsigned>(item.titleId));
    std::string program, icon, workingDirectory = Under(inst, item.workingDirectory), arguments;
    if (std::string(item.target) == kNotepad) {
      // Program Manager items open the readmes with the system's notepad, in inst\BIN.
      program = icon = SystemNotepad();
      workingDirectory = bin;
      arguments = Under(inst, item.arguments);
    } else {
      program = Under(inst, item.target);
      // D gets no icon file here although the table names one, which leaves Program Manager to
      // take the icon from the program itself.
      icon = item.letter == 'D' ? std::string() : Under(inst, item.icon);
      // F's argument is a book file below inst, while B's is a bare program name for the command
      // window: B becomes "C:\ZEDEDI\bin\qx7cmd.exe qx7.exe".
      arguments = item.letter == 'F' ? Under(inst, item.arguments) : item.arguments;
    }
    AddItem(run, group, title, icon, workingDirectory, arguments.empty() ? program : program + " " + arguments);
  }
  LogMessage(run, 0x40000012);

  if (books.anyBookComponent) {
    const std::string booksGroup = LoadDialogString(run, kBooksGroup);
    MakeGroup(run, booksGroup);
    for (int32_t id : books.ids) {
      const char* file = BookIndexFile(id);
      if (!file) continue;
      std::string title = LoadDialogString(run, static_cast<unsigned>(id));
      // For books left on the CD the first folder of the table's name is replaced:
      // "BOOK\qx7sql00.inf" gives "\qx7sql00.inf", appended to "E:\NT\BOOKS\INF". The table's
      // names must therefore contain a backslash.
      std::string index = run.state.DocsFromMedium
                              ? run.state.CdBookDirectory + std::string(file).substr(std::string(file).find('\\'))
                              : inst + "\\" + file;
      AddItem(run, booksGroup, title, bin + "\\qx7books.ico", bin, bin + "\\iview.exe " + index);
    }
    LogMessage(run, 0x40000012);
  }
  return result;
}

int32_t DeleteProgManGroup(const std::string& command) {
  // Zero asks DdeInitializeA for a new instance; another value would mean reinitialising an
  // existing one.
  DWORD instance = 0;
  UINT e = DdeInitializeA(&instance, NoDdeCallback, APPCMD_CLIENTONLY | CBF_SKIP_ALLNOTIFICATIONS, 0);
  if (e != DMLERR_NO_ERROR) return static_cast<int32_t>(e);
  HSZ progman = DdeCreateStringHandleA(instance, "Progman", CP_WINANSI);
  HCONV conversation = progman ? DdeConnect(instance, progman, progman, nullptr) : nullptr;
  int32_t result = kProgramManagerSilent;
  if (conversation) {
    // A group that does not exist is no error: the outcome is not looked at.
    DWORD transaction = 0;
    // The length includes the terminating null. With TIMEOUT_ASYNC the call returns without
    // waiting for Program Manager to carry out the command.
    DdeClientTransaction(reinterpret_cast<LPBYTE>(const_cast<char*>(command.c_str())),
                         static_cast<DWORD>(command.size() + 1), conversation, nullptr, 0, XTYP_EXECUTE, TIMEOUT_ASYNC,
                         &transaction);
    DdeDisconnect(conversation);
    result = 0;
  }
  // String handles belong to the DDE instance, so this one is freed before the instance is given
  // up.
  if (progman) DdeFreeStringHandle(instance, progman);
  DdeUninitialize(instance);
  return result;
}

int32_t MakeProgramGroups(SetupRun& run, const std::string& inst) {
  BookList books = BuildBookList(run);
  // The folder has to be set before either way of making groups starts, because both build the
  // book paths from it.
  if (run.state.DocsFromMedium)
    run.state.CdBookDirectory = ComposeCdBookDirectory(ReadSymbol(run, "STF_SRCDIR", kPathMax + 1));
  if (run.state.Windows95) return CreateProgramShortcuts(run, books, inst);
  if (run.state.Version40) {
    // An update mends the links earlier versions left.
    if (!run.state.NoProductInstalled && !run.state.SameLevelInstalled) RepairOldShortcuts(run, inst);
    return CreateProgramShortcuts(run, books, inst);
  }
  return CreateProgManGroups(run, books, inst);
}

}  // namespace qx7::setup
