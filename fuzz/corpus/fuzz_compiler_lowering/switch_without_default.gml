switch (x) { case "a": f(); }
