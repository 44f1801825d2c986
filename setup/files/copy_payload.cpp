/*
 * Copies the measured payload with the toolkit, then swaps single files to suit the editions and
 * the system. CopyPayload relies on the copy list that an earlier size check left in the toolkit,
 * and carries the user's qx7cli.ini over the copy by way of qx7cli.bak. ApplyFileSubstitutions
 * works inside the install directory on files already there, so it has to come after the copy. A
 * failed engine or Windows 95 copy stops it with the error code, while a failed Java rename is
 * only logged.
 */
#include "setup/files/copy_payload.h"

#include <cassert>

#include "product/catalogue.h"
#include "setup/base/fatal_exit.h"
#include "setup/base/messages.h"
#include "setup/base/toolkit_calls.h"
#include "toolkit/frame.h"
#include "toolkit/script.h"
#include "win32/win32.h"
#include "setup/base/dialog_runner.h"

namespace qx7::setup {

namespace {

using product::FilePair;
using product::kGatewayEngineFiles;
using product::kGatewaySingleUserEngineFiles;
using product::kJavaSampleNames;
using product::kWindows95Variants;

constexpr uint32_t kJavaSampleNotRenamedMessage = 0x40000212;

// CopyPayload asks this before and after the copy, and the two answers must agree, or PopDialogs
// would not match the dialog that was opened. A silent run decides by ShowFrameWhenSilent alone,
// whatever the edition.
bool WaitDialogShown(const SetupRun& run) {
  const InstallState& s = run.state;
  return s.Silent ? s.ShowFrameWhenSilent != 0 : !run.EditionSelected(kGatewaySingleUser);
}

// Copies the pairs in order; the first failure is reported with messages 0x40000042 and
// secondMessage and its system error code returned.
template <size_t N>
int CopyPairs(SetupRun& run, const FilePair (&pairs)[N], uint32_t secondMessage) {
  const std::string& dir = run.state.InstallDirectory;
  for (const auto& pair : pairs) {
    std::string source = dir + pair.source;
    if (CopyFileA(source.c_str(), (dir + pair.destination).c_str(), FALSE)) continue;
    // Read at once, as the message calls below may change the thread's last error.
    DWORD error = GetLastError();
    std::string code = std::to_string(error);
    ReportMessage(run, 0x40000042, source.c_str(), nullptr, true);
    ReportMessage(run, secondMessage, code.c_str(), nullptr, true);
    return static_cast<int>(error);
  }
  return 0;
}

}  // namespace

void AddCopyBillboards(SetupRun& run) {
  static const char* const kBillboards[] = {"FBill1DlgProc", "FBill2DlgProc", "FBill3DlgProc", "FBill4DlgProc",
                                            "FBill5DlgProc", "FBill6DlgProc", "FBill7DlgProc", "FBill8DlgProc"};
  for (const char* procedure : kBillboards)
    RequireToolkit(run, FAddToBillboardList(kDialogLibrary, 7050, procedure, 10));
}

int CopyPayload(SetupRun& run) {
  InstallState& s = run.state;
  // The copy list is the one the last size check filled; no measurement of another mask may
  // come between that check and the copy.
  assert(run.copyListRows == (s.InstallMask & ~ComponentBit(kRowDocs)) &&
         "the copy list was last measured for another mask than the install mask");
  bool previous = !s.NoProductInstalled;
  const std::string ini = s.InstallDirectory + "qx7cli.ini";
  const std::string bak = s.InstallDirectory + "qx7cli.bak";
  RequireToolkit(run, ProSetPos(200, run.EditionSelected(kGatewaySingleUser) ? 35 : 145));
  // The result is not checked: without a qx7cli.ini nothing is saved, and a qx7cli.bak already on
  // disk is then the one put back below.
  if (previous) CopyFileA(ini.c_str(), bak.c_str(), FALSE);
  if (WaitDialogShown(run)) RunDialog(run, 5000, "FModelessDlgProc", 16);
  INT grc = GrcCopyFilesInCopyList(HinstFrame());
  if (grc == kGrcUserQuit) FatalExit(run, kReasonUserQuit);
  if (grc > 0) FatalExit(run, kReasonToolkitFailed);
  if (previous) {
    CopyFileA(bak.c_str(), ini.c_str(), FALSE);
    DeleteFileA(bak.c_str());
  }
  if (WaitDialogShown(run)) PopDialogs(run, 1);
  return 0;
}

int ApplyFileSubstitutions(SetupRun& run) {
  // One server or single-user edition, selected now or installed before, is enough to leave the
  // engine files alone. With both gateways selected the multi-user table is taken.
  bool engineToo = run.EditionInstalled(kServer) || run.EditionSelected(kServer) || run.EditionInstalled(kSingleUser) ||
                   run.EditionSelected(kSingleUser);
  if ((run.EditionSelected(kGatewayMultiUser) || run.EditionSelected(kGatewaySingleUser)) && !engineToo) {
    int r = run.EditionSelected(kGatewayMultiUser) ? CopyPairs(run, kGatewayEngineFiles, 0x4000000E)
                                                   : CopyPairs(run, kGatewaySingleUserEngineFiles, 0x4000000E);
    if (r != 0) return r;
  }
  if (run.state.Windows95) {
    if (int r = CopyPairs(run, kWindows95Variants, 0x4000000D); r != 0) return r;
  }
  const std::string& dir = run.state.InstallDirectory;
  for (const auto& pair : kJavaSampleNames) {
    std::string from = dir + pair.source;
    std::string to = dir + pair.destination;
    // Stays ERROR_SUCCESS only when both halves of the rename worked; any other value reaching the
    // end of the loop is logged.
    DWORD error = ERROR_SUCCESS;
    if (!CopyFileA(from.c_str(), to.c_str(), FALSE)) {
      error = GetLastError();
      // Editions without the samples have none to rename.
      if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) continue;
    } else if (!DeleteFileA(from.c_str())) {
      // Not the sample twice: the copy goes again and the sample keeps its old name.
      error = GetLastError();
      // The error is saved first because this call can overwrite it.
      DeleteFileA(to.c_str());
    }
    if (error != ERROR_SUCCESS) {
      std::string why = SystemErrorText(error);
      LogMessageArgs(run, kJavaSampleNotRenamedMessage, {from.c_str(), to.c_str(), why.c_str()});
    }
  }
  return 0;
}

}  // namespace qx7::setup
