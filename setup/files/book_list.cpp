#include "setup/files/book_list.h"

#include "setup/base/path_helpers.h"

#include <algorithm>
#include <initializer_list>

namespace qx7::setup {

namespace {


struct BookIndexRow {
  int32_t id;
  const char* file;
};

const BookIndexRow kBookIndex[] = {
    {46, "BOOK\\qx7rtk00.inf"},  {44, "BOOK\\qx7cli00.inf"},  {31, "BOOK\\qx7apg00.inf"},
    {32, "BOOK\\qx7apr00.inf"},  {3100, "BOOK\\hxgtcn00.inf"}, {33, "BOOK\\hxgtug00.inf"},
    {34, "BOOK\\qx7cmd00.inf"},  {35, "BOOK\\qx7adg00.inf"},  {45, "BOOK\\qx7mst00.inf"},
    {36, "BOOK\\qx7inf00.inf"},  {48, "BOOK\\qx7qbk00.inf"},  {47, "BOOK\\qx7odb00.inf"},
    {38, "BOOK\\qx7emb00.inf"},  {39, "BOOK\\qx7msg00.inf"},  {40, "BOOK\\qx7ins00.inf"},
    {41, "BOOK\\qx7pdg00.inf"},  {42, "BOOK\\qx7sql00.inf"},  {43, "BOOK\\qx7sys00.inf"},
    {49, "BOOK\\hxgtmu00.inf"},  {498, "BOOK\\hxgtsu00.inf"},
};

}  // namespace

BookList BuildBookList(const SetupRun& run) {
  BookList list;
  const uint32_t mask = run.state.InstallMask;
  auto has = [&](int row) { return (mask & run.components[row].bit) != 0; };
  auto any = [&](std::initializer_list<int> editions) {
    for (int e : editions)
      if (run.EditionSelected(e)) return true;
    return false;
  };
  // An id already listed is not added again: its item would only replace the earlier one of
  // the same title. So the list never holds more than the 20 ids of the index table, which
  // is how the groups of every edition and book component at once (23 ids with the repeats
  // of 33, 39 and 45) still fit; past 20 the later ids would give way.
  auto add = [&](std::initializer_list<int32_t> ids) {
    for (int32_t id : ids) {
      if (std::find(list.ids.begin(), list.ids.end(), id) != list.ids.end()) continue;
      if (list.ids.size() < kBookListMax) list.ids.push_back(id);
    }
  };
  if (has(kRowDocad)) add({31, 44, 32, 38});
  if (has(kRowDocbd)) {
    if (any({kServer, kSingleUser, kGatewayMultiUser, kDevelopersKit})) add({48, 35});
    add({34, 40, 43});
  }
  if (has(kRowDocdu)) {
    if (any({kGatewayMultiUser})) add({49, 33});
    if (any({kGatewaySingleUser})) add({498, 33, 3100});
  }
  if (has(kRowDocig)) add({36, 45});
  if (has(kRowDocmr)) {
    if (any({kGatewaySingleUser})) add({39});
    if (any({kServer, kSingleUser, kGatewayMultiUser, kDevelopersKit, kRuntimeKit})) add({46, 47, 39});
  }
  if (has(kRowDocpd)) add({41, 45});
  if (has(kRowDocsr)) add({42});
  list.anyBookComponent = (mask & kDocumentationBits) != 0;
  return list;
}

const char* BookIndexFile(int32_t id) {
  for (const auto& row : kBookIndex)
    if (row.id == id) return row.file;
  return nullptr;
}

std::string ComposeCdBookDirectory(const std::string& sourceDirectory) {
  std::string source = UpperAscii(sourceDirectory);
  if (size_t disk = source.find("\\DISK1"); disk != std::string::npos) source.resize(disk);
  while (source.size() > 3 && source.back() == '\\') source.pop_back();
  std::string result;
  size_t lastSlash = source.rfind('\\');
  bool systemFolder = source.size() >= 2 && lastSlash != std::string::npos && lastSlash + 3 == source.size() &&
                      source.substr(source.size() - 2).find_first_of("\\:") == std::string::npos;
  if (systemFolder) {
    std::string drive = source.substr(0, source.find('\\'));
    result = drive + "\\" + source.substr(source.size() - 2) + "\\BOOKS\\INF";
  } else {
    // Not below a two-letter folder (the CD's root, say): the books are beside the setup.
    while (!source.empty() && source.back() == '\\') source.pop_back();
    result = source + "\\BOOKS\\INF";
  }
  if (result.size() > kPathMax) result.resize(kPathMax);
  return result;
}

}  // namespace qx7::setup
