/*
 * Doubles for the compile seams. The two recorders in the anonymous namespace append one line per
 * call to the process-wide list from double_calls, then return records tagged with their source.
 * The tag helpers store a tag in a field the compilers would fill and read it back. The list is
 * never cleared here, so calls pile up until a test clears it.
 */
#include "t2/testing/driver_doubles.hpp"

namespace t2::test_support {

namespace {

Conversation record_conversation(SpannedTable table, std::string_view name, SourceSpan key_span, const Program&) {
    // `entries=` is whatever `remaining()` reports on the table at the moment of the call.
    double_calls().push_back("conversation " + std::string(name) + " key=" + std::to_string(key_span.start) + ".." +
                             std::to_string(key_span.end) + " entries=" + std::to_string(table.entries.remaining()));
    // The file id comes from the key span, so the tag shows which file the key was read from.
    return tagged_conversation(std::to_string(key_span.file) + ":" + std::string(name));
}

NameMap<NpcSchedule> record_schedule_file(SpannedTable root, std::string_view name, FileId file, const Program&) {
    double_calls().push_back("schedule " + std::string(name) + " file=" + std::to_string(file) +
                             " entries=" + std::to_string(root.entries.remaining()));
    NameMap<NpcSchedule> out;
    // Entries already marked taken, and entries whose value is not a table, give no schedule.
    for (const SourceEntry& entry : root.entries.entries())
        if (!entry.taken && entry.value.is(ValueKind::Table))
            out.emplace(entry.key.text, tagged_schedule(std::to_string(file) + ":" + std::string(name)));
    return out;
}

}  // namespace

Conversation tagged_conversation(std::string tag) {
    Conversation conversation;
    // The tag becomes the first speaker; conversation_tag returns an empty string when there are
    // no speakers.
    conversation.speakers.push_back(std::move(tag));
    return conversation;
}
std::string conversation_tag(const Conversation& conversation) {
    return conversation.speakers.empty() ? std::string() : conversation.speakers.front();
}
// The tag rides on the schedule's first start write, as the name of the fact it writes.
NpcSchedule tagged_schedule(std::string tag) {
    NpcSchedule schedule;
    Write write;
    write.name = Template::literal(WorldFact::string(std::move(tag)));
    schedule.start_writes.push_back(std::move(write));
    return schedule;
}
std::string schedule_tag(const NpcSchedule& schedule) {
    // An empty result means there are no start writes, or the name has no parts, or its first part
    // is not a string fact.
    if (schedule.start_writes.empty() || schedule.start_writes.front().name.parts.empty()) return {};
    const WorldFact* fact = std::get_if<WorldFact>(&schedule.start_writes.front().name.parts.front());
    return fact && fact->if_string() ? *fact->if_string() : std::string();
}

std::vector<std::string>& double_calls() {
    // A function-local static gives one list for the whole process, created on first call.
    static std::vector<std::string> calls;
    return calls;
}

CompileSeams recording_seams() {
    CompileSeams seams;
    seams.compile_conversation = &record_conversation;
    seams.compile_schedule_file = &record_schedule_file;
    return seams;
}

}  // namespace t2::test_support
