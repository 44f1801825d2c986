// The booted machine: the one operating system of this process. Boot() opens an image,
// every Win32 call works on it, Commit() makes its pending state durable (the registry's
// hives) so another process sees it, Shutdown() commits and closes. This is the machine
// half's process-wide state; the setup half never includes this header.
#pragma once

#include <atomic>
#include <charconv>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <unordered_map>
#include <vector>

#include "image/machine_config.h"
#include "win32/types.h"

namespace qx7::machine {

// Thrown by ExitProcess and caught at the program's entry (see program_entry.h), so that
// destructors run on the way out. It is not a std::exception on purpose: a handler for
// ordinary errors must not swallow the end of the process.
struct ProcessExit {
  UINT code;
};

// A subsystem of the machine (registry, files, processes ...) hooks itself into boot,
// commit and shutdown. Hooks run in ascending order at boot and commit, descending at
// shutdown. Register with a static SubsystemRegistrar in the subsystem's .cpp.
struct SubsystemHooks {
  const char* name;
  int order;                          // 10 paths, 20 registry, 30 environment, 40 others
  std::function<void()> boot;         // after the config is loaded
  std::function<void()> commit;       // make pending changes durable
  std::function<void()> shutdown;     // release everything; the machine is gone after
};

class SubsystemRegistrar {
 public:
  explicit SubsystemRegistrar(SubsystemHooks hooks);
};

class Machine {
 public:
  // The booted machine. Aborts with a clear message when none is booted: a Win32 call
  // without a machine is a programming error of the caller.
  static Machine& Current();
  static bool IsBooted();

  // Boots the image at hostDir (an existing image). Throws MachineError on a missing or bad
  // machine.ini or hive. Applies QX7_FAULTS and QX7_CALL_LOG from the host environment on
  // top of machine.ini. Only one machine is booted at a time.
  static void Boot(const std::string& hostDir);
  // Boots as Boot(hostDir) a process whose parent handed its environment over: the
  // environment is environmentBlock (NAME=VALUE strings, each ended by a zero, the block by
  // one more) and is not built from the registry and AUTOEXEC.BAT.
  static void Boot(const std::string& hostDir, const std::string& environmentBlock);
  // Boots the image at hostDir as config describes it, without reading its machine.ini: an
  // image being made, whose machine.ini is written last (its presence marks a whole image).
  static void BootNewImage(const std::string& hostDir, const MachineConfig& config);
  // Commits every subsystem's pending changes. Throws MachineError when that fails.
  static void Commit();
  // Commits and shuts down; afterwards IsBooted() is false. Safe to call when not booted.
  static void Shutdown();

  const std::string& imageDir() const { return imageDir_; }
  const MachineConfig& config() const { return config_; }
  MachineConfig& mutableConfig() { return config_; }
  // Host folder of a drive (absolute), or "" when the drive does not exist.
  std::string DriveHostFolder(char letter) const;
  // text as a user should read it: a path on a drive mounted from the host for this run
  // ("R:\\answers.rsp") becomes the host path the user named ("./answers.rsp"); any other
  // text comes back as it is.
  std::string ShownPath(const std::string& text) const;
  // The environment handed over at boot, or null when the machine builds its own.
  const std::string* handedOverEnvironment() const {
    return handedOverEnvironment_ ? &*handedOverEnvironment_ : nullptr;
  }

 private:
  // Boots m, whose image folder (and handed-over environment) is set; reads its config from
  // machine.ini unless configGiven.
  static void Start(std::unique_ptr<Machine> m, bool configGiven = false);

  std::string imageDir_;
  MachineConfig config_;
  std::optional<std::string> handedOverEnvironment_;
};

// ---- last error ----------------------------------------------------------------------
void SetLastErrorValue(DWORD error);
DWORD LastErrorValue();

// ---- the session's token ------------------------------------------------------------
// Privileges the session holds come from machine.ini; a program enables them with
// AdjustTokenPrivileges before a call that needs them (RegSaveKeyA, ExitWindowsEx ...).
bool SessionHoldsPrivilege(std::string_view name);
bool IsPrivilegeEnabled(std::string_view name);
// False (and nothing changed) when the session does not hold the privilege.
bool SetPrivilegeEnabled(std::string_view name, bool enabled);

// ---- handles ---------------------------------------------------------------------------
// Kernel objects behind HANDLE and HKEY values. Handle values are small multiples of 4, as
// on Windows; INVALID_HANDLE_VALUE and the predefined registry keys are never handed out.
class KernelObject {
 public:
  virtual ~KernelObject() = default;
  virtual const char* TypeName() const = 0;
};

HANDLE InsertHandle(std::shared_ptr<KernelObject> object);
std::shared_ptr<KernelObject> LookupHandleObject(HANDLE handle);
// The object behind handle if it is a T, else null.
template <class T>
std::shared_ptr<T> LookupHandle(HANDLE handle) {
  return std::dynamic_pointer_cast<T>(LookupHandleObject(handle));
}
// Removes handle from the table. False when it was not there.
bool RemoveHandle(HANDLE handle);
size_t OpenHandleCount();

// ---- calls: fault plan and call log ---------------------------------------------------
// Every Win32 and toolkit entry constructs one ApiCall first. It counts the call against the
// fault plan and writes a call-log line when the call ends. Internal helpers of the machine
// never construct one, so a machine function built on another is counted once.
//
//   BOOL WINAPI DeleteFileA(LPCSTR path) {
//     ApiCall call("DeleteFileA", {{"path", path}});
//     if (call.faulted()) return call.Fail(FALSE);
//     ...
//     return call.Fail(FALSE, ERROR_FILE_NOT_FOUND);   // or call.Succeed(TRUE)
//   }
// One argument of a call, for its call-log line and the fault plan's patterns. A text is
// referred to, not copied: the caller's value outlives the ApiCall constructor, its only
// reader. A number is written into the argument itself, which is why it cannot be copied.
struct ApiArg {
  const char* name;
  std::string_view value;
  ApiArg(const char* n, const char* v) : name(n), value(v ? std::string_view(v) : std::string_view("(null)")) {}
  ApiArg(const char* n, const std::string& v) : name(n), value(v) {}
  ApiArg(const char* n, std::string_view v) : name(n), value(v) {}
  ApiArg(const char* n, long long v) : name(n) { Digits(v); }
  ApiArg(const char* n, unsigned long long v) : name(n) { Digits(v); }
  ApiArg(const char* n, int v) : name(n) { Digits(v); }
  ApiArg(const char* n, unsigned v) : name(n) { Digits(v); }
  ApiArg(const char* n, long v) : name(n) { Digits(v); }
  ApiArg(const char* n, unsigned long v) : name(n) { Digits(v); }
  ApiArg(const ApiArg&) = delete;
  ApiArg& operator=(const ApiArg&) = delete;

