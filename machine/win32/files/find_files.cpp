// FindFirstFileA / FindNextFileA / FindClose: a listing of one folder filtered by a Windows
// wildcard pattern, taken whole when the search starts. A name that can match only itself is
// looked up instead, as path resolution finds it, with the same entry as a result.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "image/host_file.h"
#include "image/short_names.h"
#include "image/text_util.h"
#include "win32/files/file_system.h"
#include "win32/files.h"

using namespace qx7::machine;

namespace qx7::machine {

namespace {

// Pattern tokens after the translation Windows makes before matching.
enum : int { kStar = 256, kDosStar, kDosQm, kDosDot };

char UpperChar(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

std::vector<int> Translate(std::string_view p) {
  std::vector<int> out;
  if (p == "*.*") return {kStar};
  for (size_t i = 0; i < p.size(); ++i) {
    char c = p[i];
    char next = i + 1 < p.size() ? p[i + 1] : '\0';
    if (c == '?') {
      out.push_back(kDosQm);
    } else if (c == '*') {
      out.push_back(next == '.' ? kDosStar : kStar);
    } else if (c == '.' && (next == '?' || next == '*' || next == '\0')) {
      out.push_back(kDosDot);
    } else {
      out.push_back(static_cast<unsigned char>(UpperChar(c)));
    }
  }
  return out;
}

class Matcher {
 public:
  Matcher(const std::vector<int>& pattern, std::string_view name)
      : p_(pattern), n_(name), memo_((p_.size() + 1) * (n_.size() + 1), -1) {
    auto dot = n_.find_last_of('.');
    lastDot_ = dot == std::string_view::npos ? n_.size() + 1 : dot;
  }
  bool Match(size_t pi, size_t ni) {
    signed char& m = memo_[pi * (n_.size() + 1) + ni];
    if (m < 0) m = Compute(pi, ni) ? 1 : 0;
    return m == 1;
  }

 private:
  bool Compute(size_t pi, size_t ni) {
    size_t N = n_.size();
    if (pi == p_.size()) return ni == N;
    int t = p_[pi];
    switch (t) {
      case kStar:
        for (size_t k = ni; k <= N; ++k)
          if (Match(pi + 1, k)) return true;
        return false;
      case kDosStar: {
        // Any run of characters that stops short of the name's last dot.
        size_t limit = (lastDot_ <= N && lastDot_ >= ni) ? lastDot_ : N;
        for (size_t k = ni; k <= limit; ++k)
          if (Match(pi + 1, k)) return true;
        return false;
      }
      case kDosQm: {
        if (ni < N && n_[ni] != '.') return Match(pi + 1, ni + 1);
        size_t pj = pi;
        while (pj < p_.size() && p_[pj] == kDosQm) ++pj;
        return Match(pj, ni);
      }
      case kDosDot:
        if (ni < N && n_[ni] == '.') return Match(pi + 1, ni + 1);
        return ni == N && Match(pi + 1, ni);
      default:
        return ni < N && static_cast<unsigned char>(UpperChar(n_[ni])) == t && Match(pi + 1, ni + 1);
    }
  }

  const std::vector<int>& p_;
  std::string_view n_;
  std::vector<signed char> memo_;
  size_t lastDot_;
};

// A pattern translated once for the names of a whole folder.
class DosPattern {
 public:
  explicit DosPattern(std::string_view pattern) : tokens_(Translate(pattern)) {}
  bool Matches(std::string_view name) const {
    // "*" and "*.*" match every name: no table to fill for each.
    if (tokens_.size() == 1 && tokens_[0] == kStar) return true;
    Matcher m(tokens_, name);
    return m.Match(0, 0);
  }

 private:
  std::vector<int> tokens_;
};

}  // namespace

bool DosNameMatch(std::string_view pattern, std::string_view name) { return DosPattern(pattern).Matches(name); }

}  // namespace qx7::machine

namespace {

class FindObject : public KernelObject {
 public:
  const char* TypeName() const override { return "Find"; }
  std::vector<WIN32_FIND_DATAA> entries;
  size_t next = 0;
};

void FillTimesAndSize(WIN32_FIND_DATAA& d, const struct stat& st) {
  const struct timespec& born =
      (st.st_ctim.tv_sec < st.st_mtim.tv_sec ||
       (st.st_ctim.tv_sec == st.st_mtim.tv_sec && st.st_ctim.tv_nsec < st.st_mtim.tv_nsec))
          ? st.st_ctim
          : st.st_mtim;
  d.ftCreationTime = ToFileTime(born);
  d.ftLastAccessTime = ToFileTime(st.st_atim);
  d.ftLastWriteTime = ToFileTime(st.st_mtim);
  uint64_t size = S_ISDIR(st.st_mode) ? 0 : static_cast<uint64_t>(st.st_size);
  d.nFileSizeHigh = static_cast<DWORD>(size >> 32);
  d.nFileSizeLow = static_cast<DWORD>(size);
}

struct Found {
  std::string name;
  WIN32_FIND_DATAA data;
};

// The entry n of the folder dir, with st its stat (a link's target), as a search gives it.
// shortName: its short name, or "" when n is a valid one itself.
Found DescribeEntry(const ResolvedPath& dir, const std::string& n, const std::string& shortName, const struct stat& st) {
  WinPath entry = dir.path;
  entry.parts.push_back(n);
  Found f{n, {}};
  f.data.dwFileAttributes = EntryAttributes(entry, st);
  FillTimesAndSize(f.data, st);
  std::memcpy(f.data.cFileName, n.c_str(), n.size() + 1);
  if (!shortName.empty() && shortName.size() < sizeof f.data.cAlternateFileName)
    std::memcpy(f.data.cAlternateFileName, shortName.c_str(), shortName.size() + 1);
  return f;
}

// Whether pattern can match only a name equal to it (in any case) or a short name equal to
// it: every character of it stays a literal in Translate, which takes '*', '?' and a dot
// that ends the pattern as wildcards.
bool MatchesOnlyItself(std::string_view pattern) {
  return !pattern.empty() && pattern.find_first_of("*?") == std::string_view::npos && pattern.back() != '.';
}

enum class LookUp { kDone, kNeedsListing };

// The entry of the folder dir that pattern (see MatchesOnlyItself) names, found the way path
// resolution finds a name, long or short, in any case, without listing the folder. A name
// spelt as on disk is that entry, as every file call takes it, even when the host holds
// another spelling beside it; kNeedsListing when the name matched one of several spellings
// and the listing must give them all.
LookUp LookUpEntry(const ResolvedPath& dir, const std::string& pattern, std::vector<Found>& out) {
  WinPath entry = dir.path;
  entry.parts.push_back(pattern);
  ResolvedPath r;
  // An error here is a link leading out of the drive (or gone): not an entry of it.
  if (ResolveWinPath(entry, r) != ERROR_SUCCESS || !r.exists || !r.statKnown) return LookUp::kDone;
  if (r.lastAmbiguous) return LookUp::kNeedsListing;
  const std::string& n = r.path.parts.back();
  if (n.size() >= MAX_PATH) return LookUp::kDone;
  std::string shortName = IsValidShortName(n) ? std::string() : ShortNameOf(dir.host, n);
  out.push_back(DescribeEntry(dir, n, shortName, r.st));
  return LookUp::kDone;
}

// The entries of the folder matching pattern (its long or its short name), "." and ".."
// first for a folder below the root, then by name.
DWORD Search(const WinPath& folder, const ResolvedPath& dir, const std::string& pattern, std::vector<Found>& out) {
  struct stat st;
  const DosPattern matcher(pattern);
  if (!folder.IsRoot()) {
    for (const char* dot : {".", ".."}) {
      if (!matcher.Matches(dot)) continue;
      bool self = std::string(dot) == ".";
      WinPath which = self ? dir.path : dir.path.Parent();
      if (self && dir.statKnown) {
        st = dir.st;  // the folder as its resolution just saw it
      } else {
        ResolvedPath r;
        if (ResolveWinPath(which, r) != ERROR_SUCCESS || Host().stat(r.host.c_str(), &st) != 0) continue;
      }
      Found f{dot, {}};
      f.data.dwFileAttributes = EntryAttributes(which, st);
      FillTimesAndSize(f.data, st);
      std::strcpy(f.data.cFileName, dot);
      out.push_back(f);
    }
  }
  if (MatchesOnlyItself(pattern) && LookUpEntry(dir, pattern, out) == LookUp::kDone) return ERROR_SUCCESS;
  std::vector<std::string> names;
  DIR* d = ::opendir(dir.host.c_str());
  if (!d) return ERROR_PATH_NOT_FOUND;
  while (dirent* e = ::readdir(d)) {
    std::string n = e->d_name;
    if (n == "." || n == ".." || n.size() >= MAX_PATH) continue;
    names.push_back(std::move(n));
  }
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) { return LessNoCase(a, b); });
  // The folder stays open so that each entry is looked at by its name inside it.
  int fd = ::dirfd(d);
  for (const auto& n : names) {
    // Names first: only an entry the pattern matches is looked at on the host.
    bool valid = IsValidShortName(n);
    std::string shortName = valid ? std::string() : ShortNameOf(dir.host, n);
    if (!matcher.Matches(n) && (valid || !matcher.Matches(shortName))) continue;
    if (Host().fstatat(fd, n.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISLNK(st.st_mode)) {
      // A link that leads out of the drive is not part of it.
      WinPath entry = dir.path;
      entry.parts.push_back(n);
      ResolvedPath r;
      if (ResolveWinPath(entry, r) != ERROR_SUCCESS || Host().stat((dir.host + "/" + n).c_str(), &st) != 0) continue;
    }
    out.push_back(DescribeEntry(dir, n, shortName, st));
  }
  ::closedir(d);
  return ERROR_SUCCESS;
}

}  // namespace

