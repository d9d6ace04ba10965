// The `cli`, `checksum`, `tattletale` and `profile` builtins: the run configuration, the
// process-wide checksum status and save-tamper flag, breadcrumbs and non-fatal reports written by
// the crash-report client's file transport under this test program's own LOCAL_DIR.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>

#include <unistd.h>
#include <string>
#include <vector>

#include "anvil/stdlib/json_reader.hpp"
#include "anvil/util/named_logger.hpp"
#include "anvil/util/testing/log_capture.hpp"
#include "anvil/vm/string.hpp"
#include "velmora/app/checksum_status.hpp"
#include "velmora/app/crash_client.hpp"
#include "velmora/app/crash_report.hpp"
#include "velmora/app/crash_transport.hpp"
#include "velmora/app/local_dir.hpp"
#include "velmora/app/testing/app_testing.hpp"
#include "velmora/runner/api/checksum.hpp"
#include "velmora/runner/api/cli.hpp"
#include "velmora/runner/api/lifetime.hpp"
#include "velmora/runner/api/profile.hpp"
#include "velmora/runner/api/tattletale.hpp"
#include "velmora/host/sandbox.hpp"
#include "velmora/world/run_setup.hpp"
#include "velmora/world/testing/world_scripts.hpp"

namespace velmora::runner::api {
namespace {

namespace fs = std::filesystem;
using anvil::stdlib::JsonValue;

class RunConfig : public ::testing::Test {
protected:
    // Each test gets its own fixture, so the world and its registered builtins are fresh per test,
    // while the checksum status is process-wide and must be reset by hand.
    RunConfig() {
        // A set that fails to register adds a failure, but the remaining sets are still tried, so
        // one bad set does not hide the others.
        for (auto rows : {cli::cli_builtins(), checksum::checksum_builtins(), tattletale::tattletale_builtins(),
                          profile::profile_builtins(), lifetime::lifetime_builtins()}) {
            if (!w.host.add_builtins(rows)) ADD_FAILURE() << "builtins";
        }
        // Reset on both construction and destruction so no stored status leaks into this test or
        // out to later tests.
        app::testing::reset_checksum_status();
    }
    ~RunConfig() override { app::testing::reset_checksum_status(); }

    // A script string global (for texts the script language cannot write).
    void text_global(const char* name, std::string_view text) {
        // Interns the text in the world's context and binds it as a global, which lets tests pass
        // escape bytes and raw UTF-8 that a script literal cannot hold.
        w.set_global(name, vm::Value::string(vm::intern_string(w.cx(), text)));
    }

