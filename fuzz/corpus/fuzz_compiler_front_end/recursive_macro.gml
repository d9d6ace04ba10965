a = 1

////
#macro FIRST 1

////
// A pair of macros that use each other, defined here; the use is in chunk five.

#macro PING PONG + 1
#macro PONG PING

////
b = FIRST

////
c = PING
