// Calls a function that a later chunk exports.
print(square(6));