    // run() returns what the script printed; a runtime error shows up as an "error: runtime error:
    // ..." line instead of throwing.
    world::testing::WorldScripts w;
};

TEST_F(RunConfig, CliReadsTheWorldsConfiguration) {
    EXPECT_EQ(w.run("print(cli_story_mode(), cli_all_unlocks(), cli_test_input());"), "true false undefined\n");
    // The builtins read the run's config at call time, so changing the fields directly is seen by
    // the very next script.
    w.world.run->config.story_events = false;
    w.world.run->config.all_unlocks = true;
    EXPECT_EQ(w.run("print(cli_story_mode(), cli_all_unlocks());"), "false true\n");
    // The other subcommands carry no test data.
    w.world.run->cli_command = app::CliCommand{app::CliCommand::Kind::Sha, {}};
    EXPECT_EQ(w.run("print(cli_test_input());"), "undefined\n");

    // Only the Test kind yields a struct; fields left unset here still appear with their defaults
    // ("eng", "spring", and "pellara" for the default target).
    app::TestData test;
    test.tests_to_run = {"dating", "shops"};
    test.npc_test_target = app::DateableNpc{};
    test.saves = {"a.sav"};
    w.world.run->cli_command = app::CliCommand{app::CliCommand::Kind::Test, test};
    // A fresh struct each call: changing one leaves the next as it was.
    EXPECT_EQ(w.run("var t = cli_test_input(); print(json_stringify(t)); t.saves = 1;"
                    " print(json_stringify(cli_test_input().saves));"),
              "{\"languages\":[\"eng\"],\"npc_test_target\":\"pellara\",\"saves\":[\"a.sav\"],"
              "\"seasons\":[\"spring\"],\"tests_to_run\":[\"dating\",\"shops\"]}\n[\"a.sav\"]\n");
}

TEST_F(RunConfig, ChecksumQueriesFollowTheStatus) {
    // Not set yet: both answer true.
    EXPECT_EQ(w.run("print(checksum_assets_are_tampered(), checksum_cli_is_utilized());"), "true true\n");
    // No status stored yet, so there is no context for crash reports either.
    EXPECT_FALSE(app::ChecksumStatus::to_context());

    // Each row stores the two digests and the CLI flag, then checks the two script answers and the
    // resulting build kind.
    struct Row {
        app::ChecksumStatus status;
        const char* answers;
        const char* build_kind;
    } rows[] = {
        // Assets from a folder, with this build's expected digest of 0: tampered all the same.
        {{0, 0, false}, "true false\n", "production-modified"},
        {{0x1234, 0x1234, false}, "false false\n", "production"},
        {{0x1234, 0x1235, false}, "true false\n", "production-modified"},
        {{0x1234, 0x1234, true}, "false true\n", "production-modified"},
    };
    for (const Row& row : rows) {
        // Each row starts from the unset state, so no row depends on the one before it.
        app::testing::reset_checksum_status();
        app::detail::store_checksum_status(row.status);
        EXPECT_EQ(w.run("print(checksum_assets_are_tampered(), checksum_cli_is_utilized());"), row.answers)
            << row.status.asset_checksum_found;
        // Only the row with matching nonzero digests and no CLI use counts as "production"; a
        // mismatch, a zero digest or CLI use each give "production-modified".
        EXPECT_EQ(app::build_kind(), row.build_kind);
    }

    // Start-up's own path with folder assets: null digests in the context.
    app::testing::reset_checksum_status();
    // Unlike storing a zero status directly, this path also yields a context, and both digests are
    // written there as JSON null rather than 0.
    app::ChecksumStatus::init(0, 1);
    EXPECT_EQ(w.run("print(checksum_assets_are_tampered(), checksum_cli_is_utilized());"), "true false\n");
    auto context = app::ChecksumStatus::to_context();
    ASSERT_TRUE(context);
    EXPECT_EQ(context->find("asset_checksum_found")->kind(), JsonValue::Kind::Null);
    EXPECT_EQ(context->find("asset_checksum_expected")->kind(), JsonValue::Kind::Null);
}

TEST_F(RunConfig, SaveTamperFlagTakesThreeStates) {
    // Needed so to_context returns a value; the loop dereferences it without checking.
    app::ChecksumStatus::init(0, 1);
    struct Row {
        const char* arg;
        app::SaveTamper state;
        const char* context;
    } rows[] = {
        {"0.5", app::SaveTamper::False, "false"}, {"0.6", app::SaveTamper::True, "true"},
        {"\"no\"", app::SaveTamper::True, "true"}, {"", app::SaveTamper::Unset, "null"},
        {"false", app::SaveTamper::False, "false"}, {"1", app::SaveTamper::True, "true"},
        {"0", app::SaveTamper::False, "false"},   {"[]", app::SaveTamper::True, "true"},
        {"undefined", app::SaveTamper::Unset, "null"}, {"{}", app::SaveTamper::True, "true"},
    };
    // The rows run in order without a reset, so the "" and "undefined" rows also show that a call
    // without a value clears an earlier True back to Unset. Numbers 0.5 and 0 read as false, 0.6
    // and 1 as true, and strings, arrays and objects as true.
    for (const Row& row : rows) {
        // The builtin returns undefined whatever it was given.
        EXPECT_EQ(w.run(std::string("print(checksum_set_save_is_tampered(") + row.arg + "));"), "undefined\n");
        EXPECT_EQ(app::save_is_tampered(), row.state) << row.arg;
        auto context = app::ChecksumStatus::to_context();
        const JsonValue* flag = context->find("save_is_tampered");
        // A JSON null in the context stands for Unset; any other entry is read as a boolean.
        const char* shown = flag->kind() == JsonValue::Kind::Null ? "null" : flag->as_boolean() ? "true" : "false";
        EXPECT_STREQ(shown, row.context) << row.arg;
    }
}

TEST_F(RunConfig, BreadcrumbsTakeTheirLevelAndLoseEscapes) {
    // Without a client nothing happens.
    {
        // The exchange returns the installed client; with none installed both builtins print
        // nothing and raise no error. The old client is put back before the scoped one is made.
        app::CrashClient* previous = app::detail::exchange_crash_client(nullptr);
        EXPECT_EQ(w.run("tattletale_breadcrumb(1, \"early\"); tattletale_report_error_without_panic(\"t\", \"d\");"),
                  "");
        app::detail::exchange_crash_client(previous);
    }

    app::testing::ScopedCrashClient crash;
    // The colour escapes are stripped, leaving "red" as the breadcrumb.
    text_global("kRed", "\x1b[31mred\x1b[0m");
    text_global("kPlain", "plain \xc3\xa9");
    EXPECT_EQ(w.run("tattletale_breadcrumb(0, \"a\"); tattletale_breadcrumb(1, \"b\"); tattletale_breadcrumb(2, \"c\");"
                    " tattletale_breadcrumb(3, \"d\"); tattletale_breadcrumb(4, \"e\"); tattletale_breadcrumb(-1, \"f\");"
                    " tattletale_breadcrumb(5, kRed); tattletale_breadcrumb(1.9, kPlain);"),
              "");
    const auto crumbs = crash.client().breadcrumbs();
    // The level table traced from the script: 0 Debug, 1 Info, 2 Warning, 3 Error, 4 Debug, -1 and
    // 5 Error, and 1.9 Info, as if truncated to 1.
    const std::vector<std::pair<app::CrashLevel, std::string>> expected = {
        {app::CrashLevel::Debug, "a"},   {app::CrashLevel::Info, "b"},  {app::CrashLevel::Warning, "c"},
        {app::CrashLevel::Error, "d"},   {app::CrashLevel::Debug, "e"}, {app::CrashLevel::Error, "f"},
        {app::CrashLevel::Error, "red"}, {app::CrashLevel::Info, "plain \xc3\xa9"},
    };
    ASSERT_EQ(crumbs.size(), expected.size());
    for (size_t i = 0; i < crumbs.size(); ++i) {
        EXPECT_EQ(crumbs[i].level, expected[i].first) << i;
        EXPECT_EQ(crumbs[i].message, expected[i].second) << i;
        // Every crumb from a script is filed under the "vm_log" category.
        EXPECT_EQ(crumbs[i].category, "vm_log");
    }
    // The level is not coerced: a string "1" is a type error, as is a missing message.
    EXPECT_EQ(w.run("tattletale_breadcrumb(\"1\", \"x\");"),
              "error: runtime error: type error, expected i64, found string\n");
    EXPECT_EQ(w.run("tattletale_breadcrumb(1);"), "error: runtime error: type error, expected string, found undefined\n");
    // The two failed calls above added no breadcrumb.
    EXPECT_EQ(crash.client().breadcrumbs().size(), expected.size());
}

// Every hook returns undefined; the rows check that each one still type-checks its arguments, with
// no coercion from a string to f64 or from an integer to a string.
TEST_F(RunConfig, ProfilerHooksOnlyCheckTheirArguments) {
    struct Row {
        const char* call;
        const char* out;
    } rows[] = {
        {"print(profile_span_start(\"frame\"), profile_span_stop(1, 2), profile_message(\"m\"), profile_plot(2.5));",
         "undefined undefined undefined undefined\n"},
        {"profile_plot();", "error: runtime error: type error, expected f64, found undefined\n"},
        {"profile_plot(\"1\");", "error: runtime error: type error, expected f64, found string\n"},
        {"profile_span_start(1);", "error: runtime error: type error, expected string, found integer\n"},
        {"profile_message();", "error: runtime error: type error, expected string, found undefined\n"},
    };
    for (const Row& row : rows) EXPECT_EQ(w.run(row.call), row.out) << row.call;
}

// ---- Non-fatal reports through the file transport -------------------------------------------

class Reports : public RunConfig {
protected:
    // Test processes may run side by side over the one LOCAL_DIR: each writes below a folder of
    // its own there, through a file transport like the one `crash_report_dsn` makes.
    Reports() {
        install_local_dir_file_opener();
        // The process id keeps each process's report and save folders apart within the shared
        // LOCAL_DIR.
        const std::string own = std::to_string(::getpid());
        folder = app::local_dir() + "/crash-reports/" + own;
        saves = app::local_dir() + "/saves-" + own;
        // Clears leftovers from an earlier process with the same id, so report() finds only this
        // test's files.
        fs::remove_all(folder);
        app::CrashClientOptions options;
        options.release = "test";
        // The production before_send hook, so the reports are shaped as they would be in use:
        // contexts, attachments and dropped fields.
        options.before_send = app::crash_report_before_send;
        options.transport = app::make_file_transport(folder);
        client = std::make_unique<app::CrashClient>(std::move(options));
        // The previous client is kept and restored in the destructor before ours is destroyed, so
        // the global never points at a freed client.
        previous = app::detail::exchange_crash_client(client.get());
    }
    ~Reports() override {
        app::detail::exchange_crash_client(previous);
        client.reset();
        fs::remove_all(folder);
        fs::remove_all(saves);
    }

