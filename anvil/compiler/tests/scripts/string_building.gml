// Building strings in loops and searching them.
var s = "";
for (var i = 0; i < 26; i++) s += chr_table(i);
function chr_table(i) {
    var letters = "abcdefghijklmnopqrstuvwxyz";
    return string_char_at(letters, i + 1);
}
print(s, string_length(s));
var words = "the quick brown fox jumps over the lazy dog";
print(string_count("the", words), string_pos("fox", words), string_replace_all(words, " ", "_"));
var csv = "";
for (var r = 1; r <= 3; r++) {
    if (r > 1) csv += ",";
    csv += string(r * r);
}
print(csv);
