if a { while b { switch c { case 1: with d { try { f() } catch (e) {} } } } }
if a { while b { switch c { case 1: with d { try { f() } catch (e) {} } } } }
if a { while b { switch c { case 1: with d { try { f() } catch (e) {} } } } }
