// Program Manager's command language, as its DDE execute transactions carry it: one or more
// bracketed commands in one text, each a name and an argument list in parentheses,
// "[CreateGroup(Tools)][ShowGroup(Tools,1)]". Arguments are separated by commas; an argument
// in double quotes keeps commas, brackets, parentheses and blanks as they are (there is no
// escape inside quotes), an unquoted one loses the blanks around it. Blanks may stand
// between commands and around the punctuation. "[Name]" is a command without arguments.
//
// ParseCommands is a pure function over the text; RunCommand carries one command out on
// the machine's program groups.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qx7::machine::progman {

struct Command {
  std::string name;
  std::vector<std::string> args;
};

// The commands of a text in order. Returns "" and fills out, or the reason the text is not
// a command list (out is then untouched). An empty or blank text is no command list.
std::string ParseCommands(std::string_view text, std::vector<Command>& out);

// What a conversation remembers between commands: the group that CreateGroup or ShowGroup
// named last, which AddItem and DeleteItem work on.
struct Session {
  std::string activeGroup;
};

// Carries out CreateGroup(name[,path]), ShowGroup(name,cmd[,common]),
// AddItem(cmdline[,name[,icon[,index[,x,y[,workdir]]]]]), DeleteGroup(name[,common]) and
// DeleteItem(name). False when the command is unknown (names compare case-insensitively),
// has the wrong arguments, or names a group or item that is not there. Throws MachineError
// when the groups cannot be written.
bool RunCommand(const Command& command, Session& session);

}  // namespace qx7::machine::progman
