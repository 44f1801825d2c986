// The Reg* entry points of ADVAPI32: argument checks in the order Windows NT makes them, the
// buffer rules of the A calls, then the shared registry functions of registry_internal.h.
// Every call returns its code and leaves the last error alone.
#include <cstdio>
#include <cstring>

#include "image/machine_error.h"
#include "win32/registry.h"
#include "win32/registry/registry_internal.h"
#include "win32/kernel/runtime.h"

using namespace qx7::machine;
namespace reg = qx7::machine::reg;

namespace {

constexpr DWORD kSecurityDescriptorSize = 48;  // what our hives store for every key

// A std::string cannot be built from a null pointer, so null turns into the empty string here. A
// null subkey or value name is thereby handled like an empty one, except where a call tests the
// pointer itself, as RegDeleteKeyA does.
std::string Text(LPCSTR s) { return s ? std::string(s) : std::string(); }

// Runs the body; a hive that can no longer be read ends the call with ERROR_REGISTRY_CORRUPT
// (the reason goes to standard error, naming the file).
template <class F>
LONG Guarded(ApiCall& call, F&& body) {
  // The bodies collect results in locals and write to the caller's pointers after their last
  // registry call, so a MachineError thrown by such a call leaves the out-parameters as they were.
  // Keep that order when adding a call.
  LONG code;
  try {
    code = body();
  } catch (const MachineError& e) {
    std::fprintf(stderr, "qx7 registry: %s\n", e.what());
    code = ERROR_REGISTRY_CORRUPT;
  }
  // Codes such as ERROR_MORE_DATA and ERROR_NO_MORE_ITEMS take the FailCode path too, although
  // they are an ordinary step for a caller that sizes a buffer or walks an enumeration.
  return code == ERROR_SUCCESS ? call.Succeed(code) : call.FailCode(code);
}

// These are the types whose missing terminating zero RegQueryValueExA makes up for; with any other
// type the stored bytes and their count are passed on unchanged.
bool IsString(DWORD type) { return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ; }

void PutFileTime(PFILETIME out, const FILETIME& t) {
  if (out) *out = t;
}

}  // namespace

extern "C" {

LONG WINAPI RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD options, REGSAM desired, PHKEY result) {
  // The path is worked out before the handle has been checked, so KeyPathOf must cope with a
  // handle that names no key. The call object comes first because the fault plan matches on these
  // arguments.
  ApiCall call("RegOpenKeyExA", {{"key", reg::KeyPathOf(key, Text(subKey))}, {"access", desired}});
  // A planned fault ends the call before the body runs: no argument is checked and no key is
  // touched. The other entry points follow the same pattern.
  if (call.faulted()) return call.FailCode(static_cast<LONG>(call.faultError()));
  return Guarded(call, [&]() -> LONG {
    // Checked before the key is opened, since a handle opened first could not be given back to the
    // caller and would stay open.
    if (!result) return ERROR_INVALID_PARAMETER;
    HKEY out = nullptr;
    LONG e = reg::OpenKey(key, Text(subKey), desired, &out);
    // The handle is copied out on success alone; after a failure the caller's variable still holds
    // what it held before.
    if (e == ERROR_SUCCESS) *result = out;
    return e;
  });
}

LONG WINAPI RegOpenKeyA(HKEY key, LPCSTR subKey, PHKEY result) {
  ApiCall call("RegOpenKeyA", {{"key", reg::KeyPathOf(key, Text(subKey))}});
  if (call.faulted()) return call.FailCode(static_cast<LONG>(call.faultError()));
  return Guarded(call, [&]() -> LONG {
    if (!result) return ERROR_INVALID_PARAMETER;
    // The old call hands back the same handle for an empty subkey.
    if (!subKey || !*subKey) {
      // No OpenKey call follows on this path to reject a bad handle, so it is checked here.
      if (!reg::IsKeyHandle(key)) return ERROR_INVALID_HANDLE;
      *result = key;
      // No second handle exists now: closing the result closes the caller's key as well, and a
      // further RegCloseKey on it gives ERROR_INVALID_HANDLE.
      return ERROR_SUCCESS;
    }
    HKEY out = nullptr;
    // This call has no access parameter, so the handle gets whatever rights MAXIMUM_ALLOWED
    // yields.
    LONG e = reg::OpenKey(key, subKey, MAXIMUM_ALLOWED, &out);
    if (e == ERROR_SUCCESS) *result = out;
    return e;
  });
}

