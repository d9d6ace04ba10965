function f(a = 1) : g(a) constructor {
  static s = 1;
  try { throw a } catch (e) { return e ?? 0 }
}
