// A struct used as a dictionary: counting words, then listing keys in insertion order.
var text = ["apple", "pear", "apple", "fig", "pear", "apple"];
var counts = {};
for (var i = 0; i < 6; i++) {
    var w = text[i];
    if (struct_exists(counts, w)) counts[$ w] += 1;
    else counts[$ w] = 1;
}
var names = struct_get_names(counts);
var out = "";
for (var k = 0; k < struct_names_count(counts); k++) out += names[k] + "=" + string(counts[$ names[k]]) + " ";
print(out);
