// qx7machine diff BEFORE AFTER [--json] [--ignore PATTERN]...
//
// Compares two images (usually a snapshot taken with cp -a and the image after a run): the
// files of every drive held by the image, the records in state/, the registry (each image
// booted in turn and its trees read as REGEDIT4 text) and, for a changed AUTOEXEC.BAT,
// CONFIG.SYS or .ini file, the lines that changed. Exit 0 when equal, 1 when not, 2 on error.
#include <dirent.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "commands.h"
#include "image/host_file.h"
#include "image/machine_config.h"
#include "win32/registry/regedit4.h"
#include "win32/registry/registry_internal.h"

namespace qx7::tools {

namespace {

constexpr int kExitDiffer = 1;
constexpr int kExitError = 2;

std::string Upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

// Windows wildcards over a whole path, case-insensitive: '*' is any run of characters
// (backslashes included), '?' one character.
bool GlobMatch(const char* p, const char* s) {
  const char* star = nullptr;
  const char* resume = nullptr;
  while (*s) {
    char pc = *p >= 'a' && *p <= 'z' ? static_cast<char>(*p - 32) : *p;
    char sc = *s >= 'a' && *s <= 'z' ? static_cast<char>(*s - 32) : *s;
    if (*p == '*') {
      star = p++;
      resume = s;
    } else if (*p && (*p == '?' || pc == sc)) {
      ++p;
      ++s;
    } else if (star) {
      p = star + 1;
      s = ++resume;
    } else {
      return false;
    }
  }
  while (*p == '*') ++p;
  return *p == 0;
}

// A pattern as the user wrote it, with HKLM and HKCU spelled out as the export names them.
std::string NormalisePattern(std::string p) {
  for (char& c : p)
    if (c == '/') c = '\\';
  auto swap = [&p](const char* abbrev, const char* full) {
    size_t n = std::strlen(abbrev);
    if (Upper(p.substr(0, n)) == abbrev && (p.size() == n || p[n] == '\\')) p = full + p.substr(n);
  };
  swap("HKLM", "HKEY_LOCAL_MACHINE");
  swap("HKCU", "HKEY_CURRENT_USER");
  return p;
}

// Whether a path or one of the folders or keys above it matches a pattern, so that
// "C:\TEMP" leaves out all of C:\TEMP.
bool Ignored(const std::vector<std::string>& patterns, const std::string& path) {
  for (const auto& pat : patterns) {
    if (GlobMatch(pat.c_str(), path.c_str())) return true;
    for (size_t i = 0; i < path.size(); ++i)
      if (path[i] == '\\' && i > 0 && path[i - 1] != ':' && GlobMatch(pat.c_str(), path.substr(0, i).c_str()))
        return true;
  }
  return false;
}

// ---- files --------------------------------------------------------------------------------

struct FileEntry {
  std::string path;       // Windows path as found ("C:\QX7\BIN\qx7.exe", "state\restart.ini")
  std::string host;
  bool directory = false;
  uint64_t size = 0;
  uint64_t hash = 0;      // FNV-1a (64-bit) of the bytes
};

// Upper-cased path -> entry, for each group ("C:", "state").
using FileTree = std::map<std::string, std::map<std::string, FileEntry>>;

uint64_t HashFile(const std::string& host) {
  int fd = machine::Host().open(host.c_str(), O_RDONLY | O_CLOEXEC, 0);
  if (fd < 0) throw CommandError("cannot read '" + host + "': " + std::strerror(errno));
  uint64_t h = 1469598103934665603ull;
  std::vector<unsigned char> buf(1 << 16);
  for (;;) {
    ssize_t n = machine::Host().read(fd, buf.data(), buf.size());
    if (n < 0) {
      int e = errno;
      machine::Host().close(fd);
      throw CommandError("cannot read '" + host + "': " + std::strerror(e));
    }
    if (n == 0) break;
    for (ssize_t i = 0; i < n; ++i) h = (h ^ buf[i]) * 1099511628211ull;
  }
  machine::Host().close(fd);
  return h;
}

void Walk(const std::string& host, const std::string& winPath, const std::set<std::string>& skip,
          std::map<std::string, FileEntry>& out) {
  DIR* d = ::opendir(host.c_str());
  if (!d) throw CommandError("cannot list '" + host + "': " + std::strerror(errno));
  std::vector<std::string> names;
  while (dirent* e = ::readdir(d)) {
    std::string n = e->d_name;
    if (n != "." && n != "..") names.push_back(n);
  }
  ::closedir(d);
  for (const auto& n : names) {
    std::string h = host + "/" + n;
    std::string w = winPath + (winPath.empty() || winPath.back() == '\\' ? "" : "\\") + n;
    if (skip.count(h)) continue;
    struct stat st;
    if (machine::Host().lstat(h.c_str(), &st) != 0) throw CommandError("cannot read '" + h + "': " + std::strerror(errno));
    FileEntry f;
    f.path = w;
    f.host = h;
    if (S_ISDIR(st.st_mode)) {
      f.directory = true;
      out[Upper(w)] = f;
      Walk(h, w, skip, out);
    } else if (S_ISREG(st.st_mode)) {
      f.size = static_cast<uint64_t>(st.st_size);
      out[Upper(w)] = f;
    }
    // Anything else (a link, a socket) is no file of the machine.
  }
}

std::string Canonical(const std::string& host) {
  char buf[PATH_MAX];
  if (::realpath(host.c_str(), buf)) return buf;
  return host;
}

struct ImageData {
  FileTree files;
  std::string registry;  // REGEDIT4 text of HKEY_LOCAL_MACHINE and HKEY_CURRENT_USER
};

// Reads one image: boots it for its registry and the places of its hives, then walks the
// drives it holds (a CD-ROM is read-only and is left out) and state/.
ImageData ReadImage(const std::string& dir) {
  ImageData data;
  std::set<std::string> skip;
  {
    ImageSession session(dir);
    std::string error;
    auto sink = [&data](std::string_view piece) {
      data.registry.append(piece);
      return true;
    };
    if (!machine::reg::ExportRegedit4("HKEY_LOCAL_MACHINE", sink, true, false, &error) ||
        !machine::reg::ExportRegedit4("HKEY_CURRENT_USER", sink, false, true, &error))
      throw CommandError(dir + ": cannot read the registry: " + error);
    // The hive files are compared as keys and values, not as bytes.
    for (auto hive : {machine::reg::Hive::kSoftware, machine::reg::Hive::kSystem, machine::reg::Hive::kUser}) {
      std::string h = machine::reg::HiveHostPath(hive);
      if (h.empty()) continue;
      std::string c = Canonical(h);
      skip.insert(c);
      skip.insert(c + ".LOG");
    }
    // So are the registry's change counters, which every commit advances.
    skip.insert(Canonical(machine::reg::ChangeCountersPath(dir)));
    session.Close();
  }
  machine::MachineConfig config;
  try {
    config = machine::ReadMachineConfig(dir);
  } catch (const std::exception& e) {
    throw CommandError(e.what());
  }
  for (const auto& drive : config.drives) {
    if (drive.readOnly()) continue;
    std::string host = drive.hostFolder.empty() ? dir + "/drives/" + std::string(1, drive.letter)
                       : drive.hostFolder[0] == '/' ? drive.hostFolder
                                                    : dir + "/" + drive.hostFolder;
    struct stat st;
    if (machine::Host().stat(host.c_str(), &st) != 0) continue;  // a drive without a disc
    std::string letter = std::string(1, drive.letter) + ":";
    Walk(Canonical(host), letter + "\\", skip, data.files[letter]);
  }
  struct stat st;
  std::string state = dir + "/state";
  if (machine::Host().stat(state.c_str(), &st) == 0) Walk(Canonical(state), "state", skip, data.files["state"]);
  return data;
}

// ---- registry -----------------------------------------------------------------------------

struct RegValue {
  std::string name;  // as exported: "Path" in quotes, or @ for the default value
  std::string data;  // the text after '=' with continuation lines joined
};
struct RegKey {
  std::string path;
  std::map<std::string, RegValue> values;  // by upper-cased name
};
using RegTree = std::map<std::string, RegKey>;  // by upper-cased path

RegTree ParseRegistry(const std::string& text) {
  RegTree tree;
  RegKey* current = nullptr;
  std::vector<std::string> lines;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    pos = end + 1;
    // A hex value broken over lines: "\" at the end, the next line indented.
    if (!lines.empty() && !lines.back().empty() && lines.back().back() == '\\' && lines.back()[0] != '[') {
      lines.back().pop_back();
      size_t first = line.find_first_not_of(' ');
      lines.back() += first == std::string::npos ? "" : line.substr(first);
      continue;
    }
    lines.push_back(line);
  }
  for (const auto& line : lines) {
    if (line.empty() || line == "REGEDIT4") continue;
    if (line[0] == '[' && line.back() == ']') {
      std::string path = line.substr(1, line.size() - 2);
      RegKey& k = tree[Upper(path)];
      k.path = path;
      current = &k;
      continue;
    }
    if (!current) continue;
    // The name: @ or a quoted string with \\ and \" escaped.
    size_t eq = std::string::npos;
    if (line[0] == '@') {
      eq = 1;
    } else if (line[0] == '"') {
      for (size_t i = 1; i < line.size(); ++i) {
        if (line[i] == '\\') {
          ++i;
        } else if (line[i] == '"') {
          eq = i + 1;
          break;
        }
      }
    }
    if (eq == std::string::npos || eq >= line.size() || line[eq] != '=') continue;
    RegValue v{line.substr(0, eq), line.substr(eq + 1)};
    current->values[Upper(v.name)] = v;
  }
  return tree;
}

// The value's name unquoted, for matching patterns ("" for the default value).
std::string PlainValueName(const std::string& name) {
  if (name == "@") return "";
  std::string out;
  for (size_t i = 1; i + 1 < name.size(); ++i) {
    if (name[i] == '\\' && i + 2 < name.size()) ++i;
    out += name[i];
  }
  return out;
}

// The hive a key belongs to: HKEY_LOCAL_MACHINE\SOFTWARE, HKEY_LOCAL_MACHINE\SYSTEM,
// HKEY_CURRENT_USER.
std::string HiveOf(const std::string& key) {
  size_t a = key.find('\\');
  if (a == std::string::npos) return key;
  if (Upper(key.substr(0, a)) == "HKEY_CURRENT_USER") return key.substr(0, a);
  size_t b = key.find('\\', a + 1);
  return key.substr(0, b);
}

// ---- text lines ---------------------------------------------------------------------------

bool IsTextFile(const std::string& path) {
  std::string name = Upper(path.substr(path.rfind('\\') + 1));
  return name == "AUTOEXEC.BAT" || name == "CONFIG.SYS" ||
         (name.size() > 4 && name.compare(name.size() - 4, 4, ".INI") == 0);
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string l = text.substr(pos, end - pos);
    if (!l.empty() && l.back() == '\r') l.pop_back();
    out.push_back(l);
    pos = end + 1;
  }
  return out;
}

