// The C-style file layer: buffered reads and writes over a FileObject, with the Windows C
// runtime's text-mode translation.
#include <cstdarg>
#include <cstring>
#include <memory>
#include <string>

#include "win32/crt.h"
#include "win32/files/file_system.h"

using namespace qx7::machine;

struct CrtFile {
  std::shared_ptr<FileObject> file;
  std::string path;      // as opened, for the fault plan and the call log
  bool text = true;
  bool canRead = false;
  bool canWrite = false;
  bool eof = false;
  bool error = false;
  std::string readBuf;   // bytes read ahead of the logical position
  size_t readPos = 0;
  std::string writeBuf;  // bytes not yet written
};

namespace {

constexpr size_t kBufferSize = 4096;
constexpr int kCtrlZ = 0x1A;

struct Mode {
  DWORD access = 0;
  DWORD disposition = 0;
  bool append = false;
  bool text = true;
  bool read = false;
  bool write = false;
};

bool ParseMode(const char* s, Mode& m) {
  if (!s) return false;
  switch (s[0]) {
    case 'r': m.read = true; m.disposition = OPEN_EXISTING; break;
    case 'w': m.write = true; m.disposition = CREATE_ALWAYS; break;
    case 'a': m.write = true; m.append = true; m.disposition = OPEN_ALWAYS; break;
    default: return false;
  }
  for (const char* p = s + 1; *p; ++p) {
    if (*p == '+') {
      m.read = m.write = true;
    } else if (*p == 'b') {
      m.text = false;
    } else if (*p == 't') {
      m.text = true;
    } else {
      return false;
    }
  }
  m.access = (m.read ? GENERIC_READ : 0) | (m.write ? GENERIC_WRITE : 0);
  return true;
}

// Writes out what is buffered; false (and the error flag) when the file would not take it.
bool Flush(CrtFile& f) {
  if (f.writeBuf.empty()) return !f.error;
  DWORD done = 0;
  DWORD e = WriteFileObject(*f.file, f.writeBuf.data(), static_cast<DWORD>(f.writeBuf.size()), done);
  f.writeBuf.clear();
  if (e != ERROR_SUCCESS) {
    SetLastErrorValue(e);
    f.error = true;
    return false;
  }
  return true;
}

// Gives the read-ahead back, so that the file position is the logical one again.
void DropReadAhead(CrtFile& f) {
  size_t ahead = f.readBuf.size() - f.readPos;
  f.file->position -= ahead;
  f.readBuf.clear();
  f.readPos = 0;
}

// The next raw byte, or -1 at the end of the file or on an error.
int PeekByte(CrtFile& f) {
  if (f.readPos >= f.readBuf.size()) {
    if (!f.writeBuf.empty() && !Flush(f)) return -1;
    f.readBuf.resize(kBufferSize);
    f.readPos = 0;
    DWORD done = 0;
    DWORD e = ReadFileObject(*f.file, f.readBuf.data(), kBufferSize, done);
    f.readBuf.resize(e == ERROR_SUCCESS ? done : 0);
    if (e != ERROR_SUCCESS) {
      SetLastErrorValue(e);
      f.error = true;
      return -1;
    }
    if (done == 0) return -1;
  }
  return static_cast<unsigned char>(f.readBuf[f.readPos]);
}

// The next character as the mode reads it, or -1 (and the end flag) at the end.
int GetChar(CrtFile& f) {
  if (f.eof) return -1;
  int c = PeekByte(f);
  if (c < 0 || (f.text && c == kCtrlZ)) {
    if (!f.error) f.eof = true;
    return -1;
  }
  ++f.readPos;
  if (f.text && c == '\r' && PeekByte(f) == '\n') {
    ++f.readPos;
    return '\n';
  }
  return c;
}

bool PutBytes(CrtFile& f, const char* data, size_t n) {
  if (!f.canWrite || f.error) return false;
  if (!f.readBuf.empty()) DropReadAhead(f);
  f.eof = false;
  for (size_t i = 0; i < n; ++i) {
    if (f.text && data[i] == '\n') f.writeBuf += '\r';
    f.writeBuf += data[i];
    if (f.writeBuf.size() >= kBufferSize && !Flush(f)) return false;
  }
  return true;
}

// Drops a Ctrl-Z that ends a text file about to be appended to, as the C runtime does.
void DropTrailingCtrlZ(FileObject& file) {
  uint64_t size = 0;
  if (FileObjectSize(file, size) != ERROR_SUCCESS || size == 0) return;
  char last = 0;
  DWORD done = 0;
  uint64_t keep = file.position;
  file.position = size - 1;
  if (ReadFileObject(file, &last, 1, done) == ERROR_SUCCESS && done == 1 && last == kCtrlZ) {
    file.position = size - 1;
    SetFileObjectEnd(file);
  }
  file.position = keep;
}

}  // namespace

