#pragma once
// Program-wide last-error state: one text, an error flag, a fatal flag and a
// count. Writers may run on any thread; nothing on the processing path reads it.

#include <cstdint>
#include <string>

namespace kalvora {

// Clears both flags and the count and sets the text to empty (start of a run).
void clear_last_error();

// Makes `text` the last-error text (copied, at most 1023 characters) and sets
// the error flag.
void set_last_error(const char* text);

// Same, and sets the fatal flag too.
void set_fatal_error(const char* text);

// printf-style; the formatted text is cut to 1023 characters.
void format_last_error(const char* format, ...) __attribute__((format(printf, 1, 2)));

void set_error_flag();
void set_fatal_flag();
void increment_error_count();

std::string last_error_text();
bool error_flag();
bool fatal_error_flag();
int32_t error_count();

}  // namespace kalvora
