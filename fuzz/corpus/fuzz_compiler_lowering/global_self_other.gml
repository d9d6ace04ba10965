x = global; x = self; x = other;
