x = 1

////
// `pcall` is a core builtin of the magic set.

enum pcall { A }
