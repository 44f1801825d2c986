#include <memory>
#include <string>
#include <vector>

#include "toolkit/script.h"
#include "toolkit_state.h"
#include "win32/files/file_system.h"
#include "win32/kernel/runtime.h"
#include "win32/win32.h"

using qx7::machine::ApiCall;
using qx7::toolkit::State;

namespace {

// Where the host kernel cannot copy, the bytes go through this buffer, so memory stays flat.
// A step stays in the processor's cache between its read and its write; a step of 1 MiB or
// more makes the copy slower and its time erratic.
constexpr DWORD kCopyChunk = 1 << 18;

// The piece buffer is page-aligned: the host copies into and out of a buffer that starts 16
// bytes into a page, as a plain heap block of this size does, about twice as slowly.
struct alignas(4096) CopyBuffer {
  char bytes[kCopyChunk];
};

// A piece the host kernel moves without the buffer: a file of a few MB is one or two pieces,
// and a piece still takes the kernel only a few ms, so the gauge moves and a quit is seen.
constexpr DWORD kKernelPiece = 8u << 20;

bool IsDirectory(const std::string& path) {
  DWORD a = GetFileAttributesA(path.c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Creates the folders above target. Returns 0 or the system error code. known is the folder
// the previous file of the run went to: files of one folder follow each other in the list,
// so the folder is looked up once for them, not once per file.
DWORD MakeParents(const std::string& target, std::string& known) {
  size_t last = target.find_last_of('\\');
  if (last == std::string::npos || last < 3) return 0;
  if (target.compare(0, last, known) == 0 && known.size() == last) return 0;
  std::string dir = target.substr(0, last);
  if (IsDirectory(dir)) {
    known = dir;
    return 0;
  }
  // Below a folder this run made, nothing is there yet: the levels under it are made
  // without looking first.
  bool made = false;
  for (size_t i = 3; i <= dir.size(); ++i) {
    if (i != dir.size() && dir[i] != '\\') continue;
    std::string level = dir.substr(0, i);
    if (!made && IsDirectory(level)) continue;
    if (!CreateDirectoryA(level.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) return GetLastError();
    made = true;
  }
  known = dir;
  return 0;
}

// Opens target for the copy, replacing a read-only file there. The attributes are looked at
// only when the open is refused, so a fresh target costs one look-up of its path.
HANDLE OpenTarget(const std::string& target) {
  HANDLE out = CreateFileA(target.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (out != INVALID_HANDLE_VALUE || GetLastError() != ERROR_ACCESS_DENIED) return out;
  DWORD attributes = GetFileAttributesA(target.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_READONLY) ||
      !SetFileAttributesA(target.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  return CreateFileA(target.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// The WM_QUIT a user's quit leaves in the queue; other messages are dispatched.
bool QuitRequested() {
  MSG msg;
  bool quit = false;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      quit = true;
      continue;
    }
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
  return quit;
}

class CopyRun {
 public:
  explicit CopyRun(uint64_t total) : total_(total ? total : 1) {
    for (const auto& b : State().billboards) ticks_ += b.ticks;
  }

  // Returns false when the user quit.
  bool Advance(uint64_t bytes, const std::string& file) {
    done_ += bytes;
    auto& s = State();
    if (s.billboardObserver && ticks_ > 0) {
      // Billboards share the copy by weight: each is shown while the copy is in its share.
      long long position = static_cast<long long>(done_ * static_cast<uint64_t>(ticks_) / total_);
      long long start = 0;
      for (size_t i = 0; i < s.billboards.size(); ++i) {
        long long end = start + s.billboards[i].ticks;
        if (position < end || i + 1 == s.billboards.size()) {
          if (static_cast<long long>(i) != shown_) {
            shown_ = static_cast<long long>(i);
            s.billboardObserver(s.billboards[i]);
          }
          break;
        }
        start = end;
      }
    }
    // The report between two files tells the gauge nothing new once all is done (the last
    // piece said so already); it would open the closed gauge again.
    bool finished = bytes == 0 && done_ >= total_;
    if (s.copyObserver && !finished) {
      qx7::toolkit::CopyProgress p{done_, total_, file};
      if (!s.copyObserver(p)) return false;
    }
    return !QuitRequested();
  }

 private:
  uint64_t total_;
  uint64_t done_ = 0;
  long ticks_ = 0;
  long long shown_ = -1;
};

// Copies one file. Returns 0, kGrcUserQuit, or the system error code with stage naming what
// failed; never leaves a partial target behind.
INT CopyOne(const qx7::toolkit::ToolkitState::CopyItem& item, CopyRun& run, CopyBuffer& buffer,
            std::string& knownFolder, const char*& stage) {
  stage = "opening the source";
  HANDLE in = CreateFileA(item.source.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                          FILE_ATTRIBUTE_NORMAL, nullptr);
  if (in == INVALID_HANDLE_VALUE) return static_cast<INT>(GetLastError());
  stage = "creating the target's folder";
  DWORD e = MakeParents(item.target, knownFolder);
  if (e) {
    CloseHandle(in);
    return static_cast<INT>(e);
  }
  HANDLE out = OpenTarget(item.target);
  if (out == INVALID_HANDLE_VALUE && GetLastError() == ERROR_PATH_NOT_FOUND && !knownFolder.empty()) {
    // The folder of the previous file went away meanwhile: make it again.
    knownFolder.clear();
    e = MakeParents(item.target, knownFolder);
    if (e) {
      CloseHandle(in);
      return static_cast<INT>(e);
    }
    out = OpenTarget(item.target);
  }
  if (out == INVALID_HANDLE_VALUE) {
    e = GetLastError();
    CloseHandle(in);
    stage = "creating the target";
    return static_cast<INT>(e);
  }
  INT result = 0;
  for (;;) {
    // A read of a piece and its write, the bytes moved by the host kernel where it can.
    DWORD got = 0;
    bool writing = false;
    if (!qx7::machine::CopyFilePiece(in, out, buffer.bytes, kCopyChunk, kKernelPiece, &got, &writing)) {
      stage = writing ? "writing the target" : "reading the source";
      DWORD error = GetLastError();
      result = static_cast<INT>(error || !writing ? error : ERROR_DISK_FULL);
      break;
    }
    if (got == 0) break;
    if (!run.Advance(got, item.target)) {
      result = kGrcUserQuit;
      break;
    }
  }
  // The source was only read: a close of it that fails loses nothing.
  CloseHandle(in);
  bool closed = CloseHandle(out) != FALSE;
  if (!closed && result == 0) {
    // The data may not all be there: the copy failed, and its target goes.
    DWORD error = GetLastError();
    stage = "closing the target";
    result = static_cast<INT>(error ? error : ERROR_GEN_FAILURE);
  }
  if (result != 0 && !DeleteFileA(item.target.c_str()) && !closed && GetLastError() == ERROR_SHARING_VIOLATION) {
    // The failed close left the handle open, and it holds the target without sharing.
    CloseHandle(out);
    DeleteFileA(item.target.c_str());
  }
  return result;
}

// A failed copy tells the log that is open which file, what and why, since the caller only
// learns the code.
void LogCopyFailure(const qx7::toolkit::ToolkitState::CopyItem& item, const char* stage, DWORD error) {
  std::string line = "The copy of " + item.source + " to " + item.target + " failed while " + stage + ": " +
                     qx7::toolkit::SystemErrorWords(error) + ".";
  qx7::toolkit::WriteToLog(line);
}

}  // namespace

extern "C" {

INT WINAPI GrcCopyFilesInCopyList(HINSTANCE instance) {
  ApiCall call("GrcCopyFilesInCopyList", {{"files", static_cast<unsigned long long>(State().copyList.size())}});
  if (call.faulted()) return call.Fail(static_cast<INT>(call.faultError()));
  uint64_t total = 0;
  // Saturates: sizes summing past 2^64 must not wrap to a small total the gauge fills at once.
  for (const auto& item : State().copyList)
    total = item.size > UINT64_MAX - total ? UINT64_MAX : total + item.size;
  CopyRun run(total);
  auto buffer = std::make_unique<CopyBuffer>();
  // A copy of the list: an observer may touch the toolkit while the copy runs.
  const auto items = State().copyList;
  std::string knownFolder;
  for (const auto& item : items) {
    const char* stage = "";
    INT r = CopyOne(item, run, *buffer, knownFolder, stage);
    if (r != 0 && r != kGrcUserQuit) LogCopyFailure(item, stage, static_cast<DWORD>(r));
    if (r != 0) return call.Fail(r, r == kGrcUserQuit ? ERROR_CANCELLED : static_cast<DWORD>(r));
    if (!run.Advance(0, item.target)) return call.Fail(kGrcUserQuit, ERROR_CANCELLED);
  }
  return call.Succeed(kGrcOkay);
}

}
