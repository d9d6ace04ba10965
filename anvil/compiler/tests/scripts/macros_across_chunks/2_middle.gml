print(LIMIT * 2);
