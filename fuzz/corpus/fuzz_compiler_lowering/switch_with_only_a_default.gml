switch (x) { default: a = 3; }
