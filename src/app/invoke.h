#pragma once

namespace rookbook {

// `rookbook --invoke NAME [ARGS_JSON]`: runs one command through the registry
// without a window. The result is the last line on standard output (exit 0);
// an error text goes to standard error (exit 1).
int run_invoke(int argc, char** argv);

}  // namespace rookbook
