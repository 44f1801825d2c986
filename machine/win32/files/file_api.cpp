// The file calls of the Win32 subset: each checks its arguments, then does its work through
// the internal functions of file_system.h.
#include <sys/stat.h>

#include <cstring>

#include "image/host_file.h"
#include "win32/files/file_system.h"
#include "win32/files.h"
#include "win32/kernel/restart_operations.h"
#include "win32/kernel/runtime.h"

using namespace qx7::machine;

namespace {

// Handles are pointers in the Win32 types; as an integer one can stand among the arguments an
// ApiCall is given for the log.
unsigned long long HandleValue(HANDLE h) { return reinterpret_cast<unsigned long long>(h); }

// A null path becomes an empty view, since building a string_view from a null char pointer is
// undefined. The internal functions then see null and "" alike and answer both with the same
// error.
std::string_view PathArg(LPCSTR path) { return path ? std::string_view(path) : std::string_view(); }

// Sets the last error to the outcome of a call that succeeds with a code to tell (0 or
// ERROR_ALREADY_EXISTS), as CreateFileA does.
template <class R>
R SucceedWith(ApiCall& call, R result, DWORD error) {
  // Written on success too, so that a code left by an earlier call cannot be taken for
  // ERROR_ALREADY_EXISTS. An open that has nothing to tell thus ends with 0.
  SetLastErrorValue(error);
  return call.Succeed(result);
}

}  // namespace

namespace qx7::machine {

// Moves one piece of a copy as a ReadFile call followed by a WriteFile call, each with its own
// ApiCall, so that either can meet a planned fault. When the result is FALSE, *writing tells which
// half failed. TRUE with *read at 0 means the source is at its end. With 7 bytes left and a count
// of 64, the first piece reports 7 and the next one 0.
BOOL CopyFilePiece(HANDLE in, HANDLE out, void* buffer, DWORD bufferSize, DWORD count, DWORD* read, bool* writing) {
  *read = 0;
  *writing = false;
  // Declared outside the block because the write half still needs the source after the read call
  // has ended. The shared pointer keeps the object alive until then.
  std::shared_ptr<FileObject> from;
  DWORD readable = 0;
  {
    // This call checks the source and measures what it can give, but moves no bytes. The block
    // ends it before the WriteFile call begins.
    ApiCall call("ReadFile", {{"handle", HandleValue(in)}, {"count", count}});
    if (call.faulted()) return call.Fail(FALSE);
    from = LookupHandle<FileObject>(in);
    if (!from) return call.Fail(FALSE, ERROR_INVALID_HANDLE);
    // A null buffer is an error only when bytes are asked for; a count of 0 passes without one.
    if (!buffer && count) return call.Fail(FALSE, ERROR_NOACCESS);
    // The buffer carries the bytes where the kernel cannot: an empty one would never finish.
    if (bufferSize == 0 && count) return call.Fail(FALSE, ERROR_INVALID_PARAMETER);
    DWORD e = ReadableBytes(*from, count, readable);
    if (e != ERROR_SUCCESS) return call.Fail(FALSE, e);
    call.Succeed(TRUE);
  }
  // The end of the source: no WriteFile call is made for an empty piece, and *read and *writing
  // keep the 0 and false set at the top.
  if (readable == 0) return TRUE;
  *writing = true;
  // The write is announced with the bytes the source can give, not with the count asked for: 7
  // rather than 64 in a last piece of 7.
  ApiCall call("WriteFile", {{"handle", HandleValue(out)}, {"count", readable}});
  if (call.faulted()) return call.Fail(FALSE);
  auto to = LookupHandle<FileObject>(out);
  if (!to) return call.Fail(FALSE, ERROR_INVALID_HANDLE);
  if (!(to->access & kFileWrite)) return call.Fail(FALSE, ERROR_ACCESS_DENIED);
  DWORD done = 0;
  // The count goes to a local first, so a failed transfer leaves *read at 0 and the caller does
  // not advance its total.
  DWORD e = TransferFileObject(*from, *to, readable, buffer, bufferSize, done);
  if (e != ERROR_SUCCESS) return call.Fail(FALSE, e);
  *read = done;
  return call.Succeed(TRUE);
}

}  // namespace qx7::machine

