// The DDE client calls. Instances, string handles and conversations live in one table of
// this process; the only server is Program Manager, whose execute transactions run the
// bracketed commands of progman_commands.h on the machine's program groups at once, in
// the calling thread.
#include <algorithm>
#include <cstring>
#include <iterator>
#include <map>
#include <mutex>
#include <string>

#include "image/machine_error.h"
#include "image/text_util.h"
#include "win32/dde.h"
#include "win32/kernel/runtime.h"
#include "win32/ui/progman_commands.h"

using namespace qx7::machine;

namespace {

constexpr size_t kMaxStringHandleChars = 255;
constexpr const char* kProgman = "Progman";

struct StringHandle {
  std::string text;
  unsigned references = 0;
};

struct Instance {
  DWORD flags = 0;
  UINT lastError = DMLERR_NO_ERROR;
  std::map<uintptr_t, StringHandle> strings;
};

struct Conversation {
  DWORD instance = 0;
  progman::Session session;
};

struct DdeState {
  std::mutex mutex;
  std::map<DWORD, Instance> instances;
  std::map<uintptr_t, Conversation> conversations;
  DWORD nextInstance = 1;
  uintptr_t nextString = 0xC000;       // string handles look like the atoms they are on Windows
  uintptr_t nextConversation = 0x10400;
  DWORD nextTransaction = 1;
};

DdeState& Dde() {
  static DdeState state;
  return state;
}

void ResetDde() {
  auto& d = Dde();
  std::lock_guard lock(d.mutex);
  d.instances.clear();
  d.conversations.clear();
}

SubsystemRegistrar g_ddeHooks({"dde", 40, ResetDde, nullptr, ResetDde});

unsigned long long Value(const void* p) { return reinterpret_cast<unsigned long long>(p); }

// The planned error of a faulted call as a DDE code: a plan may name a DMLERR_ value or any
// other number, which is then reported as it stands.
UINT FaultCode(const ApiCall& call) { return static_cast<UINT>(call.faultError()); }

Instance* FindInstance(DWORD id) {
  auto& d = Dde();
  auto it = d.instances.find(id);
  return it == d.instances.end() ? nullptr : &it->second;
}

// The text of a string handle of the instance; false for a handle the instance never made.
bool HandleText(Instance& inst, HSZ hsz, std::string& text) {
  auto it = inst.strings.find(reinterpret_cast<uintptr_t>(hsz));
  if (it == inst.strings.end()) return false;
  text = it->second.text;
  return true;
}

}  // namespace