 private:
  template <class N>
  void Digits(N v) {
    auto end = std::to_chars(digits_, digits_ + sizeof digits_, v).ptr;
    value = std::string_view(digits_, static_cast<size_t>(end - digits_));
  }
  char digits_[24];  // the longest 64-bit number and its sign
};

void EnterHostFileCall();  // image/host_file.h
void LeaveHostFileCall();

class ApiCall {
 public:
  ApiCall(const char* function, std::initializer_list<ApiArg> args = {});
  ~ApiCall();
  ApiCall(const ApiCall&) = delete;
  ApiCall& operator=(const ApiCall&) = delete;

  // True when the fault plan fails this call; faultError() is the planned code.
  bool faulted() const { return faultError_ != 0; }
  DWORD faultError() const { return faultError_; }

  // Ends the call as failed: sets the last error (the planned one when faulted and no error
  // is given) and returns result. For calls that return their code (the registry), use
  // FailCode, which does not touch the last error.
  template <class R>
  R Fail(R result, DWORD error = 0) {
    DWORD e = error ? error : faultError_;
    SetLastErrorValue(e);
    Finish(ResultText(result), e, true);
    return result;
  }
  LONG FailCode(LONG code) {
    Finish(std::to_string(code), static_cast<DWORD>(code), code != 0);
    return code;
  }
  template <class R>
  R Succeed(R result) {
    Finish(ResultText(result), 0, false);
    return result;
  }

 private:
  template <class R>
  static std::string ResultText(const R& r) {
    if constexpr (std::is_pointer_v<R>) {
      return std::to_string(reinterpret_cast<uintptr_t>(r));
    } else if constexpr (std::is_arithmetic_v<R>) {
      return std::to_string(r);
    } else {
      return "?";
    }
  }
  void Finish(const std::string& result, DWORD error, bool failed);

  // The tables cached from host files are held against their files once per call.
  struct HostFileCallSpan {
    HostFileCallSpan() { EnterHostFileCall(); }
    ~HostFileCallSpan() { LeaveHostFileCall(); }
    HostFileCallSpan(const HostFileCallSpan&) = delete;
    HostFileCallSpan& operator=(const HostFileCallSpan&) = delete;
  };
  HostFileCallSpan span_;
  const char* function_;
  // The call's line of the call log up to its result: "Function(name="value", ...)", made
  // while the arguments are at hand.
  std::string line_;
  DWORD faultError_ = 0;
  bool finished_ = false;
  bool outermost_ = false;  // not made by another machine call on this thread
};

// The fault plan in force (machine.ini's faults plus QX7_FAULTS). Tests may replace it.
void SetFaultPlan(std::vector<FaultRule> rules);
// Starts (or, with an empty path, stops) writing the call log to a host file.
void SetCallLog(const std::string& hostPath);
// The most recent lines of the call log of this process (also kept when no file is set), at
// most kCallLogMemoryLines of them, so a long run's memory stays flat (about 350 KB; what a
// test looks at after ClearCallLog fits many times over); the log file, when one is set, has
// every line.
constexpr size_t kCallLogMemoryLines = 4096;
std::vector<std::string> CallLogLines();
void ClearCallLog();

// What a program's last call left failed, in the call log's words, for a program that must
// say why it stops. call: the line of the most recent call the program made itself (not one
// a machine call made inside another), when that call failed; cause: the line of the last
// call inside it that failed with the same error ("" when none did). Both "" when that most
// recent call succeeded. Kept per thread, whether or not a call log file is written.
struct FailedCall {
  std::string call;
  std::string cause;
};
FailedCall LastFailedCall();

}  // namespace qx7::machine
