/*
 * Writes everything to standard error, because standard output may be the audio stream when the
 * output name is "-". The functions keep no state and return nothing, so choosing the exit code
 * after an error stays with the caller. Usage and help share one opening and then go their own
 * ways, and the erasing function relies on the caller knowing how long its last message was.
 */
#include "frontend/console_texts.h"

#include <cstdio>
#include <string>

namespace kalvora {

namespace {

constexpr const char* kBanner = "VORKEL KALVORA 8.00 CONSOLE APPLICATION\n";

// The usage and the help start alike.
void print_usage_head(const char* program) {
  // Ends after the general options; each caller continues the synopsis with an indented line of
  // its own, so this must come first.
  std::fputs("Usage:\n", stderr);
  std::fprintf(stderr, "  %s [-h|--help] [-q|--quiet] [-v|--verbose] [-V|--VERBOSE]\n", program);
}

}  // namespace

// run_console passes false, as its next progress message follows directly under the banner.
void print_banner(bool with_empty_line) {
  std::fprintf(stderr, "%s", kBanner);
  if (with_empty_line) std::fputs("\n", stderr);
}

void print_usage(const char* program) {
  print_usage_head(program);
  std::fputs("      <infile> <outfile> [-s|--kvx <kvxfile>]\n", stderr);
  std::fputs("  - infile must be a 16 bit uncompressed stereo .WAV or PCM file\n", stderr);
  std::fputs("  - outfile will get the same format as infile\n", stderr);
  std::fprintf(stderr, "Use %s -h or %s --help for detailed information.\n", program, program);
}

void print_help(const char* program) {
  print_usage_head(program);
  // Each entry carries its own newline, since fputs adds none, and a percent sign in an entry
  // would print as it stands.
  static constexpr const char* kLines[] = {
      "      <infile> <outfile> [-s|--kvx <kvxfile>] [-p|--preset <category>/<name>\n",
      "      [-x|--export <kvxfile>] [-X|--EXPORT <kvxfile>]\n",
      "\n",
      "  -h or --help:            Displays this help text.\n",
      "  -q or --quiet or --silent: No output displayed unless an error occurs.\n",
      "  -v or --verbose:         Summary of processing parameters is displayed.\n",
      "  -V or --VERBOSE:         Full list of processing parameters is displayed.\n",
      "  <infile> must be a 16 bit uncompressed stereo .WAV or PCM file.\n",
      "  <outfile> will get the same format as infile.\n",
      "  <infile> and <outfile> can be - for piped input/output.\n",
      "  <infile> and <outfile> must be smaller than 2GB.Use pipes for larger files:\n",
      "    kalvora - - <input_file.wav >output_file.wav\n",
      "  -s or --kvx <kvxfile>: If this is specified, the data from <kvxfile> is\n",
      "    read, otherwise default settings are used.\n",
      "  -r or --samplerate <srate>: Override default sample rate (44100).\n",
      "  -1 or --r128: Perform R128 normalization. Needs multiple passes and writes\n",
      "    intermediate data to a temporary file.\n",
      "  --r128-target <-db>: Target R128 normalization level in LUFS (default: 23)\n",
      "  --r128-truepeak <-db>: Target R128 True Peak level (default: 1 dB)\n",
      "  --r128-precision <db>: Target R128 level precision (default: 0.1 dB)\n",
      "  -x or --export <kvxfile>: Write an KVX file with the current settings.\n",
      "  -X or --EXPORT <kvxfile>: Write an KVX file including config settings.\n",
      "  -p or --preset <category>/<name>: If this is specified, the specified preset\n",
      "    is loaded. <category> and <name> may be abbreviated, as long as the name is\n",
      "    unambiguous. Use -p without category or preset name (or /) for a list of\n",
      "    categories, and -p <category> for a list of presets within that category.\n",
      "\n",
      "Options can be used in random order.\n",
      "\n",
      "Examples:\n",
      "  Normal usage:\n",
      "    kalvora infile.wav outfile.wav -s settings.kvx\n",
      "  Piping, here using LAME to decode from and encode to MP3 format:\n",
      "    lame --decode in.mp3 - | kalvora - - -s settings.kvx | lame - out.mp3\n",
      "\n",
  };
  for (const char* line : kLines) std::fputs(line, stderr);
}

// The name may also be a label such as "<stdin>"; it is passed as an argument, so percent signs in
// it are not taken as a format.
void report_read_error(const char* name, const char* reason) {
  std::fprintf(stderr, "Error reading file %s\n", name);
  std::fprintf(stderr, "%s\n", reason);
}

// For a failed export the name is a whole phrase telling which step of the replacement failed.
void report_write_error(const char* name, const char* reason) {
  std::fprintf(stderr, "Error writing file %s\n", name);
  std::fprintf(stderr, "%s\n", reason);
}

// A backspace only moves the cursor, so blanks must overwrite the text. For "Creating processing
// objects...", 30 characters, the call (30, 31) goes back 30 columns, writes 31 blanks and goes
// back 31, leaving the cursor where the message began. Counts must not be negative: the cast would
// make them huge and the string would throw.
void erase_console_text(int backspaces, int blanks) {
  std::string text(static_cast<size_t>(backspaces), '\b');
  text.append(static_cast<size_t>(blanks), ' ');
  text.append(static_cast<size_t>(blanks), '\b');
  std::fputs(text.c_str(), stderr);
}

}  // namespace kalvora
