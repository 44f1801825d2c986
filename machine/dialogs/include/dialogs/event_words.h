// The event words the dialog library leaves in the symbol "DLGEVENT". The setup compares
// only the code of a word (the sum of its first two bytes as unsigned values, 16-bit), so
// each word below is chosen for its code; no two of them share one.
#pragma once

#include <cstdint>
#include <string_view>

namespace qx7::dialogs {

// The code the setup computes from an event word. "" and one-letter words give codes below
// every listed one.
constexpr uint16_t EventCode(std::string_view word) {
  unsigned first = word.size() > 0 ? static_cast<unsigned char>(word[0]) : 0u;
  unsigned second = word.size() > 1 ? static_cast<unsigned char>(word[1]) : 0u;
  return static_cast<uint16_t>(first + second);
}

struct EventWord {
  const char* word;   // what the dialog writes into DLGEVENT (at most 14 characters)
  uint16_t code;      // EventCode(word)
  const char* label;  // the button as the text UI shows it; '&' marks the hot key
};

// Always add to the end: scripts and transcripts name these words.
inline constexpr EventWord kEventWords[] = {
    {"BACK", 131, "&Back"},
    {"CANCEL", 132, "&Cancel"},
    {"ADMIN", 133, "&Admin tools"},
    {"DESCRIPTION", 137, "&Description"},
    {"HELP", 141, "&Help"},
    {"MCHELP", 144, "&More help"},
    {"CONTINUE", 146, "C&ontinue"},
    {"README", 151, "&Readme"},
    {"NLS", 154, "&Languages"},
    {"EXIT", 157, "E&xit"},
};

inline constexpr const char* kEventBack = "BACK";
inline constexpr const char* kEventCancel = "CANCEL";
inline constexpr const char* kEventAdmin = "ADMIN";
inline constexpr const char* kEventDescription = "DESCRIPTION";
inline constexpr const char* kEventHelp = "HELP";
inline constexpr const char* kEventMoreHelp = "MCHELP";
inline constexpr const char* kEventContinue = "CONTINUE";
inline constexpr const char* kEventReadme = "README";
inline constexpr const char* kEventLanguages = "NLS";
inline constexpr const char* kEventExit = "EXIT";

// The entry of a word (exact, upper case as listed) or of a code; null when there is none.
constexpr const EventWord* FindEventWord(std::string_view word) {
  for (const auto& e : kEventWords)
    if (word == e.word) return &e;
  return nullptr;
}
constexpr const EventWord* FindEventCode(uint16_t code) {
  for (const auto& e : kEventWords)
    if (e.code == code) return &e;
  return nullptr;
}

}  // namespace qx7::dialogs
