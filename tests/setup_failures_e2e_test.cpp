// End-to-end tests of the setup's failure paths: the built qx7setup run on fresh images made
// to fail on purpose (a fault plan for the one run, or an image state such as a locked file
// or a registry value), then the exit status, the status file, the log and the image looked
// into. Each row is one failure of the driver, the options, the log and status file, the
// product registry tree or the level checks, with what must follow it and what must not.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "e2e_support.h"
#include "image/host_file.h"
#include "image/image_create.h"
#include "test_machine.h"
#include "win32/registry/registry_internal.h"
#include "win32/kernel/runtime.h"

namespace qx7 {
namespace {

using e2e::BuildDir;
using e2e::Quote;

namespace fs = std::filesystem;

bool Exists(const std::string& path) {
  std::error_code ec;
  return fs::exists(path, ec);
}

std::string Read(const std::string& path) {
  std::string text;
  if (Exists(path)) machine::ReadHostFile(path, text);
  return text;
}

// The host status qx7setup ends with for a run's 32-bit exit code: its low byte, and 1 when
// a non-zero code has a low byte of 0 (so 1024 does not pass for success).
int HostStatusOf(int32_t code) {
  uint32_t c = static_cast<uint32_t>(code);
  if (c == 0) return 0;
  return (c & 0xFF) ? static_cast<int>(c & 0xFF) : 1;
}

const char* const kProductKey = "SOFTWARE\\ZOR\\QX7";
const char* const kComponentsKey = "SOFTWARE\\ZOR\\QX7\\Components";
const char* const kRuntimeKitVersion = "SOFTWARE\\ZOR\\QX7\\QX7 Runtime Kit\\CurrentVersion";
const char* const kRuntimeKitListing = "SOFTWARE\\ZOR\\QX7\\QX7 Runtime Kit\\CurrentVersion\\Components";
// A file of the Web Connection's payload: present once the copy ran.
const char* const kPayloadFile = "ZEDEDI/BIN/qx7app.dll";

// Reads and writes registry values of the image in this process (no qx7setup is running).
struct Look {
  explicit Look(const std::string& dir) { machine::Machine::Boot(dir); }
  ~Look() { machine::Machine::Shutdown(); }
  std::optional<DWORD> Dword(const std::string& key, const std::string& name) {
    return machine::reg::GetDword(HKEY_LOCAL_MACHINE, key, name);
  }
  std::optional<std::string> String(const std::string& key, const std::string& name) {
    return machine::reg::GetString(HKEY_LOCAL_MACHINE, key, name);
  }
  bool Key(const std::string& key) { return machine::reg::KeyExists(HKEY_LOCAL_MACHINE, key); }
};

// One machine image in a temporary folder, and the runs of qx7setup in it.
class Image {
 public:
  // A fresh image as the options give it (the fast clock, the built medium in D:).
  void Create(const machine::CreateOptions& options) { machine::CreateImage(dir(), options); }

