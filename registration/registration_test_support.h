// Shared arrangement for tests of the registration phases: a setup run on a fresh image
// (driver/setup_test_support.h) whose dialogs are answered by a dialog script, with the
// transcript and the product registry tree at hand.
#pragma once

#include <fstream>
#include <string>

#include "dialogs/front_end.h"
#include "driver/setup_test_support.h"
#include "toolkit/symbols.h"
#include "win32/registry_internal.h"
#include "win32/runtime.h"

namespace qx7::setup::testing {

class RegistrationTest : public SetupRunTest {
 protected:
  void StartInteractive() {
    Start();
    ASSERT_TRUE(FSetSymbolValue("STF_SRCDIR", "D:\\"));
  }
  void TearDown() override {
    machine::SetFaultPlan({});
    dialogs::ResetFrontEnd();
    SetupRunTest::TearDown();
  }
  // Every dialog and message box from here on is answered by script (empty: no dialog may
  // come; message boxes get their default button).
  void UseDialogScript(const std::string& script) {
    std::ofstream(dir_.path() + "/answers.txt", std::ios::binary) << script;
    dialogs::SetFrontEnd(
        dialogs::MakeFrontEnd("script:" + dir_.path() + "/answers.txt,transcript=" + dir_.path() + "/transcript.txt"));
  }
  std::string Transcript() const { return ReadHost(dir_.path() + "/transcript.txt"); }
  static size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
    return n;
  }
  static std::string Symbol(const char* name) {
    char buffer[300] = "";
    CbGetSymbolValue(name, buffer, sizeof buffer);
    return buffer;
  }
  static void Fail(const char* function, uint32_t nth, uint32_t error, const char* pattern = "") {
    machine::SetFaultPlan({machine::FaultRule{function, nth, false, error, pattern}});
  }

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
