/*
 * Builds the process-wide log subscriber on spdlog and routes every logger through it. Each logger
 * writes to one `FilterSink`, which drops targets without a listed prefix and fans the rest out to
 * a UTC-stamped console and a `BreadcrumbSink` that feeds the crash client. `init_logging` may run
 * only once and moves loggers made before it onto the subscriber; `log_target` then keeps each
 * named logger's level in line with the filter. The subscriber is published through an atomic
 * pointer and never freed.
 */
#include "velmora/app/logging.hpp"

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <string>

#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/ansicolor_sink.h>

#include "anvil/util/diagnostic_render.hpp"
#include "anvil/util/fatal.hpp"
#include "anvil/util/named_logger.hpp"
#include "anvil/util/spdlog.hpp"
#include "velmora/app/crash_client.hpp"

namespace velmora::app {

namespace {

// The text layout: UTC time, level, target, message.
constexpr const char* kPattern = "%Y-%m-%dT%H:%M:%S.%fZ %^%-7l%$ %n: %v";

// Passes the listed targets to its outputs. Its own pattern is never used: each output keeps its
// formatter, whatever the registry tries to install.
class FilterSink final : public spdlog::sinks::sink {
public:
    explicit FilterSink(std::vector<spdlog::sink_ptr> outputs) : outputs_(std::move(outputs)) {}

    void log(const spdlog::details::log_msg& msg) override {
        // Targets are matched before any output sees the event, so a dropped target reaches
        // neither the console nor the breadcrumbs.
        if (!log_target_passes(std::string_view(msg.logger_name.data(), msg.logger_name.size()))) return;
        for (const auto& out : outputs_)
            if (out->should_log(msg.level)) out->log(msg);
    }
    void flush() override {
        for (const auto& out : outputs_) out->flush();
    }
    void set_pattern(const std::string&) override {}
    void set_formatter(std::unique_ptr<spdlog::formatter>) override {}

private:
    std::vector<spdlog::sink_ptr> outputs_;
};

// Turns each passing log event into a breadcrumb of the process-wide crash-report client.
class BreadcrumbSink final : public spdlog::sinks::sink {
public:
    void log(const spdlog::details::log_msg& msg) override {
        CrashClient* client = crash_client();
        // Events logged while no crash client exists are not kept anywhere.
        if (!client) return;
        client->add_breadcrumb(breadcrumb_level(msg.level),
                               std::string_view(msg.logger_name.data(), msg.logger_name.size()),
                               std::string_view(msg.payload.data(), msg.payload.size()), msg.time);
    }
    void flush() override {}
    void set_pattern(const std::string&) override {}
    void set_formatter(std::unique_ptr<spdlog::formatter>) override {}
};

// Serialises init_logging; readers do not take it and load g_subscriber atomically.
std::mutex g_mutex;
std::atomic<LogSubscriber*> g_subscriber{nullptr};

}  // namespace

bool log_target_passes(std::string_view target) {
    // Prefix match: any target starting with one of kLogTargetPrefixes passes, so a prefix covers
    // all of its sub-targets.
    for (std::string_view prefix : kLogTargetPrefixes)
        if (target.starts_with(prefix)) return true;
    return false;
}

bool colour_from_environment() { return anvil::util::use_colour(anvil::util::ColourChoice::Always, 1); }

void write_stderr(std::string_view text) {
    // Flushed after every write, so fatal-path text is out before the process ends.
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

CrashLevel breadcrumb_level(spdlog::level::level_enum level) {
    switch (level) {
        case spdlog::level::trace:
        case spdlog::level::debug: return CrashLevel::Debug;
        case spdlog::level::info: return CrashLevel::Info;
        case spdlog::level::warn: return CrashLevel::Warning;
        case spdlog::level::err: return CrashLevel::Error;
        // Everything above err, such as critical, maps to Fatal.
        default: return CrashLevel::Fatal;
    }
}

LogSubscriber::LogSubscriber(const LoggingOptions& options) {
    std::vector<spdlog::sink_ptr> outputs;
    if (options.console) {
        using Console = spdlog::sinks::ansicolor_sink<spdlog::details::console_mutex>;
        auto console = std::make_shared<Console>(options.console_stream,
                                                 options.colour ? spdlog::color_mode::always : spdlog::color_mode::never);
        // The formatter is set on the console sink itself, because FilterSink ignores pattern and
        // formatter calls and never forwards them.
        console->set_formatter(std::make_unique<spdlog::pattern_formatter>(kPattern, spdlog::pattern_time_type::utc));
        outputs.push_back(std::move(console));
    }
    if (options.breadcrumbs) outputs.push_back(std::make_shared<BreadcrumbSink>());
    filter_ = std::make_shared<FilterSink>(std::move(outputs));
}

std::shared_ptr<spdlog::logger> LogSubscriber::make_logger(std::string_view target) const {
    auto logger = std::make_shared<spdlog::logger>(std::string(target), filter_);
    // Loggers for dropped targets are set to off, so their calls stop at spdlog's level check
    // before any formatting.
    logger->set_level(log_target_passes(target) ? spdlog::level::trace : spdlog::level::off);
    // Warnings and worse are flushed at once, so they are not lost if the process then ends
    // abruptly.
    logger->flush_on(spdlog::level::warn);
    return logger;
}

void init_logging(const LoggingOptions& options) {
    std::lock_guard lock(g_mutex);
    // A second call is fatal, not a reset.
    if (g_subscriber.load()) anvil::fatal("failed to set global default subscriber");
    // Never released: loggers keep writing until the process ends.
    auto* subscriber = new LogSubscriber(options);
    g_subscriber.store(subscriber);
    spdlog::set_level(spdlog::level::trace);
    spdlog::flush_on(spdlog::level::warn);
    // Loggers made before this point now write through the subscriber too.
    spdlog::apply_all([subscriber](const std::shared_ptr<spdlog::logger>& l) {
        // Each existing logger's sinks are replaced by the single filter sink, so it stops writing
        // to wherever it wrote before.
        l->sinks().assign(1, subscriber->sink());
        l->set_level(log_target_passes(l->name()) ? spdlog::level::trace : spdlog::level::off);
    });
    spdlog::set_default_logger(subscriber->make_logger("velmora"));
    // Registered here, before init's crash-report flush, so logs are flushed after crash reports
    // at exit.
    std::atexit(flush_logs);
    std::at_quick_exit(flush_logs);
}

spdlog::logger& log_target(std::string_view target) {
    spdlog::logger& logger = anvil::named_logger(std::string(target).c_str());
    // Off for a dropped target, so its calls stop at the level check.
    if (g_subscriber.load()) logger.set_level(log_target_passes(target) ? spdlog::level::trace : spdlog::level::off);
    return logger;
}

void flush_logs() {
    // Before init_logging only the standard streams are flushed.
    if (LogSubscriber* s = g_subscriber.load()) s->sink()->flush();
    std::fflush(stdout);
    std::fflush(stderr);
}

}  // namespace velmora::app
