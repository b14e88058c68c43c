#pragma once
// Text between the program's UTF-8 and Windows' UTF-16, for the Windows
// backends. Unpaired surrogates become U+FFFD.

#include <string>
#include <string_view>

namespace rookbook {

std::wstring widen(std::string_view text);
std::string narrow(std::wstring_view text);

}  // namespace rookbook
