// qx7machine: the command-line tool over machine images (docs/machine-image.md).
#include <algorithm>
#include <cstdio>
#include <exception>
#include <string>

#include "commands.h"
#include "image/machine_error.h"

namespace qx7::tools {

namespace {

// One row of the command table. run gets the words after the command name and returns the exit
// status. usage may span lines, and the line breaks and blanks after the first are part of the
// string.
struct Command {
  const char* name;
  int (*run)(const Args&);
  const char* usage;
  const char* help;
};

const Command kCommands[] = {
    {"create", CreateCommand,
     "qx7machine create DIR [--os nt350|nt351|nt40|win95] [--user NAME] [--not-admin]\n"
     "                      [--medium DIR] [--drive LETTER=TYPE[,SIZE_MB[,HOSTDIR]]]...\n"
     "                      [--codepage N] [--fast-clock] [--timer-resolution MS]\n"
     "                      [--computer NAME] [--screen WxH] [--system-programs DIR]",
     "Makes a fresh machine image in the host folder DIR, which must not exist or be empty.\n"
     "\n"
     "  --os SYSTEM          nt350, nt351, nt40 (the default) or win95\n"
     "  --user NAME          the logged-on user (default Administrator)\n"
     "  --not-admin          the user is not an administrator (holds only SeShutdownPrivilege)\n"
     "  --medium DIR         drive D: is a read-only CD-ROM over the host folder DIR;\n"
     "                       the same as --drive D=cdrom,,DIR\n"
     "  --drive DRIVE        a drive: LETTER=TYPE[,SIZE_MB[,HOSTDIR]] with TYPE fixed, cdrom,\n"
     "                       removable, ramdisk or remote; SIZE_MB 0 or empty is no limit;\n"
     "                       without HOSTDIR the drive gets the folder drives/LETTER of the\n"
     "                       image (a CD-ROM without HOSTDIR has no disc). May be repeated;\n"
     "                       --drive C=fixed,40 makes C: a 40 MB drive.\n"
     "  --codepage N         the ANSI code page (default 1252; 932, 936, 949, 950 are DBCS)\n"
     "  --fast-clock         Sleep returns at once and the clock starts at 1997-06-02 09:00\n"
     "  --timer-resolution MS  a Sleep ends on a tick of the system timer, every MS ms\n"
     "                       (default 10; 1 sleeps exactly the time asked)\n"
     "  --computer NAME      the computer name (default QX7TEST)\n"
     "  --screen WxH         the screen size (default 800x600)\n"
     "  --system-programs DIR  where notepad.exe and regedit.exe come from (default: the\n"
     "                       folder system beside qx7machine)\n"
     "\n"
     "Examples:\n"
     "  qx7machine create /tmp/m1\n"
     "  qx7machine create /tmp/m95 --os win95 --drive C=fixed,40 --drive A=removable\n"
     "  qx7machine create /tmp/m2 --user pat --not-admin --medium build/medium\n"},
    {"info", InfoCommand, "qx7machine info DIR [--all-services]",
     "Shows what the image is: the system and version read from its hives, the session\n"
     "(user, administrator, privileges, code page, screen), the drives with type, capacity,\n"
     "free space and host folder, the clock, the fault plan, locked files, hidden exports,\n"
     "the call log, the system programs, restart requests made with ExitWindowsEx, the\n"
     "services a setup added under SYSTEM\\CurrentControlSet\\Services (with --all-services:\n"
     "every service), Program Manager's groups, the Start menu's folders under the shell\n"
     "folders Programs and Common Programs that hold links (with each link's target and\n"
     "arguments), and the files notepad.exe was asked to show.\n"
     "\n"
     "Example:\n"
     "  qx7machine info /tmp/m1\n"},
    {"reg", RegCommand, "qx7machine reg export DIR [KEY]\n       qx7machine reg import DIR FILE.reg",
     "reg export writes REGEDIT4 text of KEY and everything below it on standard output.\n"
     "KEY is a full key path: HKEY_LOCAL_MACHINE\\SOFTWARE\\ZOR (or HKLM\\SOFTWARE\\ZOR,\n"
     "HKEY_CURRENT_USER, HKCU). Without KEY it writes HKEY_LOCAL_MACHINE and\n"
     "HKEY_CURRENT_USER whole.\n"
     "\n"
     "reg import applies a REGEDIT4 file (a host path) to the image's registry: all of it,\n"
     "or, when any line is wrong or names what the registry cannot hold (a key more than\n"
     "512 levels below its hive, a root key to delete ...), nothing; the error names the line.\n"
     "\n"
     "Examples:\n"
     "  qx7machine reg export /tmp/m1 \"HKLM\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\"\n"
     "  qx7machine reg export /tmp/m1 > all.reg\n"
     "  qx7machine reg import /tmp/m2 all.reg\n"},
    {"ls", LsCommand, "qx7machine ls DIR WINPATH",
     "Lists a folder of the image as dir does: date and time, <DIR> or the size, the short\n"
     "(8.3) name when it differs from the name, and the name. WINPATH is a Windows path of the\n"
     "image (C:\\WINNT, \"C:\\Program Files\"); its last part may hold wildcards (C:\\WINNT\\*.exe).\n"
     "A file lists itself.\n"
     "\n"
     "Example:\n"
     "  qx7machine ls /tmp/m1 C:\\WINNT\\system32\n"},
    {"cat", CatCommand, "qx7machine cat DIR WINPATH",
     "Writes the bytes of a file of the image on standard output.\n"
     "\n"
     "Example:\n"
     "  qx7machine cat /tmp/m95 C:\\AUTOEXEC.BAT\n"},
    {"lnk", LnkCommand, "qx7machine lnk DIR WINPATH",
     "Shows a shell link (.lnk file) of the image: its target, arguments, working directory,\n"
     "description, icon file and index, and show command. A file that is not a link in the\n"
     "shell link format is refused with the reason.\n"
     "\n"
     "Example:\n"
     "  qx7machine lnk /tmp/m1 \"C:\\WINNT\\Profiles\\All Users\\Start Menu\\Programs\\QX7\\QX7.lnk\"\n"},
    {"version", VersionCommand, "qx7machine version DIR WINPATH",
     "Shows the version resource of a file of the image as the version library reads it:\n"
     "file and product version, file type, translation and the strings of its string table.\n"
     "A file without one fails with \"no version resource\".\n"
     "\n"
     "Example:\n"
     "  qx7machine version /tmp/m1 C:\\ZEDEDI\\BIN\\qx7app.dll\n"},
    {"diff", DiffCommand, "qx7machine diff BEFORE AFTER [--json] [--ignore PATTERN]...",
     "Compares two images, usually a copy taken with cp -a before a run and the image after it:\n"
     "every file and folder added, removed or changed (size and FNV-1a hash) on the drives the\n"
     "images hold (CD-ROM drives are left out) and in state/, every registry key and value\n"
     "added, removed or changed, and the lines changed in AUTOEXEC.BAT, CONFIG.SYS and .ini\n"
     "files, grouped by drive and by hive. The hive files themselves are compared as keys and\n"
     "values. Exit status: 0 the images are equal, 1 they differ, 2 an error.\n"
     "\n"
     "  --json            the changes as one JSON object, for tools\n"
     "  --ignore PATTERN  leaves out a Windows path or a key path (HKLM\\..., HKCU\\...) that\n"
     "                    matches PATTERN, and everything below it; * is any run of characters\n"
     "                    (backslashes too), ? one character, case does not matter; a value is\n"
     "                    KEY\\NAME. May be repeated.\n"
     "\n"
     "Examples:\n"
     "  cp -a /tmp/m1 /tmp/m1.before && qx7setup --machine /tmp/m1 -r answers.rsp\n"
     "  qx7machine diff /tmp/m1.before /tmp/m1 --ignore 'C:\\TEMP' --ignore 'C:\\QX7\\*.log'\n"},
    {"run", RunCommand, "qx7machine run DIR WINPATH [ARGS...]",
     "Starts the program WINPATH of the image with CreateProcessA (its command line is WINPATH\n"
     "and ARGS), waits for it to end and prints its exit code as \"exit code N (0xHEX)\". The\n"
     "status of qx7machine is 0 when the program ran, whatever its exit code.\n"
     "\n"
     "Example:\n"
     "  qx7machine run /tmp/m1 C:\\WINNT\\regedit.exe -s C:\\TEMP\\x.reg\n"},
    {"restart", RestartCommand, "qx7machine restart DIR",
     "Does what Windows does as it starts again: no program runs any more (the files\n"
     "machine.ini holds open are freed), and the moves and deletes programs left for the next\n"
     "start because the files were in use are carried out in order and cleared (on Windows NT\n"
     "the registry's PendingFileRenameOperations, which MoveFileExA with\n"
     "MOVEFILE_DELAY_UNTIL_REBOOT fills; on Windows 95 the [rename] lines of WININIT.INI, which\n"
     "is deleted after). Prints one line per operation.\n"
     "\n"
     "Example:\n"
     "  qx7machine restart /tmp/m1\n"},
};

// Exact, case-sensitive match. The pointer returned leads into the constant table, so it stays
// valid for the whole run; null means there is no such command.
const Command* FindCommand(const std::string& name) {
  for (const auto& c : kCommands)
    if (name == c.name) return &c;
  // Callers have to test for this: CommandHelp turns it into an empty text, main into the unknown
  // command message.
  return nullptr;
}

// Used for the first word only. Among a command's own words main accepts just --help and -h, so a
// folder or key called "help" can still be passed as an argument.
bool IsHelpWord(const std::string& w) { return w == "--help" || w == "-h" || w == "help"; }

}  // namespace

// Joins the usage and the help of one table row with a blank line between them. An unknown name
// gives an empty string instead of an error, so a caller that wants to report it has to check
// first, as main does with FindCommand.
std::string CommandHelp(const std::string& command) {
  const Command* c = FindCommand(command);
  if (!c) return "";
  return std::string("usage: ") + c->usage + "\n\n" + c->help;
}

std::string ToolHelp() {
  std::string out =
      "qx7machine: make machine images (a host folder standing for one Windows NT 3.50,\n"
      "3.51, 4.0 or Windows 95 computer) and look into them.\n\nCommands:\n";
  for (const auto& c : kCommands) out += std::string("  ") + c.usage + "\n";
  out +=
      "\nDIR and FILE are host paths; WINPATH is a Windows path inside the image.\n"
      "`qx7machine COMMAND --help` explains a command. See docs/machine-image.md.\n"
      "Exit status: 0 done, 1 the command failed, 2 a wrong command line (diff: 0 equal,\n"
      "1 different, 2 an error).\n";
  return out;
}

}  // namespace qx7::tools

