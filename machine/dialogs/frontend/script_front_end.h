// The script front end: answers every dialog from a dialog script and writes a transcript
// of what was shown. The formats are in docs/dialogs.md; in short:
//
//   # the edition page: check the server, go on
//   dialog FProdDlgProc 5800
//     list PCheckListIn = ON, OFF, OFF, OFF
//     event CONTINUE
//   messagebox IDOK "Buffer Overflow"
//
// Dialogs must come in the order of the script. A modal dialog takes the next block, which
// must name its procedure (or *) and id (or *); anything else ends the process with exit
// code kExitUnansweredDialog and a line on stderr naming the dialog and the script line.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "dialogs/front_end.h"

namespace qx7::dialogs {

struct ScriptSetting {
  enum class Kind { kSet, kList, kItem, kRemove };
  Kind kind = Kind::kSet;
  std::string name;
  unsigned index = 0;               // kItem: 1-based
  std::vector<std::string> items;   // kSet: one; kList: all; kItem: one
};

struct ScriptBlock {
  enum class Kind { kDialog, kMessageBox, kStopCopy };
  Kind kind = Kind::kDialog;
  int line = 0;                     // where the block starts
  // kDialog
  std::string procedure;            // "*" takes any
  std::optional<unsigned> id;       // none takes any
  std::vector<ScriptSetting> settings;
  std::string event;                // the event word left in DLGEVENT
  unsigned times = 1;               // how many showings in a row the block answers
  // kMessageBox
  int answer = 0;
  std::string expectText;           // the text must contain it ("" takes any)
  // kStopCopy
  int percent = 0;
};

struct DialogScript {
  std::string fileName;
  int lastLine = 0;
  std::vector<ScriptBlock> blocks;
};

// Parses a script. Throws std::invalid_argument "FILE:LINE: reason" on the first fault.
DialogScript ParseDialogScript(std::string_view text, const std::string& fileName);

// Items as scripts and transcripts write them: separated by ", ", an item quoted ("" for a
// quote inside) when it is empty, has a comma, a quote or blanks at either end.
std::string FormatItems(const std::vector<std::string>& items);
// A quoted text ("" for a quote, \r \n \t for those characters).
std::string QuoteText(std::string_view text);

class ScriptFrontEnd : public FrontEnd {
 public:
  // Writes the transcript to transcriptPath (a host path; replaced). Throws
  // std::runtime_error when it cannot be created.
  ScriptFrontEnd(DialogScript script, std::string transcriptPath);
  ~ScriptFrontEnd() override;
  ScriptFrontEnd(const ScriptFrontEnd&) = delete;
  ScriptFrontEnd& operator=(const ScriptFrontEnd&) = delete;

  void SetFrameTitle(const std::string& title) override;
  std::string ShowDialog(const DialogRequest& request, SymbolStore& symbols) override;
  void ShowModeless(const DialogRequest& request, SymbolStore& symbols) override;
  void PopDialog() override;
  int MessageBox(const std::string& text, const std::string& caption, unsigned style) override;
  void OpenGauge(const std::string& title, int x, int y) override;
  bool MoveGauge(int percent, const std::string& file) override;
  void CloseGauge() override;
  void ShowBillboard(const DialogRequest& request) override;
  void EndBillboards() override;
  void SetBusy(bool busy) override;

  // Blocks not used yet (for a host entry that wants to warn about leftovers).
  size_t RemainingBlocks() const { return script_.blocks.size() - next_; }
  const std::string& transcriptPath() const { return transcriptPath_; }

 private:
  void Write(const std::string& text);
  void RecordSymbols(const DialogRequest& request, const SymbolStore& symbols);
  [[noreturn]] void Unanswered(const DialogRequest& request, const std::string& why);

  DialogScript script_;
  size_t next_ = 0;          // the next block
  unsigned usedTimes_ = 0;   // showings the next block has answered already
  std::string transcriptPath_;
  int fd_ = -1;
  std::vector<std::string> stack_;   // "FProdDlgProc 5800" per dialog on the stack
  std::string frameTitle_;
};

// The default transcript of a script: beside it, named SCRIPT.transcript.
std::string DefaultTranscriptPath(const std::string& scriptPath);

}  // namespace qx7::dialogs
