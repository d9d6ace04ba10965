// Constructor statics are computed once and shared by every object the constructor makes; a
// plain function's static keeps its value between calls.
function Counter() constructor {
    static created = 0;
    created += 1;
    id = created;
}
var a = new Counter();
var b = new Counter();
var c = new Counter();
print(a.id, b.id, c.id, a.created, c.created);
function next_id() {
    static n = 100;
    n += 1;
    return n;
}
print(next_id(), next_id(), next_id());
