/*
 * Writes an image into a temporary folder and boots it. Neither fixture boots by itself: a test
 * calls BootMachine() once its settings are final. TearDown shuts the machine down before the
 * fixture's destruction removes the folder.
 */
#include "test_machine.h"

#include <cstdlib>
#include <filesystem>

#include "image/host_file.h"
#include "win32/kernel/runtime.h"

namespace qx7::testing {

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string tmpl = std::string(base && *base ? base : "/tmp") + "/qx7test-XXXXXX";
  // mkdtemp fills in the X's in tmpl itself, so path_ is taken afterwards.
  if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempDir::~TempDir() {
  // With ec, a failed removal is ignored rather than thrown from the destructor.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

void WriteBareImage(const std::string& dir, machine::MachineConfig config) {
  if (config.drives.empty()) {
    machine::DriveConfig c;
    c.letter = 'C';
    c.hostFolder = "drives/C";
    config.drives.push_back(c);
  }
  // A relative folder goes below dir; an absolute one is used as it is.
  for (const auto& d : config.drives)
    machine::MakeHostDirs(d.hostFolder[0] == '/' ? d.hostFolder : dir + "/" + d.hostFolder);
  machine::WriteMachineConfig(dir, config);
}

void BareMachineTest::SetUp() {}

void BareMachineTest::BootMachine() {
  WriteBareImage(dir_.path(), config_);
  machine::Machine::Boot(dir_.path());
  // Set last, so that TearDown skips Shutdown if Boot throws.
  booted_ = true;
}

void BareMachineTest::TearDown() {
  if (booted_) machine::Machine::Shutdown();
}

std::string BareMachineTest::HostC(const std::string& relative) const {
  return dir_.path() + "/drives/C/" + relative;
}

void ImageMachineTest::BootMachine() {
  report_ = machine::CreateImage(dir_.path(), options_);
  machine::Machine::Boot(dir_.path());
  booted_ = true;
}

void ImageMachineTest::TearDown() {
  if (booted_) machine::Machine::Shutdown();
}

std::string ImageMachineTest::HostC(const std::string& relative) const {
  return dir_.path() + "/drives/C/" + relative;
}

}  // namespace qx7::testing
