// The Win32 subset of this machine, as the setup half and the product's programs see it.
// Include this one header; each group of calls lives in its own header beside it.
#pragma once

#include "win32/types.h"
#include "win32/base.h"
#if __has_include("win32/registry.h")
#include "win32/registry.h"
#endif
#if __has_include("win32/files.h")
#include "win32/files.h"
#endif
#if __has_include("win32/system.h")
#include "win32/system.h"
#endif
#if __has_include("win32/process.h")
#include "win32/process.h"
#endif
#if __has_include("win32/security.h")
#include "win32/security.h"
#endif
#if __has_include("win32/services.h")
#include "win32/services.h"
#endif
#if __has_include("win32/version.h")
#include "win32/version.h"
#endif
#if __has_include("win32/ui.h")
#include "win32/ui.h"
#endif
#include "win32/dde.h"
#include "win32/shell.h"
