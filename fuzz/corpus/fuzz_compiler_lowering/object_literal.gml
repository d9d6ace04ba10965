x = {a, b: 2, m: function() { return self; }};
