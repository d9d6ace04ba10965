// Uses an enum that a later chunk declares.
print(Dir.left, Dir.up, Speed.fast);
