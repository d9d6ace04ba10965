// Constructors with a parent constructor: the parent builds the object, statics chain along the
// inheritance, and a child's static overrides the parent's.
function Animal(_name) constructor {
    name = _name;
    legs = 4;
    static speak = function() { return name + " makes a sound"; };
    static kind = function() { return "animal"; };
}
function Dog(_name) : Animal(_name) constructor {
    static speak = function() { return name + " barks"; };
    tricks = 0;
}
function Puppy(_name) : Dog(_name) constructor {
    tricks = 1;
    legs = 4;
}
var a = new Animal("Generic");
var d = new Dog("Rex");
var p = new Puppy("Bit");
print(a.speak(), d.speak(), p.speak());
print(a.kind(), d.kind(), p.kind());
print(d.name, d.legs, d.tricks, p.tricks);
