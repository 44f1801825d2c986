#include <algorithm>

#include "dialogs/event_words.h"
#include "dialogs/procedures.h"

namespace qx7::dialogs {

namespace {

const std::vector<std::string> kPageEvents = {kEventBack, kEventContinue, kEventCancel, kEventHelp, kEventExit};
const std::vector<std::string> kPageEventsNoHelp = {kEventBack, kEventContinue, kEventCancel, kEventExit};
const std::vector<std::string> kSubEvents = {kEventContinue, kEventCancel, kEventHelp, kEventExit};
const std::vector<std::string> kInfoEvents = {kEventContinue, kEventCancel, kEventExit};

// A row of the table below: a template without its controls.
struct Row {
  std::string procedure;
  std::vector<unsigned> ids;
  DialogKind kind;
  std::vector<std::string> in, out, events;
};

DialogTemplate Template(Row r) {
  DialogTemplate t;
  t.procedure = std::move(r.procedure);
  t.ids = std::move(r.ids);
  t.kind = r.kind;
  t.in = std::move(r.in);
  t.out = std::move(r.out);
  t.events = std::move(r.events);
  return t;
}

std::vector<DialogTemplate> MakeTemplates() {
  using K = DialogKind;
  std::vector<Row> rows = {
      {"FInfoDlgProc", {6500}, K::kModal, {}, {}, {kEventContinue, kEventReadme, kEventCancel, kEventHelp, kEventExit}},
      {"FProdDlgProc", {5800}, K::kModal, {"PCheckListIn", "PRadioListIn", "MorvaInstall"},
       {"PCheckListIn", "PChangeCheck"}, kPageEvents},
      {"FInstTypeDlgProc", {4800}, K::kModal, {"ITextListIn", "IRadioDefault", "IFullTextIn"}, {"IRadioDefault"},
       kPageEventsNoHelp},
      {"FInstTypeDlgProc", {6700}, K::kModal, {"IRadioDefault"}, {"IRadioDefault"}, kInfoEvents},
      {"FFullInstDlgProc", {6600}, K::kModal,
       {"FSpaceListIn", "FTextListIn", "EditReadOnly", "FDefaultPath", "FDefaultIfBlankPath", "Next"},
       {"FDefaultPath"}, kPageEvents},
      {"FCustInstDlgProc", {6900}, K::kModal,
       {"CCheckListIn",   "CStatusListIn",    "COptionsGreyed",  "CTitleListIn",  "CDescListIn",
        "CRadio1ListIn",  "CSpaceListIn",     "CFirstItem",      "CStatusAdminItem", "CStatusLangItem",
        "CTotalSpaceIn",  "CAvailSpaceIn",    "EditReadOnly",    "CDefaultPath",  "CDefaultIfBlankPath",
        "CDocsRadioIn",   "CODBCRadioIn",     "RadioYes",        "RadioNo",       "ACheckListIn",
        "AStatusListIn",  "AOptionsGreyed",   "ADescListIn",     "SCheckListIn",  "SStatusListIn",
        "SOptionsGreyed", "SDescListIn"},
       {"CDefaultPath", "CDescription", "CCheckListIn", "ACheckListIn", "SCheckListIn", "CDocsRadioIn",
        "CODBCRadioIn"},
       {kEventBack, kEventContinue, kEventCancel, kEventAdmin, kEventLanguages, kEventDescription, kEventHelp,
        kEventExit}},
      {"FConfirmDlgProc", {5300}, K::kModal, {"ConfirmTextIn"}, {}, kInfoEvents},
      {"FToolkitDlgProc", {5100}, K::kModal, {"AStatusListIn", "indexA"}, {"ACheckListIn"}, kSubEvents},
      {"FLangDlgProc", {4900}, K::kModal, {"SCheckListIn", "SStatusListIn", "indexS"}, {"SCheckListIn"}, kSubEvents},
      {"FSummaryDlgProc", {4700}, K::kModal, {"STextListIn"}, {}, kPageEvents},
      {"FWWWInstDlgProc", {6000}, K::kModal, {"WTextListIn", "Next"}, {"WTextListIn"}, kPageEventsNoHelp},
      {"FInfo0DlgProc", {400, 600, 1205, 1210, 1400, 2800, 6400}, K::kModal, {}, {}, kInfoEvents},
      {"FInfo0DlgProc", {6300}, K::kModal, {}, {}, kPageEventsNoHelp},
      {"FInfo0DlgProc", {700}, K::kModal, {"Error"}, {}, {kEventContinue, kEventCancel}},
      {"FQuitDlgProc", {200}, K::kModal, {}, {}, kInfoEvents},
      {"FRegInfo0DlgProc", {1100}, K::kModal, {"KeyName", "SubkeyName", "ValueName", "LastOp", "ReturnCode", "Continue"},
       {}, kInfoEvents},
      {"FHelpDescDlgProc", {5120}, K::kModal, {"HelpTopicListIn", "HelpDescListIn"}, {}, {kEventCancel, kEventExit}},
      {"FHelpButtDlgProc", {5108}, K::kModal, {"HelpTopicListIn", "HelpDescListIn", "Components", "CHelpSeen"}, {},
       {kEventDescription, kEventMoreHelp, kEventCancel, kEventExit}},
      {"FHelpButtDlgProc", {5109, 5110, 5111, 5114, 5115, 5116}, K::kModal,
       {"HelpTopicListIn", "HelpDescListIn", "Components", "CHelpSeen"}, {}, {kEventDescription, kEventCancel, kEventExit}},
      {"FModelessDlgProc", {2900, 5000, 5101}, K::kModeless, {}, {}, {}},
  };
  std::vector<DialogTemplate> t;
  for (auto& r : rows) t.push_back(Template(std::move(r)));
  using C = DialogControl::Kind;
  auto control = [&](const char* procedure, unsigned id, DialogControl c) {
    for (auto& row : t)
      if (row.procedure == procedure && std::find(row.ids.begin(), row.ids.end(), id) != row.ids.end())
        row.controls.push_back(std::move(c));
  };
  control("FProdDlgProc", 5800,
          {C::kChecks, "PCheckListIn",
           {"QX7 Server", "QX7 Software Developer's Kit", "QX7 World Wide Web Connection", "HXGT Multi-User Gateway"},
           "", ""});
  control("FInstTypeDlgProc", 4800,
          {C::kRadio, "IRadioDefault",
           {"Predefined: every part of the editions you chose", "Custom: choose the parts yourself"}, "", ""});
  control("FInstTypeDlgProc", 6700,
          {C::kRadio, "IRadioDefault", {"Restart Windows now", "Restart Windows later"}, "", ""});
  control("FFullInstDlgProc", 6600, {C::kEntry, "FDefaultPath", {"Directory:"}, "", "EditReadOnly"});
  control("FCustInstDlgProc", 6900, {C::kChecks, "CCheckListIn", {}, "CTitleListIn", ""});
  control("FCustInstDlgProc", 6900, {C::kEntry, "CDefaultPath", {"Directory:"}, "", "EditReadOnly"});
  for (int n = 1; n <= 8; ++n)
    t.push_back(Template({"FBill" + std::to_string(n) + "DlgProc", {7050}, K::kBillboard, {}, {}, {}}));
  return t;
}

struct IdText {
  unsigned id;
  const char* title;
  const char* text;
};

// Captions and texts of the dialogs, as their templates carry them.
constexpr IdText kTexts[] = {
    {6500, "Welcome",
     "Welcome to the setup of QX7 Version 2.1. Setup installs the QX7 editions you choose on this computer.\n"
     "Close every other program before you go on. Readme shows the latest notes about this release."},
    {5800, "Choose the editions", "Check each edition you want to install on this computer."},
    {4800, "Install type", "Choose how to install the editions you chose. The sizes are in megabytes."},
    {6700, "Restart Windows",
     "Setup has changed system files. Windows must be restarted before QX7 can be used."},
    {6600, "Target directory", "Setup installs QX7 in the directory below. The space lists show each drive's need."},
    {6900, "Custom installation",
     "Check the parts you want to install. Admin tools and Languages open their own lists; Description tells "
     "more about a part."},
    {5300, "Confirm", "Please confirm the choice below."},
    {5100, "Administration tools", "Check the administration tools you want to install."},
    {4900, "Language conversion support", "Check the languages whose code pages QX7 should convert."},
    {4700, "Summary", "Setup is ready to install what is listed below. Continue starts copying the files."},
    {6000, "Web server directories", "Give the directories of your web server that the Web Connection uses."},
    {400, "Setup cannot continue",
     "Setup could not complete an operation and must end. Nothing more is changed on this computer. The install "
     "log tells what failed."},
    {600, "Setup is ending", "Windows asked the setup to end. The installation is not complete."},
    {700, "Setup is complete",
     "QX7 is installed."},
    {1205, "Target directory",
     "The directory you typed is the directory the setup runs from. Type another directory."},
    {1210, "Target directory", "Type the directory to install QX7 in."},
    {1400, "Administrator rights needed",
     "You must be logged on as a member of the Administrators group to install QX7. Log on as an administrator "
     "and run the setup again."},
    {2800, "Windows version unknown", "Setup could not find out which version of Windows runs on this computer."},
    {6300, "Not enough disk space",
     "The target drive has not enough free space for what you chose. Go back and choose fewer parts or another "
     "drive, or free some space."},
    {6400, "Target directory",
     "The drive of the directory you typed cannot be used. Choose a directory on a local hard disk that you can "
     "write to."},
    {200, "Exit Setup",
     "Setup is not complete. If you exit now, QX7 is not installed.\n"
     "Continue goes back to the setup; Exit ends it."},
    {1100, "Registry error", "Setup could not change the registry. The key and the operation that failed are below."},
    {5120, "Help: description", "The help topics and their descriptions."},
    {5108, "Help: custom installation", "Help topics and their descriptions."},
    {5109, "Help: tools and languages", "Help topics and their descriptions."},
    {5110, "Help: summary", "Help topics and their descriptions."},
    {5111, "Help: more about the parts", "Help topics and their descriptions."},
    {5114, "Help: editions", "Help topics and their descriptions."},
    {5115, "Help: target directory", "Help topics and their descriptions."},
    {5116, "Help: welcome", "Help topics and their descriptions."},
    {2900, "Please wait", "Setup is working. This may take a few minutes."},
    {5000, "Copying files", "Setup is copying the files of QX7 to your computer."},
    {5101, "Please wait", "Setup is computing the sizes of the parts you can choose."},
};

constexpr const char* kBillboards[8] = {
    "QX7 keeps your data safe: every change is logged and can be recovered after a power failure.",
    "QX7 Server serves hundreds of users at once from one Windows NT computer.",
    "The Software Developer's Kit brings precompilers for C and COBOL and a call level interface.",
    "The World Wide Web Connection shows QX7 data on web pages without any programming.",
    "HXGT gateways let your workstations reach the databases of your host computers.",
    "Database Navigator and Plan Explorer make administration a matter of a few clicks.",
    "The online books hold the whole QX7 library, searchable from the Start menu.",
    "Setup is almost done. Thank you for choosing QX7.",
};

}  // namespace

const std::vector<DialogTemplate>& DialogTemplates() {
  static const std::vector<DialogTemplate> kTemplates = MakeTemplates();
  return kTemplates;
}

const DialogTemplate* FindDialogTemplate(const std::string& procedure, unsigned id) {
  for (const auto& t : DialogTemplates())
    if (t.procedure == procedure)
      for (unsigned i : t.ids)
        if (i == id) return &t;
  return nullptr;
}

std::vector<std::string> DialogProcedureNames() {
  std::vector<std::string> names;
  for (const auto& t : DialogTemplates())
    if (names.empty() || names.back() != t.procedure) names.push_back(t.procedure);
  return names;
}

DialogTexts DialogTextsFor(const std::string& procedure, unsigned id) {
  if (procedure.size() == 13 && procedure.compare(0, 5, "FBill") == 0 && procedure[5] >= '1' && procedure[5] <= '8')
    return {"QX7", kBillboards[procedure[5] - '1']};
  for (const auto& t : kTexts)
    if (t.id == id) return {t.title, t.text};
  return {};
}

}  // namespace qx7::dialogs
