function Point(x, y) constructor { self.x = x; self.y = y; }
