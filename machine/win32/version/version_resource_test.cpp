/*
 * Builds one sample resource in memory and checks that the readers get back what the writer put
 * in, both at byte offsets worked out by hand and through the tree functions. Further tests append
 * the resource to a file's bytes or write it over their end, then find it again through the
 * locator. Two tables drive the parameterised tests, one for hand-built locators and one for
 * dotted version texts. The tests share no mutable state: Sample() builds its bytes anew on each
 * call, so comparing two calls relies on equal input giving equal bytes.
 */
#include "win32/version/version_resource.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>

using namespace qx7::machine::verres;

namespace {

std::string Sample() {
  FileVersion v;
  // EXPECT rather than ASSERT, because a fatal assertion can only stand in a function that returns
  // void.
  EXPECT_TRUE(ParseDottedVersion("2.1.2.117", v));
  return BuildVersionInfo(ProductVersionInfo("BIN\\qx7app.dll", v, "QX7 application library"));
}

uint32_t Dword(const std::string& b, size_t at) {
  uint32_t v;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}

TEST(VersionResource, RootHoldsTheFixedPartWithItsSignature) {
  std::string block = Sample();
  Node root;
  ASSERT_TRUE(ReadRoot(block, root));
  EXPECT_EQ(root.end, block.size());
  EXPECT_EQ(root.valueOffset % 4, 0u);
  // VS_VERSIONINFO: wLength, wValueLength 52, wType 0, then L"VS_VERSION_INFO" padded to 40.
  EXPECT_EQ(root.valueOffset, 40u);
  EXPECT_EQ(Dword(block, 40), 0xFEEF04BDu);
  // The file version follows the signature and the structure version, 4 bytes each, so it starts
  // at 40 + 8. 2.1 packs to 0x00020001 and 2.117 to 0x00020075.
  EXPECT_EQ(Dword(block, 48), (2u << 16) | 1u);
  EXPECT_EQ(Dword(block, 52), (2u << 16) | 117u);
  FixedInfo fixed;
  ASSERT_TRUE(ReadFixedInfo(block, fixed));
  EXPECT_EQ(DottedVersion(fixed.file), "2.1.2.117");
  EXPECT_EQ(fixed.product, fixed.file);
  EXPECT_EQ(fixed.fileType, kTypeDll);
  EXPECT_EQ(fixed.fileOs, kOsNtWindows32);
}

TEST(VersionResource, StringsAndTranslationAreFoundByPath) {
  std::string block = Sample();
  Node node;
  ASSERT_TRUE(FindNode(block, "\\StringFileInfo\\040904E4\\FileVersion", node));
  EXPECT_EQ(TextValue(block, node), u"2.1.2.117");
  EXPECT_EQ(node.valueLength, 10u);  // characters with the zero
  ASSERT_TRUE(FindNode(block, "\\stringfileinfo\\040904e4\\companyname", node));
  EXPECT_EQ(TextValue(block, node), u"ZOR Corporation");
  uint16_t language = 0, codePage = 0;
  ASSERT_TRUE(FirstTranslation(block, language, codePage));
  EXPECT_EQ(language, 0x0409);
  EXPECT_EQ(codePage, 1252);
  // Another language's table must not be answered from the 0409 one: a path matches part by part
  // or not at all.
  EXPECT_FALSE(FindNode(block, "\\StringFileInfo\\040704E4\\FileVersion", node));
}

TEST(VersionResource, NonAsciiTextIsRefused) {
  VersionInfo info;
  info.strings = {{"FileDescription", "caf\xe9"}};
  EXPECT_THROW(BuildVersionInfo(info), std::invalid_argument);
}

TEST(VersionResource, TrailingBlockIsReplacedNotStacked) {
  // The literal is split after \x7f because E is a hex digit and would otherwise be read as part
  // of the escape.
  std::string file = "\x7f" "ELF and the rest of a program";
  std::string once = WithTrailingResource(file, Sample());
  std::string twice = WithTrailingResource(once, Sample());
  EXPECT_EQ(once, twice);
  uint64_t offset = 0;
  uint32_t length = 0;
  ASSERT_TRUE(ReadLocator(std::string_view(once).substr(once.size() - kLocatorSize), once.size(), offset, length));
  // The block starts right at the old end, byte 30 here, with no padding in front of it.
  EXPECT_EQ(offset, file.size());
  EXPECT_EQ(length, Sample().size());
  EXPECT_EQ(once.substr(0, file.size()), file);
}

TEST(VersionResource, EmbeddedBlockKeepsSizeAndHead) {
  std::string data(8192, 'x');
  ASSERT_TRUE(EmbedTrailingResource(data, Sample(), 64));
  EXPECT_EQ(data.size(), 8192u);
  EXPECT_EQ(data.substr(0, 64), std::string(64, 'x'));
  uint64_t offset = 0;
  uint32_t length = 0;
  ASSERT_TRUE(ReadLocator(std::string_view(data).substr(data.size() - kLocatorSize), data.size(), offset, length));
  EXPECT_EQ(offset % 4, 0u);
  EXPECT_EQ(data.substr(offset, length), Sample());

  // Room for the resource but not for the 16 locator bytes after it, so the call must fail and
  // leave the bytes alone.
  std::string small(Sample().size(), 'x');
  EXPECT_FALSE(EmbedTrailingResource(small, Sample(), 0));
  EXPECT_EQ(small, std::string(Sample().size(), 'x'));
}

struct LocatorCase {
  const char* name;
  uint32_t offset;
  uint32_t length;
  const char* tag;
  bool found;
};

// Each case is read as the tail of a 116-byte file, so a block may end at byte 100 at most. 10 +
// 100 runs into the locator. 0xFFFFFFF0 + 100 would wrap to 84 in 32 bits and seem to fit, so the
// sum has to be checked in a wider type.
const LocatorCase kLocatorCases[] = {
    {"Good", 0, 100, "QX7VINFO", true},
    {"WrongTag", 0, 100, "QX7VINFX", false},
    {"EmptyBlock", 0, 0, "QX7VINFO", false},
    {"ReachesIntoLocator", 10, 100, "QX7VINFO", false},
    {"OffsetPastEnd", 0xFFFFFFF0u, 100, "QX7VINFO", false},
};

class Locator : public ::testing::TestWithParam<LocatorCase> {};

TEST_P(Locator, PointsInsideTheFileOrIsNoLocator) {
  const LocatorCase& c = GetParam();
  std::string tail(kLocatorSize, '\0');
  std::memcpy(tail.data(), &c.offset, 4);
  std::memcpy(tail.data() + 4, &c.length, 4);
  std::memcpy(tail.data() + 8, c.tag, 8);
  // Both start at 7 so that a write on the failure path shows up in the sum of 14 below.
  uint64_t offset = 7;
  uint32_t length = 7;
  EXPECT_EQ(ReadLocator(tail, 100 + kLocatorSize, offset, length), c.found);
  if (!c.found) {
    EXPECT_EQ(offset + length, 14u) << "out-parameters stay untouched";
  }
}

INSTANTIATE_TEST_SUITE_P(Tails, Locator, ::testing::ValuesIn(kLocatorCases),
                         [](const auto& row) { return std::string(row.param.name); });

struct DottedCase {
  const char* name;
  const char* text;
  bool ok;
  const char* dotted;
};

const DottedCase kDottedCases[] = {
    {"Four", "2.1.2.117", true, "2.1.2.117"},
    {"Two", "2.11", true, "2.11.0.0"},
    {"One", "3", true, "3.0.0.0"},
    {"Largest", "65535.0.0.65535", true, "65535.0.0.65535"},
    {"PartTooLarge", "65536.0", false, ""},
    {"Five", "1.2.3.4.5", false, ""},
    {"EmptyPart", "1..2", false, ""},
    {"Letters", "1.2a", false, ""},
    {"Empty", "", false, ""},
};

class Dotted : public ::testing::TestWithParam<DottedCase> {};

TEST_P(Dotted, ParsesOneToFourParts) {
  FileVersion v;
  ASSERT_EQ(ParseDottedVersion(GetParam().text, v), GetParam().ok);
  if (GetParam().ok) {
    EXPECT_EQ(DottedVersion(v), GetParam().dotted);
  }
}

INSTANTIATE_TEST_SUITE_P(Versions, Dotted, ::testing::ValuesIn(kDottedCases),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(VersionResource, ComparesPartByPart) {
  FileVersion a, b;
  // Parts compare as numbers: 11 is newer than 2, although the text "2.11" sorts before "2.2".
  ASSERT_TRUE(ParseDottedVersion("2.11.0.0", a));
  ASSERT_TRUE(ParseDottedVersion("2.2.9.9", b));
  EXPECT_EQ(CompareVersions(a, b), 1);
  EXPECT_EQ(CompareVersions(b, a), -1);
  EXPECT_EQ(CompareVersions(a, a), 0);
}

TEST(VersionResource, TruncatedTreesAreRefused) {
  std::string block = Sample();
  Node root;
  EXPECT_FALSE(ReadRoot(std::string_view(block).substr(0, 60), root));
  std::string bad = block;
  // Clears the low byte of the little-endian signature; the lengths and the key stay valid, so the
  // signature check alone has to refuse the tree.
  bad[40] = 0;  // signature
  EXPECT_FALSE(ReadRoot(bad, root));
}

}  // namespace
