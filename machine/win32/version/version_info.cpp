// GetFileVersionInfoSizeA, GetFileVersionInfoA and VerQueryValueA over the trailing version
// resource of a file (version_resource.h).
#include <algorithm>
#include <cstring>
#include <new>

#include "win32/files.h"
#include "win32/kernel/runtime.h"
#include "win32/text/chars_internal.h"
#include "win32/version.h"
#include "win32/version/version_internal.h"
#include "win32/version/version_resource.h"

using namespace qx7::machine;

namespace qx7::machine::version {

namespace {

size_t Align4(size_t n) { return (n + 3) & ~size_t{3}; }

// Closes a handle of the machine when it goes out of scope, trying a failed close once more:
// a file left open (a version library's temporary copy) could not be renamed or deleted.
struct HandleCloser {
  HANDLE h;
  ~HandleCloser() {
    if (h != INVALID_HANDLE_VALUE && !CloseHandle(h)) CloseHandle(h);
  }
};

bool ReadAt(HANDLE file, uint64_t offset, char* buffer, DWORD count, DWORD& error) {
  LONG high = static_cast<LONG>(offset >> 32);
  DWORD low = SetFilePointer(file, static_cast<LONG>(offset & 0xFFFFFFFF), &high, FILE_BEGIN);
  if (low == INVALID_SET_FILE_POINTER && GetLastError() != ERROR_SUCCESS) {
    error = GetLastError();
    return false;
  }
  DWORD got = 0;
  if (!ReadFile(file, buffer, count, &got, nullptr)) {
    error = GetLastError();
    return false;
  }
  if (got != count) {
    error = ERROR_HANDLE_EOF;
    return false;
  }
  return true;
}

// Writes the ANSI mirror of every text value of the resource at mirror.
void WriteMirror(std::string_view resource, const verres::Node& node, char* mirror) {
  if (node.type == 1 && node.valueBytes > 0) {
    std::string ansi = EncodeCodePage(MachineAnsiCodePage(), verres::TextValue(resource, node), '?', true, nullptr);
    size_t room = node.valueBytes - 1;  // the mirror of a value is as long as the value
    if (ansi.size() > room) ansi.resize(room);
    std::memcpy(mirror + node.valueOffset, ansi.c_str(), ansi.size() + 1);
  }
  for (const verres::Node& child : verres::Children(resource, node)) WriteMirror(resource, child, mirror);
}

}  // namespace

DWORD ReadFileResource(const std::string& path, std::string& resource) {
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return GetLastError();
  HandleCloser closer{file};
  DWORD high = 0;
  DWORD low = GetFileSize(file, &high);
  if (low == INVALID_FILE_SIZE && GetLastError() != ERROR_SUCCESS) return GetLastError();
  uint64_t size = (uint64_t{high} << 32) | low;
  if (size < verres::kLocatorSize) return ERROR_RESOURCE_DATA_NOT_FOUND;
  char tail[verres::kLocatorSize];
  DWORD error = ERROR_SUCCESS;
  if (!ReadAt(file, size - verres::kLocatorSize, tail, sizeof tail, error)) return error;
  uint64_t offset = 0;
  uint32_t length = 0;
  if (!verres::ReadLocator(std::string_view(tail, sizeof tail), size, offset, length))
    return ERROR_RESOURCE_DATA_NOT_FOUND;
  std::string bytes(length, '\0');
  if (!ReadAt(file, offset, bytes.data(), length, error)) return error;
  verres::Node root;
  if (!verres::ReadRoot(bytes, root)) return ERROR_RESOURCE_DATA_NOT_FOUND;
  bytes.resize(root.end);  // the root's length is the resource's
  resource = std::move(bytes);
  return ERROR_SUCCESS;
}

size_t BlockSize(size_t length) { return 2 * Align4(length); }

}  // namespace qx7::machine::version

using qx7::machine::version::BlockSize;
using qx7::machine::version::kMirrorTag;
using qx7::machine::version::ReadFileResource;