extern "C" {

CrtFile* CrtFOpen(const char* winPath, const char* mode) {
  ApiCall call("fopen", {{"path", winPath}, {"mode", mode}});
  if (call.faulted()) return call.Fail(static_cast<CrtFile*>(nullptr));
  Mode m;
  if (!ParseMode(mode, m)) return call.Fail(static_cast<CrtFile*>(nullptr), ERROR_INVALID_PARAMETER);
  OpenRequest q;
  q.access = m.access;
  q.share = FILE_SHARE_READ | FILE_SHARE_WRITE;
  q.disposition = m.disposition;
  std::shared_ptr<FileObject> file;
  bool existed = false;
  DWORD e = OpenFileObject(winPath ? winPath : "", q, file, existed);
  if (e != ERROR_SUCCESS) return call.Fail(static_cast<CrtFile*>(nullptr), e);
  file->appendOnly = m.append;
  if (m.append && m.text && m.read) DropTrailingCtrlZ(*file);
  auto* f = new CrtFile;
  f->file = std::move(file);
  f->path = winPath;
  f->text = m.text;
  f->canRead = m.read;
  f->canWrite = m.write;
  return call.Succeed(f);
}

char* CrtFGets(char* buffer, int n, CrtFile* f) {
  if (!f || !buffer || n <= 0 || !f->canRead) return nullptr;
  // Each line read counts as a call "fgets", so a fault plan can fail a read half-way.
  ApiCall call("fgets", {{"path", f->path}});
  if (call.faulted()) {
    f->error = true;
    return call.Fail(static_cast<char*>(nullptr));
  }
  call.Succeed(0);
  int i = 0;
  while (i < n - 1) {
    int c = GetChar(*f);
    if (c < 0) break;
    buffer[i++] = static_cast<char>(c);
    if (c == '\n') break;
  }
  if (f->error || (i == 0 && n > 1)) return nullptr;
  buffer[i] = '\0';
  return buffer;
}

int CrtFPuts(const char* text, CrtFile* f) {
  if (!f || !text) return EOF;
  return PutBytes(*f, text, std::strlen(text)) ? 0 : EOF;
}

int CrtFPrintf(CrtFile* f, const char* format, ...) {
  if (!f || !format) return -1;
  va_list args;
  va_start(args, format);
  va_list copy;
  va_copy(copy, args);
  int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (n < 0) {
    va_end(args);
    return -1;
  }
  std::string text(static_cast<size_t>(n) + 1, '\0');
  std::vsnprintf(text.data(), text.size(), format, args);
  va_end(args);
  text.resize(static_cast<size_t>(n));
  return PutBytes(*f, text.data(), text.size()) ? n : -1;
}

size_t CrtFRead(void* buffer, size_t size, size_t count, CrtFile* f) {
  if (!f || !buffer || size == 0 || count == 0 || !f->canRead) return 0;
  char* out = static_cast<char*>(buffer);
  size_t total = size * count, got = 0;
  while (got < total) {
    int c = GetChar(*f);
    if (c < 0) break;
    out[got++] = static_cast<char>(c);
  }
  return got / size;
}

size_t CrtFWrite(const void* buffer, size_t size, size_t count, CrtFile* f) {
  if (!f || !buffer || size == 0 || count == 0) return 0;
  return PutBytes(*f, static_cast<const char*>(buffer), size * count) ? count : 0;
}

int CrtFEof(CrtFile* f) { return f && f->eof ? 1 : 0; }

int CrtFClose(CrtFile* f) {
  if (!f) return EOF;
  bool ok = Flush(*f);
  delete f;
  return ok ? 0 : EOF;
}

}  // extern "C"