LONG WINAPI RegCreateKeyExA(HKEY key, LPCSTR subKey, DWORD reserved, LPSTR keyClass, DWORD options, REGSAM desired,
                            LPSECURITY_ATTRIBUTES security, PHKEY result, LPDWORD disposition) {
  ApiCall call("RegCreateKeyExA", {{"key", reg::KeyPathOf(key, Text(subKey))},
                                   {"class", Text(keyClass)},
                                   {"options", options},
                                   {"access", desired}});
  if (call.faulted()) return call.FailCode(static_cast<LONG>(call.faultError()));
  return Guarded(call, [&]() -> LONG {
    if (reserved) return ERROR_INVALID_PARAMETER;
    // A missing result pointer has its own code here; RegCreateKeyA and the open calls answer
    // ERROR_INVALID_PARAMETER.
    if (!result) return ERROR_BADKEY;
    HKEY out = nullptr;
    DWORD disp = 0;
    LONG e = reg::CreateKey(key, Text(subKey), keyClass, options, desired, &out, &disp);
    if (e != ERROR_SUCCESS) return e;
    *result = out;
    // The caller may pass null when it does not care whether the key was created or opened. After
    // a failure the variable is not written.
    if (disposition) *disposition = disp;
    return ERROR_SUCCESS;
  });
}

LONG WINAPI RegCreateKeyA(HKEY key, LPCSTR subKey, PHKEY result) {
  ApiCall call("RegCreateKeyA", {{"key", reg::KeyPathOf(key, Text(subKey))}});
  if (call.faulted()) return call.FailCode(static_cast<LONG>(call.faultError()));
  return Guarded(call, [&]() -> LONG {
    if (!result) return ERROR_INVALID_PARAMETER;
    HKEY out = nullptr;
    // Creates with no class and does not ask for the disposition, so this call cannot tell its
    // caller whether the key existed before.
    LONG e = reg::CreateKey(key, Text(subKey), nullptr, REG_OPTION_NON_VOLATILE, MAXIMUM_ALLOWED, &out, nullptr);
    if (e == ERROR_SUCCESS) *result = out;
    return e;
  });
}

LONG WINAPI RegQueryValueExA(HKEY key, LPCSTR valueName, LPDWORD reserved, LPDWORD type, LPBYTE data,
                             LPDWORD dataSize) {
  ApiCall call("RegQueryValueExA", {{"key", reg::KeyPathOf(key)}, {"value", Text(valueName)}});
  if (call.faulted()) return call.FailCode(static_cast<LONG>(call.faultError()));
  return Guarded(call, [&]() -> LONG {
    // A buffer without a size cannot be bounded and is refused. The reverse, a size without a
    // buffer, is a valid size query.
    if ((data && !dataSize) || reserved) return ERROR_INVALID_PARAMETER;
    DWORD t = 0;
    std::string bytes;
    bool zeroFollows = false;
    LONG e = reg::QueryValue(key, Text(valueName), &t, &bytes, &zeroFollows);
    if (e != ERROR_SUCCESS) return e;
    auto size = static_cast<DWORD>(bytes.size());
    // A string stored without its terminating zero is read by NT with the zero the hive has
    // right after it, when it has one: the size counts that zero, and a buffer with room for
    // it receives it. Otherwise the stored size stands.
    bool withZero = IsString(t) && size > 0 && bytes.back() != '\0' && zeroFollows;
    // For "abc" stored as three characters with a zero after it, size is 3 and reported is 4; with
    // something else after it both are 3.
    DWORD reported = withZero ? size + 1 : size;
    if (data) {
      // Compared with the stored size, not the reported one: a 3-byte buffer takes "abc" and
      // succeeds, while a 2-byte buffer fails and is told 4.
      if (*dataSize < size) {
        if (type) *type = t;
        *dataSize = reported;
        return ERROR_MORE_DATA;
      }
      // The size is tested because an empty value leaves nothing to copy.
      if (size) std::memcpy(data, bytes.data(), size);
      // A string stored without its terminating zero gets one when the buffer has room.
      if (IsString(t) && size < *dataSize && (size == 0 || bytes.back() != '\0')) data[size] = 0;
      // *dataSize still holds the buffer's capacity at this point, which is why it is overwritten
      // further down. With a 3-byte buffer for "abc" the reported 4 falls back to 3, the number of
      // bytes really delivered.
      if (*dataSize == size) reported = size;  // no room for the zero: the stored size
    }
    if (type) *type = t;
    if (dataSize) *dataSize = reported;
    return ERROR_SUCCESS;
  });
}

