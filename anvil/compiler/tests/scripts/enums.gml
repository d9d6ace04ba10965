// Enums: implicit and explicit values, values computed from earlier variants and other enums.
enum Color { red, green, blue }
enum Flags { none = 0, a = 1, b = 2, c = 4, all = Flags.a | Flags.b | Flags.c }
enum Level { low = 10, mid, high = Level.mid * 2, top }
print(Color.red, Color.green, Color.blue);
print(Flags.none, Flags.all, Flags.all & Flags.b);
print(Level.low, Level.mid, Level.high, Level.top);
function color_name(c) {
    switch (c) {
        case Color.red: return "red";
        case Color.green: return "green";
        default: return "blue-ish";
    }
}
print(color_name(Color.green), color_name(2));