  // Runs qx7setup with the setup's words; faults is the QX7_FAULTS plan of this run only.
  // Returns the host exit status (-1 when the program did not exit).
  int Setup(const std::string& words, const std::string& faults = "") {
    std::string command = (faults.empty() ? std::string() : "QX7_FAULTS=" + Quote(faults) + " ") +
                          Quote(BuildDir() + "/bin/qx7setup") + " --machine " + Quote(dir()) + " " + words + " >" +
                          Quote(output()) + " 2>&1";
    int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // A complete first installation of the Web Connection (with the Runtime Kit it brings);
  // its log and status file are removed, so the next run's records stand alone.
  void FirstInstall() {
    ASSERT_EQ(Setup("-r " + Quote(WebResponse()) + " -p QX7WWW"), 0) << Read(output());
    fs::remove(C("QX7LOG/QX7.LOG"));
    fs::remove(C("WINNT/qx7.mif"));
  }

  machine::MachineConfig Config() const { return machine::ReadMachineConfig(dir()); }
  void SetConfig(const machine::MachineConfig& c) { machine::WriteMachineConfig(dir(), c); }
  // Points D: at another host folder (the image keeps everything else).
  void SwapMedium(const std::string& hostFolder) {
    machine::MachineConfig c = Config();
    for (auto& d : c.drives)
      if (d.letter == 'D') d.hostFolder = hostFolder;
    SetConfig(c);
  }
  void Lock(const std::string& windowsPath) {
    machine::MachineConfig c = Config();
    c.lockedFiles.push_back(windowsPath);
    SetConfig(c);
  }
  // Writes a file of drive C: (relative host path below the drive's folder).
  void PutFile(const std::string& relative, const std::string& text) {
    fs::create_directories(fs::path(C(relative)).parent_path());
    machine::WriteHostFileAtomic(C(relative), text);
  }
  std::string Response(const std::string& text) {
    std::string path = dir_.path() + "/answers.rsp";
    machine::WriteHostFileAtomic(path, text);
    return path;
  }

  static std::string WebResponse() { return BuildDir() + "/medium/sample-www.rsp"; }
  std::string dir() const { return dir_.path() + "/m"; }
  std::string scratch() const { return dir_.path(); }
  std::string output() const { return dir_.path() + "/out.txt"; }
  std::string C(const std::string& relative) const { return dir() + "/drives/C/" + relative; }
  std::string LogPath() const { return C("QX7LOG/QX7.LOG"); }
  std::string StatusPath() const { return C("WINNT/qx7.mif"); }

 private:
  testing::TempDir dir_;
};

// kFailedWithoutLog: failed before the run could open its log, so the status file names none.
enum class Status { kAbsent, kSuccess, kFailed, kFailedWithoutLog, kUnchanged };
enum class Payload { kAbsent, kPresent, kNotChecked };

// One failure and what must follow it.
struct FailureRow {
  const char* name;
  // Image state: options of the fresh image, then changes to it (both may be null).
  void (*configure)(machine::CreateOptions&);
  void (*arrange)(Image&);
  const char* faults;  // the run's fault plan, "" for none
  // The setup's words; "{www}" stands for the Web Connection's sample response file.
  const char* words;
  int32_t exitCode;  // the run's 32-bit exit code; the host status is derived from it
  Status status;
  bool logWritten;
  std::vector<std::string> logHas;
  std::vector<std::string> logLacks;
  Payload payload;
  void (*verify)(Image&);  // further checks of the image, may be null
};

void PrintTo(const FailureRow& row, std::ostream* os) { *os << row.name; }

// ---- image states ----------------------------------------------------------------------

void NotAnAdministrator(machine::CreateOptions& o) { o.administrator = false; }
void BuiltInAdministratorName(machine::CreateOptions& o) { o.userName = "Administrator"; }

void WindowsNt310(Image& image) {
  Look look(image.dir());
  machine::reg::SetString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", "CurrentVersion",
                          "3.10");
}

void HideRegOpenKey(Image& image) {
  machine::MachineConfig c = image.Config();
  c.hiddenExports.push_back("ADVAPI32.DLL!RegOpenKeyA");
  image.SetConfig(c);
}

void ProductRunning(Image& image) {
  image.FirstInstall();
  image.Lock("C:\\ZEDEDI\\BIN\\QX7SYS.DLL");
}

void ServiceUpdateMedium(Image& image) { image.SwapMedium(BuildDir() + "/medium-WR08117"); }

void SmallSystemDrive(Image& image) {
  machine::MachineConfig c = image.Config();
  for (auto& d : c.drives)
    if (d.letter == 'C') d.capacityBytes = uint64_t{12} * 1024 * 1024;
  image.SetConfig(c);
}

// A copy of the medium (hard links, so it costs nothing) that lacks the status-file template.
void MediumWithoutTemplate(Image& image) {
  std::string copy = image.scratch() + "/medium-copy";
  fs::copy(BuildDir() + "/medium", copy, fs::copy_options::recursive | fs::copy_options::create_hard_links);
  fs::remove(copy + "/template.mif");
  image.SwapMedium(copy);
}

// A copy of the medium whose setup script is damaged as transport and editing damage it.
void MediumWithScript(Image& image, const std::function<std::string(const std::string&)>& damage) {
  std::string copy = image.scratch() + "/medium-copy";
  fs::copy(BuildDir() + "/medium", copy, fs::copy_options::recursive | fs::copy_options::create_hard_links);
  std::string script = Read(copy + "/qx7mrv.inf");
  fs::remove(copy + "/qx7mrv.inf");
  machine::WriteHostFileAtomic(copy + "/qx7mrv.inf", damage(script));
  image.SwapMedium(copy);
}
void ScriptEmpty(Image& image) {
  MediumWithScript(image, [](const std::string&) { return std::string(); });
}
void ScriptCutShort(Image& image) {
  MediumWithScript(image, [](const std::string& s) { return s.substr(0, 100); });
}
void ScriptWithoutSetupSection(Image& image) {
  MediumWithScript(image, [](const std::string& s) {
    std::string out = s;
    size_t at = out.find("[Setup]");
    out.replace(at, 7, "[Other]");
    return out;
  });
}

void ScriptWithAnEmptyKey(Image& image) {
  MediumWithScript(image, [](const std::string& s) {
    std::string out = s;
    out.insert(out.find("[Setup]") + 8, "= x\n");
    return out;
  });
}

// A file whose size is the largest the script can give: the cost must not wrap round to
// nothing.
void ScriptWithAHugeFile(Image& image) {
  MediumWithScript(image, [](const std::string& s) {
    std::string out = s;
    const std::string line = "BIN\\qx7app.dll = BIN\\qx7app.dll, ";
    size_t at = out.find(line);
    if (at == std::string::npos) return out;
    at += line.size();
    out.replace(at, out.find(',', at) - at, "18446744073709551615");
    return out;
  });
}

void OldStatusFileLocked(Image& image) {
  image.PutFile("WINNT/qx7.mif", "OLD STATUS\n");
  image.Lock("C:\\WINNT\\qx7.mif");
}

void OldSuccessStatus(Image& image) { image.PutFile("WINNT/qx7.mif", "VALUE = \"SUCCESS\"\n"); }

void OldLogLocked(Image& image) {
  image.PutFile("QX7LOG/QX7.LOG", "OLD LOG\n");
  image.Lock("C:\\QX7LOG\\QX7.LOG");
}

void ComponentKeyWithoutRefCount(Image& image) {
  Look look(image.dir());
  machine::reg::EnsureKey(HKEY_LOCAL_MACHINE, std::string(kComponentsKey) + "\\Common Building Blocks");
}

void InstalledThen(Image& image, const char* name, DWORD value) {
  image.FirstInstall();
  Look look(image.dir());
  machine::reg::SetDword(HKEY_LOCAL_MACHINE, kRuntimeKitVersion, name, value);
}

void ServiceLevelOfTenCharacters(Image& image) {
  image.FirstInstall();
  Look look(image.dir());
  machine::reg::SetString(HKEY_LOCAL_MACHINE, kRuntimeKitVersion, "Service Level", "WR08117X10");
}

void ServiceLevelOfNineCharacters(Image& image) {
  image.FirstInstall();
  Look look(image.dir());
  machine::reg::SetString(HKEY_LOCAL_MACHINE, kRuntimeKitVersion, "Service Level", "WR0811709");
}

// A count of another type is read through its 4-byte buffer all the same; nine bytes do not fit.
void RefCountOfNineBytes(Image& image) {
  image.FirstInstall();
  Look look(image.dir());
  machine::reg::SetString(HKEY_LOCAL_MACHINE, std::string(kComponentsKey) + "\\Common Building Blocks", "RefCount",
                          "12345678");
}

void HigherVersionInstalled(Image& image) { InstalledThen(image, "Version", 3); }
void HigherReleaseInstalled(Image& image) { InstalledThen(image, "Release", 2); }
void HigherModificationInstalled(Image& image) { InstalledThen(image, "Modification", 3); }

void HigherServiceLevelInstalled(Image& image) {
  image.FirstInstall();
  {
    Look look(image.dir());
    machine::reg::SetString(HKEY_LOCAL_MACHINE, kRuntimeKitVersion, "Service Level", "WR09999");
  }
  image.SwapMedium(BuildDir() + "/medium-WR08117");
}

void Installed(Image& image) { image.FirstInstall(); }

const char* const kServiceKey = "SYSTEM\\CurrentControlSet\\Services\\QX7NTSECSERVER";
const char* const kEventSourceKey = "SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\QX7NTSECSERVER";

// What a first installation leaves when it is cut between the commits of the SOFTWARE and
// the SYSTEM hive: the product registered, its security service not.
void InstalledWithoutService(Image& image) {
  image.FirstInstall();
  Look look(image.dir());
  ASSERT_EQ(machine::reg::DeleteTree(HKEY_LOCAL_MACHINE, kServiceKey), ERROR_SUCCESS);
  ASSERT_EQ(machine::reg::DeleteTree(HKEY_LOCAL_MACHINE, kEventSourceKey), ERROR_SUCCESS);
}

void ServiceRegisteredAgain(Image& image) {
  Look look(image.dir());
  EXPECT_TRUE(look.Key(kServiceKey));
  EXPECT_TRUE(look.Key(kEventSourceKey));
}

// ---- checks of the image after the run ---------------------------------------------------

void NoProductTree(Image& image) {
  Look look(image.dir());
  EXPECT_FALSE(look.Key(kProductKey));
}

void InstalledAtTheDefaultDirectory(Image& image) {
  Look look(image.dir());
  EXPECT_EQ(look.String(kProductKey, "QX7 Path Name").value_or(""), "C:\\ZEDEDI");
  EXPECT_EQ(look.String("SOFTWARE\\ZOR\\QX7\\QX7 Runtime Kit\\CurrentVersion", "Install Date").value_or(""),
            "06/02/97");
}

void NoFileListsAndNothingRegistered(Image& image) {
  EXPECT_FALSE(Exists(image.C("ZEDEDI/install/www.fls")));
  Look look(image.dir());
  EXPECT_FALSE(look.Key(kProductKey));
}

void RuntimeKitStaysAtVersion3(Image& image) {
  Look look(image.dir());
  EXPECT_EQ(look.Dword(kRuntimeKitVersion, "Version").value_or(0), 3u);
}

// The first-release medium has no service level of its own and writes its empty one.
void ServiceLevelRewritten(Image& image) {
  Look look(image.dir());
  EXPECT_EQ(look.String(kRuntimeKitVersion, "Service Level").value_or("?"), "");
}

void NothingBelowTheProductKey(Image& image) {
  Look look(image.dir());
  EXPECT_FALSE(look.Key(kComponentsKey));
  EXPECT_FALSE(look.Key(kRuntimeKitVersion));
}

void TreeWithoutPathName(Image& image) {
  Look look(image.dir());
  EXPECT_TRUE(look.Key(kProductKey));
  EXPECT_FALSE(look.String(kProductKey, "QX7 Path Name"));
  EXPECT_EQ(look.Dword(std::string(kComponentsKey) + "\\Common Building Blocks", "RefCount").value_or(0), 2u);
  EXPECT_EQ(look.Dword(kRuntimeKitVersion, "Modification").value_or(0), 2u);
}

void NoComponentKeyAndNoEdition(Image& image) {
  Look look(image.dir());
  EXPECT_EQ(look.String(kProductKey, "QX7 Path Name").value_or(""), "C:\\ZEDEDI");
  EXPECT_FALSE(look.Key(std::string(kComponentsKey) + "\\World Wide Web Connection"));
  EXPECT_FALSE(look.Key(std::string(kComponentsKey) + "\\Common Building Blocks"));
  EXPECT_FALSE(look.Key(kRuntimeKitVersion));
}

void FirstRefCountMissing(Image& image) {
  Look look(image.dir());
  EXPECT_TRUE(look.Key(std::string(kComponentsKey) + "\\World Wide Web Connection"));
  EXPECT_FALSE(look.Dword(std::string(kComponentsKey) + "\\World Wide Web Connection", "RefCount"));
  EXPECT_EQ(look.Dword(std::string(kComponentsKey) + "\\Common Building Blocks", "RefCount").value_or(0), 2u);
  EXPECT_EQ(look.Dword(kRuntimeKitVersion, "Version").value_or(0), 2u);
}

void CountsButNoEdition(Image& image) {
  Look look(image.dir());
  EXPECT_EQ(look.Dword(std::string(kComponentsKey) + "\\Common Building Blocks", "RefCount").value_or(0), 2u);
  EXPECT_FALSE(look.Key(kRuntimeKitVersion));
}

void EditionWithoutInstallDate(Image& image) {
  Look look(image.dir());
  EXPECT_FALSE(look.String(kRuntimeKitVersion, "Install Date"));
  EXPECT_EQ(look.String(kRuntimeKitVersion, "Last Modified Date").value_or(""), "06/02/97");
  EXPECT_TRUE(look.Key(kRuntimeKitListing));
}

void EditionWithoutListing(Image& image) {
  Look look(image.dir());
  EXPECT_EQ(look.Dword(kRuntimeKitVersion, "Version").value_or(0), 2u);
  EXPECT_FALSE(look.Key(kRuntimeKitListing));
}

void ListingWithoutTheFirstComponent(Image& image) {
  Look look(image.dir());
  EXPECT_FALSE(look.String(kRuntimeKitListing, "Common Building Blocks"));
  EXPECT_EQ(look.String(kRuntimeKitListing, "Messages Reference").value_or("?"), "");
}

const char* const kUninstallKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\QX7";
const char* const kEnvironmentKey = "SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment";

// The environment failed: no configuration file, but the registration after it ran.
void NoEnvironmentNoConfigurationButRegistered(Image& image) {
  EXPECT_FALSE(Exists(image.C("ZEDEDI/QX7SYSTM")));
  Look look(image.dir());
  EXPECT_FALSE(look.String(kEnvironmentKey, "QX7PATH"));
  EXPECT_TRUE(look.Key(kUninstallKey));
  EXPECT_TRUE(look.Key("SYSTEM\\CurrentControlSet\\Services\\QX7NTSECSERVER"));
  EXPECT_EQ(look.String(kProductKey, "QX7 Path Name").value_or(""), "C:\\ZEDEDI");
}

void EnvironmentButNothingRegistered(Image& image) {
  Look look(image.dir());
  EXPECT_EQ(look.String(kEnvironmentKey, "QX7PATH").value_or(""), "C:\\ZEDEDI");
  EXPECT_FALSE(look.Key(kUninstallKey));
  EXPECT_FALSE(look.Key(kProductKey));
}

void ProductTreeWithoutShellEntries(Image& image) {
  Look look(image.dir());
  EXPECT_FALSE(look.Key("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\QX7CMD.EXE"));
  EXPECT_FALSE(look.Key(kUninstallKey));
  EXPECT_EQ(look.String(kProductKey, "QX7 Path Name").value_or(""), "C:\\ZEDEDI");
}

// ---- the rows ---------------------------------------------------------------------------

const std::string kFailedText = "QX70112I The installation of QX7 failed. The install log C:\\QX7LOG\\QX7.LOG tells why";
const std::string kStatusLine = "QX7008BI The status file was written";

const FailureRow kRows[] = {
    // The driver's start-up.
    {"FrameCannotStart", nullptr, nullptr, "InitializeFrame#1=8", "-r {www} -p QX7WWW", 75, Status::kAbsent, false,
     {}, {}, Payload::kAbsent, NoProductTree},
    {"InstallEngineCannotStart", nullptr, nullptr, "FInitializeInstall#1=8", "-r {www} -p QX7WWW", 75,
     Status::kAbsent, false, {}, {}, Payload::kAbsent, NoProductTree},
    // The ending runs before the medium is known, so it finds no template for a status file.
    {"RegistryFunctionsCannotBeBound", nullptr, HideRegOpenKey, "", "-r {www} -p QX7WWW", 127,
     Status::kFailedWithoutLog, false,
     {}, {}, Payload::kAbsent, NoProductTree},
    // The log is not open yet: only the status file tells.
    {"DriveListItemRefused", nullptr, nullptr, "FAddListItem#1=8@CDriveListIn", "-r {www} -p QX7WWW", 135,
     Status::kFailedWithoutLog, false, {}, {}, Payload::kAbsent, NoProductTree},
    {"SilentRunWithoutEdition", nullptr, nullptr, "", "-r {www}", 1, Status::kFailed, true,
     {"=====\r\n\r\n" + kStatusLine}, {"QX70004I"}, Payload::kAbsent, NoProductTree},
    {"SilentRunWithAnUnknownEditionOnly", nullptr, nullptr, "", "-r {www} -p BOGUS", 1, Status::kFailed, true,
     {"QX7009CI BOGUS is not an edition code"}, {"QX70004I"}, Payload::kAbsent, NoProductTree},
    {"VersionQueryFails", nullptr, nullptr, "GetVersionExA#1=5", "-r {www} -p QX7WWW", 450, Status::kFailed, true,
     {kStatusLine}, {"QX70004I", "QX70006I"}, Payload::kAbsent, NoProductTree},
    {"VersionBelow350GoesOn", nullptr, WindowsNt310, "", "-r {www} -p QX7WWW", 0, Status::kSuccess, true,
     {"QX70003I", "QX70006I", "QX7004CI"}, {"QX70004I"}, Payload::kPresent, nullptr},
    {"NotAnAdministrator", NotAnAdministrator, nullptr, "", "-r {www} -p QX7WWW", 2000, Status::kFailed, true,
     {"QX70004I", "QX70005I"}, {"QX70006I"}, Payload::kAbsent, NoProductTree},
    {"UserNameRejected", BuiltInAdministratorName, nullptr, "", "-r {www} -p QX7WWW", -1, Status::kFailed, true,
     {"QX70006I", "QX70118I"}, {"QX70117I"}, Payload::kAbsent, NoProductTree},
    {"ProductLibraryInUse", nullptr, ProductRunning, "", "-r {www} -p QX7WWW", -1, Status::kFailed, true,
     {"QX70117I"}, {"QX7004CI"}, Payload::kNotChecked, nullptr},
    {"ServiceUpdateWithoutProduct", nullptr, ServiceUpdateMedium, "", "-r {www} -p QX7WWW", 0, Status::kSuccess,
     true, {"QX70116I"}, {"QX7004CI"}, Payload::kAbsent, NoProductTree},
    {"TargetDirectoryRejected", nullptr, nullptr, "", "-r {answers:FILE = Q:\\ZEDEDI\n} -p QX7WWW", 19,
     Status::kFailed, true, {"QX7009DI"}, {"QX70004I"}, Payload::kAbsent, NoProductTree},
    {"DiskShortage", nullptr, SmallSystemDrive, "", "-r {www} -p QX7WWW", 1, Status::kFailed, true,
     {"QX70113I"}, {"QX7004CI"}, Payload::kAbsent, NoProductTree},
    {"DiskShortageOfAHugeFile", nullptr, ScriptWithAHugeFile, "", "-r {www} -p QX7WWW", 1, Status::kFailed, true,
     {"QX70113I"}, {"QX7004CI"}, Payload::kAbsent, NoProductTree},
    // Free space that cannot be read is not taken for a shortage: the log says which call.
    {"FreeSpaceUnreadable", nullptr, nullptr, "GetDiskFreeSpaceA#1+=5@C:*", "-r {www} -p QX7WWW", 1024,
     Status::kFailed, true,
     {"The free space of drive C: cannot be read: GetDiskFreeSpaceA failed with system error 5 (Access is denied).",
      "QX70207I The setup cannot go on: a Setup Toolkit call in Measure failed (system error 5: Access is denied)."},
     {"QX70113I", "QX7004CI"}, Payload::kAbsent, NoProductTree},
    // A damaged setup script is never taken for a service update: the run fails and says
    // what is wrong with it.
    {"SetupScriptEmpty", nullptr, ScriptEmpty, "", "-r {www} -p QX7WWW", 11, Status::kFailed, true,
     {"QX70206I The setup script D:\\qx7mrv.inf is damaged: it has no [Setup] section."}, {"QX70116I"},
     Payload::kAbsent, NoProductTree},
    {"SetupScriptCutShort", nullptr, ScriptCutShort, "", "-r {www} -p QX7WWW", 11, Status::kFailed, true,
     {"QX70206I"}, {"QX70116I"}, Payload::kAbsent, NoProductTree},
    {"SetupScriptWithoutSetupSection", nullptr, ScriptWithoutSetupSection, "", "-r {www} -p QX7WWW", 11,
     Status::kFailed, true, {"QX70206I The setup script D:\\qx7mrv.inf is damaged: it has no [Setup] section."},
     {"QX70116I"}, Payload::kAbsent, NoProductTree},
    {"SetupSectionCannotBeListed", nullptr, nullptr, "FMakeListInfSectionField#1=5@Setup", "-r {www} -p QX7WWW", 11,
     Status::kFailed, true, {"QX70206I"}, {"QX70116I"}, Payload::kAbsent, NoProductTree},
    // A script the toolkit cannot parse: its own "file(line): reason" reaches the log.
    {"SetupScriptCannotBeParsed", nullptr, ScriptWithAnEmptyKey, "", "-r {www} -p QX7WWW", 1024, Status::kFailed,
     true, {"The setup script cannot be read: D:\\qx7mrv.inf(", "): empty key before '='"}, {},
     Payload::kAbsent, NoProductTree},
    {"SetupScriptCannotBeOpened", nullptr, nullptr, "FOpenInf#1=2", "-r {www} -p QX7WWW", 1024, Status::kFailed,
     true, {"QX70006I", kStatusLine}, {}, Payload::kAbsent, NoProductTree},
    // A failed toolkit call says in the log where the setup was and why, and the call as the
    // system recorded it, before the status.
    {"CopyListRefused", nullptr, nullptr, "FAddSectionFilesToCopyList#1=5", "-r {www} -p QX7WWW", 1024,
     Status::kFailed, true,
     {"QX70207I The setup cannot go on: a Setup Toolkit call in Measure failed (system error 5: Access is denied).\r\n"
      "QX70231I The call that failed, as the system recorded it: FAddSectionFilesToCopyList(section=\"www\", "
      "source=\"D:\\\\\", target=\"C:\\\\ZEDEDI\\\\\") = 0 error=5 [fault]\r\n" +
      kStatusLine},
     {"QX7004CI"}, Payload::kAbsent, NoProductTree},
    {"CopyQuitByTheUser", nullptr, nullptr, "GrcCopyFilesInCopyList#1=48", "-r {www} -p QX7WWW", 1025,
     Status::kFailed, true, {kStatusLine}, {"QX7004CI"}, Payload::kAbsent, NoProductTree},
    // A disk that fills up during the copy: the log names the file, what failed and why.
    {"CopyMeetsAFullDisk", nullptr, nullptr, "CreateFileA#1=112@C:\\ZEDEDI\\BIN\\qx7app.dll", "-r {www} -p QX7WWW",
     1024, Status::kFailed, true,
     {"The copy of D:\\BIN\\qx7app.dll to C:\\ZEDEDI\\BIN\\qx7app.dll failed while creating the target: "
      "system error 112 (There is not enough space on the disk)"},
     {"QX7004CI"}, Payload::kAbsent, NoProductTree},
    {"CopyEngineFails", nullptr, nullptr, "GrcCopyFilesInCopyList#1=5", "-r {www} -p QX7WWW", 1024,
     Status::kFailed, true, {kStatusLine}, {"QX7004CI"}, Payload::kAbsent, NoProductTree},
    // The short path's error only skips the file lists and the environment; step 39 clears it.
    // Everything registered follows the short form: without it the run ends before it
    // registers anything, so a later run installs as on a clean machine.
    {"ShortPathQueryFails", nullptr, nullptr, "GetShortPathNameA#1=5", "-r {www} -p QX7WWW", 5, Status::kFailed,
     true, {"QX70200I The short form of the install directory C:\\ZEDEDI could not be read (system error 5"},
     {"QX7004AI", "QX70044I", "QX7004CI"}, Payload::kPresent, NoFileListsAndNothingRegistered},

    // The command line and the response file: the texts reach the log, the run goes on with
    // the defaults (the log says so).
    {"ResponseFileCannotBeOpened", nullptr, nullptr, "", "-r C:\\NOFILE.RSP -p QX7WWW", 0, Status::kSuccess, true,
     {"QX70064E The response file C:\\NOFILE.RSP could not be opened", "QX7006AE", "QX7004CI"}, {},
     Payload::kPresent, InstalledAtTheDefaultDirectory},
    {"ResponseFileNotNamed", nullptr, nullptr, "", "-p QX7WWW -r", 0, Status::kSuccess, true,
     {"QX70065E", "QX7006AE", "QX7004CI"}, {}, Payload::kPresent, InstalledAtTheDefaultDirectory},
    {"ResponseFileWithoutKeyword", nullptr, nullptr, "", "-r {answers:* only comments\n\n   \n* FILE = D:\\X\n} -p QX7WWW",
     0, Status::kSuccess, true, {"QX70099E", "QX7006AE", "QX7004CI"}, {"QX70064E"}, Payload::kPresent,
     InstalledAtTheDefaultDirectory},
    {"LogPathNotWritable", nullptr, nullptr, "", "-r {www} -p QX7WWW -l D:\\NOLOG\\QX7.LOG", 0, Status::kSuccess, true,
     {"QX70066E D:\\NOLOG\\QX7.LOG is neither", "QX70069E The install log is written to C:\\QX7LOG\\QX7.LOG",
      "QX7004CI"},
     {}, Payload::kPresent, nullptr},
    // The status file is no place for the log: the log goes to its default place.
    {"LogPathIsTheStatusFile", nullptr, OldSuccessStatus, "", "-r {www} -p QX7WWW -l C:\\WINNT\\QX7.MIF", 0,
     Status::kSuccess, true,
     {"QX70066E C:\\WINNT\\QX7.MIF is neither", "QX70069E The install log is written to C:\\QX7LOG\\QX7.LOG"}, {},
     Payload::kPresent, nullptr},
    {"LogPathNotNamed", nullptr, nullptr, "", "-r {www} -p QX7WWW -l", 0, Status::kSuccess, true,
     {"QX70067E", "QX70069E The install log is written to C:\\QX7LOG\\QX7.LOG", "QX7004CI"}, {}, Payload::kPresent,
     nullptr},
    {"UnknownOption", nullptr, nullptr, "", "-r {www} -Er -p QX7WWW", 0, Status::kSuccess, true,
     {"QX70068E -Er is not an option", "QX7004CI"}, {"QX70069E"}, Payload::kPresent, nullptr},
    // A valid -p beside it: the edition-value text is kept but never written.
    {"UnknownEditionBesideAValidOne", nullptr, nullptr, "", "-r {www} -p BOGUS -p QX7WWW", 0, Status::kSuccess, true,
     {"QX7004CI"}, {"QX7009CI"}, Payload::kPresent, nullptr},

    // The log and the status file.
    {"LogCannotBeOpened", nullptr, nullptr, "FOpenLogFile#1=5", "-r {www} -p QX7WWW", 1024, Status::kFailedWithoutLog,
     false,
     {}, {}, Payload::kAbsent, NoProductTree},
    {"LogFileHeldOpen", nullptr, OldLogLocked, "", "-r {www} -p QX7WWW", 1024, Status::kFailedWithoutLog, true,
     {"OLD LOG\n"}, {"QX7"}, Payload::kAbsent, NoProductTree},
    // The line that could not be written is missing; the record of the failed write quotes it.
    {"LogLineCannotBeWritten", nullptr, nullptr, "FWriteToLogFile#1=5", "-r {www} -p QX7WWW", 1024, Status::kFailed,
     true,
     {"QX70231I The call that failed, as the system recorded it: FWriteToLogFile(text=\"QX70004I Windows version",
      kStatusLine},
     {"\nQX70004I"}, Payload::kAbsent, NoProductTree},
    {"TemplateMissingFromTheMedium", nullptr, MediumWithoutTemplate, "", "-r {www} -p QX7WWW", 0, Status::kAbsent,
     true, {"QX7004CI"}, {kStatusLine}, Payload::kPresent, nullptr},
    {"TemplateCannotBeOpened", nullptr, nullptr, "fopen#1=2@*\\template.mif", "-r {www} -p QX7WWW", 0,
     Status::kAbsent, true, {"QX7004CI"}, {kStatusLine}, Payload::kPresent, nullptr},
    // A run over a product that lost its security service registers it again.
    {"ServiceMissingAfterACutFirstInstall", nullptr, InstalledWithoutService, "", "-r {www} -p QX7WWW", 0,
     Status::kSuccess, true, {"QX70044I", "QX7004CI"}, {}, Payload::kPresent, ServiceRegisteredAgain},
    // A template that breaks off while it is read leaves no cut status file, and no older
    // run's outcome in its place either.
    {"TemplateReadBreaksOff", nullptr, OldSuccessStatus, "fgets#3=30@*\\template.mif", "-r {www} -p QX7WWW", 0,
     Status::kAbsent, true, {"QX7004CI"}, {kStatusLine}, Payload::kPresent, nullptr},
    // The registry reaches the disk before the status file says SUCCESS.
    {"RegistryCannotBeFlushed", nullptr, nullptr, "RegFlushKey#1=1016", "-r {www} -p QX7WWW", 1016, Status::kFailed,
     true, {"QX70019I The registry operation FLUSH on HKEY_LOCAL_MACHINE failed with code 1016."}, {},
     Payload::kPresent, nullptr},
    {"StatusFileHeldOpen", nullptr, OldStatusFileLocked, "", "-r {www} -p QX7WWW", 0, Status::kUnchanged, true,
     {"QX7004CI"}, {kStatusLine}, Payload::kPresent, nullptr},

    // Reading the product registry tree.
    {"RefCountCannotBeRead", nullptr, Installed, "RegQueryValueExA#1=5@RefCount", "-r {www} -p QX7WWW", 5,
     Status::kFailed, true, {"QX70019I The registry operation QUERY VALUE on RefCount failed with code 5."},
     {"QX7004CI"}, Payload::kNotChecked, nullptr},
    {"RefCountMissing", nullptr, ComponentKeyWithoutRefCount, "", "-r {www} -p QX7WWW", 2, Status::kFailed, true,
     {"QX70019I The registry operation QUERY VALUE on RefCount failed with code 2."}, {"QX7004CI"},
     Payload::kAbsent, nullptr},
    {"RefCountOfMoreThanFourBytes", nullptr, RefCountOfNineBytes, "", "-r {www} -p QX7WWW", 234, Status::kFailed,
     true, {"QX70019I The registry operation QUERY VALUE on RefCount failed with code 234."}, {"QX7004CI"},
     Payload::kNotChecked, nullptr},
    {"EditionLevelCannotBeRead", nullptr, Installed, "RegQueryValueExA#1=5@Release", "-r {www} -p QX7WWW", 5,
     Status::kFailed, true, {"QX70019I The registry operation QUERY VALUE on Release failed with code 5."},
     {"QX7004CI"}, Payload::kNotChecked, nullptr},
    {"ServiceLevelOfTenCharacters", nullptr, ServiceLevelOfTenCharacters, "", "-r {www} -p QX7WWW", 234,
     Status::kFailed, true, {"QX70019I The registry operation QUERY VALUE on Service Level failed with code 234."},
     {"QX7004CI"}, Payload::kNotChecked, nullptr},
    {"ServiceLevelOfNineCharacters", nullptr, ServiceLevelOfNineCharacters, "", "-r {www} -p QX7WWW", 0,
     Status::kSuccess, true, {"QX7004CI"}, {"QX70019I"}, Payload::kNotChecked, ServiceLevelRewritten},
    {"ProductKeyCannotBeOpened", nullptr, nullptr, "RegOpenKeyExA#1=5@HKLM\\SOFTWARE\\ZOR\\QX7", "-r {www} -p QX7WWW",
     0, Status::kSuccess, true, {"QX70019I The registry operation OPEN on QX7 failed with code 5.", "QX7004CI"}, {},
     Payload::kPresent, nullptr},
    {"InstalledPathCannotBeRead", nullptr, Installed, "RegQueryValueExA#1=5@QX7 Path Name", "-r {www} -p QX7WWW", 0,
     Status::kSuccess, true,
     {"QX70019I The registry operation QUERY VALUE on QX7 Path Name failed with code 5.", "QX7004CI"}, {},
     Payload::kPresent, nullptr},

    // Writing the product registry tree: a key that cannot be created stops it, a value
    // that cannot be written is passed over; either way the product is not registered as it
    // must be, so the run fails with the registry's code.
    {"ProductKeyCannotBeCreated", nullptr, nullptr, "RegCreateKeyExA#1=5@HKLM\\SOFTWARE\\ZOR\\QX7",
     "-r {www} -p QX7WWW", 5, Status::kFailed, true, {"QX70019I The registry operation OPEN on QX7 failed with code 5."},
     {"QX7004CI"}, Payload::kPresent, NothingBelowTheProductKey},
    {"PathNameCannotBeWritten", nullptr, nullptr, "RegSetValueExA#1=5@QX7 Path Name", "-r {www} -p QX7WWW", 5,
     Status::kFailed, true,
     {"QX70019I The registry operation SET VALUE on QX7 Path Name failed with code 5."}, {"QX7004CI"},
     Payload::kPresent, TreeWithoutPathName},
    // The default instance's entry (Instances\QX7) made the product key before the tree is
    // written, so even on a first install the failed create is an OPEN.
    {"ComponentKeyCannotBeCreated", nullptr, nullptr, "RegCreateKeyExA#1=5@HKLM\\SOFTWARE\\ZOR\\QX7\\Components\\*",
     "-r {www} -p QX7WWW", 5, Status::kFailed, true,
     {"QX70019I The registry operation OPEN on Components failed with code 5."}, {"QX7004CI"}, Payload::kPresent,
     NoComponentKeyAndNoEdition},
    // The product key existed already, so the failed create is an OPEN.
    {"ComponentKeyCannotBeOpenedOnAReinstall", nullptr, Installed,
     "RegCreateKeyExA#1=5@HKLM\\SOFTWARE\\ZOR\\QX7\\Components\\*", "-r {www} -p QX7WWW", 5, Status::kFailed, true,
     {"QX70019I The registry operation OPEN on Components failed with code 5."}, {"QX7004CI"}, Payload::kPresent,
     nullptr},
    {"RefCountCannotBeWritten", nullptr, nullptr, "RegSetValueExA#1=5@RefCount", "-r {www} -p QX7WWW", 5,
     Status::kFailed, true, {"QX70019I The registry operation SET VALUE on Components failed with code 5."},
     {"QX7004CI"}, Payload::kPresent, FirstRefCountMissing},
    {"EditionKeyCannotBeCreated", nullptr, nullptr, "RegCreateKeyExA#1=5@*\\CurrentVersion", "-r {www} -p QX7WWW", 5,
     Status::kFailed, true, {"QX70019I The registry operation CREATE on CurrentVersion failed with code 5."},
     {"QX7004CI"}, Payload::kPresent, CountsButNoEdition},
    {"EditionValueCannotBeWritten", nullptr, nullptr, "RegSetValueExA#1=5@Install Date", "-r {www} -p QX7WWW", 5,
     Status::kFailed, true,
     {"QX70019I The registry operation SET VALUE on Install Date failed with code 5."}, {"QX7004CI"},
     Payload::kPresent, EditionWithoutInstallDate},
    {"ListingKeyCannotBeCreated", nullptr, nullptr, "RegCreateKeyExA#1=5@*\\CurrentVersion\\Components",
     "-r {www} -p QX7WWW", 5, Status::kFailed, true,
     {"QX70019I The registry operation CREATE on CurrentVersion\\Components failed with code 5."}, {"QX7004CI"},
     Payload::kPresent, EditionWithoutListing},
    {"ListingValueCannotBeWritten", nullptr, nullptr, "RegSetValueExA#1=5@*\\CurrentVersion\\Components",
     "-r {www} -p QX7WWW", 5, Status::kFailed, true,
     {"QX70019I The registry operation SET VALUE on CurrentVersion\\Components failed with code 5."}, {"QX7004CI"},
     Payload::kPresent, ListingWithoutTheFirstComponent},

    // The registration after the copy. A failed system environment skips the configuration
    // file and the default instance; what follows step 39 runs all the same.
    {"EnvironmentCannotBeWritten", nullptr, nullptr, "RegCreateKeyExA#1=5@*\\Session Manager\\Environment*",
     "-r {www} -p QX7WWW", 0, Status::kSuccess, true,
     {"QX70018I The registry operation OPEN on Environment of the system environment failed with code 5.",
      "QX70044I", "QX7004CI"},
     {"QX7004AI", "QX7000CI", "QX7004FI"}, Payload::kPresent, NoEnvironmentNoConfigurationButRegistered},
    // A configuration file that cannot be copied ends the run before anything is registered.
    {"ConfigurationFileCannotBeCopied", nullptr, nullptr, "CopyFileA#1=112@*\\QX7SYSTM", "-r {www} -p QX7WWW", 112,
     Status::kFailed, true, {"QX7004AI", "QX70042I The file C:\\ZEDEDI\\CFG\\QX7SYSRQ could not be copied."},
     {"QX7004CI", "QX70044I"}, Payload::kPresent, EnvironmentButNothingRegistered},
    // The shell's entries stop at a key that cannot be made; the run goes on.
    {"AppPathsKeyCannotBeCreated", nullptr, nullptr, "RegCreateKeyExA#1=5@*\\App Paths\\QX7CMD.EXE",
     "-r {www} -p QX7WWW", 0, Status::kSuccess, true,
     {"QX70019I The registry operation OPEN on App Paths\\QX7CMD.EXE failed with code 5.", "QX7004CI"}, {},
     Payload::kPresent, ProductTreeWithoutShellEntries},

    // The level checks refuse to lower an installed edition.
    {"VersionWouldBeLowered", nullptr, HigherVersionInstalled, "", "-r {www} -p QX7WWW", 925, Status::kFailed, true,
     {"QX70009I"}, {"QX7004CI"}, Payload::kNotChecked, RuntimeKitStaysAtVersion3},
    {"ReleaseWouldBeLowered", nullptr, HigherReleaseInstalled, "", "-r {www} -p QX7WWW", 950, Status::kFailed, true,
     {"QX7000AI"}, {"QX7004CI"}, Payload::kNotChecked, nullptr},
    {"ModificationWouldBeLowered", nullptr, HigherModificationInstalled, "", "-r {www} -p QX7WWW", 975,
     Status::kFailed, true, {"QX7000BI The edition QX7 Runtime Kit is installed at a higher modification"},
     {"QX7004CI"}, Payload::kNotChecked, nullptr},
    {"ServiceLevelWouldBeLowered", nullptr, HigherServiceLevelInstalled, "", "-r {www} -p QX7WWW", 975,
     Status::kFailed, true, {"QX70058I The edition QX7 Runtime Kit is installed at a higher service level"},
     {"QX7004CI"}, Payload::kNotChecked, nullptr},
    // An edition this run does not choose is only reported.
    {"HigherModificationOfAnEditionNotChosen", nullptr, HigherModificationInstalled, "", "-r {www} -p SDK", 0,
     Status::kSuccess, true, {"QX70109I", "QX7004CI"}, {"QX7000BI"}, Payload::kNotChecked, nullptr},
};

class SetupFailures : public ::testing::TestWithParam<FailureRow> {
 protected:
  // The row's words, each quoted for the shell, with {www} and {answers:TEXT} (TEXT up to
  // the closing brace, blanks allowed) replaced by host paths of response files.
  std::string Words(std::string words) {
    std::string answers;
    if (size_t at = words.find("{answers:"); at != std::string::npos) {
      size_t end = words.find('}', at);
      answers = image_.Response(words.substr(at + 9, end - at - 9));
      words.replace(at, end - at + 1, "{answers}");
    }
    std::string out;
    size_t i = 0;
    while (i < words.size()) {
      size_t end = words.find(' ', i);
      if (end == std::string::npos) end = words.size();
      std::string token = words.substr(i, end - i);
      if (token == "{www}") token = Image::WebResponse();
      if (token == "{answers}") token = answers;
      if (!token.empty()) out += (out.empty() ? "" : " ") + Quote(token);
      i = end + 1;
    }
    return out;
  }