LONG WINAPI RegQueryValueA(HKEY key, LPCSTR subKey, LPSTR data, PLONG dataSize) {
  ApiCall call("RegQueryValueA", {{"key", reg::KeyPathOf(key, Text(subKey))}});
  if (call.faulted()) return call.FailCode(static_cast<LONG>(call.faultError()));
  return Guarded(call, [&]() -> LONG {
    if (data && !dataSize) return ERROR_INVALID_PARAMETER;
    // Stays equal to key when no subkey is named; the comparison before the close relies on that
    // to spare the caller's own handle.
    HKEY sub = key;
    if (subKey && *subKey) {
      LONG e = reg::OpenKey(key, subKey, KEY_QUERY_VALUE, &sub);
      // A missing subkey leaves here with its error, so the ERROR_FILE_NOT_FOUND tested below can
      // come from the value query alone and not from the open.
      if (e != ERROR_SUCCESS) return e;
    }
    DWORD t = 0;
    std::string bytes;
    LONG e = reg::QueryValue(sub, "", &t, &bytes);
    // A key without a default value reads as the empty string.
    reg::KeyInfo info;
    // The query for key information confirms that the key itself can be read before its missing
    // default value is turned into an empty string of one zero byte.
    if (e == ERROR_FILE_NOT_FOUND && reg::QueryInfoKey(sub, &info) == ERROR_SUCCESS) {
      bytes.assign(1, '\0');
      e = ERROR_SUCCESS;
    }
    if (sub != key) reg::CloseKey(sub);
    if (e != ERROR_SUCCESS) return e;
    // The result is handed out as a C string, so it must end in a zero even if the stored bytes do
    // not; "hello" therefore counts 6.
    if (bytes.empty() || bytes.back() != '\0') bytes.push_back('\0');
    auto size = static_cast<LONG>(bytes.size());
    if (data) {
      // Sizes are signed in this call, so a negative *dataSize also counts as too small.
      if (*dataSize < size) {
        *dataSize = size;
        return ERROR_MORE_DATA;
      }
      std::memcpy(data, bytes.data(), bytes.size());
    }
    if (dataSize) *dataSize = size;
    return ERROR_SUCCESS;
  });
}

LONG WINAPI RegSetValueExA(HKEY key, LPCSTR valueName, DWORD reserved, DWORD type, const BYTE* data,
                           DWORD dataSize) {
  ApiCall call("RegSetValueExA",
               {{"key", reg::KeyPathOf(key)}, {"value", Text(valueName)}, {"type", type}, {"size", dataSize}});
  if (call.faulted()) return call.FailCode(static_cast<LONG>(call.faultError()));
  return Guarded(call, [&]() -> LONG {
    // The handle is judged before the data pointer: a call that has both wrong gets
    // ERROR_INVALID_HANDLE.
    if (!reg::IsKeyHandle(key)) return ERROR_INVALID_HANDLE;
    // Null data is accepted with a size of zero, which stores an empty value.
    if (dataSize && !data) return ERROR_NOACCESS;
    return reg::SetValue(key, Text(valueName), type, data, dataSize);
  });
}

LONG WINAPI RegSetValueA(HKEY key, LPCSTR subKey, DWORD type, LPCSTR data, DWORD dataSize) {
  ApiCall call("RegSetValueA", {{"key", reg::KeyPathOf(key, Text(subKey))}, {"type", type}});
  if (call.faulted()) return call.FailCode(static_cast<LONG>(call.faultError()));
  return Guarded(call, [&]() -> LONG {
    // This call stores strings and nothing else; data must be present because its length is
    // measured with strlen.
    if (type != REG_SZ || !data) return ERROR_INVALID_PARAMETER;
    HKEY sub = key;
    if (subKey && *subKey) {
      // A subkey that does not exist yet is created. The handle asks for KEY_SET_VALUE, which is
      // what storing the default value needs.
      LONG e = reg::CreateKey(key, subKey, nullptr, REG_OPTION_NON_VOLATILE, KEY_SET_VALUE, &sub, nullptr);
      if (e != ERROR_SUCCESS) return e;
    }
    // NT takes the length from the string, not from dataSize.
    LONG e = reg::SetValue(sub, "", REG_SZ, data, static_cast<DWORD>(std::strlen(data) + 1));
    // Closed before the result is returned, whether or not the value was stored; a handle passed
    // in by the caller stays open.
    if (sub != key) reg::CloseKey(sub);
    return e;
  });
}

LONG WINAPI RegDeleteValueA(HKEY key, LPCSTR valueName) {
  ApiCall call("RegDeleteValueA", {{"key", reg::KeyPathOf(key)}, {"value", Text(valueName)}});
  if (call.faulted()) return call.FailCode(static_cast<LONG>(call.faultError()));
  return Guarded(call, [&]() -> LONG { return reg::DeleteValue(key, Text(valueName)); });
}

