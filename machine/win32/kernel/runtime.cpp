/*
 * Holds the process-wide state of one booted machine and runs its subsystems through boot, commit
 * and shutdown. Registrars fill an ordered hook list before any boot; Start makes the machine
 * current, sets the fault plan and the call log, then runs the boot hooks, and Shutdown undoes
 * this in reverse. Between the two, Win32 entries share a handle table, the enabled privileges and
 * a last error per thread. An ApiCall object brackets an entry: its constructor builds the log
 * line and consults the fault plan, and Finish completes the line, notes failures for
 * LastFailedCall and stores it.
 */
#include "win32/kernel/runtime.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>

#include "image/host_file.h"
#include "image/machine_error.h"
#include "image/text_util.h"

namespace qx7::machine {

namespace {

// A function-local static, because SubsystemRegistrar objects in other source files are
// constructed in no fixed order before main and must find the vector ready.
std::vector<SubsystemHooks>& Hooks() {
  static std::vector<SubsystemHooks> hooks;
  return hooks;
}

std::unique_ptr<Machine>& Booted() {
  static std::unique_ptr<Machine> machine;
  return machine;
}

thread_local DWORD t_lastError = 0;

// Guards g_enabledPrivileges, whose names are a subset of those the session holds. Shutdown
// empties the list, so a new boot starts with nothing enabled.
std::mutex g_tokenMutex;
std::vector<std::string> g_enabledPrivileges;

struct HandleTable {
  std::mutex mutex;
  std::map<uintptr_t, std::shared_ptr<KernelObject>> objects;
  uintptr_t next = 4;
};

HandleTable& Handles() {
  static HandleTable table;
  return table;
}

// The mutex guards every field but anyRules, which calls read without it.
struct CallState {
  std::mutex mutex;
  std::vector<FaultRule> rules;
  std::atomic<bool> anyRules{false};   // rules is not empty: calls look at the plan
  // The indexes mean something only for the present rules, so SetFaultPlan replaces the rules and
  // clears the counts together.
  std::map<size_t, uint32_t> counts;   // rule index -> matching calls so far
  std::deque<std::string> lines;
  int logFd = -1;
  // " [process N]": the log file is shared with the programs this process starts, and each
  // counts its own calls against its own plan, so a line says whose call it was.
  std::string logProcess;
};

CallState& Calls() {
  // Never destroyed: freeing thousands of remembered lines is the last thing a process would
  // spend time on, and a thread still ending a call at exit finds the state in place.
  static CallState& state = *new CallState;
  return state;
}

// The calls in progress on this thread, the failures inside the outermost one (the last
// line per error), and what the last outermost call left.
struct ThreadCalls {
  // Number of ApiCall objects alive on this thread; the one that finds 0 is the outermost.
  int depth = 0;
  std::map<DWORD, std::string> innerFailures;
  FailedCall last;
};
thread_local ThreadCalls t_calls;

// Blank items between semicolons are skipped, while a malformed one throws. Start calls this
// before the machine becomes current, so a bad plan leaves nothing booted.
std::vector<FaultRule> FaultsFromEnvironment() {
  std::vector<FaultRule> rules;
  const char* env = std::getenv("QX7_FAULTS");
  if (!env || !*env) return rules;
  for (const auto& item : Split(env, ';')) {
    if (Trim(item).empty()) continue;
    auto rule = ParseFaultRule(Trim(item));
    if (!rule) throw MachineError("QX7_FAULTS: expected Function#N[+]=ERROR[@PATTERN], got '" + item + "'");
    rules.push_back(*rule);
  }
  return rules;
}

// Appends v in double quotes, with '"' and '\' escaped and a line end as \n. The text
// between two such characters goes in as one piece: every call of the machine makes a line.
void AppendQuoted(std::string& out, std::string_view v) {
  // Indexed through unsigned char: where char is signed, a byte such as 0xE9 would otherwise be a
  // negative index.
  static constexpr auto kEscaped = [] {
    std::array<bool, 256> escaped{};
    escaped[static_cast<unsigned char>('"')] = escaped[static_cast<unsigned char>('\\')] = true;
    escaped[static_cast<unsigned char>('\n')] = true;
    return escaped;
  }();
  out += '"';
  size_t from = 0;
  for (size_t i = 0; i < v.size(); ++i) {
    char c = v[i];
    if (!kEscaped[static_cast<unsigned char>(c)]) continue;
    out.append(v, from, i - from);
    out += '\\';
    out += c == '\n' ? 'n' : c;
    from = i + 1;
  }
  // The text after the last escaped character. For a"b the loop wrote a and \" and left from at 2,
  // so b is added here; when v ends in an escaped character this adds nothing.
  out.append(v, from, std::string_view::npos);
  out += '"';
}

}  // namespace

SubsystemRegistrar::SubsystemRegistrar(SubsystemHooks hooks) {
  // Kept in order as registered, after every subsystem of the same or a lower order: one
  // insertion per library constructor, no sort at every program start.
  auto& all = Hooks();
  // With orders 10, 20, 40 in the list, a new 20 goes in before the 40, behind the 20 already
  // there.
  auto at = std::upper_bound(all.begin(), all.end(), hooks.order,
                             [](int order, const SubsystemHooks& h) { return order < h.order; });
  all.insert(at, std::move(hooks));
}

Machine& Machine::Current() {
  auto& m = Booted();
  if (!m) {
    std::fputs("qx7 machine: a Win32 call was made with no machine booted\n", stderr);
    std::abort();
  }
  return *m;
}

bool Machine::IsBooted() { return Booted() != nullptr; }

void Machine::Boot(const std::string& hostDir) {
  auto m = std::make_unique<Machine>();
  m->imageDir_ = hostDir;
  Start(std::move(m));
}

void Machine::Boot(const std::string& hostDir, const std::string& environmentBlock) {
  auto m = std::make_unique<Machine>();
  m->imageDir_ = hostDir;
  // An empty block still counts as handed over: the optional is set, so handedOverEnvironment()
  // does not return null.
  m->handedOverEnvironment_ = environmentBlock;
  Start(std::move(m));
}

void Machine::BootNewImage(const std::string& hostDir, const MachineConfig& config) {
  auto m = std::make_unique<Machine>();
  m->imageDir_ = hostDir;
  m->config_ = config;
  Start(std::move(m), true);
}

void Machine::Start(std::unique_ptr<Machine> m, bool configGiven) {
  if (Booted()) throw MachineError("boot '" + m->imageDir_ + "': a machine is already booted in this process");
  while (m->imageDir_.size() > 1 && m->imageDir_.back() == '/') m->imageDir_.pop_back();
  if (!configGiven) m->config_ = ReadMachineConfig(m->imageDir_);
  std::vector<FaultRule> rules = m->config_.faults;
  // Environment rules go after those of the config, so a config rule that fires on a call is taken
  // first.
  for (auto& r : FaultsFromEnvironment()) rules.push_back(r);
  // Machine::Current() works from here on, as boot hooks need; an exception before this point
  // leaves no machine behind.
  Booted() = std::move(m);
  SetFaultPlan(rules);
  const char* logEnv = std::getenv("QX7_CALL_LOG");
  std::string log = logEnv && *logEnv ? logEnv : Booted()->config_.callLog;
  // A relative log path counts from the image folder: calls.log with image /img becomes
  // /img/calls.log.
  if (!log.empty() && log[0] != '/') log = Booted()->imageDir_ + "/" + log;
  try {
    SetCallLog(log);
    for (auto& h : Hooks())
      if (h.boot) h.boot();
  } catch (...) {
    // Every shutdown hook runs, also for subsystems whose boot was not reached, so a shutdown hook
    // must cope with state that was never set up.
    for (auto it = Hooks().rbegin(); it != Hooks().rend(); ++it)
      if (it->shutdown) it->shutdown();
    SetCallLog("");
    Booted().reset();
    throw;
  }
}

// Stops at the first hook that throws; the subsystems after it are then not committed.
void Machine::Commit() {
  if (!Booted()) return;
  for (auto& h : Hooks())
    if (h.commit) h.commit();
}

void Machine::Shutdown() {
  if (!Booted()) return;
  // A failed commit must not keep the subsystems from being released, so the exception waits here
  // until the machine is gone.
  std::exception_ptr failure;
  try {
    Commit();
  } catch (...) {
    failure = std::current_exception();
  }
  for (auto it = Hooks().rbegin(); it != Hooks().rend(); ++it)
    if (it->shutdown) it->shutdown();
  {
    auto& t = Handles();
    std::lock_guard lock(t.mutex);
    // Objects whose last reference is the table's are destroyed under its lock, so their
    // destructors must not use the handle functions. The machine is still current at this point.
    t.objects.clear();
    t.next = 4;
  }
  SetCallLog("");
  SetFaultPlan({});
  {
    std::lock_guard lock(g_tokenMutex);
    g_enabledPrivileges.clear();
  }
  Booted().reset();
  if (failure) std::rethrow_exception(failure);
}

std::string Machine::DriveHostFolder(char letter) const {
  const DriveConfig* d = config_.FindDrive(letter);
  if (!d || d->hostFolder.empty()) return "";  // no folder: the drive is not ready, never the image itself
  if (d->hostFolder[0] == '/') return d->hostFolder;
  return imageDir_ + "/" + d->hostFolder;
}

std::string Machine::ShownPath(const std::string& text) const {
  if (text.size() < 2 || text[1] != ':') return text;
  char letter = static_cast<char>(text[0] >= 'a' && text[0] <= 'z' ? text[0] - 32 : text[0]);
  auto shownAs = config_.shownDrives.find(letter);
  if (shownAs == config_.shownDrives.end() || shownAs->second.empty()) return text;
  std::string rest = text.substr(2);
  if (!rest.empty() && (rest[0] == '\\' || rest[0] == '/')) rest.erase(0, 1);
  std::string shown = shownAs->second;
  if (!rest.empty()) {
    if (shown.back() != '/') shown += '/';
    for (char& c : rest)
      if (c == '\\') c = '/';
    shown += rest;
  }
  return shown;
}

bool SessionHoldsPrivilege(std::string_view name) {
  for (const auto& p : Machine::Current().config().privileges)
    if (EqualsNoCase(p, name)) return true;
  return false;
}

bool IsPrivilegeEnabled(std::string_view name) {
  std::lock_guard lock(g_tokenMutex);
  for (const auto& p : g_enabledPrivileges)
    if (EqualsNoCase(p, name)) return true;
  return false;
}

bool SetPrivilegeEnabled(std::string_view name, bool enabled) {
  if (!SessionHoldsPrivilege(name)) return false;
  std::lock_guard lock(g_tokenMutex);
  // Erasing first keeps a name in the list at most once, however often it is enabled.
  std::erase_if(g_enabledPrivileges, [&](const std::string& p) { return EqualsNoCase(p, name); });
  if (enabled) g_enabledPrivileges.emplace_back(name);
  return true;
}

void SetLastErrorValue(DWORD error) { t_lastError = error; }
DWORD LastErrorValue() { return t_lastError; }

HANDLE InsertHandle(std::shared_ptr<KernelObject> object) {
  auto& t = Handles();
  std::lock_guard lock(t.mutex);
  // Values run 4, 8, 12 and are not reused before Shutdown, so a closed handle finds nothing
  // rather than a newer object.
  uintptr_t value = t.next;
  t.next += 4;
  t.objects[value] = std::move(object);
  return reinterpret_cast<HANDLE>(value);
}

// The caller shares ownership, so the object stays alive even if another thread removes the handle
// meanwhile.
std::shared_ptr<KernelObject> LookupHandleObject(HANDLE handle) {
  auto& t = Handles();
  std::lock_guard lock(t.mutex);
  auto it = t.objects.find(reinterpret_cast<uintptr_t>(handle));
  return it == t.objects.end() ? nullptr : it->second;
}

bool RemoveHandle(HANDLE handle) {
  // Must stay declared above the lock: locals are destroyed in reverse order, so the mutex is free
  // again when the object's destructor runs.
  std::shared_ptr<KernelObject> doomed;  // destroyed outside the lock
  auto& t = Handles();
  std::lock_guard lock(t.mutex);
  auto it = t.objects.find(reinterpret_cast<uintptr_t>(handle));
  if (it == t.objects.end()) return false;
  doomed = std::move(it->second);
  t.objects.erase(it);
  return true;
}

size_t OpenHandleCount() {
  auto& t = Handles();
  std::lock_guard lock(t.mutex);
  return t.objects.size();
}

ApiCall::ApiCall(const char* function, std::initializer_list<ApiArg> args) : function_(function) {
  outermost_ = t_calls.depth++ == 0;
  if (outermost_) t_calls.innerFailures.clear();
  size_t size = std::strlen(function) + 2;
  // The 5 covers the equals sign, two quotes and the comma with its space. Escapes can exceed the
  // estimate; the string then grows.
  for (const auto& a : args) size += std::strlen(a.name) + a.value.size() + 5;
  line_.reserve(size + 32);  // and room for the result
  line_ += function;
  line_ += '(';
  bool first = true;
  for (const auto& a : args) {
    if (!first) line_ += ", ";
    first = false;
    line_ += a.name;
    line_ += '=';
    AppendQuoted(line_, a.value);
  }
  line_ += ')';

  auto& s = Calls();
  // Pairs with the release store in SetFaultPlan; the rules themselves are read under the mutex.
  if (!s.anyRules.load(std::memory_order_acquire)) return;  // no plan: nothing to count
  std::lock_guard lock(s.mutex);
  for (size_t i = 0; i < s.rules.size(); ++i) {
    const FaultRule& r = s.rules[i];
    if (r.function != function_) continue;
    // One matching argument is enough, compared unquoted. A call that does not match is not
    // counted for this rule.
    if (!r.pattern.empty()) {
      bool match = false;
      for (const auto& a : args)
        if (WildcardMatch(r.pattern, a.value)) match = true;
      if (!match) continue;
    }
    uint32_t n = ++s.counts[i];
    // With nth 2 only the second matching call fails; with fromThenOn the second and all later
    // ones do. The rule that fires ends the loop, so rules behind it do not count this call.
    if (n == r.nth || (r.fromThenOn && n > r.nth)) {
      faultError_ = r.error;
      break;
    }
  }
}

ApiCall::~ApiCall() {
  // An entry that returned without Fail, FailCode or Succeed is logged with "?" and judged by the
  // thread's last error.
  if (!finished_) Finish("?", LastErrorValue(), LastErrorValue() != 0);
  --t_calls.depth;
}

void ApiCall::Finish(const std::string& result, DWORD error, bool failed) {
  if (finished_) return;
  finished_ = true;
  std::string& line = line_;
  line += " = ";
  line += result;
  if (error) {
    line += " error=";
    line += std::to_string(error);
  }
  if (faultError_) line += " [fault]";
  if (outermost_) {
    t_calls.last = FailedCall{};
    if (failed) {
      t_calls.last.call = line;
      // If the outer call fails with 5, the last inner line that failed with 5 becomes the cause;
      // inner failures with other codes are passed over.
      auto inner = t_calls.innerFailures.find(error);
      if (inner != t_calls.innerFailures.end()) t_calls.last.cause = inner->second;
    }
  } else if (failed) {
    t_calls.innerFailures[error] = line;
  }
  auto& s = Calls();
  std::lock_guard lock(s.mutex);
  if (s.logFd >= 0) {
    size_t size = line.size();
    // The process tag and line end are for the file alone; the resize below takes them off before
    // the line is remembered. Writing the line in one piece to an O_APPEND descriptor keeps it
    // together at the end of the shared file.
    line += s.logProcess;
    line += '\n';
    (void)!Host().write(s.logFd, line.data(), line.size());
    line.resize(size);
  }
  // Once the memory of lines is full, the oldest line makes room for this one.
  if (s.lines.size() >= kCallLogMemoryLines) s.lines.pop_front();
  s.lines.push_back(std::move(line));
}

void SetFaultPlan(std::vector<FaultRule> rules) {
  auto& s = Calls();
  std::lock_guard lock(s.mutex);
  s.rules = std::move(rules);
  s.counts.clear();
  s.anyRules.store(!s.rules.empty(), std::memory_order_release);
}

void SetCallLog(const std::string& hostPath) {
  auto& s = Calls();
  std::lock_guard lock(s.mutex);
  if (s.logFd >= 0) Host().close(s.logFd);
  // Cleared before the open, so no path out of here leaves a closed descriptor in use.
  s.logFd = -1;
  if (hostPath.empty()) return;
  s.logFd = Host().open(hostPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (s.logFd < 0) ThrowHostError("open call log", hostPath, errno);
  s.logProcess = " [process " + std::to_string(::getpid()) + "]";
}

std::vector<std::string> CallLogLines() {
  auto& s = Calls();
  std::lock_guard lock(s.mutex);
  return {s.lines.begin(), s.lines.end()};
}

void ClearCallLog() {
  auto& s = Calls();
  std::lock_guard lock(s.mutex);
  s.lines.clear();
}

FailedCall LastFailedCall() { return t_calls.last; }

}  // namespace qx7::machine
