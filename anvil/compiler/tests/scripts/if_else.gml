// Chains of if / else if / else, nested conditionals and blocks.
function classify(n) {
    if (n < 0) {
        return "negative";
    } else if (n == 0) {
        return "zero";
    } else if (n < 10) {
        if (n % 2 == 0) return "small even";
        else return "small odd";
    } else {
        return "large";
    }
}
print(classify(-5), classify(0), classify(4), classify(7), classify(100));
var hits = 0;
if (true) hits++;
if (false) hits += 100;
if (1) { hits++; hits++; }
if (undefined) hits += 1000; else hits += 10;
print(hits);