LONG WINAPI RegDeleteKeyA(HKEY key, LPCSTR subKey) {
  ApiCall call("RegDeleteKeyA", {{"key", reg::KeyPathOf(key, Text(subKey))}});
  if (call.faulted()) return call.FailCode(static_cast<LONG>(call.faultError()));
  return Guarded(call, [&]() -> LONG {
    // The pointer is tested because Text would turn null into an empty name, and that is a
    // different request.
    if (!subKey) return ERROR_INVALID_PARAMETER;
    return reg::DeleteKey(key, subKey);
  });
}

LONG WINAPI RegEnumKeyExA(HKEY key, DWORD index, LPSTR name, LPDWORD nameSize, LPDWORD reserved, LPSTR keyClass,
                          LPDWORD classSize, PFILETIME lastWrite) {
  ApiCall call("RegEnumKeyExA", {{"key", reg::KeyPathOf(key)}, {"index", index}});
  if (call.faulted()) return call.FailCode(static_cast<LONG>(call.faultError()));
  return Guarded(call, [&]() -> LONG {
    if (reserved || !name || !nameSize) return ERROR_INVALID_PARAMETER;
    // Name, class and time are fetched together, so both buffers can be checked before the first
    // byte is written.
    std::string n, c;
    FILETIME t{};
    LONG e = reg::SubKeyAt(key, index, &n, &c, &t);
    if (e != ERROR_SUCCESS) return e;
    // The comparison with >= keeps room for the terminating zero: "Alpha" has 5 characters and
    // needs a buffer of 6. *nameSize is left as passed on this failure.
    if (n.size() >= *nameSize) return ERROR_MORE_DATA;
    if (keyClass && classSize && c.size() >= *classSize) return ERROR_MORE_DATA;
    std::memcpy(name, n.c_str(), n.size() + 1);
    *nameSize = static_cast<DWORD>(n.size());
    if (keyClass && classSize) std::memcpy(keyClass, c.c_str(), c.size() + 1);
    // The length comes back without the zero, and also when the caller gave a size but no class
    // buffer.
    if (classSize) *classSize = static_cast<DWORD>(c.size());
    PutFileTime(lastWrite, t);
    return ERROR_SUCCESS;
  });
}

LONG WINAPI RegEnumKeyA(HKEY key, DWORD index, LPSTR name, DWORD nameSize) {
  ApiCall call("RegEnumKeyA", {{"key", reg::KeyPathOf(key)}, {"index", index}});
  if (call.faulted()) return call.FailCode(static_cast<LONG>(call.faultError()));
  return Guarded(call, [&]() -> LONG {
    if (!name) return ERROR_INVALID_PARAMETER;
    std::string n;
    LONG e = reg::SubKeyAt(key, index, &n, nullptr, nullptr);
    if (e != ERROR_SUCCESS) return e;
    // The size is passed by value, so the caller learns that the buffer is short but not by how
    // much.
    if (n.size() >= nameSize) return ERROR_MORE_DATA;
    std::memcpy(name, n.c_str(), n.size() + 1);
    return ERROR_SUCCESS;
  });
}

LONG WINAPI RegEnumValueA(HKEY key, DWORD index, LPSTR valueName, LPDWORD valueNameSize, LPDWORD reserved,
                          LPDWORD type, LPBYTE data, LPDWORD dataSize) {
  ApiCall call("RegEnumValueA", {{"key", reg::KeyPathOf(key)}, {"index", index}});
  if (call.faulted()) return call.FailCode(static_cast<LONG>(call.faultError()));
  return Guarded(call, [&]() -> LONG {
    if (reserved || !valueName || !valueNameSize || (data && !dataSize)) return ERROR_INVALID_PARAMETER;
    reg::ValueEntry v;
    LONG e = reg::ValueAt(key, index, &v);
    if (e != ERROR_SUCCESS) return e;
    // A name that does not fit ends the call before the data is looked at, so *dataSize is not
    // updated then.
    if (v.name.size() >= *valueNameSize) return ERROR_MORE_DATA;
    auto size = static_cast<DWORD>(v.data.size());
    // Here the needed size is returned, while the name buffer and its size remain untouched; the
    // caller can retry the same index with a larger data buffer.
    if (data && *dataSize < size) {
      *dataSize = size;
      return ERROR_MORE_DATA;
    }
    std::memcpy(valueName, v.name.c_str(), v.name.size() + 1);
    *valueNameSize = static_cast<DWORD>(v.name.size());
    if (type) *type = v.type;
    // The stored bytes are copied as they are: unlike RegQueryValueExA, this call adds no zero to
    // an unterminated string.
    if (data && size) std::memcpy(data, v.data.data(), size);
    if (dataSize) *dataSize = size;
    return ERROR_SUCCESS;
  });
}

