// Reads the globalvar the previous chunk set and calls its exports.
print(cube(2), shared_total, global.shared_total);
