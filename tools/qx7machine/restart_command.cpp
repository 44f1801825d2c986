// qx7machine restart DIR
#include <cstdio>
#include <string>
#include <vector>

#include "commands.h"
#include "image/machine_config.h"
#include "win32/files/file_system.h"
#include "win32/kernel/runtime.h"

namespace qx7::tools {

int RestartCommand(const Args& args) {
  if (args.size() != 1) throw UsageError(args.empty() ? "restart needs the image's folder" : "restart takes one folder");
  const std::string& dir = args[0];
  std::vector<std::string> done;
  {
    ImageSession session(dir);
    // The start finds no program running: the files machine.ini holds open are free.
    machine::MachineConfig& config = machine::Machine::Current().mutableConfig();
    size_t freed = config.lockedFiles.size();
    config.lockedFiles.clear();
    done = machine::CarryOutPendingRenames();
    session.Close();
    if (freed) {
      machine::MachineConfig onDisk = machine::ReadMachineConfig(dir);
      onDisk.lockedFiles.clear();
      machine::WriteMachineConfig(dir, onDisk);
      std::printf("%zu locked file%s freed: no program runs after the restart\n", freed, freed == 1 ? "" : "s");
    }
  }
  if (done.empty()) std::printf("no moves or deletions were waiting for the restart\n");
  for (const auto& line : done) std::printf("%s\n", line.c_str());
  return kExitOk;
}

}  // namespace qx7::tools