extern "C" {

DWORD WINAPI GetFileVersionInfoSizeA(LPCSTR fileName, LPDWORD handle) {
  ApiCall call("GetFileVersionInfoSizeA", {{"path", fileName}});
  // The handle is documented as always set to zero; it means nothing on this system.
  if (handle) *handle = 0;
  if (call.faulted()) return call.Fail(DWORD{0});
  if (!fileName || !*fileName) return call.Fail(DWORD{0}, ERROR_PATH_NOT_FOUND);
  try {
    std::string resource;
    DWORD e = ReadFileResource(fileName, resource);
    if (e != ERROR_SUCCESS) return call.Fail(DWORD{0}, e);
    return call.Succeed(static_cast<DWORD>(BlockSize(resource.size())));
  } catch (const std::bad_alloc&) {
    return call.Fail(DWORD{0}, ERROR_NOT_ENOUGH_MEMORY);
  }
}

BOOL WINAPI GetFileVersionInfoA(LPCSTR fileName, DWORD handle, DWORD size, LPVOID data) {
  ApiCall call("GetFileVersionInfoA", {{"path", fileName}, {"size", size}});
  (void)handle;
  if (call.faulted()) return call.Fail(FALSE);
  if (!fileName || !*fileName) return call.Fail(FALSE, ERROR_PATH_NOT_FOUND);
  if (!data) return call.Fail(FALSE, ERROR_INVALID_PARAMETER);
  // Too small to hold even a node header and the mirror's tag.
  if (size < 8) return call.Fail(FALSE, ERROR_INSUFFICIENT_BUFFER);
  try {
    std::string resource;
    DWORD e = ReadFileResource(fileName, resource);
    if (e != ERROR_SUCCESS) return call.Fail(FALSE, e);
    char* out = static_cast<char*>(data);
    size_t full = BlockSize(resource.size());
    size_t padded = full / 2;
    if (size >= full) {
      std::memset(out, 0, full);
      std::memcpy(out, resource.data(), resource.size());
      std::memcpy(out + padded, kMirrorTag, sizeof kMirrorTag);
      verres::Node root;
      verres::ReadRoot(resource, root);
      qx7::machine::version::WriteMirror(resource, root, out + padded);
      return call.Succeed(TRUE);
    }
    // A short buffer gets the resource cut to fit with room for an empty mirror tag after
    // it, and the root's length says where the cut is, so no reader goes past the buffer.
    size_t keep = std::min<size_t>(resource.size(), (size & ~DWORD{3}) - 4);
    std::memset(out, 0, (keep + 3) / 4 * 4 + 4);
    std::memcpy(out, resource.data(), keep);
    out[0] = static_cast<char>(keep & 0xFF);
    out[1] = static_cast<char>(keep >> 8);
    return call.Succeed(TRUE);
  } catch (const std::bad_alloc&) {
    return call.Fail(FALSE, ERROR_NOT_ENOUGH_MEMORY);
  }
}

BOOL WINAPI VerQueryValueA(LPCVOID block, LPCSTR subBlock, LPVOID* buffer, PUINT length) {
  ApiCall call("VerQueryValueA", {{"path", subBlock}});
  if (call.faulted()) return call.Fail(FALSE);
  if (!block || !subBlock || !buffer) return call.Fail(FALSE, ERROR_INVALID_PARAMETER);
  const char* bytes = static_cast<const char*>(block);
  size_t rootLength = static_cast<unsigned char>(bytes[0]) | (static_cast<unsigned char>(bytes[1]) << 8);
  std::string_view resource(bytes, rootLength);
  verres::Node root;
  if (!verres::ReadRoot(resource, root)) return call.Fail(FALSE, ERROR_INVALID_DATA);
  verres::Node node;
  if (!verres::FindNode(resource, subBlock, node)) return call.Fail(FALSE, ERROR_RESOURCE_TYPE_NOT_FOUND);
  if (node.offset == 0) {
    *buffer = const_cast<char*>(bytes + node.valueOffset);
    if (length) *length = static_cast<UINT>(verres::kFixedInfoSize);
    return call.Succeed(TRUE);
  }
  if (node.type == 1 && node.valueBytes > 0) {
    const char* mirror = bytes + (rootLength + 3) / 4 * 4;
    if (std::memcmp(mirror, kMirrorTag, sizeof kMirrorTag) != 0)
      return call.Fail(FALSE, ERROR_INSUFFICIENT_BUFFER);  // the block was cut short
    const char* text = mirror + node.valueOffset;
    *buffer = const_cast<char*>(text);
    if (length) *length = static_cast<UINT>(std::strlen(text) + 1);
    return call.Succeed(TRUE);
  }
  *buffer = const_cast<char*>(bytes + node.valueOffset);
  if (length) *length = static_cast<UINT>(node.valueBytes);
  return call.Succeed(TRUE);
}

}  // extern "C"