LONG WINAPI RegQueryInfoKeyA(HKEY key, LPSTR keyClass, LPDWORD classSize, LPDWORD reserved, LPDWORD subKeys,
                             LPDWORD maxSubKeyLen, LPDWORD maxClassLen, LPDWORD values, LPDWORD maxValueNameLen,
                             LPDWORD maxValueLen, LPDWORD securityDescriptorSize, PFILETIME lastWriteTime) {
  ApiCall call("RegQueryInfoKeyA", {{"key", reg::KeyPathOf(key)}});
  if (call.faulted()) return call.FailCode(static_cast<LONG>(call.faultError()));
  return Guarded(call, [&]() -> LONG {
    if (reserved || (keyClass && !classSize)) return ERROR_INVALID_PARAMETER;
    reg::KeyInfo info;
    LONG e = reg::QueryInfoKey(key, &info);
    if (e != ERROR_SUCCESS) return e;
    auto clsLen = static_cast<DWORD>(info.keyClass.size());
    // A class of 9 characters needs 10 bytes, yet 9 is reported, without the zero. None of the
    // counts below are filled in when this fails.
    if (keyClass && *classSize <= clsLen) {
      *classSize = clsLen;
      return ERROR_MORE_DATA;
    }
    if (keyClass) std::memcpy(keyClass, info.keyClass.c_str(), clsLen + 1);
    if (classSize) *classSize = clsLen;
    if (subKeys) *subKeys = info.subKeys;
    if (maxSubKeyLen) *maxSubKeyLen = info.maxSubKeyLen;
    if (maxClassLen) *maxClassLen = info.maxClassLen;
    if (values) *values = info.values;
    if (maxValueNameLen) *maxValueNameLen = info.maxValueNameLen;
    if (maxValueLen) *maxValueLen = info.maxValueLen;
    // The same figure for each key; it is not read from the key's own descriptor.
    if (securityDescriptorSize) *securityDescriptorSize = kSecurityDescriptorSize;
    PutFileTime(lastWriteTime, info.lastWrite);
    return ERROR_SUCCESS;
  });
}

LONG WINAPI RegCloseKey(HKEY key) {
  ApiCall call("RegCloseKey", {{"key", reg::KeyPathOf(key)}});
  if (call.faulted()) return call.FailCode(static_cast<LONG>(call.faultError()));
  return Guarded(call, [&]() -> LONG { return reg::CloseKey(key); });
}

LONG WINAPI RegFlushKey(HKEY key) {
  ApiCall call("RegFlushKey", {{"key", reg::KeyPathOf(key)}});
  if (call.faulted()) return call.FailCode(static_cast<LONG>(call.faultError()));
  return Guarded(call, [&]() -> LONG { return reg::FlushKey(key); });
}

LONG WINAPI RegSaveKeyA(HKEY key, LPCSTR file, LPSECURITY_ATTRIBUTES security) {
  ApiCall call("RegSaveKeyA", {{"key", reg::KeyPathOf(key)}, {"file", Text(file)}});
  if (call.faulted()) return call.FailCode(static_cast<LONG>(call.faultError()));
  return Guarded(call, [&]() -> LONG {
    if (!file || !*file) return ERROR_INVALID_PARAMETER;
    if (!reg::IsKeyHandle(key)) return ERROR_INVALID_HANDLE;
    // The privilege has to be enabled at the time of the call. File name and handle are checked
    // earlier, so their errors win over a missing privilege.
    if (!IsPrivilegeEnabled("SeBackupPrivilege")) return ERROR_PRIVILEGE_NOT_HELD;
    return reg::SaveKey(key, file);
  });
}

LONG WINAPI RegRestoreKeyA(HKEY key, LPCSTR file, DWORD flags) {
  ApiCall call("RegRestoreKeyA", {{"key", reg::KeyPathOf(key)}, {"file", Text(file)}, {"flags", flags}});
  if (call.faulted()) return call.FailCode(static_cast<LONG>(call.faultError()));
  return Guarded(call, [&]() -> LONG {
    if (!file || !*file) return ERROR_INVALID_PARAMETER;
    if (!reg::IsKeyHandle(key)) return ERROR_INVALID_HANDLE;
    // Restoring asks for a different privilege from saving, so a program that may save a key
    // cannot necessarily load it back.
    if (!IsPrivilegeEnabled("SeRestorePrivilege")) return ERROR_PRIVILEGE_NOT_HELD;
    return reg::RestoreKey(key, file);
  });
}

}  // extern "C"
