// A switch with many cases run in a loop.
function roman_digit(d) {
    switch (d) {
        case 0: return "";
        case 1: return "I";
        case 2: return "II";
        case 3: return "III";
        case 4: return "IV";
        case 5: return "V";
        case 6: return "VI";
        case 7: return "VII";
        case 8: return "VIII";
        case 9: return "IX";
    }
    return "?";
}
var s = "";
for (var i = 0; i < 12; i++) s += roman_digit(i) + "|";
print(s);
