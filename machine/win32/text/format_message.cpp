// FormatMessageA over the system's message texts, and the local and global heaps whose
// blocks FORMAT_MESSAGE_ALLOCATE_BUFFER hands out.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "win32/kernel/runtime.h"
#include "win32/system.h"

namespace qx7::machine {

namespace {

// The system's message table: the texts Windows gives for the codes this machine returns.
// Each ends with "\r\n" as in the system's message file.
const std::map<DWORD, const char*>& SystemMessages() {
  static const std::map<DWORD, const char*> kTexts = {
      {0, "The operation completed successfully."},
      {1, "Incorrect function."},
      {2, "The system cannot find the file specified."},
      {3, "The system cannot find the path specified."},
      {4, "The system cannot open the file."},
      {5, "Access is denied."},
      {6, "The handle is invalid."},
      {8, "Not enough storage is available to process this command."},
      {11, "An attempt was made to load a program with an incorrect format."},
      {12, "The access code is invalid."},
      {13, "The data is invalid."},
      {14, "Not enough storage is available to complete this operation."},
      {15, "The system cannot find the drive specified."},
      {16, "The directory cannot be removed."},
      {17, "The system cannot move the file to a different disk drive."},
      {18, "There are no more files."},
      {19, "The media is write protected."},
      {21, "The device is not ready."},
      {29, "The system cannot write to the specified device."},
      {30, "The system cannot read from the specified device."},
      {31, "A device attached to the system is not functioning."},
      {32, "The process cannot access the file because it is being used by another process."},
      {33, "The process cannot access the file because another process has locked a portion of the file."},
      {38, "Reached the end of the file."},
      {39, "The disk is full."},
      {50, "The network request is not supported."},
      {80, "The file exists."},
      {82, "The directory or file cannot be created."},
      {87, "The parameter is incorrect."},
      {109, "The pipe has been ended."},
      {110, "The system cannot open the device or file specified."},
      {111, "The file name is too long."},
      {112, "There is not enough space on the disk."},
      {120, "This function is not supported on this system."},
      {122, "The data area passed to a system call is too small."},
      {123, "The filename, directory name, or volume label syntax is incorrect."},
      {126, "The specified module could not be found."},
      {127, "The specified procedure could not be found."},
      {145, "The directory is not empty."},
      {161, "The specified path is invalid."},
      {170, "The requested resource is in use."},
      {183, "Cannot create a file when that file already exists."},
      {193, "%1 is not a valid Win32 application."},
      {203, "The system could not find the environment option that was entered."},
      {206, "The filename or extension is too long."},
      {234, "More data is available."},
      {258, "The wait operation timed out."},
      {259, "No more data is available."},
      {267, "The directory name is invalid."},
      {288, "Attempt to release mutex not owned by caller."},
      {299, "Only part of a ReadProcessMemory or WriteProcessMemory request was completed."},
      {317, "The system cannot find message text for message number 0x%1 in the message file for %2."},
      {487, "Attempt to access invalid address."},
      {534, "Arithmetic result exceeded 32 bits."},
      {998, "Invalid access to memory location."},
      {1004, "Invalid flags."},
      {1011, "The configuration registry key could not be opened."},
      {1012, "The configuration registry key could not be read."},
      {1013, "The configuration registry key could not be written."},
      {1014, "One of the files in the registry database had to be recovered by use of a log or alternate copy. The recovery was successful."},
      {1015, "The registry is corrupted. The structure of one of the files that contains registry data is corrupted, or the system's image of the file in memory is corrupted, or the file could not be recovered because the alternate copy or log was absent or corrupted."},
      {1016, "An I/O operation initiated by the registry failed unrecoverably. The registry could not read in, or write out, or flush, one of the files that contain the system's image of the registry."},
      {1017, "The system has attempted to load or restore a file into the registry, but the specified file is not in a registry file format."},
      {1018, "Illegal operation attempted on a registry key that has been marked for deletion."},
      {1020, "Cannot create a symbolic link in a registry key that already has subkeys or values."},
      {1057, "The account name is invalid or does not exist, or the password is invalid for the account name specified."},
      {1060, "The specified service does not exist as an installed service."},
      {1065, "The database specified does not exist."},
      {1072, "The specified service has been marked for deletion."},
      {1073, "The specified service already exists."},
      {1078, "The name is already in use as either a service name or a service display name."},
      {1113, "No mapping for the Unicode character exists in the target multi-byte code page."},
      {1114, "A dynamic link library (DLL) initialization routine failed."},
      {1223, "The operation was canceled by the user."},
      {1300, "Not all privileges referenced are assigned to the caller."},
      {1313, "A specified privilege does not exist."},
      {1314, "A required privilege is not held by the client."},
      {1337, "The security ID structure is invalid."},
      {1349, "The type of the token is inappropriate for its attempted use."},
      {1400, "Invalid window handle."},
      {1407, "Cannot find window class."},
      {1444, "Invalid thread identifier."},
      {1722, "The RPC server is unavailable."},
      {1780, "A null reference pointer was passed to the stub."},
      {1812, "The specified image file did not contain a resource section."},
      {1813, "The specified resource type cannot be found in the image file."},
      {1814, "The specified resource name cannot be found in the image file."},
      {1815, "The specified resource language ID cannot be found in the image file."},
      {1816, "Not enough quota is available to process this command."},
  };
  return kTexts;
}

struct HeapState {
  std::mutex mutex;
  std::map<void*, size_t> blocks;
};

HeapState& Heap() {
  static HeapState state;
  return state;
}

SubsystemRegistrar g_heapHooks({"heap", 40, nullptr, nullptr, [] {
                                  // The process's heap ends with its machine.
                                  auto& h = Heap();
                                  std::lock_guard lock(h.mutex);
                                  for (auto& [p, n] : h.blocks) std::free(p);
                                  h.blocks.clear();
                                }});

// One insert of a message: "%1" to "%99", with an optional printf format "!fmt!".
struct Insert {
  int index = 0;
  std::string format = "s";
};

// Expands the inserts and escapes of a message. args holds each insert's value by index
// (1-based) when inserts are expanded. Returns false when an insert has no argument.
bool ExpandMessage(const std::string& text, bool ignoreInserts, DWORD maxWidth,
                   const std::vector<Insert>& inserts, const std::vector<uintptr_t>& args,
                   std::string& out) {
  out.clear();
  size_t insertNo = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (maxWidth == FORMAT_MESSAGE_MAX_WIDTH_MASK && (c == '\r' || c == '\n')) {
      // Ordinary line breaks become blanks; only %n breaks a line.
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      out += ' ';
      continue;
    }
    if (c != '%' || i + 1 >= text.size()) {
      out += c;
      continue;
    }
    char n = text[i + 1];
    if (n >= '1' && n <= '9') {
      size_t j = i + 1;
      while (j < text.size() && text[j] >= '0' && text[j] <= '9') ++j;
      if (j < text.size() && text[j] == '!') {  // the format was read by ScanInserts
        size_t end = text.find('!', j + 1);
        if (end != std::string::npos) j = end + 1;
      }
      if (ignoreInserts) {
        out += text.substr(i, j - i);
      } else {
        const Insert& ins = inserts[insertNo++];
        if (ins.index > static_cast<int>(args.size())) return false;
        uintptr_t v = args[static_cast<size_t>(ins.index - 1)];
        char piece[1100];
        std::string fmt = "%" + ins.format;
        if (ins.format.find('s') != std::string::npos) {
          std::snprintf(piece, sizeof piece, fmt.c_str(), v ? reinterpret_cast<const char*>(v) : "(null)");
        } else {
          // Windows' "l" and plain int are both 32 bits wide.
          std::string f2;
          for (char ch : fmt)
            if (ch != 'l' && ch != 'h') f2 += ch;
          std::snprintf(piece, sizeof piece, f2.c_str(), static_cast<unsigned>(v));
        }
        out += piece;
      }
      i = j - 1;
      continue;
    }
    ++i;
    switch (n) {
      case '0': return true;                    // end of message, no trailing newline
      case 'n': out += "\r\n"; break;
      case 't': out += '\t'; break;
      case 'r': out += '\r'; break;
      case 'b': out += ' '; break;
      default: out += n; break;                 // %% %. %! %space
    }
  }
  return true;
}

// Collects the inserts of text in order of appearance.
std::vector<Insert> ScanInserts(const std::string& text, int& maxIndex) {
  std::vector<Insert> inserts;
  maxIndex = 0;
  for (size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] != '%') continue;
    char n = text[i + 1];
    if (n < '1' || n > '9') {
      ++i;
      continue;
    }
    size_t j = i + 1;
    int index = 0;
    while (j < text.size() && text[j] >= '0' && text[j] <= '9') index = index * 10 + (text[j++] - '0');
    Insert ins;
    ins.index = index;
    if (j < text.size() && text[j] == '!') {
      size_t end = text.find('!', j + 1);
      if (end != std::string::npos) {
        ins.format = text.substr(j + 1, end - j - 1);
        j = end + 1;
      }
    }
    maxIndex = std::max(maxIndex, index);
    inserts.push_back(ins);
    i = j - 1;
  }
  return inserts;
}

}  // namespace

