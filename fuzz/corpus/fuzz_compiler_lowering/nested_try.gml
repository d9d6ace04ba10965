try { try { return 2; } catch (e) {} } catch (e) {}
