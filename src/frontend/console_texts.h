#pragma once
// The fixed texts of the console: banner, usage and help. All on standard error.

namespace kalvora {

// The banner line, then an empty line unless `with_empty_line` is false.
void print_banner(bool with_empty_line = true);
void print_usage(const char* program);
void print_help(const char* program);

// "Error reading file <name>" and "Error writing file <name>", each followed
// by the reason (the system's error text) on a line of its own.
void report_read_error(const char* name, const char* reason);
void report_write_error(const char* name, const char* reason);

// Erases a message still on the console line: `backspaces` backspaces, then
// `blanks` blanks and as many backspaces again.
void erase_console_text(int backspaces, int blanks);

}  // namespace kalvora
