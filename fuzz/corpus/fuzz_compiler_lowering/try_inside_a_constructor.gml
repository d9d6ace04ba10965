C = function() constructor { try { return; } catch (e) {} };
