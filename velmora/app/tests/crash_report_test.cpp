/*
 * Tests the crash-report pipeline: the before-send hook, the client's breadcrumb ring and
 * per-thread scopes, the device identifier and OS name, the checksum status that decides the build
 * kind, and the mapping of script backtraces to stack frames. It then checks the events built for
 * script errors, non-fatal errors and panics, the save-file attachment read through an installable
 * opener, the file transport and endpoint parsing. Reports are captured by
 * testing::ScopedCrashClient, whose sent() returns envelopes in the order they were built.
 * Checksum status is process-wide, so the Checksums fixture resets it before and after each of its
 * tests.
 */
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "anvil/stdlib/json_reader.hpp"
#include "anvil/util/siphash.hpp"
#include "anvil/util/testing/fifo.hpp"
#include "anvil/vm/error.hpp"
#include "velmora/app/atomic_file.hpp"
#include "velmora/app/checksum_status.hpp"
#include "velmora/app/crash_client.hpp"
#include "velmora/app/crash_report.hpp"
#include "velmora/app/os_info.hpp"
#include "velmora/app/testing/app_testing.hpp"

namespace velmora::app {
namespace {

using anvil::stdlib::JsonValue;
using anvil::vm::ExternBacktraceFrame;
using anvil::vm::RunnerError;

// Looks up a member; on a miss it records a failure and returns a static null, so chained lookups
// go on without dereferencing null.
const JsonValue& at(const JsonValue& v, std::string_view key) {
    const JsonValue* m = v.find(key);
    if (!m) {
        ADD_FAILURE() << "no member " << key << " in " << anvil::stdlib::to_json_text(v);
        static const JsonValue null;
        return null;
    }
    return *m;
}

// ---- Before-send hook and the client -------------------------------------------------------

TEST(CrashReports, BeforeSendRemovesTheLeadingUnderscoresOfAPlatform) {
    // Only one leading pair of underscores is cut: "__x__" becomes "x__", "__" becomes "", while
    // "_" and "_x" stay as they are.
    const std::pair<const char*, const char*> cases[] = {
        {"__other", "other"}, {"native", "native"}, {"_", "_"}, {"__", ""}, {"_x", "_x"}, {"__x__", "x__"}, {"", ""},
    };
    for (const auto& [in, out] : cases) {
        CrashEvent e;
        e.platform = in;
        EXPECT_EQ(crash_report_before_send(std::move(e)).platform, out) << in;
    }
}

TEST(CrashReports, TheBreadcrumbRingKeepsTheNewest) {
    testing::ScopedCrashClient crash;
    // 1005 breadcrumbs go in; the oldest five, "0" to "4", are dropped, so the ring holds the 1000
    // from "5" to "1004".
    for (int i = 0; i < 1005; ++i) crash.client().add_breadcrumb(CrashLevel::Info, "velmora", std::to_string(i));
    std::vector<Breadcrumb> crumbs = crash.client().breadcrumbs();
    ASSERT_EQ(crumbs.size(), kMaxBreadcrumbs);
    EXPECT_EQ(crumbs.front().message, "5");
    EXPECT_EQ(crumbs.back().message, "1004");
}

TEST(CrashReports, ScopesBelongToTheirThread) {
    testing::ScopedCrashClient crash;
    CrashScope::current().set_context("here", JsonValue::boolean(true));
    // The other thread builds its report first and is joined before the second, so sent[0] is the
    // one without this thread's "here" context.
    std::thread([] { build_crash_report(CrashLevel::Error, std::nullopt, LogEntry{"elsewhere", {}}, JsonValue()); }).join();
    build_crash_report(CrashLevel::Error, std::nullopt, LogEntry{"here", {}}, JsonValue());
    // The scope is cleared so the context does not reach reports in later tests on this thread.
    CrashScope::current().clear();
    std::vector<Envelope> sent = crash.sent();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(at(sent[0].payload, "contexts").find("here"), nullptr);
    EXPECT_NE(at(sent[1].payload, "contexts").find("here"), nullptr);
    // The client's own contexts are always there.
    EXPECT_NE(at(sent[0].payload, "contexts").find("os"), nullptr);
    EXPECT_NE(at(sent[0].payload, "contexts").find("device"), nullptr);
}

// ---- Device identifier, OS description -----------------------------------------------------

TEST(CrashReports, DeviceIdentifier) {
    // The identifier depends only on user, host and OS name: equal inputs give equal ids, a
    // different user gives another.
    auto a = device_identifier_from("ann", "box", "Debian GNU/Linux 12 (bookworm)");
    EXPECT_EQ(a, device_identifier_from("ann", "box", "Debian GNU/Linux 12 (bookworm)"));
    EXPECT_NE(a, device_identifier_from("bob", "box", "Debian GNU/Linux 12 (bookworm)"));
    std::string text = format_uuid(a);
    EXPECT_TRUE(std::regex_match(text, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}")))
        << text;
    // With the dashes gone, the 32 hex digits are the same 16 twice, so the id is one 64-bit hash
    // written two times.
    std::string digits = std::regex_replace(text, std::regex("-"), "");
    EXPECT_EQ(digits.substr(0, 16), digits.substr(16));

    // The hash is over each present name and a 0xff byte, big-endian.
    anvil::util::SipHasher13 h;
    // With the user missing, only host and OS name are hashed, each followed by a 0xff byte.
    h.write("box\xff", 4);
    h.write("os\xff", 3);
    uint64_t v = h.finish();
    auto missing_user = device_identifier_from(std::nullopt, "box", "os");
    // Byte i of the id is the hash shifted right by 56 - 8i, so byte 0 holds the highest eight
    // bits.
    for (int i = 0; i < 8; ++i) EXPECT_EQ(missing_user[i], static_cast<uint8_t>(v >> (56 - 8 * i)));

    // On the test machine the real identifier is the same on every call.
    EXPECT_EQ(device_identifier(), device_identifier());
}

TEST(CrashReports, OsDescriptionFromOsRelease) {
    // PRETTY_NAME is found among other keys; double and single quotes are removed, "\r\n" endings
    // are cut, a bare value is taken as is, and backslash escapes inside quotes are undone.
    EXPECT_EQ(os_pretty_name("NAME=\"Debian\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nID=debian\n"),
              "Debian GNU/Linux 12 (bookworm)");
    EXPECT_EQ(os_pretty_name("PRETTY_NAME='Single quoted'\r\n"), "Single quoted");
    EXPECT_EQ(os_pretty_name("PRETTY_NAME=Bare"), "Bare");
    EXPECT_EQ(os_pretty_name("PRETTY_NAME=\"Esc \\\"aped\\\"\""), "Esc \"aped\"");
    // A missing or empty PRETTY_NAME gives no name at all.
    EXPECT_EQ(os_pretty_name("NAME=x\n"), std::nullopt);
    EXPECT_EQ(os_pretty_name("PRETTY_NAME=\"\"\n"), std::nullopt);
    EXPECT_FALSE(os_description().empty());
}

// ---- Checksum status and build kind --------------------------------------------------------

class Checksums : public ::testing::Test {
protected:
    // Checksum status is global, so it is reset before each test to start empty and after it to
    // leave nothing for other tests.
    void SetUp() override { testing::reset_checksum_status(); }
    void TearDown() override { testing::reset_checksum_status(); }
};

TEST_F(Checksums, BuildKind) {
    struct Case {
        std::optional<ChecksumStatus> status;
        const char* kind;
        bool tampered;
    };
    // Fields are found, expected, cli used: no status or differing digests read as tampered; a
    // match with the CLI used is modified but not tampered; only a nonzero match without the CLI
    // is "production".
    const Case cases[] = {
        {std::nullopt, "production-modified", true},
        {ChecksumStatus{0xabc, 0xabc, false}, "production", false},
        {ChecksumStatus{0xabc, 0xabd, false}, "production-modified", true},
        {ChecksumStatus{0xabc, 0xabc, true}, "production-modified", false},
        {ChecksumStatus{0, 0, false}, "production-modified", true},  // a folder's digest 0 against the default 0
    };
    for (const Case& c : cases) {
        // Reset for each row, since rows without a status store nothing and must not see the last
        // row's value.
        testing::reset_checksum_status();
        if (c.status) detail::store_checksum_status(*c.status);
        EXPECT_EQ(build_kind(), c.kind);
        EXPECT_EQ(assets_are_tampered(), c.tampered);
    }
}

TEST_F(Checksums, InitOnceFromTheDigestAndArguments) {
    // Before init there is no status, and each query falls back to the cautious answer: CLI used,
    // assets tampered, no context.
    EXPECT_EQ(ChecksumStatus::get(), nullptr);
    EXPECT_TRUE(cli_is_utilized());
    EXPECT_TRUE(assets_are_tampered());
    EXPECT_FALSE(ChecksumStatus::to_context().has_value());
    // The first init stores found 0; the later init(7, 3) is ignored, which the found value of 0
    // shows.
    ChecksumStatus::init(0, 1);
    ChecksumStatus::init(7, 3);  // a second init changes nothing
    ASSERT_NE(ChecksumStatus::get(), nullptr);
    EXPECT_EQ(ChecksumStatus::get()->asset_checksum_found, 0u);
    EXPECT_FALSE(cli_is_utilized());
    EXPECT_TRUE(assets_are_tampered());
    // Assets from a folder: null digests; the tamper flag as the scripts left it.
    EXPECT_EQ(anvil::stdlib::to_json_text(*ChecksumStatus::to_context()),
              R"({"asset_checksum_expected":null,"asset_checksum_found":null,"cli_is_utilized":false,)"
              R"("save_is_tampered":null})");
    // The save flag is set on its own and shows in the context as true or false, in place of null.
    set_save_is_tampered(SaveTamper::True);
    EXPECT_EQ(at(*ChecksumStatus::to_context(), "save_is_tampered"), JsonValue::boolean(true));
    set_save_is_tampered(SaveTamper::False);
    EXPECT_EQ(at(*ChecksumStatus::to_context(), "save_is_tampered"), JsonValue::boolean(false));

    testing::reset_checksum_status();
    // The largest 64-bit value is written in full in the JSON, with no loss of digits.
    detail::store_checksum_status({18446744073709551615ull, 5, true});
    EXPECT_EQ(anvil::stdlib::to_json_text(*ChecksumStatus::to_context()),
              R"({"asset_checksum_expected":5,"asset_checksum_found":18446744073709551615,"cli_is_utilized":true,)"
              R"("save_is_tampered":null})");
}

TEST_F(Checksums, ReportsCarryTheBuildKindAndTheChecksumContext) {
    testing::ScopedCrashClient crash;
    // A matching nonzero digest with no CLI use makes both reports "production"; the panic also
    // carries the checksums context.
    detail::store_checksum_status({0x10, 0x10, false});
    build_crash_report(CrashLevel::Error, std::nullopt, LogEntry{"m", {}}, JsonValue());
    send_panic_report("boom");
    auto sent = crash.sent();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(at(sent[0].payload, "environment").as_string(), "production");
    EXPECT_EQ(at(sent[1].payload, "environment").as_string(), "production");
    EXPECT_NE(at(sent[1].payload, "contexts").find("checksums"), nullptr);
}

// ---- Script frames -------------------------------------------------------------------------

class Sources final : public ScriptSourceProvider {
public:
    // Gives source text for two chunk names only; any other name gets nullptr, which leaves its
    // frame with no context lines.
    const std::string* script_source(std::string_view chunk) const override {
        if (chunk == "scripts/player/step.gml") return &step_;
        if (chunk == "crlf.gml") return &crlf_;
        return nullptr;
    }

private:
    std::string step_ = "l1\nl2\nl3\nl4\nl5\nl6\nl7\nl8\nl9\nl10\nl11\nl12\nl13\n";
    std::string crlf_ = "first\r\nsecond\r\nthird";
};

// Builds a script frame: the instruction index, a 0-based line number and the function address
// that ends up as symbol_addr.
ExternBacktraceFrame script_frame(const char* chunk, uint32_t instruction, uint64_t line, uintptr_t function) {
    ExternBacktraceFrame f;
    f.chunk_name = anvil::vm::BytesRef(chunk);
    f.instruction = instruction;
    f.line_number = line;
    f.address = function;
    return f;
}

// thrown picks a script-thrown integer 42; otherwise a message error "boom"; the frames are shared
// with the error.
RunnerError runner_error(std::vector<ExternBacktraceFrame> frames, bool thrown = false) {
    auto shared = std::make_shared<const std::vector<ExternBacktraceFrame>>(std::move(frames));
    if (thrown) return RunnerError::with_frames(anvil::vm::VmError::script(anvil::vm::Value::integer(42)), shared);
    return RunnerError::with_frames(anvil::vm::VmError(anvil::vm::MessageError{"boom"}), shared);
}

TEST(CrashReports, ScriptFrames) {
    // A native callback frame with only an address, which should become a frame holding nothing
    // but symbol_addr.
    ExternBacktraceFrame native;
    native.is_callback = true;
    native.address = 0xbeef;
    RunnerError error = runner_error({
        script_frame("scripts/player/step.gml", 12, 7, 0x1000),
        native,
        script_frame("crlf.gml", 3, 0, 0x2000),
        script_frame("back\\slash\\x.gml", 1, 99, 0x3000),
        script_frame("dir/", 0, 0, 0x4000),
    });
    Sources sources;
    // One stack frame comes out per backtrace frame, in the same order.
    std::vector<StackFrame> f = script_crash_frames(error, &sources);
    ASSERT_EQ(f.size(), 5u);

    EXPECT_EQ(f[0].filename, "step.gml");
    EXPECT_EQ(f[0].abs_path, "scripts\\player\\step.gml");
    EXPECT_EQ(f[0].lineno, 8u);
    EXPECT_EQ(f[0].package, "vm");
    EXPECT_EQ(f[0].instruction_addr, 12u);
    EXPECT_EQ(f[0].symbol_addr, 0x1000u);
    EXPECT_EQ(f[0].in_app, true);
    EXPECT_EQ(f[0].context_line, "l8");
    EXPECT_EQ(f[0].pre_context, (std::vector<std::string>{"l3", "l4", "l5", "l6", "l7"}));
    EXPECT_EQ(f[0].post_context, (std::vector<std::string>{"l9", "l10", "l11", "l12", "l13"}));

    StackFrame only_symbol;
    only_symbol.symbol_addr = 0xbeef;
    EXPECT_EQ(f[1], only_symbol);

    // The first line of a file has nothing before it; "\r\n" ends are cut.
    EXPECT_EQ(f[2].context_line, "first");
    EXPECT_TRUE(f[2].pre_context.empty());
    EXPECT_EQ(f[2].post_context, (std::vector<std::string>{"second", "third"}));

    EXPECT_EQ(f[3].filename, "x.gml");
    // A backslash also separates path parts, so the filename is "x.gml".
    EXPECT_EQ(f[3].abs_path, "back\\slash\\x.gml");
    EXPECT_FALSE(f[3].context_line.has_value());  // no source known

    EXPECT_EQ(f[4].filename, "dir/");  // no last component: the whole name
    EXPECT_EQ(f[4].abs_path, "dir\\");

    // A line past the end of the source has no context lines.
    RunnerError past = runner_error({script_frame("crlf.gml", 0, 3, 1)});
    EXPECT_FALSE(script_crash_frames(past, &sources)[0].context_line.has_value());
}

TEST(CrashReports, ScriptErrorEvent) {
    testing::ScopedCrashClient crash;
    Sources sources;
    RunnerError runtime = runner_error({script_frame("scripts/player/step.gml", 1, 0, 1)});
    RunnerError thrown = runner_error({script_frame("crlf.gml", 1, 1, 1)}, true);
    // The runtime error's report gets an extra object whose members become event contexts.
    send_script_error_report(runtime, script_crash_frames(runtime, &sources),
                             JsonValue::object({{"room", JsonValue::object({{"name", JsonValue::string("rm_menu")}})},
                                                {"value", JsonValue::integer(3)}}));
    send_script_error_report(thrown, script_crash_frames(thrown, &sources), JsonValue());
    auto sent = crash.sent();
    ASSERT_EQ(sent.size(), 2u);
    const JsonValue& e = sent[0].payload;
    // Script errors are sent with platform "other", level fatal, the versioned release, the device
    // id as user id and the OS description as a tag.
    EXPECT_EQ(at(e, "platform").as_string(), "other");
    EXPECT_EQ(at(e, "level").as_string(), "fatal");
    EXPECT_EQ(at(e, "release").as_string(), "velmora@0.16.4");
    EXPECT_EQ(at(e, "environment").as_string(), build_kind());
    EXPECT_EQ(at(at(e, "user"), "id").as_string(), format_uuid(device_identifier()));
    EXPECT_EQ(at(at(e, "tags"), "device_string").as_string(), os_description());
    const JsonValue& ex = at(e, "exception").find("values")->as_array()[0];
    EXPECT_EQ(at(ex, "type").as_string(), "runtime error");
    EXPECT_EQ(at(ex, "value").as_string(), "boom");
    EXPECT_EQ(at(ex, "module").as_string(), "vm");
    // A script error carries no mechanism, unlike the panic below.
    EXPECT_EQ(ex.find("mechanism"), nullptr);
    EXPECT_EQ(at(at(ex, "stacktrace"), "frames").as_array()[0].find("context_line")->as_string(), "l1");
    EXPECT_EQ(at(at(at(e, "contexts"), "room"), "name").as_string(), "rm_menu");
    EXPECT_EQ(at(at(e, "contexts"), "value"), JsonValue::integer(3));

    const JsonValue& ex2 = at(sent[1].payload, "exception").find("values")->as_array()[0];
    // A thrown value is typed "script error" and its value is written as the text "42".
    EXPECT_EQ(at(ex2, "type").as_string(), "script error");
    EXPECT_EQ(at(ex2, "value").as_string(), "42");
}

TEST(CrashReports, NonFatalReportAndPanicEvent) {
    testing::ScopedCrashClient crash;
    // A non-fatal error becomes a log entry at level error: the title with "%s" and the details as
    // its one parameter, and no exception.
    report_nonfatal_error("Bad state", "the details", JsonValue::object({{"k", JsonValue::boolean(true)}}));
    send_panic_report("broken invariant");
    auto sent = crash.sent();
    ASSERT_EQ(sent.size(), 2u);
    const JsonValue& nonfatal = sent[0].payload;
    EXPECT_EQ(at(nonfatal, "level").as_string(), "error");
    EXPECT_EQ(at(at(nonfatal, "logentry"), "message").as_string(), "Bad state: %s");
    EXPECT_EQ(anvil::stdlib::to_json_text(at(at(nonfatal, "logentry"), "params")), R"(["the details"])");
    EXPECT_EQ(nonfatal.find("exception"), nullptr);

    const JsonValue& panic = sent[1].payload;
    // A panic is sent as platform "native", unhandled, with a native stack trace and a non-empty
    // list of debug images.
    EXPECT_EQ(at(panic, "platform").as_string(), "native");
    EXPECT_EQ(at(panic, "level").as_string(), "fatal");
    const JsonValue& ex = at(panic, "exception").find("values")->as_array()[0];
    EXPECT_EQ(at(ex, "type").as_string(), "panic");
    EXPECT_EQ(at(ex, "value").as_string(), "broken invariant");
    EXPECT_EQ(anvil::stdlib::to_json_text(at(ex, "mechanism")), R"({"handled":false,"type":"panic"})");
    EXPECT_FALSE(at(at(ex, "stacktrace"), "frames").as_array().empty());
    EXPECT_FALSE(at(at(panic, "debug_meta"), "images").as_array().empty());
}

TEST(CrashReports, ScopeContextsAndScreenshot) {
    testing::ScopedCrashClient crash;
    GpuInfo gpu;
    gpu.renderer = "llvmpipe";
    gpu.version = "4.5 (Core Profile) Mesa 22.3.6";
    gpu.max_texture_size = 16384;
    // The GPU details go into the scope as a "gpu" context with api_type OpenGL; the screenshot
    // bytes ride along as a PNG attachment.
    set_crash_scope_contexts(gpu);
    attach_crash_screenshot({'P', 'N', 'G'});
    send_panic_report("x");
    CrashScope::current().clear();
    auto sent = crash.sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(anvil::stdlib::to_json_text(at(at(sent[0].payload, "contexts"), "gpu")),
              R"({"api_type":"OpenGL","max_texture_size":16384,"name":"llvmpipe",)"
              R"("version":"4.5 (Core Profile) Mesa 22.3.6"})");
    ASSERT_EQ(sent[0].attachments.size(), 1u);
    EXPECT_EQ(sent[0].attachments[0]->filename, "screenshot.png");
    EXPECT_EQ(sent[0].attachments[0]->content_type, "image/png");
}

// ---- The save-file attachment --------------------------------------------------------------

std::string g_inside_root;
// A stand-in for the sandbox's opener: a prefix test, then the path opened as the system reads it.
anvil::Result<anvil::util::UniqueFd, anvil::util::WalkError> open_in_test_root(std::string_view path) {
    // A text test only: the path must begin with the root and a slash, or it is refused as
    // outside; then it is opened following links, and an open failure comes back as a system
    // error.
    if (!path.starts_with(g_inside_root + "/")) return anvil::unexpected(anvil::util::WalkError::outside());
    auto file = anvil::util::open_regular_at(AT_FDCWD, std::string(path).c_str(), anvil::util::OpenLink::Follow);
    if (!file) return anvil::unexpected(anvil::util::WalkError::system(file.error()));
    return std::move(*file);
}

TEST(CrashReports, SaveFileAttachmentRules) {
    // The attachment name is the last path part; an empty path, "..", "/a/.." and "/" fall back to
    // "save.sav", and a trailing "/" or "/." gives the folder's name.
    const std::pair<const char*, const char*> names[] = {
        {"/a/b/slot1.sav", "slot1.sav"}, {"", "save.sav"}, {"/a/..", "save.sav"}, {"..", "save.sav"},
        {"/a/b/", "b"}, {"/a/b/.", "b"}, {"plain", "plain"}, {"/", "save.sav"},
    };
    for (const auto& [path, name] : names) EXPECT_EQ(save_attachment_name(path), name) << path;

    testing::TempDir tmp;
    g_inside_root = tmp.path() + "/local";
    std::filesystem::create_directories(g_inside_root + "/saves");
    const std::string save = g_inside_root + "/saves/slot1.sav";
    std::ofstream(save) << "save bytes";
    const std::string big = g_inside_root + "/big.sav";
    {
        int fd = ::open(big.c_str(), O_CREAT | O_WRONLY, 0644);
        // ftruncate makes a file one byte over the limit without writing its bytes.
        ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(kMaxSaveAttachmentBytes + 1)), 0);
        ::close(fd);
    }
    const std::string limit = g_inside_root + "/limit.sav";
    {
        int fd = ::open(limit.c_str(), O_CREAT | O_WRONLY, 0644);
        ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(kMaxSaveAttachmentBytes)), 0);
        ::close(fd);
    }
    std::ofstream(tmp.path() + "/outside.sav") << "x";

    // With no opener installed, no save file is read at all.
    set_local_dir_file_opener(nullptr);
    EXPECT_FALSE(attach_save_file(save).has_value());  // no opener installed: nothing leaves
    set_local_dir_file_opener(open_in_test_root);
    auto attached = attach_save_file(save);
    ASSERT_TRUE(attached.has_value());
    EXPECT_EQ((*attached)->filename, "slot1.sav");
    EXPECT_EQ(std::string((*attached)->bytes.begin(), (*attached)->bytes.end()), "save bytes");
    EXPECT_EQ((*attached)->content_type, "");
    // A file of exactly kMaxSaveAttachmentBytes is attached whole; one byte more is refused.
    EXPECT_EQ((*attach_save_file(limit))->bytes.size(), kMaxSaveAttachmentBytes);
    EXPECT_FALSE(attach_save_file(big).has_value());
    // A folder, a missing file and a file outside the root are all refused.
    EXPECT_FALSE(attach_save_file(g_inside_root + "/saves").has_value());
    EXPECT_FALSE(attach_save_file(g_inside_root + "/missing.sav").has_value());
    EXPECT_FALSE(attach_save_file(tmp.path() + "/outside.sav").has_value());
    // A FIFO is refused, never waited on: the crash path must end.
    const std::string fifo = anvil::test_support::make_fifo(g_inside_root + "/fifo.sav");
    // call_beside_fifo returns no value when the call blocked, so a value proves attach_save_file
    // returned, and its empty inner value means the FIFO was refused.
    auto from_fifo = anvil::test_support::call_beside_fifo(fifo, [&] { return attach_save_file(fifo); });
    ASSERT_TRUE(from_fifo.has_value()) << "the attachment waited on a FIFO";
    EXPECT_FALSE(from_fifo->has_value());

    // Through a report: the key leaves the contexts, the file goes along.
    testing::ScopedCrashClient crash;
    // A string last_save_path is attached and removed from the contexts while other keys stay; a
    // missing file gives no attachment; a non-string value is dropped without an attachment.
    build_crash_report(CrashLevel::Fatal, std::nullopt, std::nullopt,
                       JsonValue::object({{"last_save_path", JsonValue::string(save)}, {"x", JsonValue::integer(1)}}));
    build_crash_report(CrashLevel::Fatal, std::nullopt, std::nullopt,
                       JsonValue::object({{"last_save_path", JsonValue::string(g_inside_root + "/nope")}}));
    build_crash_report(CrashLevel::Fatal, std::nullopt, std::nullopt,
                       JsonValue::object({{"last_save_path", JsonValue::integer(5)}}));
    // The opener is removed again so later tests start with none installed.
    set_local_dir_file_opener(nullptr);
    auto sent = crash.sent();
    ASSERT_EQ(sent.size(), 3u);
    ASSERT_EQ(sent[0].attachments.size(), 1u);
    EXPECT_EQ(sent[0].attachments[0]->filename, "slot1.sav");
    EXPECT_EQ(at(sent[0].payload, "contexts").find("last_save_path"), nullptr);
    EXPECT_NE(at(sent[0].payload, "contexts").find("x"), nullptr);
    EXPECT_TRUE(sent[1].attachments.empty());
    EXPECT_TRUE(sent[2].attachments.empty());
    EXPECT_EQ(at(sent[2].payload, "contexts").find("last_save_path"), nullptr);
}

