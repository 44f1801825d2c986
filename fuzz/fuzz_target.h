// The entry every fuzz target defines, as libFuzzer calls it. The same targets are linked
// either with libFuzzer (scripts/fuzz.sh, clang) or with replay_main.cpp, which feeds them the
// files of their corpus in the tree, so every build runs the corpora.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
// Optional: called once before the first input (a target that needs a booted image boots it).
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv);
