// Struct literals, field reads and writes, nesting, shorthand fields and the $ accessor.
var p = {x: 1, y: 2};
p.z = p.x + p.y;
print(p.x, p.y, p.z);
var name = "Ada";
var age = 36;
var person = {name, age, address: {city: "London"}};
print(person.name, person.age, person.address.city);
person.address.city = "Paris";
print(person.address.city);
print(person[$ "name"]);
person[$ "job"] = "engineer";
print(person.job);
print(string({}), string({k: [1, {v: true}]}));
print(struct_exists(person, "job"), struct_exists(person, "nope"));
print(person["missing"]);
