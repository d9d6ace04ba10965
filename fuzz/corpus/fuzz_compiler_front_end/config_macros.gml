#macro LIVES 3
#macro Debug:LIVES 99
#macro Default:MODE "default"
#macro Debug:MODE "debug"
#macro Other:ONLY_OTHER 1
#macro EMPTY

////
// LIVES and MODE come from the synthetic chunk; LATER is defined further down, in another chunk.
lives = LIVES + LATER
mode = MODE
x = ONLY_OTHER EMPTY

////
#macro LATER LIVES * 2