extern "C" {

// Packs the access, share mode, disposition and flags into an OpenRequest, lets OpenFileObject do
// the opening, and gives the resulting object a handle. The security attributes and the template
// file have no effect. Failure is INVALID_HANDLE_VALUE, not a null handle.
HANDLE WINAPI CreateFileA(LPCSTR fileName, DWORD desiredAccess, DWORD shareMode, LPSECURITY_ATTRIBUTES security,
                          DWORD creationDisposition, DWORD flagsAndAttributes, HANDLE templateFile) {
  ApiCall call("CreateFileA", {{"path", fileName},
                               {"access", desiredAccess},
                               {"share", shareMode},
                               {"disposition", creationDisposition},
                               {"flags", flagsAndAttributes}});
  (void)security;
  (void)templateFile;
  // A call picked by the fault plan ends here, before anything is opened or changed. Fail gets no
  // code in this form, as the fault brings its own.
  if (call.faulted()) return call.Fail(INVALID_HANDLE_VALUE);
  OpenRequest q;
  q.access = desiredAccess;
  q.share = shareMode;
  q.disposition = creationDisposition;
  q.flagsAndAttributes = flagsAndAttributes;
  std::shared_ptr<FileObject> file;
  bool existed = false;
  DWORD e = OpenFileObject(PathArg(fileName), q, file, existed);
  if (e != ERROR_SUCCESS) return call.Fail(INVALID_HANDLE_VALUE, e);
  // The handle is made after the open has succeeded, so a refused open leaves no entry in the
  // handle table.
  HANDLE h = InsertHandle(file);
  // These two dispositions succeed whether or not the file was there, so the last error has to
  // tell the caller which it was. OPEN_EXISTING on an existing file reports 0.
  bool tells = existed && (creationDisposition == CREATE_ALWAYS || creationDisposition == OPEN_ALWAYS);
  return SucceedWith(call, h, tells ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
}

BOOL WINAPI ReadFile(HANDLE file, LPVOID buffer, DWORD toRead, LPDWORD read, LPOVERLAPPED overlapped) {
  ApiCall call("ReadFile", {{"handle", HandleValue(file)}, {"count", toRead}});
  if (read) *read = 0;  // set before any check, as documented
  if (call.faulted()) return call.Fail(FALSE);
  auto f = LookupHandle<FileObject>(file);
  if (!f) return call.Fail(FALSE, ERROR_INVALID_HANDLE);
  if (!(f->access & kFileRead)) return call.Fail(FALSE, ERROR_ACCESS_DENIED);
  if (!buffer && toRead) return call.Fail(FALSE, ERROR_NOACCESS);
  // Overlapped transfers are refused, which makes the count pointer mandatory. This check is also
  // what allows *read to be set below without a null test.
  if (!read || overlapped) return call.Fail(FALSE, ERROR_INVALID_PARAMETER);
  DWORD done = 0;
  // Reading at the end of the file is a success with done at 0; that is how a caller learns that
  // nothing is left.
  DWORD e = ReadFileObject(*f, buffer, toRead, done);
  if (e != ERROR_SUCCESS) return call.Fail(FALSE, e);
  *read = done;
  return call.Succeed(TRUE);
}

BOOL WINAPI WriteFile(HANDLE file, LPCVOID buffer, DWORD toWrite, LPDWORD written, LPOVERLAPPED overlapped) {
  ApiCall call("WriteFile", {{"handle", HandleValue(file)}, {"count", toWrite}});
  if (written) *written = 0;  // set before any check, as documented
  if (call.faulted()) return call.Fail(FALSE);
  auto f = LookupHandle<FileObject>(file);
  if (!f) return call.Fail(FALSE, ERROR_INVALID_HANDLE);
  if (!(f->access & kFileWrite)) return call.Fail(FALSE, ERROR_ACCESS_DENIED);
  if (!buffer && toWrite) return call.Fail(FALSE, ERROR_NOACCESS);
  if (!written || overlapped) return call.Fail(FALSE, ERROR_INVALID_PARAMETER);
  DWORD done = 0;
  // On failure *written stays at the 0 set on entry. A write that ran out of space is reported as
  // nothing written, not as a partial count.
  DWORD e = WriteFileObject(*f, buffer, toWrite, done);
  if (e != ERROR_SUCCESS) return call.Fail(FALSE, e);
  *written = done;
  return call.Succeed(TRUE);
}

// Works out the new position in 64 bits as base plus move and stores it once every check has
// passed, so a refused seek leaves the pointer where it was. The file itself is not touched.
DWORD WINAPI SetFilePointer(HANDLE file, LONG distance, PLONG distanceHigh, DWORD moveMethod) {
  ApiCall call("SetFilePointer", {{"handle", HandleValue(file)}, {"distance", distance}, {"method", moveMethod}});
  if (call.faulted()) return call.Fail(INVALID_SET_FILE_POINTER);
  auto f = LookupHandle<FileObject>(file);
  if (!f) return call.Fail(INVALID_SET_FILE_POINTER, ERROR_INVALID_HANDLE);
  // With a high half, both halves are joined as unsigned values, or a low half with its top bit
  // set would spread its sign over the high one. High 1 and low 0x40000000 give 5 GiB. Without a
  // high half the distance is a signed 32-bit move, so -5 goes back five bytes.
  int64_t move = distanceHigh ? static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(*distanceHigh)) << 32) |
                                                     static_cast<uint32_t>(distance))
                              : static_cast<int64_t>(distance);
  // Zero is the base for FILE_BEGIN, which therefore needs no branch of its own except to be let
  // through at the end.
  int64_t base = 0;
  if (moveMethod == FILE_CURRENT) {
    base = static_cast<int64_t>(f->position);
  } else if (moveMethod == FILE_END) {
    uint64_t size = 0;
    DWORD e = FileObjectSize(*f, size);
    if (e != ERROR_SUCCESS) return call.Fail(INVALID_SET_FILE_POINTER, e);
    // From the end, a distance of -5 in a file of 11 bytes leads to position 6.
    base = static_cast<int64_t>(size);
  } else if (moveMethod != FILE_BEGIN) {
    return call.Fail(INVALID_SET_FILE_POINTER, ERROR_INVALID_PARAMETER);
  }
  int64_t pos = base + move;
  if (pos < 0) return call.Fail(INVALID_SET_FILE_POINTER, ERROR_NEGATIVE_SEEK);
  // Without distanceHigh the caller could not receive the upper half, and 0xFFFFFFFF itself is the
  // failure value. A seek to the end of a 5 GiB file therefore fails here, before the position
  // changes.
  if (!distanceHigh && pos >= 0xFFFFFFFFll) return call.Fail(INVALID_SET_FILE_POINTER, ERROR_INVALID_PARAMETER);
  // The position may lie beyond the end of the file. It grows the file only through a later write
  // or SetEndOfFile.
  f->position = static_cast<uint64_t>(pos);
  if (distanceHigh) *distanceHigh = static_cast<LONG>(static_cast<uint64_t>(pos) >> 32);
  DWORD low = static_cast<DWORD>(pos);
  // A position whose low part looks like the failure value is told apart by the last error.
  if (low == INVALID_SET_FILE_POINTER) SetLastErrorValue(ERROR_SUCCESS);
  return call.Succeed(low);
}