// ---- Transports ----------------------------------------------------------------------------

Envelope sample_event(std::vector<SharedAttachment> attachments) {
    CrashEvent e;
    // A fixed 32-digit id, used below to name the files the transport writes.
    e.event_id = "0123456789abcdef0123456789abcdef";
    e.platform = "other";
    e.release = "velmora@0.16.4";
    return {Envelope::Kind::Event, e.event_id, event_to_json(e), std::move(attachments)};
}

TEST(CrashReports, FileTransportWritesWholeFiles) {
    testing::TempDir tmp;
    // The transport writes event-<id>.json into the folder and attachments under
    // "<id>-attachments/", listing each one's path relative to the folder.
    auto transport = make_file_transport(tmp.path() + "/crash-reports");
    auto png = std::make_shared<const Attachment>(Attachment{"screenshot.png", "image/png", {'\x89', 'P', 'N', 'G'}});
    auto odd = std::make_shared<const Attachment>(Attachment{"..", "", {'s'}});
    transport->send(sample_event({png, odd}));

    const std::string dir = tmp.path() + "/crash-reports";
    auto text = testing::read_file(dir + "/event-0123456789abcdef0123456789abcdef.json");
    ASSERT_TRUE(text.has_value());
    auto doc = anvil::stdlib::read_json(*text);
    ASSERT_TRUE(doc.has_value()) << *text;
    EXPECT_EQ(at(*doc, "platform").as_string(), "other");
    const auto& listed = at(*doc, "attachments").as_array();
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(at(listed[0], "content_type").as_string(), "image/png");
    EXPECT_EQ(testing::read_file(dir + "/" + at(listed[0], "path").as_string()), std::string("\x89PNG"));
    // The ".." name is not used as a path; the second attachment is stored as "attachment-1".
    EXPECT_EQ(at(listed[1], "path").as_string(), "0123456789abcdef0123456789abcdef-attachments/attachment-1");
    size_t files = 0;
    // No temporary from a replacement is left behind, and exactly three regular files remain: the
    // event and its two attachments.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
        EXPECT_EQ(entry.path().string().find("." + std::string(kReplacementKind) + "-"), std::string::npos) << entry.path();
        files += entry.is_regular_file();
    }
    EXPECT_EQ(files, 3u);
}

