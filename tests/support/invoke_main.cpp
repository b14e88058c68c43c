// The program's headless half alone (rookbook --invoke NAME [ARGS]), for a
// tree built without the window.

#include "app/invoke.h"

int main(int argc, char** argv) { return rookbook::run_invoke(argc, argv); }
