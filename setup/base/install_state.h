// The run's state: InstallState, the edition table, the component catalogue, the
// environment settings and the keyword tables. One SetupRun is built on the stack by the
// program's entry and passed by reference to every phase; nothing of it is global, so a
// test can run many setups in one process. Every member starts at the value a fresh run
// starts with.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "setup/base/registry_functions.h"

namespace qx7::setup {

// Component bits: catalogue row r owns 2^(27 - r).
constexpr uint32_t ComponentBit(int row) { return 1u << (27 - row); }
constexpr int kComponentCount = 28;
constexpr int kEditionCount = 7;

// Catalogue rows, in table order (the values never change: masks and file lists rely on them).
enum CatalogueRow : int {
  kRowWww = 0,
  kRowAdt = 1,
  kRowCommon = 2,
  kRowEngn = 3,
  kRowCengn = 4,
  kRowCs = 5,
  kRowClp = 6,
  kRowHxgt = 7,
  kRowServer = 8,
  kRowDocad = 9,   // the seven books: rows 9 to 15
  kRowDocbd = 10,
  kRowDocdu = 11,
  kRowDocig = 12,
  kRowDocmr = 13,
  kRowDocpd = 14,
  kRowDocsr = 15,
  kRowDbnav = 16,  // the first of the rows the custom page offers
  kRowPe = 17,
  kRowPmon = 18,
  kRowDocs = 19,
  kRowOdbc = 20,
  kRowSamples = 21,
  kRowConfig = 22,
  kRowSna = 23,
  kRowJap = 24,    // the four conversion languages: rows 24 to 27
  kRowKor = 25,
  kRowSchin = 26,
  kRowTchin = 27,
};

// The rows of a group, and their bits in a component mask.
constexpr int kToolRows[3] = {kRowDbnav, kRowPe, kRowPmon};
constexpr int kLanguageRows[4] = {kRowJap, kRowKor, kRowSchin, kRowTchin};
constexpr uint32_t RowBits(int first, int last) {
  uint32_t bits = 0;
  for (int r = first; r <= last; ++r) bits |= ComponentBit(r);
  return bits;
}
constexpr uint32_t kDocumentationBits = RowBits(kRowDocad, kRowDocsr);  // 0x0007F000
constexpr uint32_t kToolBits = RowBits(kRowDbnav, kRowPmon);            // 0x00000E00
constexpr uint32_t kLanguageBits = RowBits(kRowJap, kRowTchin);         // 0x0000000F
static_assert(kDocumentationBits == 0x0007F000 && kToolBits == 0x00000E00 && kLanguageBits == 0xF);

// Edition rows, in table order.
enum EditionRow : int {
  kServer = 0,
  kSingleUser = 1,
  kGatewayMultiUser = 2,
  kGatewaySingleUser = 3,
  kDevelopersKit = 4,
  kWebConnection = 5,
  kRuntimeKit = 6,
};

struct ComponentRecord {
  const char* shortName;      // also the setup script section of its files
  const char* description;    // also its key name under the product's "Components" tree
  const char* fileList;       // relative to the install directory
  uint32_t referenceCount = 0;
  uint32_t referenceIncrement = 0;
  uint32_t bit;
  int32_t titleId;            // string resource of the dialog library; 0 for base rows
};

struct Level {
  uint32_t version = 0;
  uint32_t release = 0;
  uint32_t modification = 0;
};

struct ProductRecord {
  const char* name;           // also the edition's key name in the product's registry tree
  uint32_t installed = 0;
  // The edition's base components were counted by an earlier run although it has no
  // "CurrentVersion" key (the web connection edition): it adds nothing to the counts again.
  uint32_t counted = 0;
  uint32_t selected = 0;
  uint32_t baseMask;
  uint32_t optionalMask;
  Level installedLevel;
  Level newLevel;
  std::string installedServiceLevel;  // at most 9 characters
};

struct EnvironmentSetting {
  std::string name;
  std::string value;
  int valueType = 1;          // registry value type on Windows NT
  int underInstallDir = 0;
  int setWhole = 0;
  int prepend = 0;
};

// A name/value row of the response file's keyword tables. Values hold at most 79
// characters (an 80-byte field).
struct KeywordRow {
  std::string name;
  std::string value;
};

struct ConfigurationParameter {
  std::string name;
  std::string value;
  uint32_t parameterType;
  uint32_t token;
  uint32_t length;
  uint32_t windows95;
};

enum class WizardPage { kWelcome, kEdition, kInstallType, kTargetDirectory, kCustomComponents, kSummary,
                        kWebDirectories, kDone };

constexpr size_t kKeywordValueMax = 79;   // 80-byte value fields
constexpr size_t kPathMax = 259;          // 260-byte path buffers
constexpr size_t kMessageMax = 255;       // 256-byte message buffers
constexpr size_t kEnvironmentRowsMax = 26;
constexpr size_t kServiceLevelMax = 9;      // the product keeps at most 9 characters

struct InstallState {
  uint32_t Silent = 0;
  uint32_t ShowFrameWhenSilent = 0;
  uint32_t ResponseFileValid = 1;
  uint32_t LogOptionValid = 1;
  std::string LogPathOption;
  uint32_t LogPathIsDirectory = 0;
  uint32_t WebOnly = 0;
  uint32_t ComponentsNamed = 0;
  uint32_t Windows95 = 0;
  uint32_t WindowsNT350 = 0;
  uint32_t Version40 = 0;
  std::string InstallDirectory;
  std::string SourceDirectory;
  std::string StartDirectory;
  std::string LogDirectory = "C:\\QX7LOG";
  std::string RegistryBackupFile = "C:QX7ZORKy.sav";
  uint32_t InstallMask = 0;
  uint32_t BaseMask = 0;
  uint32_t EditionMask = 0;
  uint32_t DocumentationMask = 0;
  uint32_t ODBCDriverManagerWanted = 0;
  uint32_t DocsFromMedium = 0;
  // The books' directory on the medium when they stay there (composed by the shortcut step;
  // the BOOKSHELF variable then points at it).
  std::string CdBookDirectory;
  uint32_t PredefinedInstall = 1;
  uint32_t NoProductInstalled = 1;
  uint32_t ExistingPathFound = 0;
  uint32_t ODBCDriverManagerFound = 0;
  uint32_t DocsFromMediumFound = 0;
  uint32_t SameLevelInstalled = 0;
  WizardPage Page = WizardPage::kInstallType;
  uint32_t WizardDone = 0;
  uint32_t ConfigurationReplaced = 0;
  uint32_t EngineEditionAdded = 0;
  void* DialogLibrary = nullptr;      // HINSTANCE of mscuistf.dll
  std::string MessageText;
  uint32_t MessageLength = 256;
  std::string ErrorCaption;
  std::string InfoCaption;
  uint32_t ErrorStyle = 16;
  uint32_t InfoStyle = 64;
  std::string AboutText;
  std::string ServiceLevel = "WR08117";
  // Set when a -p value named an edition.
  uint32_t ValidEditionGiven = 0;
  // The web server's directories for the Web Connection edition, in the order its response
  // file takes them (264-byte fields).
  std::string WebRoot = "c:\\qx7www";
  std::string WebMacro = "c:\\qx7www\\macro";
  std::string WebCgi = "c:\\qx7www\\cgi-bin";
  std::string WebDocs = "c:\\qx7www\\html";
  // Custom components page, its two sub-dialogs and the web directories page: lists built
  // (the edition page clears CustomDynamicListsBuilt when the edition choice changed).
  uint32_t CustomDynamicListsBuilt = 0;
  uint32_t CustomFixedListsBuilt = 0;
  uint32_t ToolsListsBuilt = 0;
  uint32_t LanguagesListsBuilt = 0;
  uint32_t WebListsBuilt = 0;
  // The "%3.1f" size of the chosen editions' base components (measured by the install type
  // page, shown as the custom page's first row).
  std::string BaseSizeText = "0.0";
  // Edition, install type and target directory pages: lists built, and the "%3.1f" size of
  // all components of the chosen editions (measured by the install type page, or by the
  // edition page when only the Web Connection edition is chosen).
  uint32_t EditionListsBuilt = 0;
  uint32_t InstallTypeListsBuilt = 0;
  uint32_t TargetListsBuilt = 0;
  std::string EditionSizeText;
};

constexpr size_t kWebDirectoryMax = 263;

// Texts fetched while the options are read, before any log exists; the log writes them
// once it is open.
struct KeptTexts {
  std::string responseFile;
  std::string logOption;
  std::string unknownOption;
  std::string editionValue;
};

// The whole run.
struct SetupRun {
  SetupRun();

