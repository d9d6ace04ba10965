/*
 * Tests the logging setup: which logger targets pass the filter, colour control, breadcrumbs
 * handed to the crash client, and spans that become transactions. In-process cases build a
 * LogSubscriber that writes into a MemoryStream. Cases that touch process-wide state, such as
 * init_logging or NO_COLOR, run in child processes declared with VELMORA_APP_CHILD and started
 * with run_child. One case scans the source tree for the logger names the code uses and checks
 * that each one passes the filter.
 */
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "anvil/util/spdlog.hpp"
#include "anvil/util/testing/golden.hpp"
#include "velmora/app/cli.hpp"
#include "velmora/app/crash_client.hpp"
#include "velmora/app/init.hpp"
#include "velmora/app/logging.hpp"
#include "velmora/app/spans.hpp"
#include "velmora/app/testing/app_testing.hpp"

namespace velmora::app {
namespace {

// A console sink writing into memory.
class MemoryStream {
public:
    // open_memstream makes data_ and size_ valid only after a flush or close, which is why text()
    // flushes first. The destructor closes the stream before freeing the buffer.
    MemoryStream() : file_(open_memstream(&data_, &size_)) {}
    ~MemoryStream() {
        std::fclose(file_);
        std::free(data_);
    }
    std::FILE* file() { return file_; }
    std::string text() {
        std::fflush(file_);
        return std::string(data_, size_);
    }

private:
    char* data_ = nullptr;
    size_t size_ = 0;
    std::FILE* file_;
};

// The six levels in rising order; index i matches the breadcrumb expectations below.
constexpr spdlog::level::level_enum kLevels[] = {spdlog::level::trace, spdlog::level::debug, spdlog::level::info,
                                                 spdlog::level::warn, spdlog::level::err, spdlog::level::critical};

TEST(Logging, TargetPrefixes) {
    // Matching is case-sensitive and not by bare string prefix. "fmod" and "t" fail while
    // "fmod-audio", "fmod_audio" and "t2::compiler" pass. "Velmora" and the empty name fail.
    const std::pair<const char*, bool> cases[] = {
        {"velmora::auto_profile", true}, {"velmora", true},        {"velmora::runner::api::t2", true},
        {"kle::engine", true},           {"kla::asset_database", true}, {"klr", true},
        {"sdl_backend::window", true},   {"software_backend", true}, {"winit_backend", true},
        {"fmod-audio", true},            {"hyperpath", true},      {"zell", true},
        {"vault::file", true},           {"t2::database", true},   {"t2::compiler", true},
        {"fmod_audio", true},            {"tokio::runtime", false}, {"", false},
        {"Velmora", false},              {"fmod", false},          {"t", false},
    };
    for (const auto& [target, passes] : cases) EXPECT_EQ(log_target_passes(target), passes) << target;
}

// The targets the tree's own code names where it makes or finds a logger by name (tests, test
// support, benchmarks and fuzz targets left out).
std::set<std::string> targets_named_in_the_tree(const std::filesystem::path& root) {
    // The scan is textual: after each call form it takes the text up to the next quote. Names
    // built at run time are not seen.
    constexpr std::string_view kCalls[] = {"named_logger(\"", "target_log(\"", "log_target(\"", "spdlog::get(\""};
    const std::set<std::string, std::less<>> skipped = {"tests", "testing", "bench", "fuzz", "examples", "docs"};
    std::set<std::string> targets;
    std::filesystem::recursive_directory_iterator it(root), end;
    for (; it != end; ++it) {
        const std::string name = it->path().filename().string();
        // Hidden directories, build directories and the skipped names are not entered. Only .cpp
        // and .hpp files are read, and an unreadable file is passed over.
        if (it->is_directory()) {
            if (name.starts_with(".") || name.starts_with("build") || skipped.contains(name))
                it.disable_recursion_pending();
            continue;
        }
        if (!name.ends_with(".cpp") && !name.ends_with(".hpp")) continue;
        const std::optional<std::string> text = testing::read_file(it->path().string());
        if (!text) continue;
        for (std::string_view call : kCalls) {
            // Restarting one past each hit finds every occurrence in the file.
            for (size_t at = text->find(call); at != std::string::npos; at = text->find(call, at + 1)) {
                const size_t start = at + call.size();
                const size_t close = text->find('"', start);
                if (close != std::string::npos) targets.insert(text->substr(start, close - start));
            }
        }
    }
    return targets;
}

// Every target a component logs under reaches the log: a target the filter drops loses its
// warnings without a trace.
TEST(Logging, EveryTargetTheComponentsLogUnderPasses) {
    const std::set<std::string> targets = targets_named_in_the_tree(anvil::test_support::source_dir());
    // The engine, the audio backend, the dialogue, the saves and the game each name some.
    ASSERT_GE(targets.size(), 20u) << "the scan found too few targets; has the way loggers are named changed?";
    for (const std::string& target : targets) EXPECT_TRUE(log_target_passes(target)) << target;
}

TEST(Logging, ListedTargetsPassAtEveryLevelOthersAreDropped) {
    testing::ScopedCrashClient crash;
    MemoryStream out;
    LogSubscriber subscriber({true, out.file(), false, true});
    auto listed = subscriber.make_logger("velmora::auto_profile");
    auto unlisted = subscriber.make_logger("tokio::runtime");
    // Even a logger switched on by someone else is stopped by the filter.
    auto forced = std::make_shared<spdlog::logger>("serde::de", subscriber.sink());
    forced->set_level(spdlog::level::trace);
    EXPECT_FALSE(unlisted->should_log(spdlog::level::critical));

    for (auto level : kLevels) {
        listed->log(level, "passing {}", static_cast<int>(level));
        unlisted->log(level, "dropped {}", static_cast<int>(level));
        forced->log(level, "dropped {}", static_cast<int>(level));
    }
    std::string text = out.text();
    EXPECT_EQ(text.find("dropped"), std::string::npos) << text;
    for (auto level : kLevels)
        EXPECT_NE(text.find("velmora::auto_profile: passing " + std::to_string(static_cast<int>(level))),
                  std::string::npos)
            << text;
    // Colour is off for this subscriber, so no escape byte appears.
    EXPECT_EQ(text.find('\x1b'), std::string::npos);

    // Each passing line becomes one breadcrumb in order: trace and debug both map to Debug, and
    // critical maps to Fatal.
    std::vector<Breadcrumb> crumbs = crash.client().breadcrumbs();
    ASSERT_EQ(crumbs.size(), 6u);
    const CrashLevel expected[] = {CrashLevel::Debug, CrashLevel::Debug, CrashLevel::Info,
                                   CrashLevel::Warning, CrashLevel::Error, CrashLevel::Fatal};
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(crumbs[i].category, "velmora::auto_profile");
        EXPECT_EQ(crumbs[i].message, "passing " + std::to_string(i));
        EXPECT_EQ(crumbs[i].level, expected[i]);
    }
    // No log event becomes a report by itself.
    EXPECT_TRUE(crash.sent().empty());
}

TEST(Logging, ColouredUnlessAsked) {
    MemoryStream coloured, plain;
    // The third option field is the one that turns colour on here.
    LogSubscriber a({true, coloured.file(), true, false});
    LogSubscriber b({true, plain.file(), false, false});
    a.make_logger("velmora")->warn("w");
    b.make_logger("velmora")->warn("w");
    EXPECT_NE(coloured.text().find("\x1b["), std::string::npos);
    EXPECT_EQ(plain.text().find('\x1b'), std::string::npos);
}

VELMORA_APP_CHILD(log_colour) {
    // A logger made before init_logging still writes through the subscriber once it exists. The
    // default logger shows up as "velmora", and "other::crate" is filtered out.
    spdlog::logger& early = log_target("zell::parser");  // made before the subscriber exists
    LoggingOptions options;
    options.colour = colour_from_environment();
    init_logging(options);
    early.trace("early logger writes through the subscriber");
    log_target("velmora::startup").info("a line");
    log_target("other::crate").error("never shown");
    spdlog::info("the default logger");
    return 0;
}

VELMORA_APP_CHILD(auto_profile) {
    LoggingOptions options;
    options.colour = false;
    init_logging(options);
    Config config;
    // Any argument other than "none" selects Capture.
    config.auto_profile = args[0] == "none" ? AutoProfile::None : AutoProfile::Capture;
    warn_about_auto_profile(config);
    return 0;
}

VELMORA_APP_CHILD(log_twice) {
    // The second call is the one that must abort.
    init_logging({});
    init_logging({});
    return 0;
}

TEST(Logging, NoColorInTheProcess) {
    // Only a non-empty NO_COLOR turns colour off; an empty or unset value keeps escapes in the
    // output.
    auto with_empty = testing::run_child("log_colour", {}, {{"NO_COLOR", ""}});
    EXPECT_NE(with_empty.out.find("\x1b["), std::string::npos) << with_empty.out;
    auto unset = testing::run_child("log_colour", {}, {{"NO_COLOR", std::nullopt}});
    EXPECT_NE(unset.out.find("\x1b["), std::string::npos);
    auto off = testing::run_child("log_colour", {}, {{"NO_COLOR", "1"}});
    EXPECT_EQ(off.exit_code, 0);
    EXPECT_EQ(off.out.find('\x1b'), std::string::npos) << off.out;
    EXPECT_NE(off.out.find("velmora::startup: a line"), std::string::npos) << off.out;
    EXPECT_NE(off.out.find("zell::parser: early logger writes through the subscriber"), std::string::npos) << off.out;
    EXPECT_NE(off.out.find("velmora: the default logger"), std::string::npos) << off.out;
    EXPECT_EQ(off.out.find("never shown"), std::string::npos);
}

TEST(Logging, AnAutoProfileRequestIsOnlyAWarning) {
    auto requested = testing::run_child("auto_profile", {"capture"}, {{"NO_COLOR", "1"}});
    EXPECT_NE(requested.out.find("warning velmora::auto_profile: auto-profile was requested but "
                                 "`--features=profile` was not passed"),
              std::string::npos)
        << requested.out;
    // With no auto-profile requested, nothing at all is printed.
    EXPECT_EQ(testing::run_child("auto_profile", {"none"}, {{"NO_COLOR", "1"}}).out, "");
}

TEST(Logging, ASecondSubscriberIsAFatalStop) {
    auto r = testing::run_child("log_twice");
    EXPECT_EQ(r.signal, SIGABRT);
    EXPECT_NE(r.err.find("failed to set global default subscriber"), std::string::npos) << r.err;
}

// Only the info root span on a passing target is recorded, and it is sent as one transaction. The
// nested warn span becomes its one child span, linked by parent_span_id to the trace's span_id and
// sharing its trace_id. The debug span, the span on a filtered target and the trace-level root are
// not recorded.
TEST(Spans, InfoSpansBecomeTransactions) {
    testing::ScopedCrashClient crash;
    LogSubscriber subscriber({false, stdout, false, false});
    auto startup = subscriber.make_logger("velmora::startup");
    auto other = subscriber.make_logger("tokio::runtime");
    {
        Span root(*startup, spdlog::level::info, "load assets");
        EXPECT_TRUE(root.recorded());
        {
            Span child(*startup, spdlog::level::warn, "decode images");
            Span skipped(*startup, spdlog::level::debug, "one image");
            EXPECT_FALSE(skipped.recorded());
        }
        Span dropped(*other, spdlog::level::info, "elsewhere");
        EXPECT_FALSE(dropped.recorded());
    }
    { Span debug_root(*startup, spdlog::level::trace, "not recorded"); }

    std::vector<Envelope> sent = crash.sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].kind, Envelope::Kind::Transaction);
    const auto& tx = sent[0].payload;
    EXPECT_EQ(tx.find("transaction")->as_string(), "load assets");
    const auto& spans = tx.find("spans")->as_array();
    ASSERT_EQ(spans.size(), 1u);
    EXPECT_EQ(spans[0].find("description")->as_string(), "decode images");
    // A span's op is the target of the logger it was opened on.
    EXPECT_EQ(spans[0].find("op")->as_string(), "velmora::startup");
    const auto* trace = tx.find("contexts")->find("trace");
    EXPECT_EQ(spans[0].find("parent_span_id")->as_string(), trace->find("span_id")->as_string());
    EXPECT_EQ(spans[0].find("trace_id")->as_string(), trace->find("trace_id")->as_string());
}

TEST(Spans, NothingWithoutAClient) {
    LogSubscriber subscriber({false, stdout, false, false});
    Span s(*subscriber.make_logger("velmora"), spdlog::level::info, "x");
    // Whether the span is recorded follows whether a global crash client exists, so the check
    // holds either way.
    EXPECT_EQ(s.recorded(), crash_client() != nullptr);
}

}  // namespace
}  // namespace velmora::app
