float x = 1.0;
float y;