    // The one report written since the last call, parsed.
    JsonValue report() {
        // Flushing waits for the transport to write, so the file exists before the folder is
        // listed.
        EXPECT_TRUE(app::crash_client()->flush(app::kCrashFlushTimeout));
        std::vector<fs::path> files;
        if (fs::exists(folder))
            for (const auto& e : fs::directory_iterator(folder))
                if (e.path().extension() == ".json") files.push_back(e.path());
        EXPECT_EQ(files.size(), 1u);
        if (files.size() != 1) return JsonValue();
        std::ifstream in(files[0]);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // Removing the folder means the next call sees only the report written after this one.
        fs::remove_all(folder);
        auto parsed = anvil::stdlib::read_json(text);
        EXPECT_TRUE(parsed) << text;
        return parsed ? std::move(*parsed) : JsonValue();
    }
    static std::string text_at(const JsonValue& v, std::initializer_list<std::string_view> path) {
        const JsonValue* at = &v;
        for (std::string_view key : path) {
            at = at && at->kind() == JsonValue::Kind::Object ? at->find(key) : nullptr;
        }
        return at && at->kind() == JsonValue::Kind::String ? at->as_string() : "<none>";
    }

    std::string folder;
    std::string saves;
    std::unique_ptr<app::CrashClient> client;
    app::CrashClient* previous = nullptr;
};

// The title and detail become the format "Bad shop: %s" with the detail as its single parameter,
// and each member of the exception-state object becomes a context entry.
TEST_F(Reports, ANonFatalReportCarriesTheMessageAndTheExceptionState) {
    EXPECT_EQ(w.run("exception_state(function() { return { room: \"farm\", day: 3 }; });"
                    " print(tattletale_report_error_without_panic(\"Bad shop\", \"no stock\"));"),
              "undefined\n");
    JsonValue r = report();
    EXPECT_EQ(text_at(r, {"level"}), "error");
    EXPECT_EQ(text_at(r, {"logentry", "message"}), "Bad shop: %s");
    const JsonValue* params = r.find("logentry") ? r.find("logentry")->find("params") : nullptr;
    ASSERT_TRUE(params && params->kind() == JsonValue::Kind::Array);
    ASSERT_EQ(params->as_array().size(), 1u);
    EXPECT_EQ(params->as_array()[0].as_string(), "no stock");
    EXPECT_EQ(text_at(r, {"contexts", "room"}), "farm");
}

// The report is still sent when the state cannot be built; only the context entry is missing. A
// missing detail argument is a type error.
TEST_F(Reports, OtherExceptionStatesAndFailuresShapeTheContext) {
    // Anything but an object goes under "value".
    EXPECT_EQ(w.run("exception_state(function() { return \"loading\"; }); tattletale_report_error_without_panic(\"t\", \"d\");"),
              "");
    EXPECT_EQ(text_at(report(), {"contexts", "value"}), "loading");

    // A callable that fails, or gives something without a JSON form: no members.
    for (const char* state : {"function() { throw \"no\"; }", "function() { return function() {}; }"}) {
        EXPECT_EQ(w.run(std::string("exception_state(") + state + "); tattletale_report_error_without_panic(\"t\", \"d\");"),
                  "")
            << state;
        JsonValue r = report();
        EXPECT_EQ(text_at(r, {"logentry", "message"}), "t: %s");
        EXPECT_EQ(text_at(r, {"contexts", "value"}), "<none>") << state;
    }
    EXPECT_EQ(w.run("tattletale_report_error_without_panic(\"t\");"),
              "error: runtime error: type error, expected string, found undefined\n");
}

// A save is attached only when it is a regular file under LOCAL_DIR within the size limit; a file
// one byte over, an escape through "..", a relative path and a folder are each refused and logged
// as "not attached".
TEST_F(Reports, OnlyASmallSaveFileInsideLocalDirIsAttached) {
    fs::create_directories(saves);
    { std::ofstream(saves + "/slot1.sav") << "save data"; }
    { std::ofstream(saves + "/huge.sav"); }
    // Resizing to one byte over the limit makes the file too large without writing its contents.
    fs::resize_file(saves + "/huge.sav", app::kMaxSaveAttachmentBytes + 1);  // sparse

    struct Row {
        std::string path;
        bool attached;
    } rows[] = {
        {saves + "/slot1.sav", true},
        {saves + "/huge.sav", false},
        {saves + "/../../../../etc/hostname", false},
        {"saves/slot1.sav", false},
        {saves, false},
    };
    int n = 0;
    for (const Row& row : rows) {
        // A fresh capture per row keeps each row's log text separate.
        anvil::test_support::LogCapture log(anvil::named_logger("velmora::crash_report"));
        // A new global name per row, since each row binds a different path.
        const std::string global = "kSave" + std::to_string(n++);
        text_global(global.c_str(), row.path);
        w.run("exception_state(function() { return { last_save_path: " + global + " }; });"
              " tattletale_report_error_without_panic(\"t\", \"d\");");
        JsonValue r = report();
        const JsonValue* attachments = r.find("attachments");
        EXPECT_EQ(attachments != nullptr, row.attached) << row.path;
        // The path is consumed by the attachment step and never shows up among the contexts,
        // whether or not the file was attached.
        EXPECT_EQ(text_at(r, {"contexts", "last_save_path"}), "<none>");
        EXPECT_EQ(log.text().find("not attached") != std::string::npos, !row.attached) << row.path << ": " << log.text();
    }
}

}  // namespace
}  // namespace velmora::runner::api
