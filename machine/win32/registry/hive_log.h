// The transaction log beside a hive ("SOFTWARE.LOG"), which makes an in-place commit
// all-or-nothing. Layout, in the manner of the logs Windows NT keeps:
//   0      512 bytes: the first sector of the hive's new base block, file type 1 (log)
//   512    "DIRT" and a bitmap, one bit (least significant first) per 512-byte sector of the
//          hive's bins (sector i is at file offset 4096 + 512 i), padded to 512 bytes
//   ...    the marked sectors' new contents, 512 bytes each, in order
//   end    8 bytes: FNV-1a (64-bit) of everything before, so a log cut short is no log
// The sectors are those a commit patches in the hive's existing bins and those of the bins it
// appends, so the log alone holds the whole commit: once it is durable the commit has happened.
// A complete log whose sequence number is one past the hive's second sequence number, or equal
// to either of them, is applied (again) by the next reader: writing the same sectors twice
// changes nothing, and a hive whose patches were not all flushed is made whole. After the
// hive is flushed the log is emptied.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace qx7::machine::reg {

struct HiveLog {
  std::string baseBlock;                  // 512 bytes, file type 0 as it goes into the hive
  uint32_t sequence = 0;
  uint32_t binsSize = 0;                  // of the hive after the commit
  std::map<uint32_t, std::string> sectors;  // sector index -> 512 bytes
  // Whole sectors from the sector index tailSector on, in one piece (the bins a commit
  // appends); every sector of sectors lies before tailSector. Empty in a decoded log, whose
  // sectors all come in sectors.
  uint32_t tailSector = 0;
  std::string tail;
};

std::string EncodeHiveLog(const HiveLog& log);
// False when bytes are not a complete, intact log.
bool DecodeHiveLog(std::string_view bytes, HiveLog* out);

// Writes the log file whole and fsyncs it (and its folder when the file is new). Throws
// MachineError naming the step.
void WriteHiveLog(const std::string& logPath, const std::string& bytes);
// True when the log file is there and not empty (a commit may be in it).
bool HiveLogPending(const std::string& logPath);
// Empties the log file when it exists; best effort (a stale log is never applied).
void DiscardLog(const std::string& logPath);
// Writes the log's sectors (runs of neighbouring sectors in one write), its tail and its base
// block into the hive open at fd and fsyncs it. Throws MachineError (what names the hive) when
// a write or the fsync fails.
void ApplyHiveLog(int fd, const HiveLog& log, const std::string& what);

}  // namespace qx7::machine::reg