void* AllocateLocalBlock(size_t bytes, bool zero) {
  void* p = zero ? std::calloc(1, bytes ? bytes : 1) : std::malloc(bytes ? bytes : 1);
  if (!p) return nullptr;
  auto& h = Heap();
  std::lock_guard lock(h.mutex);
  h.blocks[p] = bytes;
  return p;
}

bool FreeLocalBlock(void* p) {
  auto& h = Heap();
  std::lock_guard lock(h.mutex);
  auto it = h.blocks.find(p);
  if (it == h.blocks.end()) return false;
  std::free(p);
  h.blocks.erase(it);
  return true;
}

bool LocalBlockSize(void* p, size_t& bytes) {
  auto& h = Heap();
  std::lock_guard lock(h.mutex);
  auto it = h.blocks.find(p);
  if (it == h.blocks.end()) return false;
  bytes = it->second;
  return true;
}

}  // namespace qx7::machine

using namespace qx7::machine;

namespace {

unsigned long long Ptr(const void* p) { return reinterpret_cast<unsigned long long>(p); }

HLOCAL BlockAlloc(ApiCall& call, UINT flags, SIZE_T bytes) {
  if (call.faulted()) return call.Fail(static_cast<HLOCAL>(nullptr));
  if (flags & ~(LMEM_MOVEABLE | LMEM_ZEROINIT | 0x0F00u))
    return call.Fail(static_cast<HLOCAL>(nullptr), ERROR_INVALID_PARAMETER);
  void* p = AllocateLocalBlock(bytes, (flags & LMEM_ZEROINIT) != 0);
  if (!p) return call.Fail(static_cast<HLOCAL>(nullptr), ERROR_NOT_ENOUGH_MEMORY);
  return call.Succeed(static_cast<HLOCAL>(p));
}

// Moveable blocks never move here, so a block's handle is its address and locking it
// returns the same pointer.
HLOCAL BlockFree(ApiCall& call, HLOCAL memory) {
  if (call.faulted()) return call.Fail(memory);
  if (!memory) return call.Succeed(memory);
  if (!FreeLocalBlock(memory)) return call.Fail(memory, ERROR_INVALID_HANDLE);
  return call.Succeed(static_cast<HLOCAL>(nullptr));
}

LPVOID BlockLock(ApiCall& call, HLOCAL memory) {
  size_t n;
  if (call.faulted()) return call.Fail(static_cast<LPVOID>(nullptr));
  if (!memory || !LocalBlockSize(memory, n)) return call.Fail(static_cast<LPVOID>(nullptr), ERROR_INVALID_HANDLE);
  return call.Succeed(static_cast<LPVOID>(memory));
}

SIZE_T BlockSize(ApiCall& call, HLOCAL memory) {
  size_t n = 0;
  if (call.faulted()) return call.Fail(SIZE_T{0});
  if (!memory || !LocalBlockSize(memory, n)) return call.Fail(SIZE_T{0}, ERROR_INVALID_HANDLE);
  return call.Succeed(static_cast<SIZE_T>(n));
}

BOOL BlockUnlock(ApiCall& call, HLOCAL memory) {
  size_t n;
  if (call.faulted()) return call.Fail(FALSE);
  if (!memory || !LocalBlockSize(memory, n)) return call.Fail(FALSE, ERROR_INVALID_HANDLE);
  // Blocks here are never locked, so the lock count is already zero: Windows answers FALSE
  // with no error.
  SetLastErrorValue(NO_ERROR);
  return call.Succeed(FALSE);
}

}  // namespace

