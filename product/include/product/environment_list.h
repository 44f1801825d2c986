// The rule of the product's entries in list variables (Path, Lib, Include, BOOKSHELF, HELP):
// a list is a text of entries separated by ";", and an entry is compared as a whole entry,
// without case and without the blanks around it. A user's C:\ZEDEDI\BINARIES is never taken
// for the product's C:\ZEDEDI\BIN. The setup adds and replaces entries with it, the
// uninstaller takes them back with it; header only, so both halves share one rule.
#pragma once

#include <optional>
#include <string>

namespace qx7::product {

namespace environment_list_detail {

inline std::string TrimBlanks(const std::string& s) {
  size_t first = s.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

inline std::string Upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

inline bool SameEntry(const std::string& a, const std::string& b) {
  return Upper(TrimBlanks(a)) == Upper(TrimBlanks(b));
}

// Where the first entry equal to entry starts and ends in list (end: npos for the last).
inline bool FindEntry(const std::string& list, const std::string& entry, size_t& start, size_t& end) {
  start = 0;
  for (;;) {
    end = list.find(';', start);
    if (SameEntry(list.substr(start, end == std::string::npos ? std::string::npos : end - start), entry)) return true;
    if (end == std::string::npos) return false;
    start = end + 1;
  }
}

}  // namespace environment_list_detail

// True when list holds entry as one of its ";"-separated entries.
inline bool ListHoldsEntry(const std::string& list, const std::string& entry) {
  size_t start = 0, end = 0;
  return environment_list_detail::FindEntry(list, entry, start, end);
}

// The list without the first entry equal to entry, with the ";" that ended it (a last entry
// leaves the ";" before it, as the value was written); nullopt when list does not hold it.
inline std::optional<std::string> RemoveListEntry(const std::string& list, const std::string& entry) {
  size_t start = 0, end = 0;
  if (!environment_list_detail::FindEntry(list, entry, start, end)) return std::nullopt;
  if (end == std::string::npos) return list.substr(0, start);
  return list.substr(0, start) + list.substr(end + 1);
}

// entry put before (prepend) or after list: "E;LIST", or "LIST;E" with no second ";" after
// a list that already ends with one.
inline std::string AddListEntry(const std::string& list, const std::string& entry, bool prepend) {
  if (prepend) return entry + ";" + list;
  if (!list.empty() && list.back() == ';') return list + entry;
  return list + ";" + entry;
}

// What AddListEntry undoes: the list without the first entry equal to entry and without the
// one ";" that joined it to the others (a last entry takes the ";" before it), so a list the
// entry was added to comes back as it was; nullopt when list does not hold it.
inline std::optional<std::string> TakeBackListEntry(const std::string& list, const std::string& entry) {
  size_t start = 0, end = 0;
  if (!environment_list_detail::FindEntry(list, entry, start, end)) return std::nullopt;
  if (end != std::string::npos) return list.substr(0, start) + list.substr(end + 1);
  return start == 0 ? std::string() : list.substr(0, start - 1);
}

}  // namespace qx7::product
