#include <gtest/gtest.h>
#include <hivex.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "image/host_file.h"
#include "image/machine_error.h"
#include "test_machine.h"
#include "win32/registry/hive_store.h"
#include "win32/registry.h"
#include "win32/registry/registry_internal.h"
#include "win32/kernel/runtime.h"

namespace qx7::machine::reg {
namespace {

std::string Pattern(size_t size) {
  std::string s(size, '\0');
  for (size_t i = 0; i < size; ++i) s[i] = static_cast<char>(i * 13 + 5);
  return s;
}

// A hive laid out as Windows NT 4 writes a large one: format 1.5, the root's subkeys in an
// ri index over an li and an lh list, a value of 20,000 bytes in db segments, a class name.
struct WindowsHive {
  std::string bytes;
  std::string big = Pattern(20000);
};

uint32_t Nk(CellArena& a, const std::string& name, uint32_t parent, uint32_t sk, uint32_t subkeys, uint32_t list,
            uint32_t values, uint32_t valueList, uint32_t classCell, uint16_t classLength, bool root) {
  uint32_t nk = a.Alloc(kNkName + name.size());
  char* b = a.DataOf(nk);
  std::memcpy(b, "nk", 2);
  Put16(b + kNkFlags, (root ? 0x2c : 0) | 0x20);
  Put32(b + kNkParent, parent);
  Put32(b + kNkSubkeys, subkeys);
  Put32(b + kNkSubkeyList, list);
  Put32(b + 0x20, kNoCell);
  Put32(b + kNkValues, values);
  Put32(b + kNkValueList, valueList);
  Put32(b + kNkSecurity, sk);
  Put32(b + kNkClass, classCell);
  Put16(b + kNkNameLength, static_cast<uint32_t>(name.size()));
  Put16(b + kNkClassLength, classLength);
  std::memcpy(b + kNkName, name.data(), name.size());
  return nk;
}

uint32_t Vk(CellArena& a, const std::string& name, uint32_t type, uint32_t length, uint32_t data) {
  uint32_t vk = a.Alloc(0x14 + name.size());
  char* b = a.DataOf(vk);
  std::memcpy(b, "vk", 2);
  Put16(b + 2, static_cast<uint32_t>(name.size()));
  Put32(b + 4, length);
  Put32(b + 8, data);
  Put32(b + 0xc, type);
  Put16(b + 0x10, 1);
  std::memcpy(b + 0x14, name.data(), name.size());
  return vk;
}

WindowsHive MakeWindowsHive() {
  WindowsHive h;
  CellArena a(kBaseBlockSize);
  uint32_t sk = a.Alloc(0x14 + 20);
  char* s = a.DataOf(sk);
  std::memcpy(s, "sk", 2);
  Put32(s + kSkNext, sk);
  Put32(s + kSkPrevious, sk);
  Put32(s + kSkReferences, 4);
  Put32(s + 0x10, 20);
  s[0x14] = 1;
  Put16(s + 0x16, 0x8000);
  // Cells are laid out before they are linked: the root's offset is fixed up at the end.
  uint32_t root = Nk(a, "ROOT", kNoCell, sk, 3, kNoCell, 0, kNoCell, kNoCell, 0, true);

  uint32_t seg1 = a.Alloc(16344), seg2 = a.Alloc(20000 - 16344);
  a.Fill(seg1, 0, std::string_view(h.big).substr(0, 16344));
  a.Fill(seg2, 0, std::string_view(h.big).substr(16344));
  uint32_t segList = a.Alloc(8);
  Put32(a.DataOf(segList), seg1);
  Put32(a.DataOf(segList) + 4, seg2);
  uint32_t db = a.Alloc(8);
  std::memcpy(a.DataOf(db), "db", 2);
  Put16(a.DataOf(db) + 2, 2);
  Put32(a.DataOf(db) + 4, segList);
  uint32_t bigVk = Vk(a, "Big", REG_BINARY, 20000, db);
  uint32_t aValues = a.Alloc(4);
  Put32(a.DataOf(aValues), bigVk);
  uint32_t keyA = Nk(a, "Alpha", root, sk, 0, kNoCell, 1, aValues, kNoCell, 0, false);

  std::string hi = WideBytes(u"Hi");
  hi.append(2, '\0');
  uint32_t hiData = a.Alloc(hi.size());
  a.Fill(hiData, 0, hi);
  uint32_t nameVk = Vk(a, "Name", REG_SZ, static_cast<uint32_t>(hi.size()), hiData);
  uint32_t bValues = a.Alloc(4);
  Put32(a.DataOf(bValues), nameVk);
  uint32_t keyB = Nk(a, "Beta", root, sk, 0, kNoCell, 1, bValues, kNoCell, 0, false);

  std::string cls = WideBytes(u"Klasse");
  uint32_t classCell = a.Alloc(cls.size());
  a.Fill(classCell, 0, cls);
  uint32_t keyC = Nk(a, "Gamma", root, sk, 0, kNoCell, 0, kNoCell, classCell, static_cast<uint16_t>(cls.size()), false);

  uint32_t li = a.Alloc(4 + 8);
  std::memcpy(a.DataOf(li), "li", 2);
  Put16(a.DataOf(li) + 2, 2);
  Put32(a.DataOf(li) + 4, keyA);
  Put32(a.DataOf(li) + 8, keyB);
  uint32_t lh = a.Alloc(4 + 8);
  std::memcpy(a.DataOf(lh), "lh", 2);
  Put16(a.DataOf(lh) + 2, 1);
  Put32(a.DataOf(lh) + 4, keyC);
  uint32_t ri = a.Alloc(4 + 8);
  std::memcpy(a.DataOf(ri), "ri", 2);
  Put16(a.DataOf(ri) + 2, 2);
  Put32(a.DataOf(ri) + 4, li);
  Put32(a.DataOf(ri) + 8, lh);
  Put32(a.DataOf(root) + kNkSubkeyList, ri);
  std::string bins = a.Finish();

  h.bytes.assign(kBaseBlockSize, '\0');
  char* bb = h.bytes.data();
  std::memcpy(bb, "regf", 4);
  Put32(bb + kBbSequence1, 7);
  Put32(bb + kBbSequence2, 7);
  Put32(bb + 0x14, 1);
  Put32(bb + kBbMinor, 5);
  Put32(bb + 0x20, 1);
  Put32(bb + kBbRootCell, root);
  Put32(bb + kBbBinsSize, static_cast<uint32_t>(bins.size()));
  Put32(bb + 0x2c, 1);
  SealBaseBlock(bb);
  h.bytes += bins;
  return h;
}

class WindowsLayout : public testing::BareMachineTest {
 protected:
  void SetUp() override {
    BootMachine();
    for (Hive h : {Hive::kSoftware, Hive::kSystem, Hive::kUser}) CreateEmptyHive(HiveHostPath(h), "ROOT");
    software_ = HiveHostPath(Hive::kSoftware);
    hive_ = MakeWindowsHive();
    WriteHostFileAtomic(software_, hive_.bytes);
    Reboot();
  }
  void Reboot() {
    Machine::Shutdown();
    Machine::Boot(dir_.path());
  }
  std::string Binary(const std::string& path, const std::string& name) {
    HKEY k = nullptr;
    if (OpenKey(HKEY_LOCAL_MACHINE, path, KEY_QUERY_VALUE, &k) != ERROR_SUCCESS) return "<no key>";
    DWORD type = 0;
    std::string data;
    LONG e = QueryValue(k, name, &type, &data);
    CloseKey(k);
    return e == ERROR_SUCCESS ? data : "<no value>";
  }
  std::string ClassOf(const std::string& path) {
    HKEY k = nullptr;
    if (OpenKey(HKEY_LOCAL_MACHINE, path, KEY_QUERY_VALUE, &k) != ERROR_SUCCESS) return "<no key>";
    KeyInfo info;
    QueryInfoKey(k, &info);
    CloseKey(k);
    return info.keyClass;
  }
  std::string software_;
  WindowsHive hive_;
};

// A format 1.5 hive keeps data over 16344 bytes in segments under a "db" cell; a commit
// writes such data in one cell, which is read as that even when its bytes begin with "db".
TEST_F(WindowsLayout, LargeDataOfOneCellIsNotTakenForSegments) {
  std::string data = "db";
  data += std::string("\x02\x00\x20\x00\x00\x00", 6);  // what a segment count and list would be
  for (int i = 0; data.size() < 20000; ++i) data += static_cast<char>(i * 7);
  ASSERT_EQ(SetBinary(HKEY_LOCAL_MACHINE, "SOFTWARE\\Alpha", "Looks", data), ERROR_SUCCESS);
  Machine::Commit();
  Reboot();
  EXPECT_EQ(Binary("SOFTWARE\\Alpha", "Looks"), data);
  EXPECT_EQ(Binary("SOFTWARE\\Alpha", "Big"), hive_.big);
}

// Index and list kinds, segmented data and class names are read as Windows writes them; a
// commit replaces the root's index by one list and leaves the segmented value whole, and
// hivex reads the patched file the same.
TEST_F(WindowsLayout, IsReadAndCommittedOver) {
  EXPECT_EQ(EnumSubKeys(HKEY_LOCAL_MACHINE).size(), 2u);  // SOFTWARE and SYSTEM
  HKEY software = nullptr;
  ASSERT_EQ(OpenKey(HKEY_LOCAL_MACHINE, "SOFTWARE", KEY_ALL_ACCESS, &software), ERROR_SUCCESS);
  EXPECT_EQ(EnumSubKeys(software), (std::vector<std::string>{"Alpha", "Beta", "Gamma"}));
  CloseKey(software);
  EXPECT_EQ(Binary("SOFTWARE\\Alpha", "Big"), hive_.big);
  EXPECT_EQ(GetString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Beta", "Name"), "Hi");
  EXPECT_EQ(ClassOf("SOFTWARE\\Gamma"), "Klasse");

  ASSERT_EQ(SetString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Delta", "New", "1"), ERROR_SUCCESS);
  ASSERT_EQ(SetString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Beta", "Name", "Ho"), ERROR_SUCCESS);
  Machine::Commit();
  Reboot();
  EXPECT_EQ(Binary("SOFTWARE\\Alpha", "Big"), hive_.big);
  EXPECT_EQ(GetString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Beta", "Name"), "Ho");
  EXPECT_EQ(GetString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Delta", "New"), "1");
  EXPECT_EQ(ClassOf("SOFTWARE\\Gamma"), "Klasse");

  hive_h* h = hivex_open(software_.c_str(), 0);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(hivex_node_nr_children(h, hivex_root(h)), 4u);
  hive_node_h alpha = hivex_node_get_child(h, hivex_root(h), "Alpha");
  ASSERT_NE(alpha, 0u);
  hive_value_h big = hivex_node_get_value(h, alpha, "Big");
  ASSERT_NE(big, 0u);
  size_t len = 0;
  hive_type t;
  char* data = hivex_value_value(h, big, &t, &len);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(std::string(data, len), hive_.big);
  std::free(data);
  hivex_close(h);
}

struct BrokenCell {
  const char* name;
  void (*spoil)(std::string& bytes);
  const char* reason;
};

// Offsets of the hive above's cells, found by their signatures (which its data never holds).
size_t Find(const std::string& bytes, const char* sig) { return bytes.find(sig, kBaseBlockSize); }

class BrokenWindowsHive : public WindowsLayout, public ::testing::WithParamInterface<BrokenCell> {};

// A cell that is not what its parent says fails what reads it first (the boot, which reads the
// version keys, or the call that opens the key) with a message naming the hive and the key;
// nothing is read outside the file and the hive is left as it is.
TEST_P(BrokenWindowsHive, FailsTheReadNamingTheKey) {
  std::string bytes = hive_.bytes;
  GetParam().spoil(bytes);
  SealBaseBlock(bytes.data());
  WriteHostFileAtomic(software_, bytes);
  Machine::Shutdown();
  booted_ = false;
  try {
    Machine::Boot(dir_.path());
    booted_ = true;
    HKEY beta = nullptr;
    ASSERT_EQ(OpenKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\Beta", KEY_QUERY_VALUE, &beta), ERROR_SUCCESS);
    EnumValues(beta);
    CloseKey(beta);
    FAIL() << "a broken hive was read";
  } catch (const MachineError& e) {
    std::string what = e.what();
    EXPECT_NE(what.find("SOFTWARE"), std::string::npos) << what;
    EXPECT_NE(what.find(GetParam().reason), std::string::npos) << what;
  }
  if (booted_) Machine::Shutdown();
  booted_ = false;
  std::string now;
  ASSERT_TRUE(ReadHostFile(software_, now));
  EXPECT_EQ(now, bytes);
}

const BrokenCell kBrokenCells[] = {
    {"ListPointsOutside", [](std::string& b) { Put32(b.data() + Find(b, "ri") + 4, 0x7FFFFFF0); }, "outside the hive"},
    {"KeyListedTwice",
     [](std::string& b) {
       size_t li = Find(b, "li");
       Put32(b.data() + li + 8, Get32(b.data() + li + 4));
     },
     "listed more than once"},
    {"FreedValueCell",
     [](std::string& b) { Put32(b.data() + Find(b, "Name") - 0x14 - 4, 0x40); },  // Beta's vk cell
     "is free"},
    {"UnknownListKind", [](std::string& b) { std::memcpy(b.data() + Find(b, "lh"), "zz", 2); }, "no known signature"},
};

INSTANTIATE_TEST_SUITE_P(Cells, BrokenWindowsHive, ::testing::ValuesIn(kBrokenCells),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace qx7::machine::reg
