// qx7machine: make machine images and look into them. Each command is one function taking
// its words (after the command's name) and returning the process's exit status; errors are
// thrown and turned into a message and a status by main().
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "win32/shell/link_format.h"

namespace qx7::tools {

using Args = std::vector<std::string>;

// Exit statuses of qx7machine.
constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;  // the command could not do its work (missing image, bad key ...)
constexpr int kExitUsage = 2;   // the command line is wrong (unknown option, missing word ...)

// A wrong command line: main() prints the message and the command's usage line.
struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};
// The command could not do its work: main() prints the message.
struct CommandError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

int CreateCommand(const Args& args);
int InfoCommand(const Args& args);
int RegCommand(const Args& args);
int LsCommand(const Args& args);
int CatCommand(const Args& args);
int VersionCommand(const Args& args);
int RunCommand(const Args& args);
// Carries out the file operations the machine keeps for its next start (restart_operations.h).
int RestartCommand(const Args& args);
int LnkCommand(const Args& args);
// diff exits 0 when the images are equal, 1 when they differ and 2 on any error.
int DiffCommand(const Args& args);

// Reads the link file at a host path of the booted image. Returns "" and fills link, or the
// reason it cannot ("not a shell link: ...", the host error).
std::string ReadLinkFile(const std::string& hostPath, machine::shell::LinkData& link);
// "1 (normal)", "3 (maximized)", "7 (minimized)".
std::string ShowCommandText(uint32_t show);

// The help text of a command ("" for an unknown one) and of the whole tool.
std::string CommandHelp(const std::string& command);
std::string ToolHelp();

// Boots the image at a host folder for one command and shuts it down when it goes out of
// scope (committing what the command changed). Throws CommandError when the folder holds
// no image or the image cannot boot.
class ImageSession {
 public:
  explicit ImageSession(const std::string& hostDir);
  ~ImageSession();
  ImageSession(const ImageSession&) = delete;
  ImageSession& operator=(const ImageSession&) = delete;
  // Commits and shuts down now; throws CommandError when the commit fails.
  void Close();

 private:
  bool open_ = false;
};

// Takes the value of an option "--name VALUE" or "--name=VALUE" at args[i] (advancing i past
// it). Throws UsageError when the value is missing.
std::string OptionValue(const Args& args, size_t& i, const std::string& name);
// Whether args[i] is "--name" or "--name=...".
bool IsOption(const std::string& word, const std::string& name);

}  // namespace qx7::tools
