// What a Windows test can plant where the program expects a file. A named
// pipe or a device lives in a namespace of its own (\\.\pipe\, \\.\NUL),
// never at a path in a folder, and a link to one needs a privilege that a
// user lacks: the portable rows are all there is.

#include "support/files.h"

namespace rookbook::testing_support {

const char* const kConfigHomeVariable = "APPDATA";

std::vector<UnusableFile> unusable_files() { return portable_unusable_files(); }

}  // namespace rookbook::testing_support
