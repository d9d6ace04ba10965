#pragma once
// Logging by target: every spdlog logger's name is its target ("velmora::auto_profile",
// "kla::asset_database"). One filtering sink passes the targets that begin with a listed prefix,
// at every level, to a text sink on the standard output (coloured unless NO_COLOR is non-empty)
// and to the crash reports' breadcrumbs; every other target is dropped. A logger made by
// `log_target` for a dropped target is switched off, so its calls cost one comparison.

#include <array>
#include <cstdio>
#include <memory>
#include <string_view>
#include <vector>

#include <spdlog/logger.h>
#include <spdlog/sinks/sink.h>

#include "velmora/app/crash_event.hpp"

namespace velmora::app {

// Every component's targets begin with one of these (a test walks the tree for the names loggers
// are made under). The audio backend logs under "fmod_audio" and the dialogue under
// "t2::compiler" and "t2::database"; the audio module's hyphenated name passes as well.
inline constexpr std::array<std::string_view, 13> kLogTargetPrefixes = {
    "kle", "klr", "kla", "sdl_backend", "software_backend", "winit_backend", "fmod-audio", "fmod_audio",
    "velmora", "hyperpath", "zell", "vault", "t2",
};

// Whether events of `target` pass (its name begins with one of the prefixes).
bool log_target_passes(std::string_view target);

// Colours unless NO_COLOR is set to a non-empty value, whatever the stream is.
bool colour_from_environment();

// Writes the text to the standard error stream at once.
void write_stderr(std::string_view text);

CrashLevel breadcrumb_level(spdlog::level::level_enum level);

struct LoggingOptions {
    bool console = true;             // the text sink
    std::FILE* console_stream = stdout;
    bool colour = true;
    bool breadcrumbs = true;         // the crash-report client's log integration
};

// The filtering sink with its outputs. `init_logging` installs one for the whole process; tests
// and benchmarks make their own.
class LogSubscriber {
public:
    explicit LogSubscriber(const LoggingOptions& options);

    // The single sink every logger writes to.
    const spdlog::sink_ptr& sink() const { return filter_; }
    // A logger for `target` on this subscriber: every level when the target passes, off otherwise.
    std::shared_ptr<spdlog::logger> make_logger(std::string_view target) const;

private:
    spdlog::sink_ptr filter_;
};

// Installs the process-wide subscriber: it becomes the default logger's ("velmora") and every
// registered logger's only sink, and logs are flushed at exit and at quick_exit. A second call
// stops the program with "failed to set global default subscriber".
void init_logging(const LoggingOptions& options);

// The process-wide logger of a target (`anvil::named_logger`), made on first use; callers keep
// the reference.
spdlog::logger& log_target(std::string_view target);

// Flushes every logger and the standard streams.
void flush_logs();

}  // namespace velmora::app
