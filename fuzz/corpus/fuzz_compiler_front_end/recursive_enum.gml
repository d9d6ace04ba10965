x = 1

////
x = 2

enum Alpha {
    One,
    Two = Beta.Three
}

////
enum Beta {
    Three = Alpha.Two
}
