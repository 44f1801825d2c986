// Shared arrangement for tests of the registration phases: a setup run on a fresh image
// (driver/setup_test_support.h) whose dialogs are answered by a dialog script, with the
// transcript and the product registry tree at hand.
#pragma once

#include <fstream>
#include <string>

#include "dialogs/front_end.h"
#include "setup/base/setup_test_support.h"
#include "toolkit/symbols.h"
#include "win32/registry/registry_internal.h"
#include "win32/kernel/runtime.h"

namespace qx7::setup::testing {

class RegistrationTest : public DialogScriptTest {
 protected:
  static constexpr const char* kProduct = "SOFTWARE\\ZOR\\QX7";
  static std::string ComponentKey(const char* description) {
    return std::string(kProduct) + "\\Components\\" + description;
  }
  static std::string VersionKey(const char* edition) { return std::string(kProduct) + "\\" + edition + "\\CurrentVersion"; }
  static void InstallComponent(const char* description, DWORD count) {
    machine::reg::SetDword(HKEY_LOCAL_MACHINE, ComponentKey(description), "RefCount", count);
  }
  static void InstallEdition(const char* edition, DWORD v, DWORD r, DWORD m, const char* level) {
    const std::string key = VersionKey(edition);
    machine::reg::SetDword(HKEY_LOCAL_MACHINE, key, "Version", v);
    machine::reg::SetDword(HKEY_LOCAL_MACHINE, key, "Release", r);
    machine::reg::SetDword(HKEY_LOCAL_MACHINE, key, "Modification", m);
    machine::reg::SetString(HKEY_LOCAL_MACHINE, key, "Service Level", level);
  }
  static DWORD RefCount(const char* description) {
    return machine::reg::GetDword(HKEY_LOCAL_MACHINE, ComponentKey(description), "RefCount").value_or(0xFFFFFFFF);
  }
};

}  // namespace qx7::setup::testing
