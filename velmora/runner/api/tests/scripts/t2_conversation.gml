// A conversation requested and played through every state: Alice's "talk/chat" goes
// init -> plain -> ask (two prompts); "Yes" leads back to plain, which now goes on to happy
// (mood was written by the first plain) -> ask; "No" finishes it.
function fails(f) {
    try {
        f();
        return "no error";
    } catch (e) {
        return string(e);
    }
}
function has_fact(name) {
    var names = t2_world_fact_names();
    for (var i = 0; i < array_length(names); i++) {
        if (names[i] == name) return true;
    }
    return false;
}
function played(record) {
    return record.type + " " + json_stringify(record.content);
}
function state_errors() {
    return fails(function() { t2_conversation_execute(0); }) + " | "
        + fails(function() { t2_conversation_select_prompt(0); });
}

// No conversation.
print("none:", state_errors(), "|", fails(function() { t2_conversation_end(0); }));

// Requests: the fact "npc" is absent afterwards, whatever it held.
t2_write_world_fact("npc", "someone");
print("request:", t2_request_conversation("Alice", 0), t2_request_conversation("Bobby", 1),
    t2_request_conversation("bob", 2), has_fact("npc"));

t2_write_world_fact("date_time", 5000);
t2_conversation_start("Alice", "talk/chat");
print("start:", t2_read_world_fact("npc"), t2_read_world_fact("alice_was_last_spoken_to"));
print("at init:", fails(function() { t2_conversation_select_prompt(0); }));
print(played(t2_conversation_execute(100)));
print(played(t2_conversation_execute(100)));
print("mood:", t2_read_world_fact("mood"));
print(played(t2_conversation_execute(100)));
print("awaiting:", fails(function() { t2_conversation_execute(100); }), "|",
    fails(function() { t2_conversation_select_prompt(2); }));
print("yes:", t2_conversation_select_prompt(0));
print(played(t2_conversation_execute(100)));
print(played(t2_conversation_execute(100)));
print(played(t2_conversation_execute(100)));
print("no:", t2_conversation_select_prompt(1));
print("finished:", state_errors());
print("requests leave it alone:", t2_request_conversation("mira", 0) != "", has_fact("npc"),
    t2_read_world_fact("npc"));
print("end:", json_stringify(t2_conversation_end(200)));
print("after:", has_fact("npc"), t2_read_world_fact("npc"), t2_read_world_fact("alice_mood"));
print("none again:", state_errors(), "|", fails(function() { t2_conversation_end(0); }));

// Starting over a running conversation drops it (logged); misuse keeps it.
t2_conversation_start("alice", "talk/chat");
print("misuse:", fails(function() { t2_conversation_start("alice", "talk/nope"); }), "|",
    fails(function() { t2_conversation_start("zed", "talk/basement"); }));
print(played(t2_conversation_execute(0)));
t2_conversation_start("bob", "talk/basement");
print(played(t2_conversation_execute(0)));
print("end:", json_stringify(t2_conversation_end(0)));
