// Assigning to a builtin is refused when the chunk is lowered.
print("never runs");
string_length = 5;