extern "C" {

UINT WINAPI DdeInitializeA(LPDWORD instance, PFNCALLBACK callback, DWORD command, DWORD reserved) {
  ApiCall call("DdeInitializeA", {{"instance", instance ? *instance : 0u}, {"command", command}});
  if (call.faulted()) return static_cast<UINT>(call.FailCode(static_cast<LONG>(FaultCode(call))));
  if (!instance || reserved != 0) return static_cast<UINT>(call.FailCode(DMLERR_INVALIDPARAMETER));
  (void)callback;
  auto& d = Dde();
  std::lock_guard lock(d.mutex);
  if (*instance != 0) {
    // A second call with an instance changes its flags; the class of an instance stays.
    Instance* inst = FindInstance(*instance);
    if (!inst) return static_cast<UINT>(call.FailCode(DMLERR_INVALIDPARAMETER));
    if ((inst->flags & APPCMD_CLIENTONLY) != (command & APPCMD_CLIENTONLY))
      return static_cast<UINT>(call.FailCode(DMLERR_DLL_USAGE));
    inst->flags = command;
    return call.Succeed(DMLERR_NO_ERROR);
  }
  DWORD id = d.nextInstance++;
  d.instances[id].flags = command;
  *instance = id;
  return call.Succeed(DMLERR_NO_ERROR);
}

BOOL WINAPI DdeUninitialize(DWORD instance) {
  ApiCall call("DdeUninitialize", {{"instance", instance}});
  if (call.faulted()) return static_cast<BOOL>(call.FailCode(FALSE));
  auto& d = Dde();
  std::lock_guard lock(d.mutex);
  if (!d.instances.erase(instance)) return static_cast<BOOL>(call.FailCode(FALSE));
  // Its conversations end with it.
  for (auto it = d.conversations.begin(); it != d.conversations.end();)
    it = it->second.instance == instance ? d.conversations.erase(it) : std::next(it);
  return call.Succeed(TRUE);
}

UINT WINAPI DdeGetLastError(DWORD instance) {
  ApiCall call("DdeGetLastError", {{"instance", instance}});
  auto& d = Dde();
  std::lock_guard lock(d.mutex);
  Instance* inst = FindInstance(instance);
  if (!inst) return static_cast<UINT>(call.FailCode(DMLERR_DLL_NOT_INITIALIZED));
  // Reading the error clears it.
  UINT e = inst->lastError;
  inst->lastError = DMLERR_NO_ERROR;
  return call.Succeed(e);
}

HSZ WINAPI DdeCreateStringHandleA(DWORD instance, LPCSTR text, int codePage) {
  ApiCall call("DdeCreateStringHandleA", {{"instance", instance}, {"text", text}, {"codePage", codePage}});
  auto& d = Dde();
  std::lock_guard lock(d.mutex);
  Instance* inst = FindInstance(instance);
  if (!inst) {
    call.FailCode(DMLERR_DLL_NOT_INITIALIZED);
    return nullptr;
  }
  UINT e = DMLERR_NO_ERROR;
  if (call.faulted()) e = FaultCode(call);
  else if (!text || !*text || std::string_view(text).size() > kMaxStringHandleChars) e = DMLERR_INVALIDPARAMETER;
  else if (codePage != 0 && codePage != CP_WINANSI) e = DMLERR_INVALIDPARAMETER;  // the A call takes ANSI only
  if (e != DMLERR_NO_ERROR) {
    inst->lastError = e;
    call.FailCode(static_cast<LONG>(e));
    return nullptr;
  }
  for (auto& [value, s] : inst->strings)
    if (EqualsNoCase(s.text, text)) {
      ++s.references;
      return call.Succeed(reinterpret_cast<HSZ>(value));
    }
  uintptr_t value = d.nextString++;
  inst->strings[value] = {text, 1};
  return call.Succeed(reinterpret_cast<HSZ>(value));
}

BOOL WINAPI DdeFreeStringHandle(DWORD instance, HSZ hsz) {
  ApiCall call("DdeFreeStringHandle", {{"instance", instance}, {"hsz", Value(hsz)}});
  if (call.faulted()) return static_cast<BOOL>(call.FailCode(FALSE));
  auto& d = Dde();
  std::lock_guard lock(d.mutex);
  Instance* inst = FindInstance(instance);
  if (!inst) return static_cast<BOOL>(call.FailCode(FALSE));
  auto it = inst->strings.find(reinterpret_cast<uintptr_t>(hsz));
  if (it == inst->strings.end()) return static_cast<BOOL>(call.FailCode(FALSE));
  if (--it->second.references == 0) inst->strings.erase(it);
  return call.Succeed(TRUE);
}

HCONV WINAPI DdeConnect(DWORD instance, HSZ service, HSZ topic, PCONVCONTEXT context) {
  ApiCall call("DdeConnect", {{"instance", instance}, {"service", Value(service)}, {"topic", Value(topic)}});
  auto& d = Dde();
  std::lock_guard lock(d.mutex);
  Instance* inst = FindInstance(instance);
  if (!inst) {
    call.FailCode(DMLERR_DLL_NOT_INITIALIZED);
    return nullptr;
  }
  UINT e = DMLERR_NO_ERROR;
  std::string serviceName, topicName;
  if (call.faulted()) e = FaultCode(call);
  else if ((service && !HandleText(*inst, service, serviceName)) || (topic && !HandleText(*inst, topic, topicName)))
    e = DMLERR_INVALIDPARAMETER;
  else if (context && context->cb != sizeof(CONVCONTEXT))
    e = DMLERR_INVALIDPARAMETER;
  // Program Manager is the one server, on its one topic; null matches anything.
  else if ((service && !EqualsNoCase(serviceName, kProgman)) || (topic && !EqualsNoCase(topicName, kProgman)))
    e = DMLERR_NO_CONV_ESTABLISHED;
  if (e != DMLERR_NO_ERROR) {
    inst->lastError = e;
    call.FailCode(static_cast<LONG>(e));
    return nullptr;
  }
  uintptr_t value = d.nextConversation;
  d.nextConversation += 4;
  d.conversations[value].instance = instance;
  return call.Succeed(reinterpret_cast<HCONV>(value));
}

BOOL WINAPI DdeDisconnect(HCONV conv) {
  ApiCall call("DdeDisconnect", {{"conv", Value(conv)}});
  auto& d = Dde();
  std::lock_guard lock(d.mutex);
  auto it = d.conversations.find(reinterpret_cast<uintptr_t>(conv));
  if (it == d.conversations.end()) return static_cast<BOOL>(call.FailCode(FALSE));
  Instance* inst = FindInstance(it->second.instance);
  if (call.faulted()) {
    if (inst) inst->lastError = FaultCode(call);
    return static_cast<BOOL>(call.FailCode(FALSE));
  }
  d.conversations.erase(it);
  return call.Succeed(TRUE);
}

HDDEDATA WINAPI DdeClientTransaction(LPBYTE data, DWORD dataSize, HCONV conv, HSZ item, UINT format, UINT type,
                                     DWORD timeout, LPDWORD result) {
  std::string text;
  if (data && dataSize != 0xFFFFFFFF) {
    auto* bytes = reinterpret_cast<const char*>(data);
    text.assign(bytes, strnlen(bytes, dataSize));
  }
  ApiCall call("DdeClientTransaction",
               {{"conv", Value(conv)}, {"type", type}, {"timeout", timeout}, {"data", text}});
  auto& d = Dde();
  std::lock_guard lock(d.mutex);
  auto it = d.conversations.find(reinterpret_cast<uintptr_t>(conv));
  if (it == d.conversations.end()) {
    call.FailCode(DMLERR_NO_CONV_ESTABLISHED);
    return nullptr;
  }
  Instance* inst = FindInstance(it->second.instance);
  auto fail = [&](UINT e) -> HDDEDATA {
    if (inst) inst->lastError = e;
    call.FailCode(static_cast<LONG>(e));
    return nullptr;
  };
  if (call.faulted()) return fail(FaultCode(call));
  const UINT known[] = {XTYP_ADVSTART, XTYP_ADVSTART | XTYPF_NOBLOCK, XTYP_ADVSTOP, XTYP_EXECUTE, XTYP_POKE,
                        XTYP_REQUEST};
  if (std::find(std::begin(known), std::end(known), type) == std::end(known)) return fail(DMLERR_INVALIDPARAMETER);
  // Program Manager takes commands only; it keeps no items to request, poke or advise.
  if (type != XTYP_EXECUTE) return fail(DMLERR_NOTPROCESSED);
  // A data handle (dataSize -1) would come from DdeCreateDataHandle, which this machine lacks.
  if (!data || dataSize == 0 || dataSize == 0xFFFFFFFF) return fail(DMLERR_INVALIDPARAMETER);
  (void)item;
  (void)format;
  bool async = timeout == TIMEOUT_ASYNC;
  if (async && !result) return fail(DMLERR_INVALIDPARAMETER);

  // Commands run in order; the first that fails ends the transaction as not processed.
  std::vector<progman::Command> commands;
  bool done = progman::ParseCommands(text, commands).empty();
  try {
    for (size_t i = 0; done && i < commands.size(); ++i) done = progman::RunCommand(commands[i], it->second.session);
  } catch (const MachineError&) {
    done = false;
  }
  if (async) {
    *result = d.nextTransaction++;
    return call.Succeed(reinterpret_cast<HDDEDATA>(uintptr_t{1}));
  }
  if (!done) return fail(DMLERR_NOTPROCESSED);
  if (result) *result = 0;
  return call.Succeed(reinterpret_cast<HDDEDATA>(uintptr_t{1}));
}

}
