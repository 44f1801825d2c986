// REGEDIT4 text: what the registry editor of this era writes and reads. Used by
// `qx7machine reg export|import` and by regedit.exe in the image.
//
// Export writes "REGEDIT4", then each key of the tree ("[HKEY_LOCAL_MACHINE\SOFTWARE\ZOR]")
// before its subkeys, subkeys in registry order, each key's values in their order:
// "name"="text" (with "\" and '"' escaped), dword:0000000a, hex:.. for REG_BINARY,
// hex(2):.. for REG_EXPAND_SZ, hex(7):.. for REG_MULTI_SZ and hex(N):.. for any other type
// or for a string that the quoted form cannot carry exactly. Long hex lines are broken with
// "\" at 80 columns, continuation lines indented by two spaces; lines end with CR LF.
//
// Import reads the same text (LF line ends are accepted too), plus "[-KEY]" to delete a key
// tree and "name"=- to delete a value. It checks the whole text first, against the format
// and against every limit of the registry and its reader (key names of 255 characters, keys
// at most kMaxKeyDepth levels below a hive's root, value names and sizes, no deletion of a
// root key), and applies nothing when any line is wrong. A change the registry still refuses
// while the text is applied undoes the ones before it.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace qx7::machine::reg {

// The REGEDIT4 text of keyPath ("HKEY_LOCAL_MACHINE\\SOFTWARE\\ZOR", "HKLM\\..." works
// too) and everything below it; "" when the key does not exist or the path is bad.
std::string ExportRegedit4(const std::string& keyPath);
// The same with the reason of a failure in *error.
bool ExportRegedit4(const std::string& keyPath, std::string* out, std::string* error);

// The same text handed to sink in pieces of about 64 KiB as it is made, so that a large tree
// never stands whole in memory. withHeader leaves out the "REGEDIT4" line and withEnd the
// blank line that ends the text, for several trees in one text. A sink that returns false
// stops the export, which then returns false with *error unset. False with *error set when
// the key cannot be opened (nothing was handed to sink then).
using ExportSink = std::function<bool(std::string_view)>;
bool ExportRegedit4(const std::string& keyPath, const ExportSink& sink, bool withHeader, bool withEnd,
                    std::string* error);

// Applies a REGEDIT4 text to the booted machine's registry. On false, *error says what is
// wrong and on which line ("line 7: ..."), and nothing was changed: the registry's pending
// changes are those it had before the call (none of the text's is left to be committed).
bool ImportRegedit4(const std::string& text, std::string* error);

}  // namespace qx7::machine::reg