DWORD WINAPI GetFileSize(HANDLE file, LPDWORD sizeHigh) {
  ApiCall call("GetFileSize", {{"handle", HandleValue(file)}});
  if (call.faulted()) return call.Fail(INVALID_FILE_SIZE);
  auto f = LookupHandle<FileObject>(file);
  if (!f) return call.Fail(INVALID_FILE_SIZE, ERROR_INVALID_HANDLE);
  uint64_t size = 0;
  DWORD e = FileObjectSize(*f, size);
  if (e != ERROR_SUCCESS) return call.Fail(INVALID_FILE_SIZE, e);
  // A file of 5 GiB gives 1 here and 0x40000000 as the result. A caller that passes no sizeHigh
  // gets just the low 32 bits.
  if (sizeHigh) *sizeHigh = static_cast<DWORD>(size >> 32);
  DWORD low = static_cast<DWORD>(size);
  // A low half of 0xFFFFFFFF is also a valid size, so the last error is cleared to set it apart
  // from a failure.
  if (low == INVALID_FILE_SIZE) SetLastErrorValue(ERROR_SUCCESS);
  return call.Succeed(low);
}

BOOL WINAPI SetEndOfFile(HANDLE file) {
  ApiCall call("SetEndOfFile", {{"handle", HandleValue(file)}});
  if (call.faulted()) return call.Fail(FALSE);
  auto f = LookupHandle<FileObject>(file);
  if (!f) return call.Fail(FALSE, ERROR_INVALID_HANDLE);
  // Cuts or extends the file at the current position. The access check happens inside: a handle
  // opened for reading alone gets ERROR_ACCESS_DENIED from this call.
  DWORD e = SetFileObjectEnd(*f);
  if (e != ERROR_SUCCESS) return call.Fail(FALSE, e);
  return call.Succeed(TRUE);
}