// The lines removed ('-') and added ('+') between two texts, in order, by a longest common
// subsequence (these files hold a few hundred lines at most).
std::vector<std::pair<char, std::string>> LineChanges(const std::string& before, const std::string& after) {
  std::vector<std::string> a = Lines(before), b = Lines(after);
  size_t n = a.size(), m = b.size();
  std::vector<std::vector<unsigned>> lcs(n + 1, std::vector<unsigned>(m + 1, 0));
  for (size_t i = n; i-- > 0;)
    for (size_t j = m; j-- > 0;)
      lcs[i][j] = a[i] == b[j] ? lcs[i + 1][j + 1] + 1 : std::max(lcs[i + 1][j], lcs[i][j + 1]);
  std::vector<std::pair<char, std::string>> out;
  size_t i = 0, j = 0;
  while (i < n || j < m) {
    if (i < n && j < m && a[i] == b[j]) {
      ++i;
      ++j;
    } else if (j < m && (i == n || lcs[i][j + 1] >= lcs[i + 1][j])) {
      out.emplace_back('+', b[j++]);
    } else {
      out.emplace_back('-', a[i++]);
    }
  }
  return out;
}

// ---- the report ---------------------------------------------------------------------------

struct Change {
  std::string group;   // "C:", "state", "HKEY_LOCAL_MACHINE\SOFTWARE" ...
  std::string kind;    // "file", "folder", "key", "value", "line"
  char sign = '~';     // '+' added, '-' removed, '~' changed
  std::string path;    // Windows path or key path
  std::string name;    // the value's name as exported, or the line's text
  std::string before;  // "12 bytes, fnv 0123..." or the value's data
  std::string after;
};

