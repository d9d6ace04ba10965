// Sieve of Eratosthenes over an array of booleans.
var limit = 100;
var composite = [];
for (var i = 0; i <= limit; i++) composite[i] = false;
var primes = "";
var count = 0;
for (var p = 2; p <= limit; p++) {
    if (composite[p]) continue;
    count++;
    if (p < 30) primes += string(p) + " ";
    for (var m = p * p; m <= limit; m += p) composite[m] = true;
}
print(count, primes);
