#include "setup/driver/silent_selection.h"

#include <vector>

#include "setup/base/messages.h"
#include "win32/win32.h"
#include "setup/base/sizes.h"
#include "setup/wizard/target_path.h"
#include "setup/base/path_helpers.h"
#include "setup/base/message_ids.h"

namespace qx7::setup {

namespace {


bool SelectedOrInstalled(const SetupRun& run, int row) { return run.EditionSelected(row) || run.EditionInstalled(row); }

// Checks one web directory keyword and gives its upper-case form in out. Non-zero: the
// result of the path check (the run ends with it).
int WebDirectory(SetupRun& run, const char* keyword, std::string& out, bool isRoot) {
  const KeywordRow* row = run.ResponseKeyword(keyword);
  if (!row || row->value.empty()) return 0;
  int ok = 1;
  int r = ValidateTargetPath(run, ok, row->value);
  if (r != 0) {
    // The path check's own message speaks of the target directory; say which web
    // directory it was and why.
    LogMessageArgs(run, 0x40000202, {row->value.c_str(), TargetPathProblem(run, row->value).c_str()});
    return r;
  }
  std::string upper = UpperPath(row->value);
  // A root without room for its "\macro" directory is as unusable as a bad name.
  if (upper.size() > kWebDirectoryMax || (isRoot && upper.size() + 6 > kWebDirectoryMax)) {
    ReportMessage(run, kBadTargetMessage, row->value.c_str(), nullptr, true);
    LogMessageArgs(run, 0x40000202, {row->value.c_str(), isRoot ? "it leaves no room for its macro directory"
                                                                 : "it is longer than a web directory can be"});
    return kPathRejectedSilently;
  }
  out = upper;
  return 0;
}

}  // namespace

int CheckSilentWindows95Editions(SetupRun& run) {
  for (int row : {kServer, kGatewayMultiUser, kWebConnection}) {
    if (!run.editions[row].selected) continue;
    LogMessage(run, kNotOnWindows95Message, run.editions[row].name);
    run.editions[row].selected = 0;
  }
  for (int row : {kSingleUser, kGatewaySingleUser, kDevelopersKit})
    if (run.editions[row].selected) return 0;
  LogMessage(run, kNoInstallableEditionMessage);
  return 1;
}

int ResolveSilentSelection(SetupRun& run) {
  InstallState& s = run.state;
  if (run.EditionSelected(kWebConnection)) {
    char drive = s.InstallDirectory.empty() ? 'C' : s.InstallDirectory[0];
    s.WebRoot[0] = drive;
    s.WebCgi[0] = drive;
    s.WebDocs[0] = drive;
    s.WebMacro = s.WebRoot + "\\macro";
    std::string root = s.WebRoot, cgi = s.WebCgi, docs = s.WebDocs;
    if (int r = WebDirectory(run, "WWW_DIR", root, true); r != 0) return r;
    if (root != s.WebRoot) {
      s.WebRoot = root;
      s.WebMacro = root + "\\macro";
    }
    if (int r = WebDirectory(run, "CGI_BIN_DIR", cgi, false); r != 0) return r;
    s.WebCgi = cgi;
    if (int r = WebDirectory(run, "HTML_DIR", docs, false); r != 0) return r;
    s.WebDocs = docs;
  }
  if (s.ODBCDriverManagerFound) s.ODBCDriverManagerWanted = 1;
  if (s.DocsFromMediumFound) s.DocsFromMedium = 1;

  const auto bit = [&](int row) { return run.components[row].bit; };
  bool anySelected = false;
  for (int e = 0; e < kEditionCount; ++e) {
    const ProductRecord& edition = run.editions[e];
    if (!edition.selected) continue;
    s.InstallMask |= edition.baseMask;
    if (s.InstallMask & (bit(kRowPe) | bit(kRowPmon))) s.InstallMask |= bit(kRowDbnav);
    if (!s.ComponentsNamed) {
      s.InstallMask |= edition.optionalMask;
    } else if (s.InstallMask & bit(kRowDocs)) {
      s.InstallMask |= edition.optionalMask & kDocumentationBits;
    }
    anySelected = true;
  }
  if (s.WindowsNT350 || s.WebOnly) s.InstallMask &= ~kToolBits;
  if (!(!s.WebOnly && (SelectedOrInstalled(run, kSingleUser) || SelectedOrInstalled(run, kDevelopersKit))))
    s.InstallMask &= ~bit(kRowSamples);
  if (!SelectedOrInstalled(run, kGatewaySingleUser)) s.InstallMask &= ~(bit(kRowConfig) | bit(kRowSna));
  bool engineOrGateway = SelectedOrInstalled(run, kServer) || SelectedOrInstalled(run, kSingleUser) ||
                         SelectedOrInstalled(run, kGatewayMultiUser) || SelectedOrInstalled(run, kGatewaySingleUser);
  if (s.WebOnly || !engineOrGateway)
    s.InstallMask &= ~(bit(kRowJap) | bit(kRowKor) | bit(kRowSchin) | bit(kRowTchin));
  if (!anySelected) {
    LogMessage(run, kNoInstallableEditionMessage);
    return 1;
  }
  // A directory too long for the medium's longest file would fail half-way through the copy.
  if (!s.ExistingPathFound) {
    int ok = 1;
    if (int r = CheckMediumFits(run, ok, s.InstallDirectory); r != 0) return r;
  }
  if (SpaceShortage(run, s.InstallMask)) {
    LogMessage(run, kShortageMessage);
    return 1;
  }
  return 0;
}

}  // namespace qx7::setup
