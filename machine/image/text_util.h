// Text helpers shared by the machine half: ASCII case folding (Windows' file system and
// registry names fold ASCII letters), trimming, splitting and wildcard matching.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qx7::machine {

std::string Trim(std::string_view s);
std::string ToUpperAscii(std::string_view s);
std::string ToLowerAscii(std::string_view s);
bool EqualsNoCase(std::string_view a, std::string_view b);
bool LessNoCase(std::string_view a, std::string_view b);
std::vector<std::string> Split(std::string_view s, char sep);
// Windows wildcard match, case-insensitive: '*' any run, '?' any one character.
bool WildcardMatch(std::string_view pattern, std::string_view text);

}  // namespace qx7::machine
