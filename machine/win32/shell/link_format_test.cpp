#include "win32/shell/link_format.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

namespace qx7::machine::shell {
namespace {

LinkData CommandWindow() {
  LinkData link;
  link.fileAttributes = 0x20;
  link.creationTime = 0x01D0000011112222ull;
  link.accessTime = 0x01D0000033334444ull;
  link.writeTime = 0x01D0000055556666ull;
  link.fileSize = 1234;
  link.iconIndex = -2;
  link.showCommand = kShowMaximized;
  link.hotKey = 0x0651;
  link.hasLinkInfo = true;
  link.driveType = 3;
  link.driveSerial = 0x1234ABCD;
  link.volumeLabel = "QX7DISK";
  link.localBasePath = "C:\\QX7\\BIN\\qx7cmd.exe";
  link.description = "QX7 Command Window";
  link.relativePath = "..\\QX7\\BIN\\qx7cmd.exe";
  link.workingDirectory = "C:\\QX7\\BIN";
  link.arguments = "qx7.exe";
  link.iconLocation = "C:\\QX7\\BIN\\qx7clp.ico";
  return link;
}

void ExpectSame(const LinkData& a, const LinkData& b) {
  EXPECT_EQ(a.fileAttributes, b.fileAttributes);
  EXPECT_EQ(a.creationTime, b.creationTime);
  EXPECT_EQ(a.accessTime, b.accessTime);
  EXPECT_EQ(a.writeTime, b.writeTime);
  EXPECT_EQ(a.fileSize, b.fileSize);
  EXPECT_EQ(a.iconIndex, b.iconIndex);
  EXPECT_EQ(a.showCommand, b.showCommand);
  EXPECT_EQ(a.hotKey, b.hotKey);
  EXPECT_EQ(a.unicode, b.unicode);
  EXPECT_EQ(a.hasLinkInfo, b.hasLinkInfo);
  EXPECT_EQ(a.driveType, b.driveType);
  EXPECT_EQ(a.driveSerial, b.driveSerial);
  EXPECT_EQ(a.volumeLabel, b.volumeLabel);
  EXPECT_EQ(a.localBasePath, b.localBasePath);
  EXPECT_EQ(a.description, b.description);
  EXPECT_EQ(a.relativePath, b.relativePath);
  EXPECT_EQ(a.workingDirectory, b.workingDirectory);
  EXPECT_EQ(a.arguments, b.arguments);
  EXPECT_EQ(a.iconLocation, b.iconLocation);
}

uint32_t U32At(const std::vector<uint8_t>& b, size_t at) {
  uint32_t v;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}

void PutU32(std::vector<uint8_t>& b, size_t at, uint32_t v) { std::memcpy(b.data() + at, &v, 4); }

TEST(LinkFormat, HeaderIsThePublishedOne) {
  auto bytes = WriteLink(CommandWindow(), 1252);
  ASSERT_GE(bytes.size(), 76u);
  EXPECT_EQ(U32At(bytes, 0), 0x4Cu);
  const uint8_t clsid[16] = {0x01, 0x14, 0x02, 0, 0, 0, 0, 0, 0xC0, 0, 0, 0, 0, 0, 0, 0x46};
  EXPECT_EQ(std::memcmp(bytes.data() + 4, clsid, 16), 0);
  EXPECT_EQ(U32At(bytes, 0x14), kHasLinkInfo | kHasName | kHasRelativePath | kHasWorkingDir | kHasArguments |
                                    kHasIconLocation | kIsUnicode);
  EXPECT_EQ(U32At(bytes, 0x34), 1234u);
  EXPECT_EQ(U32At(bytes, 0x3C), kShowMaximized);
  EXPECT_EQ(U32At(bytes, bytes.size() - 4), 0u) << "ends in the terminal block";
}

struct RoundTripCase {
  const char* name;
  LinkData link;
  unsigned codePage;
};
void PrintTo(const RoundTripCase& c, std::ostream* os) { *os << c.name; }

LinkData Ansi() {
  LinkData l = CommandWindow();
  l.unicode = false;
  return l;
}
LinkData WithoutLinkInfo() {
  LinkData l = CommandWindow();
  l.hasLinkInfo = false;
  l.driveType = l.driveSerial = 0;
  l.volumeLabel = l.localBasePath = "";
  return l;
}
LinkData Empty() { return LinkData{}; }
LinkData DoubleByte() {
  LinkData l = CommandWindow();
  l.description = "\x83\x65\x83\x58\x83\x67";
  l.localBasePath = "C:\\\x83\x65\x83\x58\x83\x67\\a.exe";
  return l;
}
LinkData DoubleByteAnsi() {
  LinkData l = DoubleByte();
  l.unicode = false;
  return l;
}

const RoundTripCase kRoundTrips[] = {
    {"UnicodeStrings", CommandWindow(), 1252}, {"AnsiStrings", Ansi(), 1252},
    {"NoLinkInfo", WithoutLinkInfo(), 1252},   {"NothingSet", Empty(), 1252},
    {"DoubleByteUnicode", DoubleByte(), 932},  {"DoubleByteAnsi", DoubleByteAnsi(), 932},
};

class LinkRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(LinkRoundTrip, ReadsWhatWasWritten) {
  auto bytes = WriteLink(GetParam().link, GetParam().codePage);
  LinkData back;
  ASSERT_EQ(ReadLink(bytes, GetParam().codePage, back), "");
  ExpectSame(back, GetParam().link);
  EXPECT_EQ(LinkTarget(back), GetParam().link.localBasePath);
}

// A file cut anywhere is refused: every structure's size is checked against what is left.
TEST_P(LinkRoundTrip, EveryCutIsRefused) {
  auto bytes = WriteLink(GetParam().link, GetParam().codePage);
  for (size_t n = 0; n < bytes.size(); ++n) {
    LinkData out;
    out.description = "untouched";
    EXPECT_NE(ReadLink(std::span<const uint8_t>(bytes.data(), n), GetParam().codePage, out), "") << n;
    EXPECT_EQ(out.description, "untouched") << n;
  }
}

INSTANTIATE_TEST_SUITE_P(Links, LinkRoundTrip, ::testing::ValuesIn(kRoundTrips),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(LinkFormat, ShowCommandsALinkCannotKeepAreWrittenNormal) {
  LinkData link = CommandWindow();
  link.showCommand = 0;  // SW_HIDE
  auto bytes = WriteLink(link, 1252);
  EXPECT_EQ(U32At(bytes, 0x3C), kShowNormal);
  PutU32(bytes, 0x3C, 5);
  LinkData back;
  ASSERT_EQ(ReadLink(bytes, 1252, back), "");
  EXPECT_EQ(back.showCommand, kShowNormal);
}

// Layout of CommandWindow()'s LinkInfo, as the writer lays it out: it starts right after the
// header at 76, the VolumeID at 76 + 0x1C.
constexpr size_t kInfo = 76;
constexpr size_t kVolume = kInfo + 0x1C;

struct BadCase {
  const char* name;
  size_t at;       // where a 32-bit value is put
  uint32_t value;
};
void PrintTo(const BadCase& c, std::ostream* os) { *os << c.name; }

const BadCase kBadCases[] = {
    {"HeaderSizeWrong", 0, 0x4D},
    {"ClassWrong", 4, 0x00021402},
    {"IdListFlagWithoutList", 0x14, kHasLinkTargetIdList | kHasLinkInfo | kIsUnicode},
    {"LinkInfoSizePastEnd", kInfo, 0x10000},
    {"LinkInfoSizeBelowHeader", kInfo, 0x10},
    {"LinkInfoHeaderSizePastInfo", kInfo + 4, 0x1000},
    {"VolumeIdOffsetPastInfo", kInfo + 12, 0x1000},
    {"VolumeIdOffsetInsideHeader", kInfo + 12, 4},
    {"LocalBasePathOffsetPastInfo", kInfo + 16, 0x1000},
    {"NetworkOffsetPastInfo", kInfo + 8, 3},  // claims a network part at offset 0
    {"SuffixOffsetPastInfo", kInfo + 24, 0x1000},
    {"VolumeIdSizePastInfo", kVolume, 0x1000},
    {"VolumeLabelOffsetPastVolumeId", kVolume + 12, 0x100},
};

class LinkRefused : public ::testing::TestWithParam<BadCase> {};

TEST_P(LinkRefused, WithAReasonAndNothingRead) {
  auto bytes = WriteLink(CommandWindow(), 1252);
  PutU32(bytes, GetParam().at, GetParam().value);
  LinkData out;
  out.arguments = "untouched";
  EXPECT_NE(ReadLink(bytes, 1252, out), "");
  EXPECT_EQ(out.arguments, "untouched");
}

INSTANTIATE_TEST_SUITE_P(Fields, LinkRefused, ::testing::ValuesIn(kBadCases),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(LinkFormat, StringsAndBlocksThatRunPastTheEndAreRefused) {
  LinkData link;
  link.description = "abc";
  auto bytes = WriteLink(link, 1252);
  // Header, then the description's count at 76.
  auto longString = bytes;
  longString[76] = 0xFF;
  LinkData out;
  EXPECT_NE(ReadLink(longString, 1252, out), "");
  // A block claiming more than is there.
  auto longBlock = bytes;
  PutU32(longBlock, longBlock.size() - 4, 0x100);
  EXPECT_NE(ReadLink(longBlock, 1252, out), "");
  // A block too small to hold its signature.
  auto tinyBlock = bytes;
  PutU32(tinyBlock, tinyBlock.size() - 4, 6);
  tinyBlock.insert(tinyBlock.end(), {0, 0, 0, 0, 0, 0});
  EXPECT_NE(ReadLink(tinyBlock, 1252, out), "");
  // The local base path's zero overwritten: the string would run out of its LinkInfo.
  LinkData info = CommandWindow();
  info.description.clear();
  auto unterminated = WriteLink(info, 1252);
  size_t suffix = kInfo + U32At(unterminated, kInfo + 24);
  unterminated[suffix - 1] = 'x';   // the base path's zero
  unterminated[suffix] = 'x';       // the suffix's own zero, the last byte of the LinkInfo
  EXPECT_NE(ReadLink(unterminated, 1252, out), "");
}

TEST(LinkFormat, ItemIdListsAndExtraBlocksOfOtherWritersAreSkipped) {
  auto plain = WriteLink(CommandWindow(), 1252);
  std::vector<uint8_t> bytes(plain.begin(), plain.begin() + 76);
  PutU32(bytes, 0x14, U32At(bytes, 0x14) | kHasLinkTargetIdList);
  // A list of one 6-byte item and the terminal zero: 8 bytes after its own size.
  const uint8_t list[] = {8, 0, 6, 0, 'a', 'b', 'c', 'd', 0, 0};
  bytes.insert(bytes.end(), std::begin(list), std::end(list));
  bytes.insert(bytes.end(), plain.begin() + 76, plain.end() - 4);
  // A 12-byte extra block before the terminal one.
  const uint8_t block[] = {12, 0, 0, 0, 0x02, 0, 0, 0xA0, 1, 2, 3, 4};
  bytes.insert(bytes.end(), std::begin(block), std::end(block));
  bytes.insert(bytes.end(), {0, 0, 0, 0});
  LinkData back;
  ASSERT_EQ(ReadLink(bytes, 1252, back), "");
  ExpectSame(back, CommandWindow());

  auto badItem = bytes;
  badItem[78] = 9;  // the item runs past its list
  EXPECT_NE(ReadLink(badItem, 1252, back), "");
}

// Other writers may keep the volume label in UTF-16 (label offset 0x14 and a second offset).
TEST(LinkFormat, AUtf16VolumeLabelIsRead) {
  LinkData link = CommandWindow();
  link.volumeLabel = "ab";  // VolumeID: 16 header bytes and "ab\0", 19 bytes
  auto bytes = WriteLink(link, 1252);
  // Rewrite the VolumeID in place as 0x14 header bytes and u"a\0": 24 bytes, 5 more than
  // before, which moves everything after it.
  std::vector<uint8_t> volume(24, 0);
  auto put = [&](size_t at, uint32_t v) { std::memcpy(volume.data() + at, &v, 4); };
  put(0, 24);
  put(4, link.driveType);
  put(8, link.driveSerial);
  put(12, 0x14);
  put(16, 0x14);  // the UTF-16 label right after the five fields
  volume[20] = 'Q';
  bytes.erase(bytes.begin() + kVolume, bytes.begin() + kVolume + 19);
  bytes.insert(bytes.begin() + kVolume, volume.begin(), volume.end());
  PutU32(bytes, kInfo, U32At(bytes, kInfo) + 5);
  PutU32(bytes, kInfo + 16, U32At(bytes, kInfo + 16) + 5);
  PutU32(bytes, kInfo + 24, U32At(bytes, kInfo + 24) + 5);
  LinkData back;
  ASSERT_EQ(ReadLink(bytes, 1252, back), "");
  EXPECT_EQ(back.volumeLabel, "Q");
  EXPECT_EQ(back.localBasePath, link.localBasePath);
  EXPECT_EQ(back.arguments, link.arguments);

  auto unterminated = bytes;
  unterminated[kVolume + 22] = 'x';  // the label's zero
  unterminated[kVolume + 23] = 'x';
  EXPECT_NE(ReadLink(unterminated, 1252, back), "");
}

// Any single byte changed, to each of a few values: the reader either reads a link whose
// texts come from the file's own bytes or refuses it, and never reads outside the bytes
// (the sanitizer build checks that part).
TEST(LinkFormat, EveryChangedByteReadsOrIsRefused) {
  for (bool unicode : {true, false}) {
    LinkData link = CommandWindow();
    link.unicode = unicode;
    const auto good = WriteLink(link, 1252);
    for (size_t at = 0; at < good.size(); ++at) {
      for (uint8_t value : {uint8_t{0x00}, uint8_t{0x01}, uint8_t{0x7F}, uint8_t{0xFF}}) {
        auto bytes = good;
        bytes[at] = value;
        LinkData out;
        if (!ReadLink(bytes, 1252, out).empty()) continue;
        size_t texts = out.description.size() + out.relativePath.size() + out.workingDirectory.size() +
                       out.arguments.size() + out.iconLocation.size() + out.localBasePath.size() +
                       out.volumeLabel.size() + out.commonPathSuffix.size();
        EXPECT_LE(texts, bytes.size()) << at << "=" << int{value};
      }
    }
  }
}

TEST(LinkFormat, TheTargetJoinsBasePathAndSuffix) {
  LinkData link;
  link.localBasePath = "C:\\QX7";
  link.commonPathSuffix = "BIN\\qx7cmd.exe";
  EXPECT_EQ(LinkTarget(link), "C:\\QX7\\BIN\\qx7cmd.exe");
  link.localBasePath = "C:\\";
  EXPECT_EQ(LinkTarget(link), "C:\\BIN\\qx7cmd.exe");
}

}  // namespace
}  // namespace qx7::machine::shell
