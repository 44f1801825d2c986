// 8.3 short names of the entries of a machine image's drives, by the rules of Windows NT:
// a name that already is a valid 8.3 name is its own short name; any other gets the first
// six usable characters of its base, "~N" and the first three of its extension, in upper
// case, with characters a short name cannot hold replaced by "_" ("Program Files" is
// "PROGRA~1", "a+b long.text" is "A_BLON~1.TEX").
//
// Names are assigned when first needed (a short path, a directory listing, resolving a
// "~N" component) and kept in one table per drive inside the image (volumes/X.names, never
// inside the drive folder), so they stay the same for the life of the image, across boots
// and processes. A rename or delete through the file calls updates the table; entries whose
// file went away behind our back are ignored and pruned.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace qx7::machine {

// Whether name is a valid 8.3 name: 1 to 8 characters, optionally a dot and 1 to 3, none
// of them a blank, a second dot or one of + , ; = [ ] or a character no Windows name holds.
bool IsValidShortName(std::string_view name);

// The generated short name of longName with collision number n (1, 2 ...), as Windows NT
// forms it; the table decides which n is free.
std::string ShortNameCandidate(std::string_view longName, unsigned n);

// The short name of the entry longName (its on-disk name) of the host folder hostFolder,
// assigning and persisting one when it has none yet. For a folder outside every drive the
// first candidate is returned and nothing is stored.
std::string ShortNameOf(const std::string& hostFolder, const std::string& longName);

// The on-disk name of the entry of hostFolder whose short name is component (any case), or
// "" when there is none. Installed as the resolver's short-name hook at boot.
std::string LongNameOfShort(const std::string& hostFolder, const std::string& component);

// Gives the entries of folders of drive just made their short names at once, as listing
// each folder would, and writes the drive's table once: for a new tree whose entries the
// caller knows without listing them. folders: a folder's key ("" the drive's root, "A/B" a
// folder below it) and the names of every entry in it. Does nothing for a drive the booted
// machine does not have. Throws MachineError naming the table when it cannot be written
// (the new tree would go out without the names it was given).
void NameNewEntries(char drive, const std::map<std::string, std::vector<std::string>>& folders);

// Keeps the table sound: the entry at hostPath (a file, or a directory with everything in
// it) is gone, or has moved to toHostPath.
void ForgetShortName(const std::string& hostPath);
void MoveShortNames(const std::string& fromHostPath, const std::string& toHostPath);

// Holds the image's lock of a drive's tables (volumes/X.lock) while this process reads,
// changes and writes them, so that the processes sharing an image never lose each other's
// entries. Without a volumes folder yet (or when the lock cannot be had) it holds nothing.
class VolumeTableLock {
 public:
  explicit VolumeTableLock(char drive);
  ~VolumeTableLock();
  VolumeTableLock(const VolumeTableLock&) = delete;
  VolumeTableLock& operator=(const VolumeTableLock&) = delete;

 private:
  int fd_ = -1;
};

}  // namespace qx7::machine
