// with over structs: the body runs with the struct as `self`; `other` is the outer `self`; `self`
// is restored afterwards.
var s = {hp: 10, name: "slime"};
marker = "global";
with (s) {
    hp -= 3;
    label = name + "!";
    print(self.hp, other.marker);
}
print(s.hp, s.label, self.marker);
function heal(target, amount) {
    with (target) {
        hp += amount;
        if (hp > 20) break;
        hp += 1;
    }
    return target.hp;
}
print(heal(s, 2), heal(s, 30));
