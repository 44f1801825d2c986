#include <sys/stat.h>

#include <string>

#include "commands.h"
#include "image/host_file.h"
#include "image/machine_error.h"
#include "win32/kernel/runtime.h"

namespace qx7::tools {

ImageSession::ImageSession(const std::string& hostDir) {
  struct stat st;
  if (machine::Host().stat(hostDir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    throw CommandError("no machine image at '" + hostDir + "': the folder does not exist");
  std::string ini = hostDir + "/machine.ini";
  if (machine::Host().stat(ini.c_str(), &st) != 0)
    throw CommandError("no machine image at '" + hostDir + "': it holds no machine.ini");
  try {
    machine::Machine::Boot(hostDir);
  } catch (const machine::MachineError& e) {
    throw CommandError(std::string("cannot open the machine image: ") + e.what());
  }
  open_ = true;
}

ImageSession::~ImageSession() {
  if (!open_) return;
  try {
    machine::Machine::Shutdown();
  } catch (const machine::MachineError& e) {
    // Only reached when the command itself failed first; that message is the one shown.
  }
}

void ImageSession::Close() {
  if (!open_) return;
  // Cleared before Shutdown, so the destructor does not shut down a second time when Close throws.
  open_ = false;
  try {
    machine::Machine::Shutdown();
  } catch (const machine::MachineError& e) {
    throw CommandError(std::string("cannot save the machine image: ") + e.what());
  }
}

bool IsOption(const std::string& word, const std::string& name) {
  // Requiring "=" after the name keeps a longer option with the same beginning from matching.
  return word == name || word.rfind(name + "=", 0) == 0;
}

// Expects a word that IsOption accepted. "--os=nt40" gives nt40 and leaves i alone; "--os nt40"
// moves i onto the value, so the caller's loop skips it.
std::string OptionValue(const Args& args, size_t& i, const std::string& name) {
  const std::string& word = args[i];
  if (word.size() > name.size() && word[name.size()] == '=') return word.substr(name.size() + 1);
  if (i + 1 >= args.size()) throw UsageError(name + " needs a value");
  return args[++i];
}

}  // namespace qx7::tools