std::string Hex(uint64_t v) {
  char buf[17];
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(v));
  return buf;
}

std::string FileFacts(const FileEntry& f) {
  return std::to_string(f.size) + " bytes, fnv1a64 " + Hex(f.hash);
}

void DiffFiles(const ImageData& a, const ImageData& b, const std::vector<std::string>& ignores,
               std::vector<Change>& out) {
  std::set<std::string> groups;
  for (const auto& [g, _] : a.files) groups.insert(g);
  for (const auto& [g, _] : b.files) groups.insert(g);
  static const std::map<std::string, FileEntry> kNone;
  for (const auto& g : groups) {
    const auto& fa = a.files.count(g) ? a.files.at(g) : kNone;
    const auto& fb = b.files.count(g) ? b.files.at(g) : kNone;
    std::set<std::string> paths;
    for (const auto& [p, _] : fa) paths.insert(p);
    for (const auto& [p, _] : fb) paths.insert(p);
    for (const auto& p : paths) {
      auto ia = fa.find(p), ib = fb.find(p);
      const FileEntry& shown = ib != fb.end() ? ib->second : ia->second;
      if (Ignored(ignores, shown.path)) continue;
      Change c;
      c.group = g;
      if (ia == fa.end() || ib == fb.end() || ia->second.directory != ib->second.directory) {
        // A file that became a folder (or the other way) is one removed and one added.
        if (ia != fa.end()) {
          FileEntry e = ia->second;
          if (!e.directory) e.hash = HashFile(e.host);
          out.push_back({g, e.directory ? "folder" : "file", '-', e.path, "", e.directory ? "" : FileFacts(e), ""});
        }
        if (ib != fb.end()) {
          FileEntry e = ib->second;
          if (!e.directory) e.hash = HashFile(e.host);
          out.push_back({g, e.directory ? "folder" : "file", '+', e.path, "", "", e.directory ? "" : FileFacts(e)});
        }
        continue;
      }
      if (ia->second.directory) continue;
      FileEntry ea = ia->second, eb = ib->second;
      ea.hash = HashFile(ea.host);
      eb.hash = HashFile(eb.host);
      if (ea.size == eb.size && ea.hash == eb.hash) continue;
      out.push_back({g, "file", '~', eb.path, "", FileFacts(ea), FileFacts(eb)});
      if (IsTextFile(eb.path)) {
        std::string ta, tb;
        if (!machine::ReadHostFile(ea.host, ta) || !machine::ReadHostFile(eb.host, tb))
          throw CommandError("cannot read '" + eb.path + "': " + std::strerror(errno));
        for (auto& [sign, line] : LineChanges(ta, tb)) out.push_back({g, "line", sign, eb.path, line, "", ""});
      }
    }
  }
}

