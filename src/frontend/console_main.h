#pragma once

namespace kalvora {

// The program's entry: parses the command line, loads settings and runs the
// processing passes. Returns the exit code.
int console_main(int argc, char** argv);

}  // namespace kalvora
