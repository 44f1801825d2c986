// The welcome page ("FInfoDlgProc" 6500), the first dialog of an interactive run, with a
// button that opens the product's readme in the system's editor.
#pragma once

#include <cstdint>
#include <string>

#include "setup/base/install_state.h"

namespace qx7::setup {

// Given when the editor for the readme cannot be started.
constexpr uint32_t kReadmeMessage = 0x40000096;

// The editor's command line: "<Windows directory>\notepad.exe <source directory>readme "
// (the source directory ends in a backslash).
std::string ReadmeCommandLine(const std::string& windowsDirectory, const std::string& sourceDirectory);

// Shows the welcome page until Continue, which moves to the edition page. Readme starts the
// editor as a detached process and does not wait for it; Help shows the welcome help;
// Cancel and Exit ask whether to quit. A silent run shows nothing.
void ShowWelcomePage(SetupRun& run, const std::string& sourceDirectory);

}  // namespace qx7::setup
