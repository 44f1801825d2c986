#include "setup/driver/record.h"

#include "win32/win32.h"

namespace qx7::setup {

namespace {

struct EditionCode {
  int row;
  const char* code;
};
// The editions -p can name, as the option reader takes them. The Runtime Kit has no code:
// it comes with the Web Connection chosen alone.
constexpr EditionCode kEditionCodes[] = {{kServer, "QX7SRV"},         {kSingleUser, "QX7SU"},
                                         {kGatewayMultiUser, "HXGTMU"}, {kGatewaySingleUser, "HXGTSU"},
                                         {kDevelopersKit, "SDK"},       {kWebConnection, "QX7WWW"}};

const char* CodeOf(int row) {
  for (const auto& e : kEditionCodes)
    if (e.row == row) return e.code;
  return nullptr;
}

}  // namespace

bool RunHasChoices(const SetupRun& run) {
  if (!run.state.WizardDone && !run.state.Silent) return false;
  for (int e = 0; e < kEditionCount; ++e)
    if (run.EditionSelected(e)) return true;
  return false;
}

std::string RecordedResponseFile(const SetupRun& run, const std::string& shownName, std::vector<std::string>& notes) {
  const InstallState& s = run.state;
  std::string codes;
  for (int e = 0; e < kEditionCount; ++e) {
    if (!run.EditionSelected(e)) continue;
    if (const char* code = CodeOf(e)) codes += std::string(" -p ") + code;
    else if (!(e == kRuntimeKit && run.EditionSelected(kWebConnection))) notes.push_back(std::string("the edition ") + run.editions[e].name + " has no -p code and is not recorded");
  }
  std::string out = "* qx7setup -r " + shownName + codes + "\r\n";
  out += "* The answers of a setup run; give them back with -r and the -p codes above.\r\n";
  auto line = [&](const char* key, const std::string& value) {
    // The setup keeps the first 79 characters of a value: a longer one would replay cut.
    if (value.size() > kKeywordValueMax)
      notes.push_back(std::string(key) + " is longer than " + std::to_string(kKeywordValueMax) +
                      " characters and would be cut when read back");
    out += std::string(key) + " = " + value + "\r\n";
  };
  line("FILE", s.InstallDirectory);

  // The optional components by their titles, as the dialog library states them.
  HMODULE library = LoadLibraryA("mscuistf.DLL");
  bool anyComponent = false;
  for (const auto& c : run.components) {
    if (c.titleId == 0 || !(s.InstallMask & c.bit)) continue;
    char title[256] = "";
    if (!library || LoadStringA(library, static_cast<UINT>(c.titleId), title, static_cast<int>(sizeof title)) <= 0) {
      notes.push_back(std::string("the title of the component ") + c.description + " cannot be read");
      continue;
    }
    line("COMP", title);
    anyComponent = true;
  }
  if (library) FreeLibrary(library);
  // Without any COMP line the unattended selection takes every optional component.
  if (!anyComponent) notes.push_back("no optional component was chosen; read back, the file installs all of them");

  if (s.DocsFromMedium) line("DOCS", "CDROM");
  line("ODBC_DM", s.ODBCDriverManagerWanted ? "Y" : "N");
  if (run.EditionSelected(kWebConnection)) {
    line("WWW_DIR", s.WebRoot);
    line("CGI_BIN_DIR", s.WebCgi);
    line("HTML_DIR", s.WebDocs);
  }
  return out;
}

}  // namespace qx7::setup