void DiffRegistry(const RegTree& a, const RegTree& b, const std::vector<std::string>& ignores,
                  std::vector<Change>& out) {
  std::set<std::string> keys;
  for (const auto& [k, _] : a) keys.insert(k);
  for (const auto& [k, _] : b) keys.insert(k);
  static const std::map<std::string, RegValue> kNone;
  // Keys in path order put a key before its subkeys, grouped by hive below.
  for (const auto& k : keys) {
    auto ia = a.find(k), ib = b.find(k);
    const RegKey& shown = ib != b.end() ? ib->second : ia->second;
    if (Ignored(ignores, shown.path)) continue;
    std::string group = HiveOf(shown.path);
    if (ia == a.end()) out.push_back({group, "key", '+', shown.path, "", "", ""});
    if (ib == b.end()) out.push_back({group, "key", '-', shown.path, "", "", ""});
    const auto& va = ia != a.end() ? ia->second.values : kNone;
    const auto& vb = ib != b.end() ? ib->second.values : kNone;
    std::set<std::string> names;
    for (const auto& [n, _] : va) names.insert(n);
    for (const auto& [n, _] : vb) names.insert(n);
    for (const auto& n : names) {
      auto xa = va.find(n), xb = vb.find(n);
      const RegValue& v = xb != vb.end() ? xb->second : xa->second;
      if (Ignored(ignores, shown.path + "\\" + PlainValueName(v.name))) continue;
      if (xa == va.end()) out.push_back({group, "value", '+', shown.path, v.name, "", v.data});
      else if (xb == vb.end()) out.push_back({group, "value", '-', shown.path, v.name, v.data, ""});
      else if (xa->second.data != xb->second.data)
        out.push_back({group, "value", '~', shown.path, v.name, xa->second.data, xb->second.data});
    }
  }
}

