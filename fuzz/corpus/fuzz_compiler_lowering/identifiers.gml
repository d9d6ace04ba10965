var l = 1; x = l; x = field; x = gv; x = magic; x = ro_magic; x = (l);