extern "C" {

DWORD WINAPI FormatMessageA(DWORD flags, LPCVOID source, DWORD messageId, DWORD languageId,
                            LPSTR buffer, DWORD size, va_list* arguments) {
  ApiCall call("FormatMessageA", {{"flags", flags}, {"messageId", messageId}, {"size", size}});
  if (call.faulted()) return call.Fail(DWORD{0});
  if (!buffer) return call.Fail(DWORD{0}, ERROR_INVALID_PARAMETER);
  std::string text;
  DWORD from = flags & (FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_FROM_SYSTEM);
  if (flags & FORMAT_MESSAGE_FROM_STRING) {
    if (!source) return call.Fail(DWORD{0}, ERROR_INVALID_PARAMETER);
    text = static_cast<const char*>(source);
  } else if (from & FORMAT_MESSAGE_FROM_SYSTEM) {
    // A module's message table is searched first when both are given; modules of this
    // machine carry none, so the system's table answers.
    if (languageId != 0 && (languageId & 0x3FF) != 0x09 && languageId != 0x0400 && languageId != 0x0800)
      return call.Fail(DWORD{0}, ERROR_RESOURCE_LANG_NOT_FOUND);
    auto it = SystemMessages().find(messageId);
    if (it == SystemMessages().end()) return call.Fail(DWORD{0}, ERROR_MR_MID_NOT_FOUND);
    text = std::string(it->second) + "\r\n";
  } else if (from & FORMAT_MESSAGE_FROM_HMODULE) {
    return call.Fail(DWORD{0}, ERROR_RESOURCE_TYPE_NOT_FOUND);
  } else {
    return call.Fail(DWORD{0}, ERROR_INVALID_PARAMETER);
  }

  bool ignoreInserts = (flags & FORMAT_MESSAGE_IGNORE_INSERTS) != 0;
  int maxIndex = 0;
  std::vector<Insert> inserts = ScanInserts(text, maxIndex);
  std::vector<uintptr_t> args;
  if (!ignoreInserts && maxIndex > 0) {
    if (!arguments) return call.Fail(DWORD{0}, ERROR_INVALID_PARAMETER);
    if (flags & FORMAT_MESSAGE_ARGUMENT_ARRAY) {
      const DWORD_PTR* array = reinterpret_cast<const DWORD_PTR*>(arguments);
      args.assign(array, array + maxIndex);
    } else {
      // A va_list is read in order: each insert number's type comes from its format.
      std::vector<bool> isString(static_cast<size_t>(maxIndex) + 1, true);
      for (const auto& ins : inserts)
        isString[static_cast<size_t>(ins.index)] = ins.format.find('s') != std::string::npos;
      for (int k = 1; k <= maxIndex; ++k)
        args.push_back(isString[static_cast<size_t>(k)] ? reinterpret_cast<uintptr_t>(va_arg(*arguments, const char*))
                                                        : static_cast<uintptr_t>(va_arg(*arguments, unsigned)));
    }
  }
  std::string out;
  if (!ExpandMessage(text, ignoreInserts, flags & FORMAT_MESSAGE_MAX_WIDTH_MASK, inserts, args, out))
    return call.Fail(DWORD{0}, ERROR_INVALID_PARAMETER);

  DWORD length = static_cast<DWORD>(out.size());
  if (flags & FORMAT_MESSAGE_ALLOCATE_BUFFER) {
    size_t bytes = std::max<size_t>(out.size() + 1, size);
    char* block = static_cast<char*>(AllocateLocalBlock(bytes, true));
    if (!block) return call.Fail(DWORD{0}, ERROR_NOT_ENOUGH_MEMORY);
    std::memcpy(block, out.c_str(), out.size() + 1);
    *reinterpret_cast<char**>(buffer) = block;
    return call.Succeed(length);
  }
  if (out.size() + 1 > size) return call.Fail(DWORD{0}, ERROR_INSUFFICIENT_BUFFER);
  std::memcpy(buffer, out.c_str(), out.size() + 1);
  return call.Succeed(length);
}

HLOCAL WINAPI LocalAlloc(UINT flags, SIZE_T bytes) {
  ApiCall call("LocalAlloc", {{"flags", flags}, {"bytes", static_cast<unsigned long long>(bytes)}});
  return BlockAlloc(call, flags, bytes);
}

HLOCAL WINAPI LocalFree(HLOCAL memory) {
  ApiCall call("LocalFree", {{"memory", Ptr(memory)}});
  return BlockFree(call, memory);
}

LPVOID WINAPI LocalLock(HLOCAL memory) {
  ApiCall call("LocalLock", {{"memory", Ptr(memory)}});
  return BlockLock(call, memory);
}

BOOL WINAPI LocalUnlock(HLOCAL memory) {
  ApiCall call("LocalUnlock", {{"memory", Ptr(memory)}});
  return BlockUnlock(call, memory);
}

SIZE_T WINAPI LocalSize(HLOCAL memory) {
  ApiCall call("LocalSize", {{"memory", Ptr(memory)}});
  return BlockSize(call, memory);
}

HGLOBAL WINAPI GlobalAlloc(UINT flags, SIZE_T bytes) {
  ApiCall call("GlobalAlloc", {{"flags", flags}, {"bytes", static_cast<unsigned long long>(bytes)}});
  return BlockAlloc(call, flags & ~0x2000u /* GMEM_DDESHARE */, bytes);
}

HGLOBAL WINAPI GlobalFree(HGLOBAL memory) {
  ApiCall call("GlobalFree", {{"memory", Ptr(memory)}});
  return BlockFree(call, memory);
}

LPVOID WINAPI GlobalLock(HGLOBAL memory) {
  ApiCall call("GlobalLock", {{"memory", Ptr(memory)}});
  return BlockLock(call, memory);
}

BOOL WINAPI GlobalUnlock(HGLOBAL memory) {
  ApiCall call("GlobalUnlock", {{"memory", Ptr(memory)}});
  return BlockUnlock(call, memory);
}

SIZE_T WINAPI GlobalSize(HGLOBAL memory) {
  ApiCall call("GlobalSize", {{"memory", Ptr(memory)}});
  return BlockSize(call, memory);
}

}
