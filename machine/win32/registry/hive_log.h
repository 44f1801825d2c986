// The transaction log beside a hive ("SOFTWARE.LOG"), which makes an in-place commit
// all-or-nothing. Layout, in the manner of the logs Windows NT keeps:
//   0      512 bytes: the first sector of the hive's new base block, file type 1 (log)
//   512    "DIRT" and a bitmap, one bit (least significant first) per 512-byte sector of the
//          hive's bins (sector i is at file offset 4096 + 512 i), padded to 512 bytes
//   ...    the marked sectors' new contents, 512 bytes each, in order
//   end    8 bytes: FNV-1a (64-bit) of everything before, so a log cut short is no log
// A log holds a commit the hive lacks when it is complete and its sequence number is one past
// the hive's second sequence number; after a commit it is emptied.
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
};

std::string EncodeHiveLog(const HiveLog& log);
// False when bytes are not a complete, intact log.
bool DecodeHiveLog(std::string_view bytes, HiveLog* out);

// Writes the log file whole and fsyncs it. Throws MachineError naming the step.
void WriteHiveLog(const std::string& logPath, const std::string& bytes);
// True when the log file is there and not empty (a commit may be in it).
bool HiveLogPending(const std::string& logPath);
// Empties the log file when it exists; best effort (a stale log is never applied).
void DiscardLog(const std::string& logPath);
// Writes the log's sectors and base block into the hive open at fd and fsyncs it. Throws
// MachineError (what names the hive) when a write fails.
void ApplyHiveLog(int fd, const HiveLog& log, const std::string& what);

}  // namespace qx7::machine::reg
