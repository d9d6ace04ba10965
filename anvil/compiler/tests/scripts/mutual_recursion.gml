// Exported functions calling each other before and after their declarations.
function is_even(n) { return n == 0 ? true : is_odd(n - 1); }
function is_odd(n) { return n == 0 ? false : is_even(n - 1); }
print(is_even(10), is_odd(7), is_even(7));
function hanoi(n, from, to, via) {
    if (n == 0) return 0;
    return hanoi(n - 1, from, via, to) + 1 + hanoi(n - 1, via, to, from);
}
print(hanoi(10, "a", "c", "b"));
function gcd(a, b) { return b == 0 ? a : gcd(b, a % b); }
print(gcd(1071, 462), gcd(17, 5));
