#include "setup/base/install_state.h"

#include <cstring>

namespace qx7::setup {

namespace {

constexpr ComponentRecord kCatalogue[kComponentCount] = {
    {"www", "World Wide Web Connection", "install\\www.fls", 0, 0, ComponentBit(0), 0},
    {"adt", "Application Development Tools", "install\\adt.fls", 0, 0, ComponentBit(1), 0},
    {"common", "Common Building Blocks", "install\\common.fls", 0, 0, ComponentBit(2), 0},
    {"engn", "Engine Parts", "install\\engn.fls", 0, 0, ComponentBit(3), 0},
    {"cengn", "Common Engine Parts", "install\\cengn.fls", 0, 0, ComponentBit(4), 0},
    {"cs", "Client Server Support", "install\\cs.fls", 0, 0, ComponentBit(5), 0},
    {"clp", "Command Language Processor", "install\\clp.fls", 0, 0, ComponentBit(6), 0},
    {"hxgt", "HXGT Files", "install\\hxgt.fls", 0, 0, ComponentBit(7), 0},
    {"server", "Server Parts", "install\\server.fls", 0, 0, ComponentBit(8), 0},
    {"docad", "ADT Documentation", "install\\docad.fls", 0, 0, ComponentBit(9), 0},
    {"docbd", "Base Documentation", "install\\docbd.fls", 0, 0, ComponentBit(10), 0},
    {"docdu", "HXGT User's Guide", "install\\docdu.fls", 0, 0, ComponentBit(11), 0},
    {"docig", "Information and Concepts Guide", "install\\docig.fls", 0, 0, ComponentBit(12), 0},
    {"docmr", "Messages Reference", "install\\docmr.fls", 0, 0, ComponentBit(13), 0},
    {"docpd", "Problem Determination Guide", "install\\docdc.fls", 0, 0, ComponentBit(14), 0},
    {"docsr", "SQL Reference", "install\\docsr.fls", 0, 0, ComponentBit(15), 0},
    {"dbnav", "Database Navigator", "install\\dbnav.fls", 0, 0, ComponentBit(16), 8288},
    {"pe", "Plan Explorer", "install\\plnexp.fls", 0, 0, ComponentBit(17), 8289},
    {"pmon", "Performance Monitor", "install\\pmon.fls", 0, 0, ComponentBit(18), 8290},
    {"docs", "Documentation", "install\\docs.fls", 0, 0, ComponentBit(19), 8282},
    {"odbc", "ZOR QX7 ODBC Driver", "install\\odbc.fls", 0, 0, ComponentBit(20), 8283},
    {"samples", "SDK Sample Programs", "install\\sample.fls", 0, 0, ComponentBit(21), 8284},
    {"config", "QX7 Data Sources Setup Tool", "install\\config.fls", 0, 0, ComponentBit(22), 8285},
    {"sna", "Integrated SNA Support", "install\\sna.fls", 0, 0, ComponentBit(23), 8286},
    {"jap", "Japanese Conversion Support", "install\\japcv.fls", 0, 0, ComponentBit(24), 8291},
    {"kor", "Korean Conversion Support", "install\\korcv.fls", 0, 0, ComponentBit(25), 8292},
    {"schin", "Simplified Chinese Conversion Support", "install\\schcv.fls", 0, 0, ComponentBit(26), 8293},
    {"tchin", "Traditional Chinese Conversion Support", "install\\tchcv.fls", 0, 0, ComponentBit(27), 8294},
};

struct EditionRowData {
  const char* name;
  uint32_t base;
  uint32_t optional;
  Level level;
};

const EditionRowData kEditions[kEditionCount] = {
    {"QX7 Server", 0x03E80000, 0x0002FF8F, {2, 1, 2}},
    {"QX7 Single-User", 0x07A00000, 0x0006FFCF, {2, 1, 2}},
    {"HXGT Multi-User Gateway", 0x02F00000, 0x00034F8F, {2, 3, 2}},
    {"HXGT Single-User", 0x02B00000, 0x00034FBF, {2, 4, 0}},
    {"QX7 Software Developer's Kit", 0x06200000, 0x00067FC0, {2, 1, 2}},
    {"QX7 World Wide Web Connection", 0x0A000000, 0x00004000, {2, 1, 2}},
    {"QX7 Runtime Kit", 0x02000000, 0x00004F80, {2, 1, 2}},
};

const EnvironmentSetting kFixedEnvironment[] = {
    {"Path", "BIN", 1, 1, 0, 0},     {"Path", "FUNCTION", 1, 1, 0, 0}, {"Lib", "LIB", 1, 1, 0, 0},
    {"Include", "INCLUDE", 1, 1, 0, 1}, {"QX7PATH", "", 1, 1, 1, 0},     {"QX7INSTANCE", "QX7", 1, 0, 1, 0},
    {"BOOKSHELF", "BOOK", 1, 1, 0, 1}, {"HELP", "HELP", 1, 1, 0, 1},
};

const char* const kResponseKeywords[] = {"FILE", "REBOOT", "WWW_DIR", "CGI_BIN_DIR", "HTML_DIR"};
const char* const kResponseStart[] = {"", "N", "", "", ""};

const char* const kEnvironmentKeywords[] = {
    "QX7BQTIME",   "QX7BQTRY",      "QX7CHKPTR",        "QX7DBDFT",         "QX7IQTIME",     "QX7LOADREC",
    "QX7OPTIONS",  "QX7RQTIME",     "QX7ACCOUNT",       "QX7COMM",          "QX7NBADAPTERS", "QX7NBCHECKUPTIME",
    "QX7NBINTRLISTENS", "QX7NBRECVBUFFSIZE", "QX7NBRECVNCBS", "QX7NBSENDNCBS", "QX7NBSESSIONS"};

struct ParameterRow {
  const char* name;
  uint32_t type, token, length, windows95;
};

const ParameterRow kParameters[] = {
    {"AGENTPRI", 2, 26, 0, 1},        {"AGENT_STACK_SZ", 4, 61, 0, 1}, {"ASLHEAPSZ", 5, 15, 0, 1},
    {"AUTHENTICATION", 4, 78, 0, 1},  {"BACKBUFSZ", 5, 18, 0, 1},      {"CPUSPEED", 6, 42, 0, 1},
    {"DFTDBPATH", 1, 27, 1025, 1},    {"DFT_MON_BUFPOOL", 1, 33, 4, 1}, {"DFT_MON_LOCK", 1, 34, 4, 1},
    {"DFT_MON_SORT", 1, 35, 4, 1},    {"DFT_MON_STMT", 1, 31, 4, 1},   {"DFT_MON_TABLE", 1, 32, 4, 1},
    {"DFT_MON_UOW", 0, 30, 0, 1},     {"DIAGLEVEL", 4, 64, 0, 1},      {"DIAGPATH", 1, 65, 1025, 1},
    {"DIR_CACHE", 4, 40, 0, 1},       {"DIR_OBJ_NAME", 1, 75, 256, 1}, {"DIR_PATH_NAME", 1, 74, 1025, 1},
    {"DOS_RQRIOBLK", 4, 72, 0, 1},    {"DRDA_HEAP_SZ", 4, 41, 0, 1},   {"FILESERVER", 1, 47, 49, 1},
    {"INDEXREC", 4, 20, 0, 1},        {"IPX_SOCKET", 1, 71, 5, 1},     {"KEEPDARI", 4, 81, 0, 1},
    {"MAXAGENTS", 5, 12, 0, 1},       {"MAXCAGENTS", 3, 13, 0, 1},     {"MAXDARI", 3, 80, 0, 1},
    {"MAXTOTFILOP", 4, 45, 0, 1},     {"MAX_IDLEAGENTS", 4, 60, 0, 1}, {"MIN_PRIV_MEM", 5, 43, 0, 1},
    {"MON_HEAP_SZ", 4, 79, 0, 1},     {"NNAME", 1, 7, 9, 1},           {"NUMDB", 4, 6, 0, 1},
    {"OBJECTNAME", 1, 48, 49, 1},     {"PRIV_MEM_THRESH", 3, 44, 0, 1}, {"QUERY_HEAP_SZ", 3, 49, 0, 1},
    {"RESTBUFSZ", 5, 19, 0, 1},       {"RESYNC_INTERVAL", 4, 68, 0, 1}, {"RQRIOBLK", 4, 1, 0, 1},
    {"SHEAPTHRES", 5, 21, 0, 1},      {"SPM_LOG_FILE_SZ", 3, 90, 0, 1}, {"SPM_MAX_RESYNC", 3, 91, 0, 1},
    {"SPM_NAME", 1, 92, 9, 1},        {"SQLSTMTSZ", 5, 17, 0, 1},      {"SVCENAME", 1, 24, 15, 1},
    {"SYSADM_GROUP", 1, 39, 17, 0},   {"SYSCTRL_GROUP", 1, 63, 17, 0}, {"SYSMAINT_GROUP", 1, 62, 17, 0},
    {"TM_DATABASE", 1, 67, 17, 1},    {"TPNAME", 1, 25, 65, 1},        {"TP_MON_NAME", 1, 66, 20, 1},
    {"UDF_MEM_SZ", 4, 69, 0, 1},
};

}  // namespace

SetupRun::SetupRun() {
  for (int r = 0; r < kComponentCount; ++r) components[r] = kCatalogue[r];
  for (int e = 0; e < kEditionCount; ++e) {
    editions[e].name = kEditions[e].name;
    editions[e].baseMask = kEditions[e].base;
    editions[e].optionalMask = kEditions[e].optional;
    editions[e].newLevel = kEditions[e].level;
  }
  environment.assign(std::begin(kFixedEnvironment), std::end(kFixedEnvironment));
  for (size_t i = 0; i < std::size(kResponseKeywords); ++i)
    responseKeywords.push_back({kResponseKeywords[i], kResponseStart[i]});
  for (const char* name : kEnvironmentKeywords) environmentKeywords.push_back({name, ""});
  for (const auto& p : kParameters)
    configurationParameters.push_back({p.name, "", p.type, p.token, p.length, p.windows95});
}

KeywordRow* SetupRun::ResponseKeyword(const char* name) {
  for (auto& row : responseKeywords)
    if (row.name == name) return &row;
  return nullptr;
}

const KeywordRow* SetupRun::ResponseKeyword(const char* name) const {
  for (const auto& row : responseKeywords)
    if (row.name == name) return &row;
  return nullptr;
}

}  // namespace qx7::setup
