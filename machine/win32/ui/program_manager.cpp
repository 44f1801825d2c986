/*
 * Keeps groups in a text file instead of in memory: a call that changes something loads the whole
 * file, edits the resulting vector and writes it all back through SaveGroups. LoadGroups and
 * SaveGroups are therefore mirror images and must agree on section names, keys and the item record
 * format. The file lives under the booted machine's image directory, so a machine has to be
 * current before anything but GroupsFilePath is called. Nothing here locks the file between load
 * and save.
 */
#include "win32/ui/program_manager.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "image/host_file.h"
#include "image/ini_file.h"
#include "image/machine_error.h"
#include "image/text_util.h"
#include "win32/kernel/runtime.h"

namespace qx7::machine::progman {

namespace {

// Items are kept as "item=title|command|icon|working directory|icon index": none of
// Program Manager's fields may hold a "|", so the split is exact. Records without the index
// (written before it was kept) read as index 0.
std::string ItemText(const Item& i) {
  return i.title + "|" + i.command + "|" + i.icon + "|" + i.workingDirectory + "|" + std::to_string(i.iconIndex);
}

Item ParseItem(const std::string& text) {
  auto parts = Split(text, '|');
  // Pads a short record with empty strings so that parts[1] to parts[4] exist. For example
  // "Setup|SETUP.EXE" gets an empty icon and directory, and atoi of the empty fifth part gives
  // index 0.
  parts.resize(5);
  Item item{parts[0], parts[1], parts[2], parts[3]};
  item.iconIndex = std::atoi(parts[4].c_str());
  return item;
}

void SaveGroups(const std::vector<Group>& groups) {
  // A Program Manager without groups keeps no record, as on a fresh machine.
  if (groups.empty()) {
    // A file that is already absent (ENOENT) counts as deleted; any other failure throws.
    std::string path = GroupsFilePath(Machine::Current().imageDir());
    if (Host().unlink(path.c_str()) != 0 && errno != ENOENT)
      throw MachineError("cannot delete " + path + ": " + std::strerror(errno));
    return;
  }
  IniFile ini;
  // The keys are numbered afresh on every save: after the first of three groups is deleted, the
  // other two become Group1 and Group2. LoadGroups ignores the numbers and goes by the order of
  // the entries.
  for (size_t i = 0; i < groups.size(); ++i) ini.Add("Groups", "Group" + std::to_string(i + 1), groups[i].name);
  for (const auto& g : groups) {
    std::string section = "Group " + g.name;
    ini.Set(section, "show", g.showCommand);
    for (const auto& item : g.items) ini.Add(section, "item", ItemText(item));
  }
  std::string dir = Machine::Current().imageDir() + "/state";
  MakeHostDirs(dir);
  WriteHostFileAtomic(GroupsFilePath(Machine::Current().imageDir()),
                      "; Program Manager groups of this machine\n" + ini.Format());
}

// The pointer leads into the caller's vector, so it must not be used after a group is added to or
// erased from it.
Group* FindGroup(std::vector<Group>& groups, const std::string& name) {
  for (auto& g : groups)
    if (EqualsNoCase(g.name, name)) return &g;
  return nullptr;
}

}  // namespace

std::string GroupsFilePath(const std::string& imageDir) { return imageDir + "/state/progman.ini"; }

std::vector<Group> LoadGroups() {
  std::vector<Group> groups;
  std::string path = GroupsFilePath(Machine::Current().imageDir());
  std::string text;
  if (!ReadHostFile(path, text)) return groups;
  IniFile ini = IniFile::Parse(text, path);
  const IniFile::Section* list = nullptr;
  for (const auto& s : ini.sections())
    if (EqualsNoCase(s.name, "Groups")) list = &s;
  // A group's items are reached only through the names in this list, so without it there are no
  // groups, whatever other sections the file has.
  if (!list) return groups;
  for (const auto& [key, name] : list->entries) {
    Group g;
    g.name = name;
    g.showCommand = ini.GetOr("Group " + name, "show", "");
    for (const auto& item : ini.GetAll("Group " + name, "item")) g.items.push_back(ParseItem(item));
    groups.push_back(g);
  }
  return groups;
}

void CreateGroup(const std::string& name) {
  auto groups = LoadGroups();
  // An existing group keeps its items and show command, and the file is not rewritten.
  if (FindGroup(groups, name)) return;
  groups.push_back({name, "", {}});
  SaveGroups(groups);
}

bool ShowGroup(const std::string& name, const std::string& command) {
  auto groups = LoadGroups();
  Group* g = FindGroup(groups, name);
  if (!g) return false;
  g->showCommand = command;
  SaveGroups(groups);
  return true;
}

bool AddItem(const std::string& group, const Item& item, bool replace) {
  auto groups = LoadGroups();
  Group* g = FindGroup(groups, group);
  if (!g) return false;
  // With replace set but no item of that title, control falls through to the append below.
  if (replace) {
    for (auto& existing : g->items)
      if (EqualsNoCase(existing.title, item.title)) {
        existing = item;
        SaveGroups(groups);
        return true;
      }
  }
  g->items.push_back(item);
  SaveGroups(groups);
  return true;
}

bool DeleteGroup(const std::string& name) {
  auto groups = LoadGroups();
  for (auto it = groups.begin(); it != groups.end(); ++it) {
    if (!EqualsNoCase(it->name, name)) continue;
    // Erasing invalidates the iterator, so the loop has to end here.
    groups.erase(it);
    SaveGroups(groups);
    return true;
  }
  return false;
}

bool DeleteItem(const std::string& group, const std::string& title) {
  auto groups = LoadGroups();
  Group* g = FindGroup(groups, group);
  if (!g) return false;
  for (auto it = g->items.begin(); it != g->items.end(); ++it) {
    if (!EqualsNoCase(it->title, title)) continue;
    g->items.erase(it);
    SaveGroups(groups);
    return true;
  }
  return false;
}

}  // namespace qx7::machine::progman
