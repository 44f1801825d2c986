// The drive calls: type, free space, the drive mask and the volume description, from
// machine.ini's drives and the usage the file calls keep.
#include <cstring>

#include "win32/files/file_system.h"
#include "win32/files.h"

using namespace qx7::machine;

namespace {

constexpr DWORD kBytesPerSector = 512;
constexpr DWORD kErrorBadLength = 24;

char UpperDrive(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

// The drive a root path names: null (or "\") is the current drive, then "C:\", "C:" or "C:/".
bool RootDrive(LPCSTR root, char& drive) {
  if (!root || (root[0] == '\\' && root[1] == '\0') || (root[0] == '/' && root[1] == '\0')) {
    drive = CurrentDirectory().drive;
    return true;
  }
  char c = UpperDrive(root[0]);
  if (c < 'A' || c > 'Z' || root[1] != ':') return false;
  if (root[2] != '\0' && !((root[2] == '\\' || root[2] == '/') && root[3] == '\0')) return false;
  drive = c;
  return true;
}

bool PutString(const std::string& s, LPSTR buffer, DWORD size) {
  if (!buffer) return true;
  if (size <= s.size()) return false;
  std::memcpy(buffer, s.c_str(), s.size() + 1);
  return true;
}

}  // namespace

extern "C" {

UINT WINAPI GetDriveTypeA(LPCSTR rootPathName) {
  ApiCall call("GetDriveTypeA", {{"root", rootPathName}});
  if (call.faulted()) return call.Fail(DRIVE_UNKNOWN);
  char drive;
  if (!RootDrive(rootPathName, drive)) return call.Succeed(DRIVE_NO_ROOT_DIR);
  const DriveConfig* d = Machine::Current().config().FindDrive(drive);
  if (!d) return call.Succeed(DRIVE_NO_ROOT_DIR);
  switch (d->kind) {
    case DriveKind::kFixed: return call.Succeed(DRIVE_FIXED);
    case DriveKind::kCdrom: return call.Succeed(DRIVE_CDROM);
    case DriveKind::kRemovable: return call.Succeed(DRIVE_REMOVABLE);
    case DriveKind::kRamdisk: return call.Succeed(DRIVE_RAMDISK);
    case DriveKind::kRemote: return call.Succeed(DRIVE_REMOTE);
  }
  return call.Succeed(DRIVE_UNKNOWN);
}

BOOL WINAPI GetDiskFreeSpaceA(LPCSTR rootPathName, LPDWORD sectorsPerCluster, LPDWORD bytesPerSector,
                              LPDWORD freeClusters, LPDWORD totalClusters) {
  ApiCall call("GetDiskFreeSpaceA", {{"root", rootPathName}});
  if (call.faulted()) return call.Fail(FALSE);
  char drive;
  if (!RootDrive(rootPathName, drive)) return call.Fail(FALSE, ERROR_INVALID_NAME);
  uint64_t total = 0, free = 0;
  // A caller that asks for no total (as free space checks do) spares a CD-ROM's file count.
  DWORD e = DriveSpace(drive, total, free, totalClusters != nullptr);
  if (e != ERROR_SUCCESS) return call.Fail(FALSE, e);
  const DriveConfig* d = Machine::Current().config().FindDrive(drive);
  uint64_t cluster = d->clusterBytes >= kBytesPerSector ? d->clusterBytes : kBytesPerSector;
  uint64_t totalC = total / cluster, freeC = free / cluster;
  if (d->capacityBytes == 0) {
    // A drive as large as the host's disk reports at most 2 GB, as the Windows 95 call does,
    // so that callers multiplying the figures in 32 bits stay right.
    uint64_t cap = 0x7FFFFFFFull / cluster;
    totalC = std::min(totalC, cap);
    freeC = std::min(freeC, cap);
  }
  if (sectorsPerCluster) *sectorsPerCluster = static_cast<DWORD>(cluster / kBytesPerSector);
  if (bytesPerSector) *bytesPerSector = kBytesPerSector;
  if (freeClusters) *freeClusters = static_cast<DWORD>(std::min<uint64_t>(freeC, 0xFFFFFFFFull));
  if (totalClusters) *totalClusters = static_cast<DWORD>(std::min<uint64_t>(totalC, 0xFFFFFFFFull));
  return call.Succeed(TRUE);
}

DWORD WINAPI GetLogicalDrives() {
  ApiCall call("GetLogicalDrives");
  if (call.faulted()) return call.Fail(DWORD{0});
  DWORD mask = 0;
  for (const auto& d : Machine::Current().config().drives)
    if (d.letter >= 'A' && d.letter <= 'Z') mask |= 1u << (d.letter - 'A');
  return call.Succeed(mask);
}

BOOL WINAPI GetVolumeInformationA(LPCSTR rootPathName, LPSTR volumeName, DWORD volumeNameSize, LPDWORD serialNumber,
                                  LPDWORD maxComponentLength, LPDWORD fileSystemFlags, LPSTR fileSystemName,
                                  DWORD fileSystemNameSize) {
  ApiCall call("GetVolumeInformationA", {{"root", rootPathName}});
  if (call.faulted()) return call.Fail(FALSE);
  char drive;
  if (!RootDrive(rootPathName, drive)) return call.Fail(FALSE, ERROR_INVALID_NAME);
  uint64_t total = 0, free = 0;
  // Checks that the drive exists and is ready; its figures are not needed.
  DWORD e = DriveSpace(drive, total, free, false);
  if (e != ERROR_SUCCESS) return call.Fail(FALSE, e);
  Machine& m = Machine::Current();
  const DriveConfig* d = m.config().FindDrive(drive);
  bool nt = IsWindowsNt(m.config().os);
  std::string fs = d->kind == DriveKind::kCdrom ? "CDFS"
                   : (nt && (d->kind == DriveKind::kFixed || d->kind == DriveKind::kRemote)) ? "NTFS"
                                                                                             : "FAT";
  DWORD flags = FS_CASE_IS_PRESERVED;
  if (fs == "NTFS") flags |= FS_UNICODE_STORED_ON_DISK | FS_PERSISTENT_ACLS;
  if (fs == "CDFS") flags = FS_CASE_SENSITIVE;
  // A serial number of its own per drive of the image, the same on every boot.
  uint32_t serial = 2166136261u;
  for (char c : m.imageDir() + "|" + d->hostFolder + "|" + std::string(1, drive))
    serial = (serial ^ static_cast<unsigned char>(c)) * 16777619u;
  std::string label;
  if (volumeName && volumeNameSize <= label.size()) return call.Fail(FALSE, kErrorBadLength);
  if (fileSystemName && fileSystemNameSize <= fs.size()) return call.Fail(FALSE, kErrorBadLength);
  PutString(label, volumeName, volumeNameSize);
  PutString(fs, fileSystemName, fileSystemNameSize);
  if (serialNumber) *serialNumber = serial;
  if (maxComponentLength) *maxComponentLength = 255;
  if (fileSystemFlags) *fileSystemFlags = flags;
  return call.Succeed(TRUE);
}

}  // extern "C"
