// The seeded generator: the reference vectors after random_set_seed(0), bounds, seeds and shuffles.
function fails(f) {
    try {
        f();
        return "no error";
    } catch (e) {
        return string(e);
    }
}
function draws(f, n) {
    var out = [];
    repeat (n) array_push(out, f());
    return out;
}

random_set_seed(0);
show_debug_message("random(1): {0}", draws(function() { return random(1); }, 3));
random_set_seed(0);
show_debug_message("irandom(9): {0}", draws(function() { return irandom(9); }, 5));
random_set_seed(0);
show_debug_message("irandom_range(1, 6): {0}", draws(function() { return irandom_range(1, 6); }, 5));
random_set_seed(0);
show_debug_message("irandom_range(6, 1): {0}", draws(function() { return irandom_range(6, 1); }, 5));
random_set_seed(0);
show_debug_message("choose(10, 20, 30): {0}", draws(function() { return choose(10, 20, 30); }, 5));
random_set_seed(0);
var source = [1, 2, 3, 4, 5];
show_debug_message("array_shuffle: {0}, source {1}", array_shuffle(source), source);

// Bounds that draw nothing, and one that draws although the result is fixed.
random_set_seed(0);
show_debug_message("no draws: {0} {1} {2} {3} {4}", irandom(0), irandom_range(4, 4), random(infinity), random(NaN),
    random_range(-1e308, 1e308));
show_debug_message("then: {0}", random(1));
random_set_seed(0);
show_debug_message("random(0) draws: {0}, then {1}", random(0), random(1));
random_set_seed(0);
show_debug_message("choose(7) draws: {0}, then {1}", choose(7), random(1));
random_set_seed(0);
show_debug_message("one element: {0}, then {1}", array_shuffle([9]), random(1));
show_debug_message("choose(): {0}", choose());

// Ranges and signs.
random_set_seed(12345);
var ok = true;
repeat (200) {
    var r = irandom(-3);
    if (r < -3 || r > 0) ok = false;
    var f = random_range(5, 2);
    if (f < 2 || f >= 5) ok = false;
    var g = random(-2);
    if (g > 0 || g < -2) ok = false;
}
show_debug_message("in range: {0}", ok);
random_set_seed(0);
var full = irandom_range(-9223372036854775807 - 1, 9223372036854775807);
random_set_seed(0);
var raw = random_get_seed();
show_debug_message("full range is one raw draw: {0}", full == raw);

// random_get_seed reseeds with what it returns.
random_set_seed(0);
var seed = random_get_seed();
var after = draws(function() { return irandom(1000); }, 4);
random_set_seed(seed);
show_debug_message("replayed: {0}", string(draws(function() { return irandom(1000); }, 4)) == string(after));
random_set_seed(seed);
show_debug_message("a second random_get_seed differs: {0}", random_get_seed() != seed);

// Seeds: floats truncate, negatives are their 64-bit pattern.
random_set_seed(2.9);
var a = random(1);
random_set_seed(2);
show_debug_message("2.9 is 2: {0}", random(1) == a);
random_set_seed(-1);
show_debug_message("seed -1 (all ones): {0}", draws(function() { return random(1); }, 2));
random_set_seed(1e300);
var c = random(1);
random_set_seed(9223372036854775807);
show_debug_message("1e300 saturates: {0}", c == random(1));

// randomize returns the seed it set.
var s = randomize();
var x1 = random(1);
random_set_seed(s);
show_debug_message("randomize: {0} {1}", typeof(s), random(1) == x1);

// Shuffle ranges: a backward range is copied from the highest index down before shuffling.
random_set_seed(0);
show_debug_message("array_shuffle(a, 3, -3): {0}", array_shuffle([0, 1, 2, 3, 4], 3, -3));
random_set_seed(0);
var twenty = array_create(20, 0);
for (var i = 0; i < 20; i++) twenty[i] = i;
show_debug_message("20 shuffled: {0}", array_shuffle(twenty));
show_debug_message("shuffle range: {0}", fails(function() { array_shuffle([1, 2], 1, 5); }));
show_debug_message("shuffle index: {0}", fails(function() { array_shuffle([1, 2], -3); }));
var many = array_create(100, 0);
for (var i = 0; i < 100; i++) many[i] = i;
var shuffled = array_shuffle(many);
array_sort(shuffled, true);
var same = true;
for (var i = 0; i < 100; i++) if (shuffled[i] != i) same = false;
show_debug_message("100 shuffled are a permutation: {0}", same);

// Conversion errors.
show_debug_message("random(): {0}", fails(function() { random(); }));
show_debug_message("irandom(\"3\"): {0}", fails(function() { irandom("3"); }));
show_debug_message("random_set_seed([]): {0}", fails(function() { random_set_seed([]); }));
