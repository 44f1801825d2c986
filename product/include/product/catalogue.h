// The product's catalogue as its registry tree and its install directory record it: the 28
// components (registry key names under SOFTWARE\ZOR\QX7\Components, installed file lists)
// and the 7 editions (key names under SOFTWARE\ZOR\QX7, component masks). The setup builds
// its tables from these rows and the uninstaller reads the tree back with them. Row r owns
// the bit 2^(27 - r) of every component mask; rows 0 to 15 are the base components an
// edition counts and lists, rows 16 to 27 the additional components counted once.
#pragma once

#include <cstdint>

namespace qx7::product {

struct CatalogueComponent {
  const char* shortName;    // the setup script's section of its files
  const char* description;  // its key under the product's "Components" tree
  const char* fileList;     // its installed file list, relative to the install directory
};

inline constexpr int kCatalogueComponentCount = 28;
inline constexpr int kFirstAdditionalRow = 16;
inline constexpr CatalogueComponent kCatalogueComponents[kCatalogueComponentCount] = {
    {"www", "World Wide Web Connection", "install\\www.fls"},
    {"adt", "Application Development Tools", "install\\adt.fls"},
    {"common", "Common Building Blocks", "install\\common.fls"},
    {"engn", "Engine Parts", "install\\engn.fls"},
    {"cengn", "Common Engine Parts", "install\\cengn.fls"},
    {"cs", "Client Server Support", "install\\cs.fls"},
    {"clp", "Command Language Processor", "install\\clp.fls"},
    {"hxgt", "HXGT Files", "install\\hxgt.fls"},
    {"server", "Server Parts", "install\\server.fls"},
    {"docad", "ADT Documentation", "install\\docad.fls"},
    {"docbd", "Base Documentation", "install\\docbd.fls"},
    {"docdu", "HXGT User's Guide", "install\\docdu.fls"},
    {"docig", "Information and Concepts Guide", "install\\docig.fls"},
    {"docmr", "Messages Reference", "install\\docmr.fls"},
    {"docpd", "Problem Determination Guide", "install\\docdc.fls"},
    {"docsr", "SQL Reference", "install\\docsr.fls"},
    {"dbnav", "Database Navigator", "install\\dbnav.fls"},
    {"pe", "Plan Explorer", "install\\plnexp.fls"},
    {"pmon", "Performance Monitor", "install\\pmon.fls"},
    {"docs", "Documentation", "install\\docs.fls"},
    {"odbc", "ZOR QX7 ODBC Driver", "install\\odbc.fls"},
    {"samples", "SDK Sample Programs", "install\\sample.fls"},
    {"config", "QX7 Data Sources Setup Tool", "install\\config.fls"},
    {"sna", "Integrated SNA Support", "install\\sna.fls"},
    {"jap", "Japanese Conversion Support", "install\\japcv.fls"},
    {"kor", "Korean Conversion Support", "install\\korcv.fls"},
    {"schin", "Simplified Chinese Conversion Support", "install\\schcv.fls"},
    {"tchin", "Traditional Chinese Conversion Support", "install\\tchcv.fls"},
};

constexpr uint32_t CatalogueBit(int row) { return 1u << (27 - row); }

struct CatalogueEdition {
  const char* name;   // its key under SOFTWARE\ZOR\QX7
  const char* code;   // the -p code of the setup ("" for the Runtime Kit, which has none)
  uint32_t baseMask;
  uint32_t optionalMask;
  unsigned level[3];  // the version this medium installs
};

inline constexpr int kCatalogueEditionCount = 7;
inline constexpr int kWebConnectionRow = 5;  // never gets a key of its own in the tree
inline constexpr int kRuntimeKitRow = 6;
inline constexpr CatalogueEdition kCatalogueEditions[kCatalogueEditionCount] = {
    {"QX7 Server", "QX7SRV", 0x03E80000, 0x0002FF8F, {2, 1, 2}},
    {"QX7 Single-User", "QX7SU", 0x07A00000, 0x0006FFCF, {2, 1, 2}},
    {"HXGT Multi-User Gateway", "HXGTMU", 0x02F00000, 0x00034F8F, {2, 3, 2}},
    {"HXGT Single-User", "HXGTSU", 0x02B00000, 0x00034FBF, {2, 4, 0}},
    {"QX7 Software Developer's Kit", "SDK", 0x06200000, 0x00067FC0, {2, 1, 2}},
    {"QX7 World Wide Web Connection", "QX7WWW", 0x0A000000, 0x00004000, {2, 1, 2}},
    {"QX7 Runtime Kit", "", 0x02000000, 0x00004F80, {2, 1, 2}},
};

// Files the setup makes after the copy from files of the lists, under names the lists do
// not hold: the gateways' engine files, the Windows 95 variants and the Java samples'
// long names. The uninstaller removes the made file with the listed one.
struct FilePair {
  const char* source;       // as a file list names it
  const char* destination;  // the file made from it, relative to the install directory
};
inline constexpr FilePair kGatewayEngineFiles[] = {
    {"GTWLIB\\qx7syscs.exe", "BIN\\qx7syscs.exe"}, {"GTWLIB\\qx7syscs.dbg", "BIN\\qx7syscs.dbg"},
    {"GTWLIB\\qx7sysc.exe", "BIN\\qx7sysc.exe"},   {"GTWLIB\\qx7sysc.dbg", "BIN\\qx7sysc.dbg"},
    {"GTWLIB\\qx7start.exe", "BIN\\qx7start.exe"}, {"GTWLIB\\qx7start.dbg", "BIN\\qx7start.dbg"},
    {"GTWLIB\\qx7eng.dll", "BIN\\qx7eng.dll"},     {"GTWLIB\\qx7eng.dbg", "BIN\\qx7eng.dbg"},
};
inline constexpr FilePair kGatewaySingleUserEngineFiles[] = {
    {"GTWLIB\\qx7eng.dll", "BIN\\qx7eng.dll"},
    {"GTWLIB\\qx7eng.dbg", "BIN\\qx7eng.dbg"},
};
inline constexpr FilePair kWindows95Variants[] = {
    {"BIN\\qx7cmdw.exe", "BIN\\qx7cmd.exe"},
    {"BIN\\qx7syspw.dll", "BIN\\qx7sysp.dll"},
    {"BIN\\qx7ww.dll", "BIN\\qx7w.dll"},
    {"BIN\\qx7cliww.dll", "BIN\\qx7cliw.dll"},
};
// Renamed: the listed name is gone after the copy.
inline constexpr FilePair kJavaSampleNames[] = {
    {"SAMPLES\\JAVA\\QX7Applt.jav", "SAMPLES\\JAVA\\QX7Applt.java"},
    {"SAMPLES\\JAVA\\QX7Appl.jav", "SAMPLES\\JAVA\\QX7Appl.java"},
    {"SAMPLES\\JAVA\\QX7Udf.jav", "SAMPLES\\JAVA\\QX7Udf.java"},
    {"SAMPLES\\JAVA\\QX7Stp.jav", "SAMPLES\\JAVA\\QX7Stp.java"},
};

}  // namespace qx7::product
