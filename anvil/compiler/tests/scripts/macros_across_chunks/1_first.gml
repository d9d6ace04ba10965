// Uses macros that the last chunk defines.
print(LIMIT, LABEL);
