// Program Manager's groups as the machine keeps them: IMAGE/state/progman.ini, one section
// per group with its items, written whole after every change. The toolkit's group calls and
// the DDE commands to Program Manager both work on it; `qx7machine info` shows it.
#pragma once

#include <string>
#include <vector>

namespace qx7::machine::progman {

struct Item {
  std::string title;
  std::string command;           // the command line
  std::string icon;              // the icon file, "" for the program's own
  std::string workingDirectory;
  int iconIndex = 0;             // the icon's index in its file
};

struct Group {
  std::string name;
  std::string showCommand;       // the last show command ("1" ...), "" when never shown
  std::vector<Item> items;
};

// The groups of the booted machine, in the order they were made.
std::vector<Group> LoadGroups();
// Creates the group when missing (names compare case-insensitively). Throws MachineError
// when the file cannot be written.
void CreateGroup(const std::string& name);
// False when there is no such group.
bool ShowGroup(const std::string& name, const std::string& command);
// Adds an item (replacing one of the same title when replace is set, else adding another).
// False when there is no such group.
bool AddItem(const std::string& group, const Item& item, bool replace);
// False when there is no such group.
bool DeleteGroup(const std::string& name);
// Deletes the first item of that title (case-insensitive). False when there is no such
// group or item.
bool DeleteItem(const std::string& group, const std::string& title);
// The file's host path, for tools that show it.
std::string GroupsFilePath(const std::string& imageDir);

}  // namespace qx7::machine::progman
