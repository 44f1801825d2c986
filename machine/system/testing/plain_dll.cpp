// A DLL without a string table, for the machine's module tests.
extern "C" int Qx7PlainAnswer() { return 42; }
