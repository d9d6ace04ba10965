print("first chunk is fine");