extern "C" {

HANDLE WINAPI FindFirstFileA(LPCSTR fileName, LPWIN32_FIND_DATAA findData) {
  ApiCall call("FindFirstFileA", {{"path", fileName}});
  if (call.faulted()) return call.Fail(INVALID_HANDLE_VALUE);
  if (!fileName || !*fileName) return call.Fail(INVALID_HANDLE_VALUE, ERROR_PATH_NOT_FOUND);
  if (!findData) return call.Fail(INVALID_HANDLE_VALUE, ERROR_INVALID_PARAMETER);
  std::string_view text(fileName);
  // "C:\DIR\" names no entry to find.
  if (text.back() == '\\' || text.back() == '/') return call.Fail(INVALID_HANDLE_VALUE, ERROR_FILE_NOT_FOUND);
  WinPath abs;
  DWORD e = MakeAbsolute(text, abs, PathFlags::kAllowWildcards);
  if (e != ERROR_SUCCESS) return call.Fail(INVALID_HANDLE_VALUE, e);
  if (abs.IsRoot()) return call.Fail(INVALID_HANDLE_VALUE, ERROR_FILE_NOT_FOUND);
  // The pattern as given: the path rules would drop the trailing dot of "*.".
  size_t cut = text.find_last_of("\\/");
  if (cut == std::string_view::npos && text.size() >= 2 && text[1] == ':') cut = 1;
  std::string pattern(cut == std::string_view::npos ? text : text.substr(cut + 1));
  while (!pattern.empty() && pattern.back() == ' ') pattern.pop_back();
  if (pattern.empty() || pattern == "." || pattern == "..") pattern = abs.parts.back();
  WinPath folder = abs.Parent();
  ResolvedPath dir;
  e = ResolveWinPath(folder, dir);
  if (e != ERROR_SUCCESS) return call.Fail(INVALID_HANDLE_VALUE, e);
  if (!dir.exists || !dir.isDirectory) return call.Fail(INVALID_HANDLE_VALUE, ERROR_PATH_NOT_FOUND);
  std::vector<Found> found;
  e = Search(folder, dir, pattern, found);
  if (e != ERROR_SUCCESS) return call.Fail(INVALID_HANDLE_VALUE, e);
  if (found.empty()) return call.Fail(INVALID_HANDLE_VALUE, ERROR_FILE_NOT_FOUND);
  auto object = std::make_shared<FindObject>();
  for (auto& f : found) object->entries.push_back(f.data);
  *findData = object->entries[0];
  object->next = 1;
  return call.Succeed(InsertHandle(object));
}

BOOL WINAPI FindNextFileA(HANDLE find, LPWIN32_FIND_DATAA findData) {
  ApiCall call("FindNextFileA", {{"handle", reinterpret_cast<unsigned long long>(find)}});
  if (call.faulted()) return call.Fail(FALSE);
  auto object = LookupHandle<FindObject>(find);
  if (!object) return call.Fail(FALSE, ERROR_INVALID_HANDLE);
  if (!findData) return call.Fail(FALSE, ERROR_INVALID_PARAMETER);
  if (object->next >= object->entries.size()) return call.Fail(FALSE, ERROR_NO_MORE_FILES);
  *findData = object->entries[object->next++];
  return call.Succeed(TRUE);
}

BOOL WINAPI FindClose(HANDLE find) {
  ApiCall call("FindClose", {{"handle", reinterpret_cast<unsigned long long>(find)}});
  if (call.faulted()) return call.Fail(FALSE);
  if (!LookupHandle<FindObject>(find) || !RemoveHandle(find)) return call.Fail(FALSE, ERROR_INVALID_HANDLE);
  return call.Succeed(TRUE);
}

}  // extern "C"
