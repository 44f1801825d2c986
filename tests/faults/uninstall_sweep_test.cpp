// The uninstaller under the fault sweep: a Server install removed again with one call
// failed, each function's first, middle and last call in turn. Whatever the run ends as,
// no component keeps a count while its files are gone. A run that fails says why in the
// install log (the exit code is the message it logged), and a second run finishes the
// removal; a run that succeeds leaves the image a clean removal leaves.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <thread>

#include "../e2e_support.h"
#include "image/host_file.h"
#include "image/image_create.h"
#include "product/catalogue.h"
#include "sweep.h"
#include "test_machine.h"

namespace qx7::faults {
namespace {

namespace fs = std::filesystem;

std::string ReadText(const std::string& path) {
  std::string text;
  machine::ReadHostFile(path, text);
  return text;
}

// A host path below root whose components match the Windows path's without case; "" when
// it does not exist.
std::string FindNoCase(const std::string& root, const std::string& windowsPath) {
  std::string at = root;
  size_t start = 0;
  while (start <= windowsPath.size()) {
    size_t end = windowsPath.find('\\', start);
    std::string part = windowsPath.substr(start, end == std::string::npos ? std::string::npos : end - start);
    start = end == std::string::npos ? windowsPath.size() + 1 : end + 1;
    if (part.empty()) continue;
    std::error_code ec;
    std::string found;
    for (const auto& entry : fs::directory_iterator(at, ec))
      if (strcasecmp(entry.path().filename().c_str(), part.c_str()) == 0) found = entry.path().string();
    if (found.empty()) return "";
    at = found;
  }
  return at;
}

// The components' counts as the image's registry holds them (component row -> RefCount).
std::map<int, unsigned long> Counts(const std::string& imageDir, const std::string& runDir) {
  std::map<int, unsigned long> counts;
  RunEnd end = RunProgram({BuildDir() + "/bin/qx7machine", "reg", "export", imageDir,
                           "HKEY_LOCAL_MACHINE\\SOFTWARE\\ZOR\\QX7\\Components"},
                          {}, runDir + "/reg.txt", 60);
  int row = -1;
  size_t at = 0;
  const std::string& text = end.output;
  while (at < text.size()) {
    size_t nl = text.find('\n', at);
    std::string line = text.substr(at, nl == std::string::npos ? std::string::npos : nl - at);
    at = nl == std::string::npos ? text.size() : nl + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.rfind("[", 0) == 0) {
      row = -1;
      for (int r = 0; r < product::kCatalogueComponentCount; ++r)
        if (line == std::string("[HKEY_LOCAL_MACHINE\\SOFTWARE\\ZOR\\QX7\\Components\\") +
                        product::kCatalogueComponents[r].description + "]")
          row = r;
    } else if (row >= 0 && line.rfind("\"RefCount\"=dword:", 0) == 0) {
      counts[row] = std::stoul(line.substr(17), nullptr, 16);
    }
  }
  return counts;
}

// Why the counts disagree with the files: a component counted while a file of its list
// that the install put there (present) is gone. "" when they agree.
std::string CountsDisagree(const std::string& imageDir, const std::map<int, std::set<std::string>>& present,
                           const std::string& runDir) {
  for (const auto& [row, count] : Counts(imageDir, runDir)) {
    if (count == 0) continue;
    auto it = present.find(row);
    if (it == present.end()) continue;
    for (const std::string& name : it->second)
      if (FindNoCase(imageDir + "/drives/C/ZEDEDI", name).empty())
        return std::string(product::kCatalogueComponents[row].description) + " counts " + std::to_string(count) +
               " but " + name + " is gone";
  }
  return "";
}

// Each component's installed files that exist in the installed image.
std::map<int, std::set<std::string>> PresentFiles(const std::string& imageDir) {
  std::map<int, std::set<std::string>> present;
  for (int r = 0; r < product::kCatalogueComponentCount; ++r) {
    std::string list = FindNoCase(imageDir + "/drives/C/ZEDEDI", product::kCatalogueComponents[r].fileList);
    if (list.empty()) continue;
    std::string text = ReadText(list);
    size_t at = 0;
    while (at < text.size()) {
      size_t nl = text.find('\n', at);
      std::string name = text.substr(at, nl == std::string::npos ? std::string::npos : nl - at);
      at = nl == std::string::npos ? text.size() : nl + 1;
      if (!name.empty() && name.back() == '\r') name.pop_back();
      if (!name.empty() && !FindNoCase(imageDir + "/drives/C/ZEDEDI", name).empty()) present[r].insert(name);
    }
    present[r].insert(product::kCatalogueComponents[r].fileList);
  }
  return present;
}

struct UninstallRun {
  bool started = false;
  int status = -1;     // the host status: the low byte of the uninstaller's exit code
  bool fired = false;  // the fault plan failed a call of the uninstaller
  std::string output;
};

// Runs the image's uninstaller as the host program that boots the image, so that the fault
// plan (which the machine hands to no child) reaches it; its children, the counters'
// program and the cleanup copy, run unfaulted.
UninstallRun RunUninstaller(const std::string& imageDir, const std::vector<std::string>& environment,
                            const std::string& runDir) {
  const std::string program = FindNoCase(imageDir + "/drives/C", "ZEDEDI\\INSTALL\\uninstal.exe");
  UninstallRun run;
  if (program.empty()) return run;
  fs::permissions(program, fs::perms::owner_exec, fs::perm_options::add);
  const std::string log = runDir + "/calls.log";
  std::error_code ec;
  fs::remove(log, ec);
  std::vector<std::string> env = environment;
  env.push_back("QX7_CALL_LOG=" + log);
  RunEnd end = RunProgram({program, "--machine", imageDir, "/s"}, env, runDir + "/out.txt", 120);
  run.output = end.output;
  run.started = end.exited;
  run.status = end.status;
  run.fired = ReadText(log).find("[fault]") != std::string::npos;
  return run;
}

// Whether the log names a message of the uninstaller whose number ends in the byte status.
bool LogNamesExitCode(const std::string& log, int status) {
  char id[16];
  std::snprintf(id, sizeof id, "QX703%02XI", status & 0xFF);
  return log.find(id) != std::string::npos;
}

// Waits for the cleanup copy, then starts the machine again so that its queued deletes run.
void Settle(const std::string& imageDir, const std::string& runDir) {
  for (int i = 0; i < 400 && fs::exists(imageDir + "/drives/C/ZEDEDI"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  RunProgram({BuildDir() + "/bin/qx7machine", "restart", imageDir}, {}, runDir + "/restart.txt", 60);
}

// "" when the images are equal but for the install log and the status file.
std::string ImageDiff(const std::string& expected, const std::string& actual, const std::string& runDir) {
  RunEnd end = RunProgram({BuildDir() + "/bin/qx7machine", "diff", expected, actual, "--ignore", "C:\\QX7LOG",
                           "--ignore", "C:\\WINNT\\qx7.mif", "--ignore", "C:\\WINDOWS\\qx7.mif"},
                          {}, runDir + "/diff.txt", 60);
  return end.exited && end.status == 0 ? "" : end.output;
}

std::string UninstallLog(const std::string& imageDir) {
  std::string log = ReadText(imageDir + "/drives/C/QX7LOG/QX7.LOG");
  size_t at = log.find("QX7 uninstall log opened");
  return at == std::string::npos ? "" : log.substr(at);
}

// Copies an image in a child process: a file this process held open for writing would be
// inherited by every program another thread starts meanwhile, and a program file of the
// image could then not be started (ETXTBSY) while that program lives.
void CopyImage(const std::string& from, const std::string& to, const std::string& runDir) {
  std::error_code ec;
  fs::remove_all(to, ec);
  fs::create_directories(fs::path(to).parent_path(), ec);
  RunEnd end = RunProgram({"/bin/cp", "-a", from, to}, {}, runDir + "/cp.txt", 120);
  ASSERT_TRUE(end.exited && end.status == 0) << end.output;
}

unsigned Jobs() {
  if (const char* j = std::getenv("QX7_SWEEP_JOBS"); j && std::atoi(j) > 0) return static_cast<unsigned>(std::atoi(j));
  return std::max(2u, std::min(6u, std::thread::hardware_concurrency()));
}

// A removal swept on each system's way of keeping the environment: the registry on
// Windows NT, the boot files on Windows 95.
struct SweptRemoval {
  const char* name;
  machine::OsVersion os;
  Edition edition;
};
void PrintTo(const SweptRemoval& c, std::ostream* os) { *os << c.name; }

const SweptRemoval kSwept[] = {
    {"Nt40Server", machine::OsVersion::kNt40, {"QX7SRV", "sample-server.rsp"}},
    {"Win95SingleUser", machine::OsVersion::kWin95, {"QX7SU", "sample-single.rsp"}},
};

class UninstallSweep : public ::testing::TestWithParam<SweptRemoval> {};

TEST_P(UninstallSweep, EveryFailedCallLeavesCountsAndFilesInStep) {
  const SweptRemoval& c = GetParam();
  ::qx7::testing::TempDir dir;
  const std::string installed = dir.path() + "/installed";
  machine::CreateImage(installed, e2e::InstallImageOptions(c.os));
  RunEnd setup = RunProgram(SetupWords(installed, c.edition), {}, dir.path() + "/setup.txt", 300);
  ASSERT_TRUE(setup.exited && setup.status == 0) << setup.output;
  const auto present = PresentFiles(installed);

  const std::string clean = dir.path() + "/clean";
  CopyImage(installed, clean, dir.path());
  UninstallRun cleanRun = RunUninstaller(clean, {}, dir.path());
  ASSERT_TRUE(cleanRun.started && cleanRun.status == 0) << cleanRun.output << UninstallLog(clean);
  const std::string callLog = ReadText(dir.path() + "/calls.log");
  Settle(clean, dir.path());
  // The log holds the children's calls too; only the uninstaller's own are numbered and failed.
  std::vector<CallSite> calls = ReadCallLog(callLog);
  std::vector<CallSite> sites;
  for (const CallSite& s : SampleCalls(calls))
    if (!CannotFail(s.function)) sites.push_back(s);
  ASSERT_GT(sites.size(), 20u);

  std::vector<std::string> findings(sites.size());
  std::vector<int> outcome(sites.size(), 0);  // 0 not reached, 1 success, 2 failure with cause
  std::atomic<size_t> next{0};
  std::vector<std::thread> workers;
  for (unsigned w = 0; w < Jobs(); ++w) {
    workers.emplace_back([&, w] {
      const std::string runDir = dir.path() + "/run-" + std::to_string(w);
      for (size_t i; (i = next++) < sites.size();) {
        const CallSite& site = sites[i];
        // An image per run: a cleanup copy of the run before may still be ending in its own.
        const std::string image = runDir + "/m" + std::to_string(i);
        CopyImage(installed, image, runDir);
        const std::string rule =
            site.function + "#" + std::to_string(site.occurrence) + "=" + std::to_string(ErrorFor(site.function));
        UninstallRun run = RunUninstaller(image, {"QX7_FAULTS=" + rule}, runDir);
        std::string why = run.started ? CountsDisagree(image, present, runDir) : "it did not end: " + run.output;
        const std::string log = UninstallLog(image);
        // A log that cannot be opened stops the run before it changes anything.
        constexpr int kLogFailed = 0x21;  // 0x40000321
        if (why.empty() && run.status == kLogFailed) {
          std::string diff = ImageDiff(installed, image, runDir);
          if (!diff.empty()) why = "the log could not be opened, yet the image changed:\n" + diff;
          outcome[i] = 2;
        } else if (why.empty() && run.status != 0) {
          if (!LogNamesExitCode(log, run.status)) why = "exit status " + std::to_string(run.status) + " is not in the log";
          // A second run finishes what the first could not.
          UninstallRun again = RunUninstaller(image, {}, runDir);
          if (why.empty() && !(again.started && again.status == 0))
            why = "the second run ended with " + std::to_string(again.status) + "\n" + UninstallLog(image);
          outcome[i] = 2;
        } else if (why.empty()) {
          outcome[i] = run.fired ? 1 : 0;
        }
        if (why.empty() && run.status != kLogFailed) {
          Settle(image, runDir);
          std::string diff = ImageDiff(clean, image, runDir);
          // A success may leave what its log names (a cleanup step that failed).
          if (!diff.empty() && !(outcome[i] == 1 && log.find("QX7030AI") != std::string::npos))
            why = "the image differs from a clean removal:\n" + diff;
        }
        // A listing told "no such file" cannot be told from an empty folder: what it hid stays.
        bool hidden = site.function == "FindFirstFileA" && ErrorFor(site.function) == 2;
        if (!why.empty() && !(hidden && run.status == 0))
          findings[i] = site.line + " failed with " + rule + ": " + why + "\n" + log;
        std::error_code ec;
        if (why.empty()) fs::remove_all(image, ec);
      }
    });
  }
  for (auto& t : workers) t.join();
  size_t reached = 0;
  for (size_t i = 0; i < sites.size(); ++i) {
    if (outcome[i] != 0) ++reached;
    EXPECT_EQ(findings[i], "");
  }
  std::printf("uninstall %s: %zu calls failed, %zu of them in the uninstaller\n", c.name, sites.size(), reached);
  // Most of the sample is the uninstaller's own calls; a plan that fires nowhere tests nothing.
  EXPECT_GT(reached, sites.size() / 2);
}

INSTANTIATE_TEST_SUITE_P(Removals, UninstallSweep, ::testing::ValuesIn(kSwept),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace qx7::faults
