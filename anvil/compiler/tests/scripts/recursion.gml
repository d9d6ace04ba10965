// Recursion: Fibonacci, factorial, Ackermann and a recursion depth of a thousand.
function fib(n) {
    if (n < 2) return n;
    return fib(n - 1) + fib(n - 2);
}
function fact(n) {
    return n <= 1 ? 1 : n * fact(n - 1);
}
function ack(m, n) {
    if (m == 0) return n + 1;
    if (n == 0) return ack(m - 1, 1);
    return ack(m - 1, ack(m, n - 1));
}
print(fib(20), fact(20), ack(2, 3));
function depth(n) {
    return n == 0 ? 0 : 1 + depth(n - 1);
}
print(depth(1000));
