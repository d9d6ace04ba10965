// Prefix and postfix increments and decrements on locals, fields and array elements.
var i = 5;
print(i++, i, ++i, i, i--, i, --i, i);
var o = {count: 0};
o.count++;
++o.count;
print(o.count, o.count++, o.count, --o.count);
var a = [10, 20];
a[0]++;
--a[1];
print(a[0], a[1], a[1]++, a[1]);
var f = 1.5;
f++;
print(f);