TEST(CrashReports, EndpointParsing) {
    // The key sits before '@' and the project number after the host; the envelope URL becomes
    // "/api/<project>/envelope/" on that host, and the auth header carries the key and the client
    // version.
    auto ok = parse_report_endpoint("https://0123456789abcdef0123456789abcdef@o1.ingest.example.com/4505");
    ASSERT_TRUE(ok.has_value()) << ok.error();
    EXPECT_EQ(ok->envelope_url(), "https://o1.ingest.example.com/api/4505/envelope/");
    EXPECT_EQ(ok->auth_header(),
              "Sentry sentry_version=7, sentry_key=0123456789abcdef0123456789abcdef, sentry_client=velmora/0.16.4");
    EXPECT_TRUE(parse_report_endpoint("http://ab@127.0.0.1:8080/1").has_value());
    // Refused: empty, no scheme, a scheme other than http or https, no key, the key "zz", no
    // project, the project "x1", and an empty host.
    for (const char* bad : {"", "example.com/1", "ftp://ab@h/1", "https://h/1", "https://zz@h/1", "https://ab@h/",
                            "https://ab@h/x1", "https://ab@/1"})
        EXPECT_FALSE(parse_report_endpoint(bad).has_value()) << bad;
}

}  // namespace
}  // namespace velmora::app