BOOL WINAPI FlushFileBuffers(HANDLE file) {
  ApiCall call("FlushFileBuffers", {{"handle", HandleValue(file)}});
  if (call.faulted()) return call.Fail(FALSE);
  auto f = LookupHandle<FileObject>(file);
  if (!f) return call.Fail(FALSE, ERROR_INVALID_HANDLE);
  if (!(f->access & kFileWrite)) return call.Fail(FALSE, ERROR_ACCESS_DENIED);
  // The caller asks for exactly this flush: FlushFileBuffers returns once the data is on disk.
  if (Host().fsync(f->fd) != 0) return call.Fail(FALSE, HostErrorToWin32(errno));
  return call.Succeed(TRUE);
}

BOOL WINAPI GetFileTime(HANDLE file, LPFILETIME creation, LPFILETIME lastAccess, LPFILETIME lastWrite) {
  ApiCall call("GetFileTime", {{"handle", HandleValue(file)}});
  if (call.faulted()) return call.Fail(FALSE);
  auto f = LookupHandle<FileObject>(file);
  if (!f) return call.Fail(FALSE, ERROR_INVALID_HANDLE);
  struct stat st;
  if (Host().fstat(f->fd, &st) != 0) return call.Fail(FALSE, HostErrorToWin32(errno));
  // The host keeps no creation time; the earlier of the change and write times stands in.
  const struct timespec& born =
      (st.st_ctim.tv_sec < st.st_mtim.tv_sec ||
       (st.st_ctim.tv_sec == st.st_mtim.tv_sec && st.st_ctim.tv_nsec < st.st_mtim.tv_nsec))
          ? st.st_ctim
          : st.st_mtim;
  // Each of the three outputs may be null when the caller does not want it.
  if (creation) *creation = ToFileTime(born);
  if (lastAccess) *lastAccess = ToFileTime(st.st_atim);
  if (lastWrite) *lastWrite = ToFileTime(st.st_mtim);
  return call.Succeed(TRUE);
}

BOOL WINAPI SetFileTime(HANDLE file, const FILETIME* creation, const FILETIME* lastAccess, const FILETIME* lastWrite) {
  ApiCall call("SetFileTime", {{"handle", HandleValue(file)}});
  (void)creation;  // the host cannot keep it
  if (call.faulted()) return call.Fail(FALSE);
  auto f = LookupHandle<FileObject>(file);
  if (!f) return call.Fail(FALSE, ERROR_INVALID_HANDLE);
  if (!(f->access & kFileWrite)) return call.Fail(FALSE, ERROR_ACCESS_DENIED);
  struct timespec times[2];
  times[0].tv_sec = 0;
  // UTIME_OMIT tells futimens to leave a time as it is. Both entries start out that way, so a null
  // argument changes nothing. Entry 0 is the access time and entry 1 the write time, in the order
  // futimens expects.
  times[0].tv_nsec = UTIME_OMIT;
  times[1] = times[0];
  if (lastAccess) times[0] = FromFileTime(*lastAccess);
  if (lastWrite) times[1] = FromFileTime(*lastWrite);
  if (Host().futimens(f->fd, times) != 0) return call.Fail(FALSE, HostErrorToWin32(errno));
  return call.Succeed(TRUE);
}

BOOL WINAPI CopyFileA(LPCSTR existingFile, LPCSTR newFile, BOOL failIfExists) {
  ApiCall call("CopyFileA", {{"from", existingFile}, {"to", newFile}, {"failIfExists", failIfExists}});
  if (call.faulted()) return call.Fail(FALSE);
  DWORD e = CopyFilePath(PathArg(existingFile), PathArg(newFile), failIfExists != FALSE);
  if (e != ERROR_SUCCESS) return call.Fail(FALSE, e);
  return call.Succeed(TRUE);
}

