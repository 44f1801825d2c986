// The place in the setup's source a call came from, taken at the caller as a default
// argument. The compiler builtins behind it are the same in every compiler the setup is
// built with, where std::source_location is not.
#pragma once

namespace qx7::setup {

struct CallerPlace {
  const char* function;  // the unqualified name of the calling function ("OpenInstallLog")
  const char* file;
  unsigned line;

  // The place of the call whose default argument this is (the builtins are evaluated where
  // the outermost default argument is used).
  static constexpr CallerPlace Here(const char* function = __builtin_FUNCTION(),
                                    const char* file = __builtin_FILE(), unsigned line = __builtin_LINE()) {
    return {function, file, line};
  }
};

}  // namespace qx7::setup
