// Macros: constants, expressions and macros that use other macros.
#macro WIDTH 320
#macro HEIGHT 200
#macro AREA (WIDTH * HEIGHT)
#macro GREETING "hi" + " there"
#macro TWICE_AREA AREA * 2
print(WIDTH, HEIGHT, AREA, TWICE_AREA);
print(GREETING);
var w = WIDTH;
w += 1;
print(w);