BOOL WINAPI MoveFileA(LPCSTR existingFile, LPCSTR newFile) {
  ApiCall call("MoveFileA", {{"from", existingFile}, {"to", newFile}});
  if (call.faulted()) return call.Fail(FALSE);
  // The two flags mean no replacing and copying allowed: an existing target is refused, while a
  // file may go to another drive by copy and delete.
  DWORD e = MoveFilePath(PathArg(existingFile), PathArg(newFile), false, true);
  if (e != ERROR_SUCCESS) return call.Fail(FALSE, e);
  return call.Succeed(TRUE);
}

BOOL WINAPI MoveFileExA(LPCSTR existingFile, LPCSTR newFile, DWORD flags) {
  ApiCall call("MoveFileExA", {{"from", existingFile}, {"to", newFile}, {"flags", flags}});
  if (call.faulted()) return call.Fail(FALSE);
  // Windows 95 has the entry point but not the call.
  if (!IsWindowsNt(Machine::Current().config().os)) return call.Fail(FALSE, ERROR_CALL_NOT_IMPLEMENTED);
  constexpr DWORD kKnown =
      MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED | MOVEFILE_WRITE_THROUGH | MOVEFILE_DELAY_UNTIL_REBOOT;
  // Unknown bits are refused rather than ignored, so no caller believes in an effect that did not
  // happen.
  if (flags & ~kKnown) return call.Fail(FALSE, ERROR_INVALID_PARAMETER);
  if (flags & MOVEFILE_DELAY_UNTIL_REBOOT) {
    // Only queued: the file may be in use now; the machine's next start moves or deletes it.
    if (!existingFile || !*existingFile) return call.Fail(FALSE, ERROR_INVALID_PARAMETER);
    // A queued move is carried out at the next start, when no copy to another drive can be made,
    // so the two flags exclude each other.
    if (flags & MOVEFILE_COPY_ALLOWED) return call.Fail(FALSE, ERROR_INVALID_PARAMETER);
    // The new name may be null here: on Windows that asks for the file to be deleted at the
    // restart. It is handed on as an empty name.
    DWORD e = QueueRestartOperation(existingFile, newFile ? newFile : "", (flags & MOVEFILE_REPLACE_EXISTING) != 0);
    if (e != ERROR_SUCCESS) return call.Fail(FALSE, e);
    return call.Succeed(TRUE);
  }
  // Here the caller's flags decide about replacing and copying, where MoveFileA fixes both.
  DWORD e = MoveFilePath(PathArg(existingFile), PathArg(newFile), (flags & MOVEFILE_REPLACE_EXISTING) != 0,
                         (flags & MOVEFILE_COPY_ALLOWED) != 0);
  if (e != ERROR_SUCCESS) return call.Fail(FALSE, e);
  return call.Succeed(TRUE);
}

BOOL WINAPI DeleteFileA(LPCSTR fileName) {
  ApiCall call("DeleteFileA", {{"path", fileName}});
  if (call.faulted()) return call.Fail(FALSE);
  DWORD e = DeleteFilePath(PathArg(fileName));
  if (e != ERROR_SUCCESS) return call.Fail(FALSE, e);
  return call.Succeed(TRUE);
}

DWORD WINAPI GetFileAttributesA(LPCSTR fileName) {
  ApiCall call("GetFileAttributesA", {{"path", fileName}});
  if (call.faulted()) return call.Fail(INVALID_FILE_ATTRIBUTES);
  // The attributes go to a local, so that on failure the caller gets INVALID_FILE_ATTRIBUTES and
  // not a half-filled value.
  DWORD attributes = 0;
  DWORD e = FileAttributesOf(PathArg(fileName), attributes);
  if (e != ERROR_SUCCESS) return call.Fail(INVALID_FILE_ATTRIBUTES, e);
  return call.Succeed(attributes);
}

BOOL WINAPI SetFileAttributesA(LPCSTR fileName, DWORD attributes) {
  ApiCall call("SetFileAttributesA", {{"path", fileName}, {"attributes", attributes}});
  if (call.faulted()) return call.Fail(FALSE);
  DWORD e = SetFileAttributesPath(PathArg(fileName), attributes);
  if (e != ERROR_SUCCESS) return call.Fail(FALSE, e);
  return call.Succeed(TRUE);
}

}  // extern "C"