std::string JsonString(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

const char* ChangeWord(char sign) { return sign == '+' ? "added" : sign == '-' ? "removed" : "changed"; }

std::string Json(const std::vector<Change>& changes) {
  std::string out = "{\"equal\": " + std::string(changes.empty() ? "true" : "false") + ", \"changes\": [";
  for (size_t i = 0; i < changes.size(); ++i) {
    const Change& c = changes[i];
    out += i ? ",\n  " : "\n  ";
    out += "{\"group\": " + JsonString(c.group) + ", \"kind\": \"" + c.kind + "\", \"change\": \"" +
           ChangeWord(c.sign) + "\", \"path\": " + JsonString(c.path);
    if (c.kind == "value") out += ", \"name\": " + JsonString(PlainValueName(c.name));
    if (c.kind == "line") out += ", \"text\": " + JsonString(c.name);
    if (c.kind == "file" || c.kind == "value") {
      if (c.sign != '+') out += ", \"before\": " + JsonString(c.before);
      if (c.sign != '-') out += ", \"after\": " + JsonString(c.after);
    }
    out += "}";
  }
  out += changes.empty() ? "]}\n" : "\n]}\n";
  return out;
}

std::string Text(const std::vector<Change>& changes) {
  // Files first (drives, then state), then the hives; in each group the order found.
  std::vector<std::string> order;
  for (const auto& c : changes)
    if (std::find(order.begin(), order.end(), c.group) == order.end()) order.push_back(c.group);
  std::string out;
  for (const auto& g : order) {
    bool hive = g.rfind("HKEY_", 0) == 0;
    out += hive ? "Hive " + g + ":\n" : g == "state" ? "System records (state):\n" : "Drive " + g + "\n";
    std::string lastKey;
    for (const auto& c : changes) {
      if (c.group != g) continue;
      if (c.kind == "file" || c.kind == "folder") {
        out += std::string("  ") + c.sign + " " + c.path + (c.kind == "folder" ? "\\" : "");
        if (c.kind == "folder") {
          // a folder has no size or bytes of its own
        } else if (c.sign == '+') out += "  (" + c.after + ")";
        else if (c.sign == '-') out += "  (" + c.before + ")";
        else out += "  (" + c.before + " -> " + c.after + ")";
        out += "\n";
      } else if (c.kind == "line") {
        out += std::string("      ") + c.sign + " " + c.name + "\n";
      } else if (c.kind == "key") {
        out += std::string("  ") + c.sign + " [" + c.path + "]\n";
        lastKey = c.path;
      } else {
        if (c.path != lastKey) out += "    [" + c.path + "]\n";
        lastKey = c.path;
        out += std::string("      ") + c.sign + " " + c.name + "=";
        out += c.sign == '+' ? c.after : c.sign == '-' ? c.before : c.before + " -> " + c.after;
        out += "\n";
      }
    }
  }
  return out;
}

int Diff(const Args& args) {
  std::vector<std::string> dirs, ignores;
  bool json = false;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--json") json = true;
    else if (IsOption(args[i], "--ignore")) ignores.push_back(NormalisePattern(OptionValue(args, i, "--ignore")));
    else if (args[i].size() > 1 && args[i][0] == '-') throw UsageError("unknown option '" + args[i] + "'");
    else dirs.push_back(args[i]);
  }
  if (dirs.size() < 2) throw UsageError("diff needs two image folders");
  if (dirs.size() > 2) throw UsageError("unexpected word '" + dirs[2] + "'");
  ImageData a = ReadImage(dirs[0]);
  ImageData b = ReadImage(dirs[1]);
  std::vector<Change> changes;
  DiffFiles(a, b, ignores, changes);
  DiffRegistry(ParseRegistry(a.registry), ParseRegistry(b.registry), ignores, changes);
  std::string report = json ? Json(changes) : Text(changes);
  if (std::fwrite(report.data(), 1, report.size(), stdout) != report.size() || std::fflush(stdout) != 0)
    throw CommandError(std::string("cannot write the report: ") + std::strerror(errno));
  return changes.empty() ? kExitOk : kExitDiffer;
}

}  // namespace

int DiffCommand(const Args& args) {
  // diff's own statuses: 1 means the images differ, so every failure is 2.
  try {
    return Diff(args);
  } catch (const UsageError&) {
    throw;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "qx7machine diff: %s\n", e.what());
    return kExitError;
  }
}

}  // namespace qx7::tools