// Help is answered before a command runs, so asking for it opens no image. Otherwise the command's
// return value is the exit status, and exceptions become a message on stderr: UsageError gives
// kExitUsage, the others caught below give kExitFailed.
int main(int argc, char** argv) {
  using namespace qx7::tools;
  // The program's own name is dropped, so words[0] is the command.
  Args words(argv + 1, argv + argc);
  if (words.empty()) {
    // Without a command the help is an error message and goes to stderr; help that was asked for
    // goes to stdout with status kExitOk.
    std::fputs(ToolHelp().c_str(), stderr);
    return kExitUsage;
  }
  if (IsHelpWord(words[0])) {
    // "qx7machine help ls" explains ls. A second word that names no command falls back to the
    // general help, still with status kExitOk.
    if (words.size() > 1 && FindCommand(words[1])) std::fputs(CommandHelp(words[1]).c_str(), stdout);
    else std::fputs(ToolHelp().c_str(), stdout);
    return kExitOk;
  }
  const Command* command = FindCommand(words[0]);
  if (!command) {
    std::fprintf(stderr, "qx7machine: unknown command '%s'\n\n%s", words[0].c_str(), ToolHelp().c_str());
    return kExitUsage;
  }
  // The command name is removed, so args[0] is the first word after it: the image folder for run,
  // but "export" or "import" for reg.
  Args rest(words.begin() + 1, words.end());
  // The words after run's WINPATH belong to the program started.
  size_t scan = std::string(command->name) == "run" ? std::min<size_t>(rest.size(), 2) : rest.size();
  // With "run /tmp/m1 C:\X.EXE -h" rest holds three words but scan is 2, so -h reaches the
  // program; with "ls /tmp/m1 -h" scan is 2 as well, the whole of rest, and the help of ls is
  // shown. The minimum keeps the loop inside rest when run gets fewer than two words.
  for (size_t i = 0; i < scan; ++i) {
    const std::string& w = rest[i];
    // Ends only this search for help. The "--" stays in rest and the command receives it.
    if (w == "--") break;
    if (w == "--help" || w == "-h") {
      std::fputs(CommandHelp(command->name).c_str(), stdout);
      return kExitOk;
    }
  }
  // Handlers are tried in order, so the one for std::exception has to stay last or it would take
  // over any type above it that derives from it. Locals of the command are destroyed before a
  // handler runs, so an ImageSession still open has already shut the machine down when the message
  // is printed.
  try {
    return command->run(rest);
  } catch (const UsageError& e) {
    // Only a wrong command line repeats the usage; for the failures below it would hide the real
    // message.
    std::fprintf(stderr, "qx7machine %s: %s\nusage: %s\n", command->name, e.what(), command->usage);
    return kExitUsage;
  } catch (const CommandError& e) {
    std::fprintf(stderr, "qx7machine %s: %s\n", command->name, e.what());
    return kExitFailed;
  } catch (const qx7::machine::MachineError& e) {
    std::fprintf(stderr, "qx7machine %s: %s\n", command->name, e.what());
    return kExitFailed;
  } catch (const std::exception& e) {
    // Catches what the library itself throws, such as std::bad_alloc, so that it ends with a
    // message and a status instead of terminating the program.
    std::fprintf(stderr, "qx7machine %s: %s\n", command->name, e.what());
    return kExitFailed;
  }
}
