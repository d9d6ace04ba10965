// String building and searching: words joined into lines, each line searched.
var words = ["alpha", "beta", "gamma", "delta", "epsilon"];
var found = 0;
var total_length = 0;
for (var round = 0; round < 20000; round++) {
    var line = "";
    for (var w = 0; w < 50; w++) {
        line += words[(round + w) % 5] + " ";
    }
    total_length += string_length(line);
    found += string_count("gamma", line);
    if (string_pos("delta epsilon", line) > 0) found += 1;
}
show_debug_message(string(total_length) + " " + string(found));
