/*
 * Gives a new SetupRun its starting tables. The constructor takes components and editions from the
 * product catalogue, and environment settings, keywords and configuration parameters from the
 * constant tables here. The run then works on its own rows, so changes to them never reach the
 * constants. ResponseKeyword finds a response file row by name in the run's copy.
 */
#include "setup/base/install_state.h"

#include <cstring>

#include "product/catalogue.h"

namespace qx7::setup {

namespace {

// The constructor walks the catalogue with this program's own counts, and component masks depend
// on row numbers. A catalogue with other counts, or with one of these four rows moved, must stop
// the build instead of shifting bits.
static_assert(product::kCatalogueComponentCount == kComponentCount && product::kCatalogueEditionCount == kEditionCount);
static_assert(product::kFirstAdditionalRow == kRowDbnav && product::kWebConnectionRow == kWebConnection &&
              product::kRuntimeKitRow == kRuntimeKit);

// The custom page's titles of the additional components (string resources of the dialog
// library); base rows have none.
constexpr int32_t kTitleIds[kComponentCount] = {0,    0,    0,    0,    0,    0,    0,    0,    0,    0,
                                                0,    0,    0,    0,    0,    0,    8288, 8289, 8290, 8282,
                                                8283, 8284, 8285, 8286, 8291, 8292, 8293, 8294};

// The numbers are valueType, underInstallDir, setWhole and prepend, in that order. The "Include"
// row (1, 1, 0, 1) is thus type 1, under the install directory, not set whole, and prepended.
const EnvironmentSetting kFixedEnvironment[] = {
    {"Path", "BIN", 1, 1, 0, 0},     {"Path", "FUNCTION", 1, 1, 0, 0}, {"Lib", "LIB", 1, 1, 0, 0},
    {"Include", "INCLUDE", 1, 1, 0, 1}, {"QX7PATH", "", 1, 1, 1, 0},     {"QX7INSTANCE", "QX7", 1, 0, 1, 0},
    {"BOOKSHELF", "BOOK", 1, 1, 0, 1}, {"HELP", "HELP", 1, 1, 0, 1},
};

const char* const kResponseKeywords[] = {"FILE", "REBOOT", "WWW_DIR", "CGI_BIN_DIR", "HTML_DIR"};
// Matched to kResponseKeywords by position, so REBOOT starts as "N" and the others empty. A
// keyword added above needs an entry here too, or the constructor reads past the end.
const char* const kResponseStart[] = {"", "N", "", "", ""};

const char* const kEnvironmentKeywords[] = {
    "QX7BQTIME",   "QX7BQTRY",      "QX7CHKPTR",        "QX7DBDFT",         "QX7IQTIME",     "QX7LOADREC",
    "QX7OPTIONS",  "QX7RQTIME",     "QX7ACCOUNT",       "QX7COMM",          "QX7NBADAPTERS", "QX7NBCHECKUPTIME",
    "QX7NBINTRLISTENS", "QX7NBRECVBUFFSIZE", "QX7NBRECVNCBS", "QX7NBSENDNCBS", "QX7NBSESSIONS"};

// One constant row of the configuration parameters; the run's own row adds a value. "DFTDBPATH",
// 1, 27, 1025, 1 reads as type 1, token 27, length 1025, windows95 1. In the table below the type
// 1 rows have a length and the others have 0, and only the three SYS..._GROUP rows have windows95
// 0.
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
  for (int r = 0; r < kComponentCount; ++r) {
    const product::CatalogueComponent& c = product::kCatalogueComponents[r];
    // The values follow the member order of ComponentRecord, with both reference counts at 0. Row
    // 16, for example, gets bit 1 << 11 (0x800) and title 8288; row 27 gets bit 1.
    components[r] = {c.shortName, c.description, c.fileList, 0, 0, ComponentBit(r), kTitleIds[r]};
  }
  for (int e = 0; e < kEditionCount; ++e) {
    const product::CatalogueEdition& row = product::kCatalogueEditions[e];
    // ProductRecord gives name and the two masks no initial value, so this loop must reach every
    // edition. The installed, counted and selected marks and the installed level keep their zero
    // defaults.
    editions[e].name = row.name;
    editions[e].baseMask = row.baseMask;
    editions[e].optionalMask = row.optionalMask;
    editions[e].newLevel = {row.level[0], row.level[1], row.level[2]};
  }
  environment.assign(std::begin(kFixedEnvironment), std::end(kFixedEnvironment));
  for (size_t i = 0; i < std::size(kResponseKeywords); ++i)
    responseKeywords.push_back({kResponseKeywords[i], kResponseStart[i]});
  for (const char* name : kEnvironmentKeywords) environmentKeywords.push_back({name, ""});
  // Every parameter starts with an empty value; the rest is copied from the table.
  for (const auto& p : kParameters)
    configurationParameters.push_back({p.name, "", p.type, p.token, p.length, p.windows95});
}

// The comparison is exact, including case: "FILE" is found, "file" gives null. The pointer leads
// into the responseKeywords vector, so adding rows to it can leave the pointer dangling.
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
