//@ closure_capture
// Nested functions that capture their enclosing function's variables: counters that keep their
// own state and two closures sharing one captured variable.
function make_counter(start) {
    var count = start;
    return function() {
        count += 1;
        return count;
    };
}
var c1 = make_counter(0);
var c2 = make_counter(100);
c1();
c1();
print(c1(), c2(), c1(), c2());
function make_account(balance) {
    var deposit = function(amount) { balance += amount; return balance; };
    var read = function() { return balance; };
    return [deposit, read];
}
var acct = make_account(10);
var dep = acct[0];
var rd = acct[1];
dep(5);
dep(20);
print(rd());
function adder(n) {
    return function(x) { return x + n; };
}
var add5 = adder(5);
var add7 = adder(7);
print(add5(1), add7(1), add5(add7(0)));
