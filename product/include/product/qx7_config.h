// The database manager configuration interface of the product's libraries, as their callers
// see it: qx7app.dll (qx7InitApplicationEnvironment, qx7UpdateSystemConfig) and qx7sys.dll
// (qx7GetStateText, qx7GetMessageText). docs/product-libraries.md describes the calls, the
// configuration file and every code below.
#pragma once

#include <cstddef>

#include "product/export.h"
#include "win32/types.h"

// One parameter to change: its token and a pointer to its value, whose type the token
// decides (a 16-bit or 32-bit integer, a 32-bit float, or a zero-terminated text in a
// buffer of the parameter's text size). On a 32-bit system this is the 8-byte item of the
// interface (token at byte 0, two reserved bytes, the pointer at byte 4); here the pointer
// takes its natural size and place.
struct Qx7UpdateItem {
  WORD token;
  WORD reserved;
  void* value;
};

// The status block a call fills: 136 bytes, the outcome's code at byte 12 (0 success,
// negative refused, positive accepted with a warning) and its five-character state at byte
// 131 (not zero-terminated). The arguments of the code's message are zero-separated texts
// in arguments[0 .. argumentsLength).
struct Qx7StatusBlock {
  char marker[8];  // "QX7STAT "
  LONG size;       // 136
  LONG code;
  SHORT argumentsLength;
  char arguments[70];
  char origin[8];     // the function that set the code, cut to 8 characters
  LONG details[6];    // details[0]: the system error code behind a file failure
  char warnings[11];  // warnings[0] is 'W' when code is positive
  char state[5];
};
static_assert(sizeof(Qx7StatusBlock) == 136);
static_assert(offsetof(Qx7StatusBlock, code) == 12);
static_assert(offsetof(Qx7StatusBlock, state) == 131);

// Outcome codes of qx7UpdateSystemConfig (the status block's code) and their states.
constexpr LONG QX7_CFG_OK = 0;                     // "00000"
constexpr LONG QX7_CFG_UNKNOWN_PARAMETER = -5101;  // "42Q01"
constexpr LONG QX7_CFG_OUT_OF_RANGE = -5102;       // "22Q01"
constexpr LONG QX7_CFG_BAD_TEXT = -5103;           // "22Q02"
constexpr LONG QX7_CFG_NO_VALUE = -5104;           // "22Q03"
constexpr LONG QX7_CFG_NO_INSTANCE = -5105;        // "58Q01"
constexpr LONG QX7_CFG_READ_FAILED = -5106;        // "58Q02"
constexpr LONG QX7_CFG_WRITE_FAILED = -5107;       // "58Q03"
constexpr LONG QX7_CFG_WARN_DIAGLEVEL = 5110;      // "01Q01"
constexpr LONG QX7_CFG_WARN_UPPERCASED = 5111;     // "01Q02"

// Results of the calls themselves.
constexpr LONG QX7_CALL_OK = 0;
constexpr LONG QX7_CALL_BAD_LEVEL = -1;     // qx7InitApplicationEnvironment: not level 1
constexpr LONG QX7_CALL_NOT_PREPARED = -2;  // qx7UpdateSystemConfig before the environment
constexpr LONG QX7_CALL_BAD_ARGUMENT = -3;  // a count below 1, a null item or status block

// Results of qx7GetStateText (0 on success) and qx7GetMessageText (the text's length on
// success), both negative on failure.
constexpr LONG QX7_TEXT_OK = 0;
constexpr LONG QX7_TEXT_SHORT_BUFFER = -1;     // the text was cut to fit, with its zero
constexpr LONG QX7_TEXT_BAD_BUFFER = -2;       // a null buffer or a size below 1: nothing written
constexpr LONG QX7_TEXT_BAD_WIDTH = -3;        // a negative line width
constexpr LONG QX7_TEXT_BAD_STATE = -4;        // no state, or one of a class without a text
constexpr LONG QX7_TEXT_NO_MESSAGE_FILE = -5;  // the message file cannot be read
constexpr LONG QX7_TEXT_NO_MESSAGE = -6;       // the file has no text for the code

extern "C" {
QX7_PRODUCT_EXPORT LONG WINAPI qx7InitApplicationEnvironment(LONG level);
QX7_PRODUCT_EXPORT LONG WINAPI qx7UpdateSystemConfig(SHORT count, Qx7UpdateItem* items, Qx7StatusBlock* status);
QX7_PRODUCT_EXPORT LONG WINAPI qx7GetStateText(LPSTR buffer, SHORT size, SHORT lineWidth, const char* state);
QX7_PRODUCT_EXPORT SHORT WINAPI qx7GetMessageText(LPSTR buffer, SHORT size, SHORT lineWidth, LPCSTR messageFile,
                                                  const Qx7StatusBlock* status);
}

using Qx7InitApplicationEnvironmentProc = LONG(WINAPI*)(LONG);
using Qx7UpdateSystemConfigProc = LONG(WINAPI*)(SHORT, Qx7UpdateItem*, Qx7StatusBlock*);
using Qx7GetStateTextProc = LONG(WINAPI*)(LPSTR, SHORT, SHORT, const char*);
using Qx7GetMessageTextProc = SHORT(WINAPI*)(LPSTR, SHORT, SHORT, LPCSTR, const Qx7StatusBlock*);
