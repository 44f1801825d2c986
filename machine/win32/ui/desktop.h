// The session's desktop: the one screen every program of the session draws on. A program
// started without a console of its own (detached, as the setup starts the editor for its
// readme) cannot draw on the terminal; it puts a text window on the desktop instead, and the
// text UI of the process that shows the session's dialogs draws it on top of its screen until
// the user closes it. The process that shows the desktop says so to the programs it starts
// through the host environment (QX7_DESKTOP); a window posted while nobody shows the desktop
// would never be seen, so none is posted then.
//
// Windows wait in IMAGE/state/desktop, one file each (written whole, then renamed into
// place), and are taken oldest first. Internal to the machine half.
#pragma once

#include <optional>
#include <string>

namespace qx7::machine {

struct DesktopWindow {
  std::string title;  // "README.TXT - Notepad"
  std::string text;   // what the window shows, lines ended by LF or CR LF
};

// Whether a process of this session shows the desktop (this one, or the one that started it).
bool DesktopShown();
// Called by the process that shows the desktop when it starts and stops showing it; the
// programs it starts from then on inherit the setting. Starting also drops windows that an
// earlier session left behind.
void SetDesktopShown(bool shown);

// Puts a window on the desktop of the booted machine. False (nothing written) when nobody
// shows the desktop or no machine is booted. Throws MachineError when the window cannot be written.
bool PostDesktopWindow(const DesktopWindow& window);

// Takes the oldest window posted on the desktop of the booted machine, or nothing. A window
// that cannot be read is dropped.
std::optional<DesktopWindow> TakeDesktopWindow();

}  // namespace qx7::machine
