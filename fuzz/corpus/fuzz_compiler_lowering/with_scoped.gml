with (o) { var v = self; }
