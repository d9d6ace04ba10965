// The global object: `global.` fields, undeclared names at the top level (fields of `self`, which
// is the global object there) and `globalvar`.
global.score = 10;
lives = 3;
globalvar level;
level = 1;
function bump() {
    global.score += 5;
    level += 1;
    return global.score + lives;
}
print(bump(), level, global.lives, self.score);
print(variable_global_get("score"), variable_global_exists("level"), variable_global_exists("nope"));
