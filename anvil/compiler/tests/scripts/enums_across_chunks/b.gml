enum Dir { left = 1, right, up = Speed.slow + 10, down }
enum Speed { slow = 5, fast = Speed.slow * 3 }
print(Dir.down);
