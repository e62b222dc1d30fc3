#include "frontend/console_main.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <optional>
#include <string>

#include "engine/audio_engine.h"
#include "frontend/audio_stream.h"
#include "frontend/command_line.h"
#include "frontend/console_texts.h"
#include "frontend/pass_runner.h"
#include "frontend/settings_summary.h"
#include "frontend/stop_request.h"
#include "frontend/text_encoding.h"
#include "params/file_replace.h"
#include "params/parameter_registry.h"
#include "params/settings_file.h"
#include "params/settings_file_choice.h"
#include "platform/fft.h"
#include "platform/float_modes.h"
#include "platform/huge_page_heap.h"
#include "platform/last_error.h"
#include "presets/preset_manager.h"

namespace kalvora {

namespace {

// The built-in default preset: GENERIC, command id 4103.
constexpr int32_t kDefaultPresetCategory = 0;
constexpr int32_t kDefaultPresetCommand = 4103;
// What the processing objects take from the heap, with room to spare.
constexpr size_t kEngineHeapReserve = size_t{256} << 20;

// The shared FFT plans live from before the engine until after it. They are
// planned on the main thread before the engine starts any thread, so that
// memory that runs out in the planner ends the run as any other shortage.
struct FftTables {
  FftTables() { build_fft_tables(); }
  ~FftTables() { free_fft_tables(); }
  FftTables(const FftTables&) = delete;
  FftTables& operator=(const FftTables&) = delete;
};

// Which of the standard descriptors were closed when the program started.
struct ClosedStandardStreams {
  bool input = false;
  bool output = false;
};

// A descriptor 0 to 2 that was closed when the program started is the first
// one the next open takes: the temporary file or an output would then receive
// console text or audio meant for a standard stream. Each such descriptor is
// pointed at /dev/null instead.
ClosedStandardStreams reopen_closed_standard_descriptors() {
  bool closed[3] = {false, false, false};
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    closed[fd] = true;
    const int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    // The lowest free descriptor is this one; anything else is not kept.
    if (opened >= 0 && opened != fd) ::close(opened);
  }
  return ClosedStandardStreams{closed[0], closed[1]};
}

// Audio read from or written to a standard stream that was closed would
// come from or go to /dev/null: nothing in, or everything lost with exit
// code 0. The run stops before any processing instead. Returns the exit code,
// or 0 when the streams of the run are open.
int refuse_closed_standard_streams(const RunOptions& options, const ClosedStandardStreams& closed) {
  if (options.file_count < 2) return 0;
  if (options.input_name == "-" && closed.input) {
    report_read_error("<stdin>", "Standard input is closed");
    return kExitInputError;
  }
  if (options.output_name == "-" && closed.output) {
    report_write_error("<stdout>", "Standard output is closed");
    return kExitOutputError;
  }
  return 0;
}

// The settings export must not replace one of the run's audio files.
bool export_hits_audio_file(const RunOptions& options) {
  if (options.file_count < 2) return false;
  const FileIdentity target = AudioStream::identity_of(*options.export_path, false);
  return target.same_as(AudioStream::identity_of(options.input_name, false)) ||
         target.same_as(AudioStream::identity_of(options.output_name, true));
}

// What the audio output would do to the settings file the run reads: only a
// regular file keeps what is written to it. A preset or an empty -s reads no
// file; an output that does not exist yet is no file that was read.
enum class SettingsFileClash {
  kNone,
  // The audio would replace the settings.
  kReplaced,
  // Standard output is the file, and it was already empty: a shell's `>`
  // empties it before the program starts.
  kEmptied,
};

SettingsFileClash output_hits_settings_file(const RunOptions& options, const SettingsFileChoice& settings_file) {
  if (options.file_count < 2 || !settings_file.located || !settings_file.regular_file) return SettingsFileClash::kNone;
  const FileIdentity read{true, settings_file.device, settings_file.inode, ""};
  if (!read.same_as(AudioStream::identity_of(options.output_name, true))) return SettingsFileClash::kNone;
  const bool emptied = options.output_name == "-" && settings_file.read() && settings_file.bytes.empty();
  return emptied ? SettingsFileClash::kEmptied : SettingsFileClash::kReplaced;
}

void report_settings_file_clash(const RunOptions& options, SettingsFileClash clash) {
  const char* output = options.output_name == "-" ? "<stdout>" : options.output_name.c_str();
  std::fprintf(stderr, "Error: %s is also the settings file this run reads; %s\n", output,
               clash == SettingsFileClash::kEmptied
                   ? "it was empty when the program started (a shell's '>' empties it first), so any settings it "
                     "held were lost before this run, and nothing is written to it."
                   : "it would be replaced by the audio.");
}

// What a failed export names: the file, and where the file itself was not
// the trouble, the step of its replacement that failed.
std::string export_failure_subject(const ReplaceFailure& failure) {
  const std::string& file = failure.path;
  switch (failure.step) {
    case ReplaceStep::kFile:
      return file;
    case ReplaceStep::kCreateNew:
      return file + ": " + failure.new_path() + " could not be created for the new settings";
    case ReplaceStep::kWriteNew:
      return file + ": the new settings could not be written to " + failure.new_path();
    case ReplaceStep::kMoveAside:
      return file + ": it could not be moved aside to " + failure.backup_path();
    case ReplaceStep::kPutInPlace:
      return file + ": the new settings in " + failure.new_path() + " could not be moved into its place" +
             (failure.old_file_in_backup ? "; the old settings are left in " + failure.backup_path() : "");
  }
  return file;
}

void print_frame_line(char ch) { std::fputs((std::string(76, ch) + "\n").c_str(), stderr); }

void print_run_header(const RunOptions& options, const PresetManager& presets, const std::string& settings_path) {
  erase_console_text(33, 34);
  std::fputs("\n", stderr);
  if (options.file_count == 2) {
    std::fprintf(stderr, "Converting %s to %s", options.input_name == "-" ? "<stdin>" : options.input_name.c_str(),
                 options.output_name == "-" ? "<stdout>" : options.output_name.c_str());
  } else {
    std::fputs("Skipping processing;\n", stderr);
  }
  if (options.preset_chosen()) {
    const PresetCategory& category = presets.categories[static_cast<size_t>(options.preset_category)];
    std::fprintf(stderr, "\nusing preset %s/%s", cp1252_to_utf8(category.name).c_str(),
                 cp1252_to_utf8(category.entries[static_cast<size_t>(options.preset_entry)].title).c_str());
  } else if (!settings_path.empty()) {
    std::fprintf(stderr, "\nusing settings from %s", settings_path.c_str());
  } else {
    std::fputs("\nno preset or KVX file specified, using default settings", stderr);
  }
  std::fputs("\n\n", stderr);
}

// Loads the settings once, before any audio: the chosen preset, else the
// settings file, else the built-in default preset. False when the file named
// with -s could not be read (the per-user file may be missing).
bool load_settings(const RunOptions& options, const SettingsFileChoice& settings_file, PresetManager& presets,
                   ParameterRegistry& registry, AudioEngine& engine) {
  if (options.preset_chosen()) {
    presets.apply_preset_by_index(registry, engine, options.preset_category, options.preset_entry);
    return true;
  }
  if (!settings_file.name.empty() &&
      load_settings_from_command_line(engine, registry, settings_file, options.verbose)) {
    return true;
  }
  if (options.settings_path && !options.settings_path->empty()) return false;
  presets.apply_preset(registry, engine, kDefaultPresetCategory, kDefaultPresetCommand);
  return true;
}

int run_console(int argc, char** argv) {
  const ClosedStandardStreams closed_streams = reopen_closed_standard_descriptors();
  enable_flush_to_zero();
  clear_last_error();
  // A closed pipe on standard output shows as a failed write (EPIPE), which
  // the passes report, instead of ending the program silently.
  std::signal(SIGPIPE, SIG_IGN);
  // Likewise a file-size limit (ulimit -f) shows as EFBIG, so that the run
  // reports it and removes its temporary file instead of dying mid-write.
  std::signal(SIGXFSZ, SIG_IGN);
  // An interrupt, terminate or hang-up ends the run after its block, with
  // the output's header mended.
  install_stop_handlers();

  std::fputs("Creating processing objects...", stderr);
  auto presets = std::make_unique<PresetManager>();
  erase_console_text(30, 31);

  // Help, usage errors and the like need neither the engine nor the FFT plans,
  // which cost most of the start-up.
  const char* program = argv[0];
  if (argc < 2) return report_missing_file_names(program);
  RunOptions options;
  if (const std::optional<int> exit_code = parse_command_line(argc, argv, *presets, options)) return *exit_code;
  if (const int exit_code = refuse_closed_standard_streams(options, closed_streams); exit_code != 0) return exit_code;

  // Runs without audio (export only) need neither the FFT plans nor the
  // processing objects.
  const bool processes_audio = options.file_count == 2;
  std::optional<FftTables> fft_tables;
  if (processes_audio) {
    reserve_huge_page_heap(kEngineHeapReserve);
    fft_tables.emplace();
  }
  auto engine = std::make_unique<AudioEngine>(processes_audio ? EngineBuild::kFull : EngineBuild::kSettingsOnly);

  const std::string settings_path = options.settings_path.value_or(default_settings_path());
  if (!options.quiet) {
    print_banner(false);
    std::fputs("Creating parameter set objects...", stderr);
  }
  auto registry = std::make_unique<ParameterRegistry>(*engine);
  if (!options.quiet) print_run_header(options, *presets, settings_path);
  // Read once, so that the file loaded is the file the output is checked
  // against.
  SettingsFileChoice settings_file =
      options.preset_chosen() ? SettingsFileChoice{} : choose_settings_file(settings_path, stop_asked);
  // A stop that ended the wait for a FIFO's writer, or came before it, left
  // the file unread: that is no fault of the file's.
  if (const int code = stop_exit_code(); code != 0) return code;
  if (const SettingsFileClash clash = output_hits_settings_file(options, settings_file);
      clash != SettingsFileClash::kNone) {
    report_settings_file_clash(options, clash);
    return kExitInputError;
  }
  if (options.verbose) {
    std::fputs("VERBOSE INFO:\n", stderr);
    print_frame_line('=');
  }
  // The reader has said why; nothing is processed or exported.
  if (!load_settings(options, settings_file, *presets, *registry, *engine)) return kExitInputError;
  // Loaded: a large file's bytes are not kept through the run.
  settings_file = SettingsFileChoice{};
  // A chosen preset ends by reading them (some 9 million instructions).
  if (!options.preset_chosen()) registry->read_parameters_from_engine(*engine);
  if (options.verbose) {
    print_frame_line('=');
    std::fputs("\n", stderr);
  }
  if (options.summary) print_settings_summary(*engine);
  if (options.export_path && export_hits_audio_file(options)) {
    std::fprintf(stderr, "Error: %s is also an audio file of this run; it would be replaced by the settings.\n",
                 options.export_path->c_str());
    return kExitInputError;
  }
  if (options.export_path) {
    if (!options.quiet) {
      std::fprintf(stderr, "Saving current settings%s to %s\n", options.export_configuration ? "+configuration" : "",
                   options.export_path->c_str());
    }
    registry->read_parameters_from_engine(*engine);
    ReplaceFailure failure;
    // A stop ends a wait for the export's reader as it ends the audio's.
    const ReaderWait wait{stop_asked, stop_grace_over};
    if (!save_settings(*engine, *registry, *options.export_path, options.export_configuration, &failure, &wait)) {
      // The stop's end, not a failed write.
      if (const int code = stop_exit_code(); failure.stopped && code != 0) return code;
      // A name taken by a device or socket fails without a system error.
      report_write_error(export_failure_subject(failure).c_str(),
                         failure.error != 0 ? std::strerror(failure.error) : "Not a regular file");
      return kExitOutputError;
    }
  }
  if (options.file_count < 2) return 0;

  auto buffers = std::make_unique<PassBuffers>();
  PassRunner<AudioEngine> runner(*engine, options, *buffers);
  if (const int exit_code = runner.run_passes(); exit_code != 0) return exit_code;

  if (!options.quiet) std::fputs("Done.\n", stderr);
  keep_mapped_blocks_until_exit();
  engine.reset();
  presets.reset();
  registry.reset();
  return 0;
}

}  // namespace

int console_main(int argc, char** argv) {
  int exit_code = kExitInputError;
  try {
    exit_code = run_console(argc, argv);
  } catch (const std::bad_alloc&) {
    std::fputs("Error: not enough memory\n", stderr);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "Error: %s\n", error.what());
  }
  // A stopped run has cleaned up; the program ends by the signal that asked.
  end_by_stop_signal();
  return exit_code;
}

}  // namespace kalvora
