// The message library qx7imsg.dll: the product's texts for the user and the install log,
// known by number. Its one export, QX7IGetMsg, fills a caller's buffer with the text of a
// message with its arguments inserted.
#pragma once

#include "win32/types.h"

#if defined(__GNUC__)
#define QX7IMSG_EXPORT __attribute__((visibility("default")))
#else
#define QX7IMSG_EXPORT
#endif

// Result codes of QX7IGetMsg. The values never change; new codes go at the end.
enum : int {
  QX7IMSG_OK = 0,                // the text was produced
  QX7IMSG_BAD_ARGUMENT = 1,      // buffer or length is a null pointer
  QX7IMSG_UNKNOWN_NUMBER = 2,    // the catalogue has no message of that number
  QX7IMSG_BUFFER_TOO_SMALL = 3,  // the text does not fit; *length is the size needed
  QX7IMSG_MISSING_ARGUMENT = 4,  // the text uses %n but argument n is a null pointer
};

// Number of argument slots a caller hands over.
constexpr int kQx7ImsgArgumentCount = 5;

extern "C" {

// Produces the text of message `number` in `buffer`.
//   length  in: the size of buffer in bytes; out: the length of the text without its zero.
//   args    kQx7ImsgArgumentCount text pointers, %1 to %5 of the text; unused slots are null.
//           A null args stands for five null pointers.
// The text has %1..%5 replaced by the arguments (inserted as they are, never scanned for
// further markers), "%%" by "%", and ends with "\r\n" and a zero.
// Returns QX7IMSG_OK, or one of the codes above:
//   QX7IMSG_BUFFER_TOO_SMALL  buffer[0] is set to zero (when the size is not 0) and *length
//                             to the size needed, the terminating zero included;
//   any other code            buffer and *length are left as they were.
QX7IMSG_EXPORT int QX7IGetMsg(DWORD number, LPSTR buffer, DWORD* length, LPSTR* args);

// The type of QX7IGetMsg, for callers that find it with GetProcAddress.
using QX7IGetMsgProc = int (*)(DWORD number, LPSTR buffer, DWORD* length, LPSTR* args);

}  // extern "C"
