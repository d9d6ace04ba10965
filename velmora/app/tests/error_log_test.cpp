// The fatal paths, each in a child process with a LOCAL_DIR of its own: what it prints, the files
// it leaves, the box it shows and how it ends.
#include <fcntl.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "anvil/stdlib/json_reader.hpp"
#include "anvil/util/fatal.hpp"
#include "velmora/app/atomic_file.hpp"
#include "velmora/app/crash_client.hpp"
#include "velmora/app/crash_hook.hpp"
#include "velmora/app/crash_report.hpp"
#include "velmora/app/error_log.hpp"
#include "velmora/app/init.hpp"
#include "velmora/app/local_dir.hpp"
#include "velmora/app/message_box.hpp"
#include "velmora/app/testing/app_testing.hpp"
#ifdef VELMORA_APP_WITH_SDL
#include "velmora/app/sdl_message_box.hpp"
#endif

namespace velmora::app {
namespace {

using anvil::stdlib::JsonValue;

// Keys come out sorted ("alpha", "last_save_path", "zeta") whatever their order in the object,
// with two-space indents. A missing context is written as null, and a newline in the report is
// escaped. context_from_exception_state wraps an integer, and also a null, under "value".
TEST(ErrorLog, Text) {
    EXPECT_EQ(error_log_text(std::nullopt, "a: b"), "{\n  \"context\": null,\n  \"report\": \"a: b\"\n}");
    JsonValue context = JsonValue::object({{"zeta", JsonValue::array({JsonValue::integer(1), JsonValue::number(2.5)})},
                                           {"alpha", JsonValue::object({})},
                                           {"last_save_path", JsonValue::string("/x/s.sav")}});
    EXPECT_EQ(error_log_text(context, "line\nnext"),
              "{\n"
              "  \"context\": {\n"
              "    \"alpha\": {},\n"
              "    \"last_save_path\": \"/x/s.sav\",\n"
              "    \"zeta\": [\n"
              "      1,\n"
              "      2.5\n"
              "    ]\n"
              "  },\n"
              "  \"report\": \"line\\nnext\"\n"
              "}");
    EXPECT_EQ(anvil::stdlib::to_json_text(context_from_exception_state(JsonValue::integer(7))), R"({"value":7})");
    EXPECT_EQ(anvil::stdlib::to_json_text(context_from_exception_state(JsonValue())), R"({"value":null})");
}

// ---- The child ----------------------------------------------------------------------------

// Appends each box to a file as "title␟text␞".
class FileBoxes final : public MessageBoxPresenter {
public:
    explicit FileBoxes(std::string path) : path_(std::move(path)) {}
    // Each box is written as title, 0x1f, text, 0x1e, which run_fatal splits back apart. Returning
    // true reports the box as shown.
    bool show_error_box(std::string_view title, std::string_view text) override {
        std::ofstream(path_, std::ios::app) << title << '\x1f' << text << '\x1e';
        return true;
    }

private:
    std::string path_;
};

// The exception state is chosen by the child's third argument: "number", "struct" or "save", with
// anything else giving none. "save" points at slot1.sav in the local dir, which the save case
// creates before running the child.
class Host final : public ErrorLogHost {
public:
    explicit Host(std::string kind) : kind_(std::move(kind)) {}
    std::optional<JsonValue> exception_state() override {
        if (kind_ == "number") return JsonValue::integer(7);
        if (kind_ == "struct")
            return JsonValue::object({{"room", JsonValue::string("rm_farm")}, {"day", JsonValue::integer(3)}});
        if (kind_ == "save")
            return JsonValue::object({{"last_save_path", JsonValue::string(local_dir() + "/slot1.sav")}});
        return std::nullopt;
    }
    bool window_is_sdl() const override { return true; }

private:
    std::string kind_;
};

// One message of two lines, with one frame whose line_number is 4; the terminal shows that frame
// as step.gml:5. With native set, bare() keeps only the runtime error and drops the frames, and
// that failure takes the panic road in ANativeErrorTakesThePanicRoad.
anvil::vm::RunnerError script_failure(bool native) {
    anvil::vm::ExternBacktraceFrame f;
    f.chunk_name = anvil::vm::BytesRef("scripts/obj_player/step.gml");
    f.line_number = 4;
    auto frames = std::make_shared<const std::vector<anvil::vm::ExternBacktraceFrame>>(1, f);
    anvil::vm::VmError error(anvil::vm::MessageError{"line one\nline two"});
    if (native) return anvil::vm::RunnerError::bare(error.runtime());
    return anvil::vm::RunnerError::with_frames(error, frames);
}

// This is the opener handed to the local dir. It refuses any path that is not under local_dir()
// plus a slash, and otherwise opens a regular file, following links. The save case relies on it to
// read slot1.sav for the report.
anvil::Result<anvil::util::UniqueFd, anvil::util::WalkError> open_in_local_dir(std::string_view path) {
    if (!path.starts_with(local_dir() + "/")) return anvil::unexpected(anvil::util::WalkError::outside());
    auto file = anvil::util::open_regular_at(AT_FDCWD, std::string(path).c_str(), anvil::util::OpenLink::Follow);
    if (!file) return anvil::unexpected(anvil::util::WalkError::system(file.error()));
    return std::move(*file);
}

// args: box file, mode (script, native, panic_after_report), context kind, then flags
// ("noclient": no crash-report client; "sdl": the SDL platform layer's boxes).
VELMORA_APP_CHILD(fatal) {
    // The object is static so the presenter pointer stays valid through anvil::fatal and whatever
    // runs while the process ends.
    static FileBoxes boxes(args[0]);
    const std::string& mode = args[1];
    // The full init also sets up the crash-report client. With "noclient", only the error reporter
    // and the crash hook are installed, so no event files appear.
    bool client = std::find(args.begin(), args.end(), "noclient") == args.end();
    if (client) {
        init_logging_and_crash_reports();
    } else {
        install_error_reporter();
        install_crash_hook();
    }
    // "nopresenter" leaves no presenter set, and WithoutAPresenterTheBoxTextIsLogged expects the
    // box text on the output instead.
    if (std::find(args.begin(), args.end(), "nopresenter") == args.end()) set_message_box_presenter(&boxes);
#ifdef VELMORA_APP_WITH_SDL
    if (std::find(args.begin(), args.end(), "sdl") != args.end()) install_sdl_message_boxes();
#endif
    set_local_dir_file_opener(open_in_local_dir);
    local_dir_ensure();

    // The report is built before the mode is checked, and panic_after_report never uses it.
    anvil::util::ErrorReport report = script_failure_report(script_failure(mode == "native"))
                            .context("while running Step of obj_player");
    Host host(args[2]);
    // A script report is sent and marked as reported before the stop.
    // APanicAfterAScriptReportSendsNoSecondReport expects the later panic to add no event and its
    // box to show the fatal message.
    if (mode == "panic_after_report") {
        send_script_error_report(script_failure(false), {}, JsonValue::object({}));
        set_script_error_reported();
        anvil::fatal("a stop after the report");
    }
    // The byte vector goes in as the screenshot, which the event carries as screenshot.png. For a
    // failure with script frames, the run exits with 255 here.
    write_error_log(report, host, std::vector<char>{'P', 'N', 'G'});
    // Only a failure without script frames comes back: the caller stops the program with it.
    anvil::fatal(report.one_line());
}

// Holds the child's result together with the files it left behind.
struct Outcome {
    testing::ChildResult run;
    std::optional<std::string> error_log;
    std::vector<JsonValue> reports;  // every event file
    std::vector<std::pair<std::string, std::string>> boxes;
};

// The box file becomes the child's first argument. XDG_DATA_HOME is pointed at tmp, so the local
// dir is tmp/Velmora. A nullopt value removes the variable from the child's environment. Defaults
// are added only for keys the case did not set, so the case's own values win.
Outcome run_fatal(const testing::TempDir& tmp, std::vector<std::string> args, testing::EnvChanges env = {}) {
    const std::string box_file = tmp.path() + "/boxes";
    args.insert(args.begin(), box_file);
    // Defaults for what the case does not set: a display, no CI (whatever the runner has).
    auto has = [&](std::string_view key) {
        return std::any_of(env.begin(), env.end(), [&](const auto& kv) { return kv.first == key; });
    };
    env.push_back({"XDG_DATA_HOME", tmp.path()});
    env.push_back({"NO_COLOR", "1"});
    if (!has("DISPLAY")) env.push_back({"DISPLAY", ":0"});
    if (!has("CI")) env.push_back({"CI", std::nullopt});
    if (!has("SDL_VIDEODRIVER")) env.push_back({"SDL_VIDEODRIVER", std::nullopt});
    Outcome o{testing::run_child("fatal", args, env), std::nullopt, {}, {}};
    const std::string local = tmp.path() + "/Velmora";
    if (std::filesystem::is_regular_file(local + "/error_log.json")) o.error_log = testing::read_file(local + "/error_log.json");
    if (std::filesystem::is_directory(local + "/crash-reports"))
        for (const auto& entry : std::filesystem::directory_iterator(local + "/crash-reports")) {
            std::string name = entry.path().filename().string();
            // Only files named event-*.json count as reports; any other file in crash-reports is
            // skipped.
            if (!name.starts_with("event-") || !name.ends_with(".json")) continue;
            auto doc = anvil::stdlib::read_json(*testing::read_file(entry.path().string()));
            EXPECT_TRUE(doc.has_value()) << name;
            if (doc) o.reports.push_back(std::move(*doc));
        }
    if (auto text = testing::read_file(box_file)) {
        size_t start = 0;
        // Each record ends at a 0x1e. Trailing text without one is not counted as a box.
        for (size_t end; (end = text->find('\x1e', start)) != std::string::npos; start = end + 1) {
            std::string entry = text->substr(start, end - start);
            size_t sep = entry.find('\x1f');
            o.boxes.push_back({entry.substr(0, sep), entry.substr(sep + 1)});
        }
    }
    return o;
}

// The terminal shows the error and the innermost frames; error_log.json keeps the rest.
TEST(FatalPath, TheTerminalReportShowsTheInnermostFrames) {
    std::vector<anvil::vm::ExternBacktraceFrame> frames;
    for (uint32_t i = 0; i < 11; ++i) {
        anvil::vm::ExternBacktraceFrame f;
        f.chunk_name = anvil::vm::BytesRef("gml/main.gml");
        f.line_number = 100 - i;  // the outermost frame first
        frames.push_back(f);
    }
    const anvil::vm::RunnerError deep = anvil::vm::RunnerError::with_frames(
        anvil::vm::VmError(anvil::vm::MessageError{"boom"}),
        std::make_shared<const std::vector<anvil::vm::ExternBacktraceFrame>>(std::move(frames)));
    const anvil::util::ErrorReport report = script_failure_report(deep).context("script error in frame_finish");
    const std::string text = terminal_report(report, deep);
    EXPECT_TRUE(text.starts_with("script error in frame_finish\nruntime error: boom\nVM backtrace:\n"
                                 "   0: gml/main.gml:91"))
        << text;
    EXPECT_NE(text.find("   7: gml/main.gml:98\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("   8: "), std::string::npos) << text;
    EXPECT_TRUE(text.ends_with("    (3 more frames in error_log.json)\n")) << text;

    // With a single frame nothing is cut, so no "more frames" line follows.
    const anvil::util::ErrorReport short_report = script_failure_report(script_failure(false)).context("in Step");
    EXPECT_EQ(terminal_report(short_report, script_failure(false)),
              "in Step\nruntime error: line one\nline two\nVM backtrace:\n   0: scripts/obj_player/step.gml:5\n");
}

// Every box text starts with this sentence and a blank line.
const std::string kBoxStart = "Velmora has encountered an unrecoverable error and needs to shut down.\n\n";

TEST(FatalPath, AScriptErrorWritesTheLogSendsOneReportAndExits255) {
    testing::TempDir tmp;
    Outcome o = run_fatal(tmp, {"script", "struct"});
    EXPECT_EQ(o.run.exit_code, 255) << o.run.err;
    ASSERT_TRUE(o.error_log.has_value());
    auto log = anvil::stdlib::read_json(*o.error_log);
    ASSERT_TRUE(log.has_value());
    // The context object keeps the script's fields, with keys sorted.
    EXPECT_EQ(anvil::stdlib::to_json_text(*log->find("context")), R"({"day":3,"room":"rm_farm"})");
    const std::string& report = log->find("report")->as_string();
    EXPECT_TRUE(report.starts_with("while running Step of obj_player: runtime error: line one\nline two\nVM backtrace:"))
        << report;
    // The box shows the first line of the root cause only.
    ASSERT_EQ(o.boxes.size(), 1u);
    EXPECT_EQ(o.boxes[0].first, "Error");
    EXPECT_EQ(o.boxes[0].second, kBoxStart + "runtime error: line one");
    // The context, then the report's message, on the error stream.
    size_t context_at = o.run.err.find("context: {\n  \"day\": 3,\n  \"room\": \"rm_farm\"\n}\n");
    size_t message_at = o.run.err.find("while running Step of obj_player\n");
    EXPECT_NE(context_at, std::string::npos) << o.run.err;
    EXPECT_LT(context_at, message_at);
    // Then the failure with its place in the scripts, not only in error_log.json.
    EXPECT_NE(o.run.err.find("while running Step of obj_player\nruntime error: line one\nline two\nVM backtrace:\n"
                             "   0: scripts/obj_player/step.gml:5"),
              std::string::npos)
        << o.run.err;
    // One report: the script error, with the screenshot; no panic report after it.
    ASSERT_EQ(o.reports.size(), 1u);
    const JsonValue& e = o.reports[0];
    EXPECT_EQ(e.find("platform")->as_string(), "other");
    EXPECT_EQ(e.find("level")->as_string(), "fatal");
    // The struct's fields become contexts in the event.
    EXPECT_NE(e.find("contexts")->find("room"), nullptr);
    const auto& attachments = e.find("attachments")->as_array();
    ASSERT_EQ(attachments.size(), 1u);
    EXPECT_EQ(attachments[0].find("filename")->as_string(), "screenshot.png");
}

// A bare number is wrapped as "value", and no context gives null. With no context, the error
// stream gets no "context: " line at all.
TEST(FatalPath, ContextsAsTheScriptsGiveThem) {
    testing::TempDir number_dir;
    Outcome number = run_fatal(number_dir, {"script", "number"});
    ASSERT_TRUE(number.error_log.has_value());
    EXPECT_NE(number.error_log->find("\"context\": {\n    \"value\": 7\n  },"), std::string::npos) << *number.error_log;

    testing::TempDir none_dir;
    Outcome none = run_fatal(none_dir, {"script", "none"});
    ASSERT_TRUE(none.error_log.has_value());
    EXPECT_NE(none.error_log->find("\"context\": null"), std::string::npos);
    EXPECT_EQ(none.run.err.find("context: "), std::string::npos);
    EXPECT_EQ(none.run.exit_code, 255);

    // "last_save_path" stays in the log; the file goes with the report.
    testing::TempDir save_dir;
    // The directory is made first so the file exists where the "save" context points.
    std::filesystem::create_directories(save_dir.path() + "/Velmora");
    std::ofstream(save_dir.path() + "/Velmora/slot1.sav") << "SAVE";
    Outcome save = run_fatal(save_dir, {"script", "save"});
    ASSERT_TRUE(save.error_log.has_value());
    EXPECT_NE(save.error_log->find("\"last_save_path\": \"" + save_dir.path() + "/Velmora/slot1.sav\""),
              std::string::npos);
    ASSERT_EQ(save.reports.size(), 1u);
    // last_save_path is kept out of the event's contexts. Its file becomes the second attachment,
    // after the screenshot.
    EXPECT_EQ(save.reports[0].find("contexts")->find("last_save_path"), nullptr);
    const auto& attachments = save.reports[0].find("attachments")->as_array();
    ASSERT_EQ(attachments.size(), 2u);
    EXPECT_EQ(attachments[1].find("filename")->as_string(), "slot1.sav");
}

// Without frames there is no error_log.json. The event is a native panic, and the box shows the
// whole one-line report, context and both message lines, rather than only the first line.
TEST(FatalPath, ANativeErrorTakesThePanicRoad) {
    testing::TempDir tmp;
    Outcome o = run_fatal(tmp, {"native", "struct"});
    EXPECT_EQ(o.run.signal, SIGABRT);
    EXPECT_FALSE(o.error_log.has_value());
    ASSERT_EQ(o.reports.size(), 1u);
    EXPECT_EQ(o.reports[0].find("platform")->as_string(), "native");
    const JsonValue& ex = o.reports[0].find("exception")->find("values")->as_array()[0];
    EXPECT_EQ(ex.find("type")->as_string(), "panic");
    ASSERT_EQ(o.boxes.size(), 1u);
    EXPECT_EQ(o.boxes[0].second, kBoxStart + "while running Step of obj_player: runtime error: line one\nline two");
    // The error reporter's report with a backtrace.
    EXPECT_NE(o.run.err.find("The program stopped: while running Step"), std::string::npos) << o.run.err;
    EXPECT_NE(o.run.err.find("Backtrace:"), std::string::npos);
}

// The one event is the script report ("other"); the panic adds none.
TEST(FatalPath, APanicAfterAScriptReportSendsNoSecondReport) {
    testing::TempDir tmp;
    Outcome o = run_fatal(tmp, {"panic_after_report", "none"});
    EXPECT_EQ(o.run.signal, SIGABRT);
    ASSERT_EQ(o.reports.size(), 1u);
    EXPECT_EQ(o.reports[0].find("platform")->as_string(), "other");
    ASSERT_EQ(o.boxes.size(), 1u);
    EXPECT_EQ(o.boxes[0].second, kBoxStart + "a stop after the report");
}

// Removing owner write from Velmora keeps new entries from being made there. crash-reports is made
// beforehand and stays writable, so the report still goes out. The failure is noted on the output.
TEST(FatalPath, AnUnwritableLogStillSendsTheReportAndShowsTheBox) {
    testing::TempDir tmp;
    // error_log.json cannot replace a folder that holds something, whoever runs the test.
    std::filesystem::create_directories(tmp.path() + "/Velmora/error_log.json/inside");
    std::filesystem::create_directories(tmp.path() + "/Velmora/crash-reports");
    std::filesystem::permissions(tmp.path() + "/Velmora", std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::remove);
    Outcome o = run_fatal(tmp, {"script", "struct"});
    EXPECT_EQ(o.run.exit_code, 255) << o.run.err;
    EXPECT_EQ(o.reports.size(), 1u);
    EXPECT_EQ(o.boxes.size(), 1u);
    EXPECT_NE(o.run.out.find("error_log.json not written"), std::string::npos) << o.run.out;
    // No temporary replacement file is left behind in Velmora.
    for (const auto& entry : std::filesystem::directory_iterator(tmp.path() + "/Velmora"))
        EXPECT_EQ(entry.path().filename().string().find("." + std::string(kReplacementKind) + "-"), std::string::npos) << entry.path();
}

// Without a client, the log, the box and the printed context still happen, but no event file is
// written.
TEST(FatalPath, WithoutAClientTheLogAndTheBoxStillHappen) {
    testing::TempDir tmp;
    Outcome o = run_fatal(tmp, {"script", "number", "noclient"});
    EXPECT_EQ(o.run.exit_code, 255);
    EXPECT_TRUE(o.error_log.has_value());
    EXPECT_EQ(o.boxes.size(), 1u);
    EXPECT_TRUE(o.reports.empty());
    EXPECT_NE(o.run.err.find("context: {\n  \"value\": 7\n}"), std::string::npos) << o.run.err;
}

#ifdef VELMORA_APP_WITH_SDL
// Through the SDL platform layer's boxes: never shown (nor waited for) without a display or on CI.
TEST(FatalPath, NoBoxWithoutADisplayOrOnCi) {
    // Each environment should suppress the box on its own: CI set, neither DISPLAY nor
    // WAYLAND_DISPLAY, or the offscreen video driver. In every case the box text is printed on the
    // output instead.
    for (const testing::EnvChanges& env :
         {testing::EnvChanges{{"CI", "true"}}, testing::EnvChanges{{"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}},
          testing::EnvChanges{{"SDL_VIDEODRIVER", "offscreen"}}}) {
        testing::TempDir tmp;
        Outcome o = run_fatal(tmp, {"script", "none", "sdl"}, env);
        EXPECT_EQ(o.run.exit_code, 255);
        EXPECT_TRUE(o.boxes.empty());
        EXPECT_NE(o.run.out.find("message box not shown (no display, or CI set): Error: " + kBoxStart +
                                 "runtime error: line one"),
                  std::string::npos)
            << o.run.out;
        EXPECT_TRUE(o.error_log.has_value());
    }
}
#endif

// With no presenter set, the box text goes to the output.
TEST(FatalPath, WithoutAPresenterTheBoxTextIsLogged) {
    testing::TempDir tmp;
    Outcome o = run_fatal(tmp, {"script", "none", "nopresenter"});
    EXPECT_EQ(o.run.exit_code, 255);
    EXPECT_NE(o.run.out.find("message box not shown: " + kBoxStart + "runtime error: line one"), std::string::npos)
        << o.run.out;
}

}  // namespace
}  // namespace velmora::app
