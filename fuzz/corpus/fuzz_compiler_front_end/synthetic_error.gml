#macro LIVES 3

x = (1 + 2]

////
y = LIVES
