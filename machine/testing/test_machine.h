// Test fixtures for the machine half: a fresh image in a temporary folder, booted for the
// test and shut down after it.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "image/image_create.h"
#include "image/machine_config.h"

namespace qx7::testing {

// A temporary host folder removed with everything in it when the object dies.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Writes a bare image: machine.ini from config (a C: drive when it names none) and the drive
// folders, nothing else. Images with a Windows installation come from CreateImage.
void WriteBareImage(const std::string& dir, machine::MachineConfig config);

// A booted bare image per test. Subclasses may adjust config_ in SetUp before calling
// BootMachine().
class BareMachineTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  void BootMachine();
  // Host path of a Windows path's location on drive C (for arranging files in tests).
  std::string HostC(const std::string& relative) const;

  TempDir dir_;
  machine::MachineConfig config_;
  bool booted_ = false;
};

// A booted fresh image per test, as CreateImage makes it (hives, Windows tree, system
// programs when built). Subclasses may adjust options_ before calling BootMachine().
class ImageMachineTest : public ::testing::Test {
 protected:
  void TearDown() override;
  // Creates the image in dir_ and boots it.
  void BootMachine();
  // Host path of a Windows path's location on drive C (for arranging files in tests).
  std::string HostC(const std::string& relative) const;

  TempDir dir_;
  machine::CreateOptions options_;
  machine::CreateReport report_;
  bool booted_ = false;
};

}  // namespace qx7::testing
