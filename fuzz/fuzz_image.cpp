/*
 * The path string in ImageDir() is the state all of this shares. While it is empty nothing has
 * been booted, and BootFuzzImage fills it once; HostC and PutFile build on it, so they need a boot
 * first.
 */
#include "fuzz_image.h"

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>

#include "image/host_file.h"
#include "image/image_create.h"
#include "win32/kernel/runtime.h"
#include "win32/win32.h"

namespace qx7::fuzz {
namespace {

std::string& ImageDir() {
  static std::string dir;
  return dir;
}

// Also takes away the mkdtemp folder, since the image is its "m" subfolder. The error code
// overload keeps a failed removal from throwing during exit.
void RemoveImage() {
  if (machine::Machine::IsBooted()) machine::Machine::Shutdown();
  std::error_code ec;
  std::filesystem::remove_all(std::filesystem::path(ImageDir()).parent_path(), ec);
}

// Makes a fresh image in ImageDir() and boots it, the current directory on the medium.
void MakeAndBoot() {
  const char* env = std::getenv("QX7_BUILD_DIR");
  std::string build = env && *env ? env : QX7_FUZZ_BUILD_DIR;
  machine::CreateOptions options;
  options.userName = "QX7ADMIN";
  options.mediumHostDir = build + "/medium";
  options.fastClock = true;
  options.systemProgramsDir = build + "/bin/system";
  machine::CreateImage(ImageDir(), options);
  machine::Machine::Boot(ImageDir());
  SetCurrentDirectoryA("D:\\");
  machine::MakeHostDirs(HostC("WORK"));
}

}  // namespace

void BootFuzzImage() {
  if (!ImageDir().empty()) return;
  char pattern[] = "/tmp/qx7-fuzz-XXXXXX";
  if (!::mkdtemp(pattern)) std::abort();
  ImageDir() = std::string(pattern) + "/m";
  MakeAndBoot();
  // ImageDir()'s string was constructed before this registration, so at exit RemoveImage runs
  // before the string is destroyed.
  std::atexit(RemoveImage);
}

void RenewFuzzImage() {
  if (ImageDir().empty()) return BootFuzzImage();
  // The image is shut down before its files go. The path stays the same, so host paths taken
  // earlier still point into the new image.
  machine::Machine::Shutdown();
  std::error_code ec;
  std::filesystem::remove_all(ImageDir(), ec);
  MakeAndBoot();
}

std::string HostC(const std::string& relative) { return ImageDir() + "/drives/C/" + relative; }

void PutFile(const std::string& relative, const std::string& bytes) {
  machine::WriteHostFileAtomic(HostC(relative), bytes);
}

}  // namespace qx7::fuzz
