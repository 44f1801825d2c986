#include "setup/base/sizes.h"

#include <cstdio>
#include <cstdlib>
#include <limits>
#include <vector>

#include "setup/base/fatal_exit.h"
#include "setup/base/toolkit_calls.h"
#include "toolkit/detection.h"
#include "toolkit/script.h"
#include "toolkit/symbols.h"

namespace qx7::setup {

namespace {

// Item (drive letter code - 64) of a per-drive list, read directly into a 40-byte buffer.
std::string DriveItem(SetupRun& run, const char* list) {
  char letter = run.state.InstallDirectory.empty() ? 'C' : run.state.InstallDirectory[0];
  if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 32);
  char buffer[40] = "";
  CbGetListItem(list, static_cast<USHORT>(letter - 64), buffer, sizeof buffer);
  return buffer;
}

double Measure(SetupRun& run, const std::vector<int>& rows, std::string& text) {
  ResetCopyList();
  run.copyListRows = 0;
  for (int r : rows) run.copyListRows |= run.components[r].bit;
  for (int r : rows)
    RequireToolkit(run, FAddSectionFilesToCopyList(run.components[r].shortName, run.state.SourceDirectory.c_str(),
                                                   run.state.InstallDirectory.c_str()));
  if (LcbGetCopyListCost("ExtraNeeded", "CopyCost", "Delta") < 0) FatalExit(run, kReasonToolkitFailed);
  double mb = static_cast<double>(CostItemBytes(DriveItem(run, "CopyCost"))) / 1048576.0;
  char formatted[32];
  std::snprintf(formatted, sizeof formatted, "%3.1f", mb);
  text = formatted;
  return mb;
}

}  // namespace

std::string FreeSpaceText(SetupRun& run) {
  char letter = run.state.InstallDirectory.empty() ? 'C' : run.state.InstallDirectory[0];
  if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 32);
  LONG bytes = letter >= 'A' && letter <= 'Z' ? LcbFreeDrive(letter - 'A' + 1) : 0;
  char formatted[32];
  std::snprintf(formatted, sizeof formatted, "%3.1f", static_cast<double>(bytes < 0 ? 0 : bytes) / 1048576.0);
  return formatted;
}

int64_t CostItemBytes(const std::string& item) {
  size_t minus = item.find('-');
  // strtoll saturates where atoll may not; only the smallest value has no negative.
  if (minus != std::string::npos) {
    int64_t after = std::strtoll(item.c_str() + minus + 1, nullptr, 10);
    return after == std::numeric_limits<int64_t>::min() ? std::numeric_limits<int64_t>::max() : -after;
  }
  return std::strtoll(item.c_str(), nullptr, 10);
}

double CopyListCostMB(SetupRun& run, uint32_t mask, std::string& text) {
  std::vector<int> rows;
  for (int r = 0; r < kComponentCount; ++r)
    if ((mask & run.components[r].bit) && r != kRowDocs) rows.push_back(r);
  return Measure(run, rows, text);
}

double ComponentCostMB(SetupRun& run, int row, std::string& text) { return Measure(run, {row}, text); }

bool SpaceShortage(SetupRun& run, uint32_t mask) {
  std::string unused;
  CopyListCostMB(run, mask, unused);
  std::string delta = DriveItem(run, "Delta");
  // strtoll saturates where atoll may not. However long the text, a need beyond the free
  // space is a shortage: a sum that reached the top of the range is the largest need of all.
  int64_t d = std::strtoll(delta.c_str(), nullptr, 10);
  int64_t e = run.EditionSelected(kWebConnection) ? kWebConnectionExtra : 0;
  return d >= -(kFreeSpaceReserve + e);
}

}  // namespace qx7::setup
