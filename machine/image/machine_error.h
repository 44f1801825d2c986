// The machine half's own failure: something about the image itself is wrong (a missing or
// unreadable machine.ini, a hive that is not regf, a host call that failed). Its message
// names the operation and the path. Win32 calls never throw it; they return their codes.
#pragma once

#include <stdexcept>
#include <string>

namespace qx7::machine {

class MachineError : public std::runtime_error {
 public:
  explicit MachineError(const std::string& what) : std::runtime_error(what) {}
};

// Builds "operation 'path': reason" from errno, in the habit of naming both.
[[noreturn]] void ThrowHostError(const std::string& operation, const std::string& path, int err);

}  // namespace qx7::machine
