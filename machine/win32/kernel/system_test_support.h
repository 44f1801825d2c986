// Test fixture for the system calls: a bare image whose three hives exist (empty), with a
// chance to arrange keys before the boot that the tests run on, so subsystems that read the
// registry at boot (the environment) see the arrangement.
#pragma once

#include <functional>

#include "test_machine.h"
#include "win32/registry/registry_internal.h"
#include "win32/kernel/runtime.h"

namespace qx7::testing {

class HiveMachineTest : public BareMachineTest {
 protected:
  // Boots, creates the empty hives, runs arrange, and boots the machine again.
  void BootWithHives(const std::function<void()>& arrange = {}) {
    BootMachine();
    using machine::reg::Hive;
    for (Hive h : {Hive::kSoftware, Hive::kSystem, Hive::kUser})
      machine::reg::CreateEmptyHive(machine::reg::HiveHostPath(h), "ROOT");
    if (arrange) arrange();
    Reboot();
  }
  void Reboot() {
    machine::Machine::Shutdown();
    machine::Machine::Boot(dir_.path());
  }
};

}  // namespace qx7::testing