  Image image_;
};

TEST_P(SetupFailures, EndAsTheirRowSays) {
  const FailureRow& row = GetParam();
  machine::CreateOptions options = e2e::InstallImageOptions();
  if (row.configure) row.configure(options);
  image_.Create(options);
  if (row.arrange) row.arrange(image_);
  if (HasFatalFailure()) return;
  std::string statusBefore = Read(image_.StatusPath());

  int status = image_.Setup(Words(row.words), row.faults);
  std::string out = Read(image_.output());
  EXPECT_EQ(status, HostStatusOf(row.exitCode)) << "exit code " << row.exitCode << "\n" << out;

  std::string mif = Read(image_.StatusPath());
  switch (row.status) {
    case Status::kAbsent:
      EXPECT_FALSE(Exists(image_.StatusPath())) << mif;
      break;
    case Status::kSuccess:
      EXPECT_NE(mif.find("VALUE = \"SUCCESS\""), std::string::npos) << mif;
      EXPECT_NE(mif.find("QX70074I"), std::string::npos) << mif;
      break;
    case Status::kFailed:
      EXPECT_NE(mif.find("VALUE = \"FAILED\""), std::string::npos) << mif;
      EXPECT_NE(mif.find(kFailedText), std::string::npos) << mif;  // names the log
      break;
    case Status::kFailedWithoutLog:
      EXPECT_NE(mif.find("VALUE = \"FAILED\""), std::string::npos) << mif;
      EXPECT_NE(mif.find("QX70205I"), std::string::npos) << mif;  // names no log
      EXPECT_EQ(mif.find("QX7.LOG"), std::string::npos) << mif;
      break;
    case Status::kUnchanged:
      EXPECT_EQ(mif, statusBefore);
      break;
  }

  std::string log = Read(image_.LogPath());
  EXPECT_EQ(Exists(image_.LogPath()), row.logWritten) << log;
  for (const auto& text : row.logHas) EXPECT_NE(log.find(text), std::string::npos) << text << "\n" << log;
  for (const auto& text : row.logLacks) EXPECT_EQ(log.find(text), std::string::npos) << text << "\n" << log;

  if (row.payload != Payload::kNotChecked) {
    EXPECT_EQ(Exists(image_.C(kPayloadFile)), row.payload == Payload::kPresent);
  }
  if (row.verify) row.verify(image_);
}

std::string RowName(const ::testing::TestParamInfo<FailureRow>& p) { return p.param.name; }
INSTANTIATE_TEST_SUITE_P(Rows, SetupFailures, ::testing::ValuesIn(kRows), RowName);

// ---- failures the log cannot hold ----------------------------------------------------------

// A failure before the log is open, or in the log itself: the host's last line must say why,
// in the setup's sentence and the failed call as the system recorded it.
struct UnloggedRow {
  const char* name;
  const char* faults;
  int32_t exitCode;
  std::vector<std::string> lastLineHas;
};
void PrintTo(const UnloggedRow& row, std::ostream* os) { *os << row.name; }

const UnloggedRow kUnloggedRows[] = {
    {"DriveListItemRefused", "FAddListItem#1=8@CDriveListIn", 135,
     {"QX70207I The setup cannot go on: a Setup Toolkit call in SetupDriver failed (system error 8",
      "QX70231I The call that failed, as the system recorded it: FAddListItem(name=\"CDriveListIn\", value=\"c: ",
      "= 0 error=8 [fault]", "No install log was written."}},
    {"LogFolderCannotBeMade", "CreateDirectoryA#1=112@C:\\QX7LOG", 1024,
     {"a Setup Toolkit call in OpenInstallLog failed (system error 112",
      "FCreateDir(path=\"C:\\\\QX7LOG\", option=\"0\") = 0 error=112, inside it "
      "CreateDirectoryA(path=\"C:\\\\QX7LOG\") = 0 error=112 [fault]"}},
    // A record too long for a message line keeps the setup's own call whole.
    {"LogFileCannotBeCreated", "CreateFileA#1=5@C:\\QX7LOG\\QX7.LOG", 1024,
     {"QX70231I The call that failed, as the system recorded it: FOpenLogFile(path=\"C:\\\\QX7LOG\\\\QX7.LOG\", "
      "append=\"1\") = 0 error=5"}},
    // The log's first write is its header: the log opens with it or not at all.
    {"LogHeaderCannotBeWritten", "WriteFile#1=112", 1024,
     {"in OpenInstallLog failed (system error 112",
      "FOpenLogFile(path=\"C:\\\\QX7LOG\\\\QX7.LOG\", append=\"1\") = 0 error=112, inside it WriteFile(",
      "No install log was written."}},
    // Every later line refused too: the cause never reaches the log, the host still tells it.
    {"NoLogLineCanBeWritten", "FWriteToLogFile#1+=112", 1024,
     {"a Setup Toolkit call in WriteLogLine failed (system error 112",
      "FWriteToLogFile(text=\"QX70004I Windows version 4.0 found", "The install log is "}},
    {"RegistryLibraryCannotBeLoaded", "LoadLibraryA#1=2@ADVAPI32.DLL", 127,
     {"QX70232I The registry functions cannot be bound: ADVAPI32.DLL cannot be loaded (system error 2"}},
    {"RegistryEntryPointMissing", "GetProcAddress#1=127@RegQueryValueA", 127,
     {"QX70233I The registry functions cannot be bound: ADVAPI32.DLL has no entry point RegQueryValueA "
      "(system error 127"}},
};

class UnloggedFailures : public ::testing::TestWithParam<UnloggedRow> {
 protected:
  Image image_;
};

TEST_P(UnloggedFailures, TheHostsLastLineNamesTheCause) {
  const UnloggedRow& row = GetParam();
  machine::CreateOptions options;
  options.userName = "QX7ADMIN";
  options.mediumHostDir = BuildDir() + "/medium";
  options.fastClock = true;
  image_.Create(options);
  int status = image_.Setup("-r " + Quote(Image::WebResponse()) + " -p QX7WWW", row.faults);
  std::string out = Read(image_.output());
  EXPECT_EQ(status, HostStatusOf(row.exitCode)) << out;
  size_t at = out.rfind("qx7setup: FAILED");
  ASSERT_NE(at, std::string::npos) << out;
  std::string last = out.substr(at);
  EXPECT_EQ(last.find("gave no reason"), std::string::npos) << last;
  EXPECT_EQ(last.find("QX70010I"), std::string::npos) << "a message that did not fit\n" << last;
  for (const auto& text : row.lastLineHas) EXPECT_NE(last.find(text), std::string::npos) << text << "\n" << last;
}

std::string UnloggedRowName(const ::testing::TestParamInfo<UnloggedRow>& p) { return p.param.name; }
INSTANTIATE_TEST_SUITE_P(Rows, UnloggedFailures, ::testing::ValuesIn(kUnloggedRows), UnloggedRowName);

}  // namespace
}  // namespace qx7
