// A C-style file of the image that is closed however the scope ends, the fatal exit's
// unwinding included, so buffered lines reach the file and no handle is leaked.
#pragma once

#include <memory>

#include "win32/crt.h"

namespace qx7::setup {

struct CrtFileCloser {
  void operator()(CrtFile* file) const {
    if (file) CrtFClose(file);
  }
};
using CrtFilePtr = std::unique_ptr<CrtFile, CrtFileCloser>;

// Closes file now and tells whether everything written reached it (CrtFClose's result).
inline bool CloseCrtFile(CrtFilePtr& file) { return CrtFClose(file.release()) == 0; }

}  // namespace qx7::setup
