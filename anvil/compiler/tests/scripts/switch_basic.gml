// switch: integer and string cases, fall-through, default, break inside loops.
function name_of(n) {
    switch (n) {
        case 1: return "one";
        case 2:
        case 3: return "two or three";
        case "four": return "the string four";
        default: return "other";
    }
}
print(name_of(1), name_of(2), name_of(3), name_of("four"), name_of(4));
var log = "";
for (var i = 0; i < 6; i++) {
    switch (i % 3) {
        case 0:
            log += "a";
        case 1:
            log += "b";
            break;
        default:
            log += "c";
    }
}
print(log);
var x = 5;
switch (x * 2) {
    case 10: print("ten");
}
switch (x) {
    default: print("only default");
}
switch (x) {
    case 1: print("no");
}
print("after");
