/*
 * Turns the command line into RunOptions, or into an exit code when the program should end
 * instead. Arguments are walked once, left to right: file names are counted as they come, options
 * are looked up in one table, paired with a value where they take one, and applied at once. The
 * helpers share one convention: an empty optional means carry on, a number is the exit code to
 * hand back. The count of file names is judged after the walk.
 */
#include "frontend/command_line.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "frontend/console_texts.h"
#include "frontend/preset_selection.h"
#include "params/number_text.h"
#include "platform/paths.h"
#include "presets/preset_manager.h"

namespace kalvora {

namespace {

constexpr int kOptionErrorExit = 1;
constexpr size_t kMaxSettingsPathLength = 512;

enum class OptionKind {
  kSettings,
  kExport,
  kExportConfiguration,
  kSampleRate,
  kR128,
  kR128Target,
  kR128TruePeak,
  kR128Precision,
  kVerbose,
  kFullVerbose,
  kQuiet,
  kHelp,
  kPreset,
};

// Unused name slots are null, since aggregate initialisation clears what an entry leaves out. A
// message holds exactly one %s, filled with the spelling the user typed.
struct OptionSpec {
  const char* names[3];
  OptionKind kind;
  // Printed with the option when a required value is missing; null for
  // options without a value (and for -p, whose value is optional).
  const char* missing_value_message;
};

constexpr OptionSpec kOptions[] = {
    {{"-s", "--kvx"}, OptionKind::kSettings, "Error: %s: Missing KVX file name\n\n"},
    {{"-x", "--export"}, OptionKind::kExport, "Error: %s: Missing KVX output file name\n\n"},
    {{"-X", "--EXPORT"}, OptionKind::kExportConfiguration, "Error: %s: Missing KVX output file name\n\n"},
    {{"-r", "--samplerate"}, OptionKind::kSampleRate, "Error: %s: Missing sample rate value\n\n"},
    {{"-1", "--r128"}, OptionKind::kR128, nullptr},
    {{"--r128-target"},
     OptionKind::kR128Target,
     "Error: %s: Missing R128 target level (did you put a '-' before it? Remove it!)\n\n"},
    // The help text spells it without the second hyphen; both are accepted.
    {{"--r128-true-peak", "--r128-truepeak"},
     OptionKind::kR128TruePeak,
     "Error: %s: Missing R128 True Peak level (did you put a '-' before it? Remove it!)\n\n"},
    {{"--r128-precision"}, OptionKind::kR128Precision, "Error: %s: Missing R128 precision level\n\n"},
    {{"-v", "--verbose"}, OptionKind::kVerbose, nullptr},
    {{"-V", "--VERBOSE"}, OptionKind::kFullVerbose, nullptr},
    {{"-q", "--quiet", "--silent"}, OptionKind::kQuiet, nullptr},
    {{"-h", "--help"}, OptionKind::kHelp, nullptr},
    {{"-p", "--preset"}, OptionKind::kPreset, nullptr},
};

// Matches whole strings only: joined forms such as -r44100 or --samplerate=44100 are not found and
// end up as unknown options.
const OptionSpec* find_option(const char* argument) {
  for (const OptionSpec& spec : kOptions) {
    for (const char* name : spec.names) {
      if (name != nullptr && std::strcmp(name, argument) == 0) return &spec;
    }
  }
  return nullptr;
}

// A level in dB whose linear factor is a usable number: finite and not so low
// that the factor is 0 (which would turn the output into silence).
bool usable_level_db(float level_db) {
  // The bound is the smallest normal float, about 1.18e-38: -740 dB gives 1e-37 and passes, -760
  // dB gives 1e-38 and is refused. NaN and infinities fail the first test.
  return std::isfinite(level_db) && std::pow(10.0f, level_db * 0.05f) >= std::numeric_limits<float>::min();
}

int fail_with_usage(const char* program) {
  print_usage(program);
  return kOptionErrorExit;
}

int fail_with_message(const char* program, const char* format, const char* option) {
  print_banner();
  std::fprintf(stderr, format, option);
  return fail_with_usage(program);
}

int fail_with_value(const char* program, const char* format, const char* option, const char* value) {
  print_banner();
  std::fprintf(stderr, format, option, value);
  return fail_with_usage(program);
}

// A number typed in part ("16,5", "44100x") would be taken in part: refused.
std::optional<int> refuse_partial_number(OptionKind kind, const char* option, const char* value,
                                         const char* program) {
  switch (kind) {
    case OptionKind::kSampleRate:
      if (is_whole_int_text(value)) return std::nullopt;
      return fail_with_value(program, "Error: %s: '%s' is not a whole number.\n\n", option, value);
    case OptionKind::kR128Target:
    case OptionKind::kR128TruePeak:
    case OptionKind::kR128Precision:
      if (is_whole_float_text(value)) return std::nullopt;
      return fail_with_value(program, "Error: %s: '%s' is not a number.\n\n", option, value);
    default:
      return std::nullopt;
  }
}

// Some fields are written before their range is checked, so `options` may hold a refused value
// when an exit code comes back; the caller must stop then. `value` is null for options that take
// none, and may be null for a preset.
std::optional<int> apply_option(const OptionSpec& spec, const char* option, const char* value,
                                const char* program, const PresetManager& presets, RunOptions& options) {
  if (value != nullptr) {
    if (const std::optional<int> exit_code = refuse_partial_number(spec.kind, option, value, program)) {
      return exit_code;
    }
  }
  switch (spec.kind) {
    case OptionKind::kSettings:
      options.settings_path = value;
      break;
    case OptionKind::kExport:
    case OptionKind::kExportConfiguration:
      options.export_path = value;
      // Assigned either way, so with both -X and -x given the last one decides the path and the
      // kind.
      options.export_configuration = spec.kind == OptionKind::kExportConfiguration;
      break;
    case OptionKind::kSampleRate:
      options.sample_rate = static_cast<float>(parse_int_text(value));
      options.sample_rate_given = true;
      if (options.sample_rate < static_cast<float>(kMinSampleRate)) {
        print_banner();
        std::fprintf(stderr,
                     "Error: %s: Invalid sample rate value (%f).\n       Try values like 44100, 48000, 192000, ...\n\n",
                     option, static_cast<double>(options.sample_rate));
        return fail_with_usage(program);
      }
      break;
    case OptionKind::kR128:
      options.r128 = true;
      break;
    case OptionKind::kR128Target:
      // The level is typed without its minus: 23 becomes -23, and -23 + 88 = 65 dB passes. 0.5
      // becomes -0.5 and is refused for being above -1. NaN slips past the first comparison but
      // fails the finiteness test.
      options.r128_target = -static_cast<float>(std::strtod(value, nullptr));
      // The meter's level scale puts 0 dB at about -88 LUFS.
      if (options.r128_target > -1.0f || !usable_level_db(options.r128_target + 88.0f)) {
        print_banner();
        std::fprintf(stderr, "Error: %s: Invalid R128 target value (%f).\n       Try values like 23 (leave out the -!)\n\n",
                     option, static_cast<double>(options.r128_target));
        return fail_with_usage(program);
      }
      break;
    case OptionKind::kR128TruePeak:
      // Negated like the target: 1 becomes -1, and the level tested is -2 dB.
      options.r128_true_peak = -static_cast<float>(std::strtod(value, nullptr));
      // The passes scale by the level one dB below it.
      if (!usable_level_db(options.r128_true_peak - 1.0f)) {
        return fail_with_value(program, "Error: %s: Invalid R128 True Peak level (%s).\n\n", option, value);
      }
      break;
    case OptionKind::kR128Precision:
      options.r128_precision = static_cast<float>(std::strtod(value, nullptr));
      if (!std::isfinite(options.r128_precision)) {
        return fail_with_value(program, "Error: %s: Invalid R128 precision level (%s).\n\n", option, value);
      }
      break;
    case OptionKind::kFullVerbose:
      options.verbose = true;
      [[fallthrough]];
    case OptionKind::kVerbose:
      options.summary = true;
      break;
    case OptionKind::kQuiet:
      options.quiet = true;
      break;
    // Ends the parse with success at once, so arguments after it are not looked at, while an error
    // before it wins.
    case OptionKind::kHelp:
      print_banner();
      print_help(program);
      return 0;
    case OptionKind::kPreset:
      // Its result is this function's result, so an empty one lets the parse go on. `value` is
      // null for a bare -p.
      return select_preset(option, value, presets, options);
  }
  return std::nullopt;
}

}  // namespace

std::string default_settings_path() {
  std::string path = join_path(user_profile_dir(), "dsp_kalvora.ini");
  if (path.size() > kMaxSettingsPathLength) path.resize(kMaxSettingsPathLength);
  return path;
}

int report_missing_file_names(const char* program) {
  print_banner();
  std::fputs("Error: Missing file name(s)\n", stderr);
  std::fputs("Vorkel Kalvora needs an input and an output file name. Use - for stdin or stdout.\n", stderr);
  std::fputs("\n", stderr);
  return fail_with_usage(program);
}

std::optional<int> parse_command_line(int argc, char** argv, const PresetManager& presets,
                                      RunOptions& options) {
  const char* program = argv[0];
  for (int i = 1; i < argc; ++i) {
    const char* argument = argv[i];
    // A lone - is a file name (stdin or stdout), so only a dash with something after it marks an
    // option. An empty argument counts as a file name too.
    if (argument[0] != '-' || argument[1] == '\0') {
      if (options.file_count == 0) {
        options.input_name = argument;
      } else if (options.file_count == 1) {
        options.output_name = argument;
      } else {
        print_banner();
        std::fputs("Error: Vorkel Kalvora takes only 2 file names as arguments.\n", stderr);
        std::fprintf(stderr, "Input file name:  %s\n", options.input_name.c_str());
        std::fprintf(stderr, "Output file name: %s\n", options.output_name.c_str());
        std::fprintf(stderr, "Don't know what to do with 3rd file name: %s\n", argument);
        std::fputs("\n", stderr);
        return fail_with_usage(program);
      }
      ++options.file_count;
      continue;
    }
    const OptionSpec* spec = find_option(argument);
    if (spec == nullptr) return fail_with_message(program, "Error: Unknown option %s specified\n\n", argument);
    const bool takes_value = spec->missing_value_message != nullptr || spec->kind == OptionKind::kPreset;
    const char* value = nullptr;
    // A following argument that starts with - is not taken: --r128-target -23 reports a missing
    // level, and -p -q leaves the preset bare, then applies -q. Without a dash even -p takes it,
    // so in "-p in.wav out.wav" the first name becomes the preset value.
    if (takes_value && i + 1 < argc && argv[i + 1][0] != '-') value = argv[++i];
    if (value == nullptr && spec->missing_value_message != nullptr) {
      return fail_with_message(program, spec->missing_value_message, argument);
    }
    // A null `value` gets here only for options that may lack one; apply_option relies on that
    // when it hands the text to strtod.
    if (const std::optional<int> exit_code = apply_option(*spec, argument, value, program, presets, options)) {
      return exit_code;
    }
  }
  // Either both names or, for an export alone, none: "-x out.kvx" proceeds by itself, "in.wav -x
  // out.kvx" does not. Tested after the loop because the export option may follow the names.
  const bool proceed = options.file_count == 2 || (options.file_count == 0 && options.export_path.has_value());
  if (argc < 2 || !proceed) return report_missing_file_names(program);
  return std::nullopt;
}

}  // namespace kalvora
