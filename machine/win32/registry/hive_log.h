// The transaction log beside a hive ("SOFTWARE.LOG"), which makes an in-place commit
// all-or-nothing. Layout, in the manner of the logs Windows NT keeps:
//   0      512 bytes: the first sector of the hive's new base block, file type 1 (log)
//   512    "DIRT" and a bitmap, one bit (least significant first) per 512-byte sector of the
//          hive's bins (sector i is at file offset 4096 + 512 i), padded to 512 bytes
//   ...    the marked sectors' new contents, 512 bytes each, in order
//   then   8 bytes: FNV-1a (64-bit) of everything before, so a log cut short is no log
// The log's length follows from its first two parts; what the file holds past the hash is
// left from an earlier, longer log and is not part of it. The sectors are those a commit
// patches in the hive's existing bins and those of the bins it appends, so the log alone holds
// the whole commit: once it is durable the commit has happened. A complete log whose sequence
// number is one past the hive's second sequence number, or equal to either of them, is applied
// (again) by the next reader: writing the same sectors twice changes nothing, and a hive whose
// patches were not all flushed is made whole.
//
// The file is kept from one commit to the next and written over in place, so its blocks stay
// allocated and its flush writes data only. After the hive is flushed the log is retired: its
// first sector is zeroed (but for a note of the bytes in use in the hive, behind 4 zero
// bytes), and a file whose first sector is not a log's base block (an empty file among them)
// holds no log.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace qx7::machine::reg {

// The unit a log file grows by, and the zeros a new image's log files start with: a commit
// writes its log over blocks that are allocated already.
inline constexpr uint64_t kHiveLogRoom = 16384;
// A log file is not left bigger than this: a bigger one (a big commit's) is cut down to the
// log just written, and to a quarter of this at most, once that log is retired.
inline constexpr uint64_t kHiveLogKeep = 8 << 20;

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
// False when bytes do not begin with a complete, intact log. Bytes past the log's end are
// ignored.
bool DecodeHiveLog(std::string_view bytes, HiveLog* out);
// True when sector (at least 512 bytes) is the first sector of a log: an intact base block of
// file type 1.
bool IsHiveLogHead(const char* sector);

// What a log retired after its commit tells of the hive that commit left: the bytes of the
// cells in use, so that the next process to commit need not count them in the file. It holds
// for a hive whose sequence numbers (both) and bins size are the ones given.
struct LiveBytesNote {
  uint32_t sequence = 0;
  uint32_t binsSize = 0;
  uint64_t liveBytes = 0;
  uint32_t commits = 0;  // commits made since the bytes were last counted in the file
};

// The log file of a hive open for one commit, made when it is missing. Closed on destruction.
class HiveLogFile {
 public:
  // Throws MachineError naming the step when the file can be neither opened nor made.
  explicit HiveLogFile(const std::string& logPath);
  ~HiveLogFile();
  HiveLogFile(const HiveLogFile&) = delete;
  HiveLogFile& operator=(const HiveLogFile&) = delete;

  // Writes bytes over the start of the file and fsyncs it (and its folder when the file was
  // made just now). Throws MachineError naming the step.
  void Write(const std::string& bytes);
  // Overwrites the first sector with zeros (and the note, when given), so that no reader
  // applies what the file holds; best effort and not flushed (a log whose retirement is lost
  // is applied again, which changes nothing; a note lost is counted again). A file over
  // kHiveLogKeep is then cut down.
  void Retire(const LiveBytesNote* note = nullptr);

 private:
  std::string path_;
  int fd_ = -1;
  bool created_ = false;
  uint64_t fileSize_ = 0, logSize_ = 0;  // as Write left them
};

// True when the log file is there and begins with a log's base block (a commit may be in it).
// Otherwise, when note is given, it receives what a retired log's first sector notes, if any.
bool HiveLogPending(const std::string& logPath, std::optional<LiveBytesNote>* note = nullptr);
// Retires the log file when it begins with a log; best effort (a stale log is never applied).
void DiscardLog(const std::string& logPath);
// Writes the log's sectors (runs of neighbouring sectors in one write), its tail and its base
// block into the hive open at fd and fsyncs it. Throws MachineError (what names the hive) when
// a write or the fsync fails.
void ApplyHiveLog(int fd, const HiveLog& log, const std::string& what);

}  // namespace qx7::machine::reg
