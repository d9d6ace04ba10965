// Talking with Wren: the dialogue runtime picks the conversation and plays it line by line; the
// text box shows each line by its localization key, so a language switch shows at once.

function meadow_talk_start(m) {
    var name = t2_request_conversation("wren", 0);
    t2_conversation_start("wren", name);
    // A line without a speaker of its own (the basement conversation any NPC has) is Wren's.
    m.talk = {name: name, key: undefined, speaker: meadow_npc_name("wren"), finished: false, lines: 0};
    // The two turn to face each other.
    var dx = m.player.x - m.wren.x;
    var dy = m.player.y - m.wren.y;
    if (abs(dx) >= abs(dy)) {
        m.wren.facing = dx < 0 ? "left" : "right";
        m.player.facing = dx < 0 ? "right" : "left";
    } else {
        m.wren.facing = dy < 0 ? "up" : "down";
        m.player.facing = dy < 0 ? "down" : "up";
    }
    m.talk_sound = tango_play("event:/Sfx/Talk", m.wren.x, m.wren.y);
    meadow_talk_next(m);
}

// Shows the next line, or ends the conversation after its last one.
function meadow_talk_next(m) {
    var t = m.talk;
    if (t.finished) {
        t2_conversation_end(m.time);
        m.talk = undefined;
        return;
    }
    var line = t2_conversation_execute(m.time).content;
    t.key = line.local;
    t.lines += 1;
    for (var i = 0; i < array_length(line.actions); i++) {
        var action = line.actions[i];
        if (action.type == "speaker") t.speaker = meadow_npc_name(action.content);
        if (action.type == "no_speaker") t.speaker = "";
    }
    var behaviour = line.next_line_behavior;
    if (behaviour.type == "finish") {
        t.finished = true;
    } else if (behaviour.type == "prompts") {
        // The example offers no choices: it always takes the first answer.
        t.finished = t2_conversation_select_prompt(0);
    }
}

function meadow_npc_name(npc) {
    try {
        return fiddle_get("npcs/" + npc + "/name");
    } catch (e) {
        return npc;
    }
}
