// self and other inside nested with statements and methods.
var outer_obj = {tag: "outer"};
var inner_obj = {tag: "inner"};
tag = "top";
with (outer_obj) {
    with (inner_obj) {
        print(self.tag, other.tag);
    }
    print(self.tag, other.tag);
}
var m = method(inner_obj, function() { return self.tag; });
print(m());