  InstallState state;
  std::array<ProductRecord, kEditionCount> editions;
  std::array<ComponentRecord, kComponentCount> components;
  std::vector<EnvironmentSetting> environment;
  std::vector<KeywordRow> responseKeywords;
  std::vector<KeywordRow> environmentKeywords;
  std::vector<ConfigurationParameter> configurationParameters;
  KeptTexts kept;
  // The texts of the messages a silent run reported as errors, for the host's last words:
  // a run that ends SUCCESS with less done than asked says so where its user looks.
  std::vector<std::string> reportedErrors;
  int32_t RunResult = 0;
  // Notes about input the tables could not hold whole (cut values); written to the log.
  std::vector<std::string> truncationNotes;
  // Keys of the response file that the setup does not know (ignored), as written there.
  std::vector<std::string> unknownKeywords;
  // The fatal error dialog is shown at most once; the fatal exit's own steps run once. The
  // cause of the failure that ends the run is told once (by the step that failed, or by the
  // fatal exit after a toolkit call failed).
  bool fatalDialogShown = false;
  bool fatalExitRunning = false;
  bool fatalCauseLogged = false;
  // What just failed, as the machine running the setup records it: the call, its arguments
  // and its error (and the call inside it that failed with the same error), in at most the
  // given number of characters, or "" when the last call succeeded. Set by the program that
  // runs the setup; unset, failures are told in the setup's own sentences only.
  std::function<std::string(size_t)> failedCallRecord;
  // Why the run fails, as TellFailure told it, whether or not the log could take it (no log
  // open yet, or a log that cannot be written): the status file's reason and the host's last
  // line give it.
  std::string failureReason;
  // The log: whether the drive survey found its directory, and the file opened.
  bool logDirectoryChosen = false;
  std::string logFileName;
  bool logOpened = false;
  // The last line written to the log (without its line end), and the outcome the status
  // file recorded with its reason: what the host program tells the user at the end.
  std::string lastLogLine;
  bool outcomeRecorded = false;
  bool outcomeFailed = false;
  std::string outcomeReason;
  // The registry library bound at start (ADVAPI32.DLL), released when the run ends.
  void* registryLibrary = nullptr;
  // The message library and its QX7IGetMsg, loaded on first use.
  void* messageLibrary = nullptr;
  void* messageEntry = nullptr;
  RegistryFunctions registryFunctions;
  // The rows (as component bits) the toolkit's copy list was last filled with: the copy
  // copies that list, so it must be the install mask's, measured after the last change.
  uint32_t copyListRows = 0;

  // The response keyword row of name ("FILE", "REBOOT", ...); never null for those names.
  KeywordRow* ResponseKeyword(const char* name);
  const KeywordRow* ResponseKeyword(const char* name) const;
  bool EditionSelected(int row) const { return editions[row].selected != 0; }
  bool EditionInstalled(int row) const { return editions[row].installed != 0; }
};

}  // namespace qx7::setup
