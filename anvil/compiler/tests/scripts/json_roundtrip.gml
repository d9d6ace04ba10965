// Values through the standard library's JSON conversion.
var data = {name: "box", size: [2, 3], solid: true, weight: 1.5};
var text = json_stringify(data);
print(text);
var back = json_parse(text);
print(back.name, back.size[1], back.solid, back.weight);
