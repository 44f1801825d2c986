// mkwallnt: writes the SNA support's registry key file (INSTALL\wallnt on the medium), a
// regf hive as the registry's save operation writes it, from the REGEDIT4 script of the
// same settings (INSTALL\wall95), so that both systems restore the same keys.
//
//   mkwallnt SCRIPT KEY OUT
//
// KEY is the key the file stands for ("HKEY_LOCAL_MACHINE\SOFTWARE\WALLDATA"): its values
// become the hive root's, its subkeys the root's subkeys; keys of the script outside it are
// an error. Understood values: "name"="text" (with \\ and \" escapes), @="text" and
// "name"=dword:XXXXXXXX. Every time stamp in the file is fixed, so the file is the same on
// every run; OUT is left untouched when it already holds these bytes, so the medium is not
// rewritten for nothing.
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>

#include "win32/registry/hive_store.h"
#include "win32/registry.h"

namespace reg = qx7::machine::reg;

namespace {

// 1996-10-01 00:00 UTC as a FILETIME: the product's release.
constexpr int64_t kFixedTime = 125146080000000000;

[[noreturn]] void Fail(const std::string& why) {
  std::cerr << "mkwallnt: " << why << "\n";
  std::exit(1);
}

bool StartsWithNoCase(const std::string& s, const std::string& prefix) {
  if (s.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (std::toupper(static_cast<unsigned char>(s[i])) !=
        std::toupper(static_cast<unsigned char>(prefix[i]))) {
      return false;
    }
  }
  return true;
}

// Reads a quoted REGEDIT4 string starting at text[pos] == '"'; pos ends after the quote.
std::string Quoted(const std::string& text, size_t& pos, int line) {
  std::string out;
  for (++pos; pos < text.size(); ++pos) {
    char c = text[pos];
    if (c == '\\' && pos + 1 < text.size()) {
      out += text[++pos];
    } else if (c == '"') {
      ++pos;
      return out;
    } else {
      out += c;
    }
  }
  Fail("line " + std::to_string(line) + ": unterminated string");
}

reg::RegKey* ChildFor(reg::RegKey* parent, const std::string& name) {
  if (reg::RegKey* existing = parent->Child(name)) return existing;
  auto child = std::make_unique<reg::RegKey>();
  child->name = name;
  child->parent = parent;
  child->lastWrite = kFixedTime;
  reg::RegKey* raw = child.get();
  parent->Children()[reg::FoldName(name)] = std::move(child);
  return raw;
}

void Put64(std::string& file, size_t at, uint64_t v) {
  for (int i = 0; i < 8; ++i) file[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

uint32_t Get32(const std::string& file, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(file[at + i]);
  return v;
}

// The writer stamps the base block and each bin with the current time; fix them and the
// base block's checksum (the XOR of its first 127 double words).
void FixTimes(std::string& file) {
  Put64(file, 0x0c, static_cast<uint64_t>(kFixedTime));
  for (size_t bin = 0x1000; bin + 0x20 <= file.size();) {
    if (std::memcmp(file.data() + bin, "hbin", 4) != 0) Fail("unexpected hive layout");
    Put64(file, bin + 0x14, static_cast<uint64_t>(kFixedTime));
    uint32_t size = Get32(file, bin + 8);
    if (size == 0) Fail("unexpected hive layout");
    bin += size;
  }
  uint32_t sum = 0;
  for (size_t i = 0; i < 0x1fc; i += 4) sum ^= Get32(file, i);
  for (int i = 0; i < 4; ++i) file[0x1fc + i] = static_cast<char>((sum >> (8 * i)) & 0xFF);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) Fail("usage: mkwallnt SCRIPT KEY OUT");
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) Fail(std::string(argv[1]) + ": cannot be read");
  const std::string keyPath = argv[2];
  reg::RegKey root;
  root.name = keyPath.substr(keyPath.find_last_of('\\') + 1);
  root.lastWrite = kFixedTime;
  reg::RegKey* current = nullptr;
  std::string text;
  int line = 0;
  while (std::getline(in, text)) {
    ++line;
    if (!text.empty() && text.back() == '\r') text.pop_back();
    if (text.empty() || (line == 1 && text == "REGEDIT4")) continue;
    if (text.front() == '[') {
      std::string key = text.substr(1, text.find(']') - 1);
      if (!StartsWithNoCase(key, keyPath) ||
          (key.size() > keyPath.size() && key[keyPath.size()] != '\\')) {
        Fail("line " + std::to_string(line) + ": key " + key + " is not under " + keyPath);
      }
      current = &root;
      std::istringstream rest(key.size() > keyPath.size() ? key.substr(keyPath.size() + 1) : "");
      std::string name;
      while (std::getline(rest, name, '\\')) current = ChildFor(current, name);
      continue;
    }
    if (current == nullptr) Fail("line " + std::to_string(line) + ": value before any key");
    size_t pos = 0;
    std::string name;
    if (text[0] == '@') {
      pos = 1;
    } else if (text[0] == '"') {
      name = Quoted(text, pos, line);
    } else {
      Fail("line " + std::to_string(line) + ": not a value line");
    }
    if (pos >= text.size() || text[pos] != '=') Fail("line " + std::to_string(line) + ": '=' expected");
    ++pos;
    reg::RegValue value;
    value.name = name;
    if (pos < text.size() && text[pos] == '"') {
      value.type = REG_SZ;
      value.SetData(Quoted(text, pos, line) + std::string(1, '\0'));  // as RegSetValueExA keeps it
    } else if (text.compare(pos, 6, "dword:") == 0) {
      uint32_t v = static_cast<uint32_t>(std::stoul(text.substr(pos + 6), nullptr, 16));
      value.type = REG_DWORD;
      value.SetData(std::string(reinterpret_cast<const char*>(&v), 4));
    } else {
      Fail("line " + std::to_string(line) + ": only strings and dwords are understood");
    }
    current->Values().push_back(std::move(value));
  }
  std::string file = reg::WriteRegf(root, root.name);
  FixTimes(file);
  {
    std::ifstream old(argv[3], std::ios::binary);
    std::string existing((std::istreambuf_iterator<char>(old)), std::istreambuf_iterator<char>());
    if (old && existing == file) return 0;
  }
  std::ofstream out(argv[3], std::ios::binary | std::ios::trunc);
  out.write(file.data(), static_cast<std::streamsize>(file.size()));
  out.close();
  if (!out) Fail(std::string(argv[3]) + ": cannot be written");
  return 0;
}
