// qx7machine reg export DIR [KEY] | reg import DIR FILE.reg
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "commands.h"
#include "image/host_file.h"
#include "win32/registry/regedit4.h"
#include "win32/registry/registry_internal.h"

namespace qx7::tools {

namespace {

// Checks that key names a key of the image; throws the message for the user when not.
void CheckExportKey(const std::string& key) {
  HKEY root = nullptr;
  std::string rest;
  if (!machine::reg::ParseRootPath(key, &root, &rest) || (root != HKEY_LOCAL_MACHINE && root != HKEY_CURRENT_USER &&
                                                          root != HKEY_CLASSES_ROOT))
    throw CommandError("'" + key + "' is not a key path: it starts with HKEY_LOCAL_MACHINE (HKLM), "
                       "HKEY_CURRENT_USER (HKCU) or HKEY_CLASSES_ROOT (HKCR)");
  while (!rest.empty() && rest.back() == '\\') rest.pop_back();
  if (!rest.empty() && !machine::reg::KeyExists(root, rest)) throw CommandError("no key '" + key + "' in the image");
}

// Writes the text of key to standard output as it is made: a large hive is never held whole
// as text. withHeader and withEnd as ExportRegedit4 takes them.
void ExportKey(const std::string& key, bool withHeader, bool withEnd) {
  int writeError = 0;
  auto toStdout = [&writeError](std::string_view piece) {
    if (std::fwrite(piece.data(), 1, piece.size(), stdout) == piece.size()) return true;
    writeError = errno;
    return false;
  };
  std::string error;
  if (machine::reg::ExportRegedit4(key, toStdout, withHeader, withEnd, &error)) return;
  if (!error.empty()) throw CommandError(error);
  throw CommandError(std::string("cannot write the export: ") + std::strerror(writeError));
}

int Export(const Args& args) {
  if (args.size() < 2) throw UsageError("reg export needs the image folder");
  if (args.size() > 3) throw UsageError("unexpected word '" + args[3] + "'");
  for (size_t i = 1; i < args.size(); ++i)
    if (args[i].size() > 1 && args[i][0] == '-') throw UsageError("unknown option '" + args[i] + "'");
  ImageSession session(args[1]);
  if (args.size() == 3) {
    CheckExportKey(args[2]);
    ExportKey(args[2], true, true);
  } else {
    // HKEY_LOCAL_MACHINE and HKEY_CURRENT_USER in one text: one header, the trees one after
    // the other, as regedit's "export all" writes them.
    ExportKey("HKEY_LOCAL_MACHINE", true, false);
    ExportKey("HKEY_CURRENT_USER", false, true);
  }
  session.Close();
  if (std::fflush(stdout) != 0)
    throw CommandError(std::string("cannot write the export: ") + std::strerror(errno));
  return kExitOk;
}

int Import(const Args& args) {
  if (args.size() < 3) throw UsageError("reg import needs the image folder and a .reg file");
  if (args.size() > 3) throw UsageError("unexpected word '" + args[3] + "'");
  for (size_t i = 1; i < args.size(); ++i)
    if (args[i].size() > 1 && args[i][0] == '-') throw UsageError("unknown option '" + args[i] + "'");
  std::string text;
  if (!machine::ReadHostFile(args[2], text))
    throw CommandError("cannot read '" + args[2] + "': " + std::strerror(errno));
  ImageSession session(args[1]);
  // The import checks the whole text before it changes anything, and undoes what it applied
  // when the registry refuses a change half-way: a refused file leaves nothing to commit.
  std::string error;
  if (!machine::reg::ImportRegedit4(text, &error)) throw CommandError(args[2] + ": " + error + "; nothing was imported");
  session.Close();
  std::printf("imported %s\n", args[2].c_str());
  return kExitOk;
}

}  // namespace

int RegCommand(const Args& args) {
  if (args.empty()) throw UsageError("reg needs export or import");
  if (args[0] == "export") return Export(args);
  if (args[0] == "import") return Import(args);
  throw UsageError("unknown reg command '" + args[0] + "' (export, import)");
}

}  // namespace qx7::tools
