#pragma once
// The fixed texts of the console: banner, usage and help. All on standard error.

namespace kalvora {

// The banner line, then an empty line unless `with_empty_line` is false.
void print_banner(bool with_empty_line = true);
void print_usage(const char* program);
void print_help(const char* program);

// Erases a message still on the console line: `backspaces` backspaces, then
// `blanks` blanks and as many backspaces again.
void erase_console_text(int backspaces, int blanks);

}  // namespace kalvora
