x = a + b - c * d / e % f mod g div h; x = a == b != c; x = a < b <= c > d >= e;
