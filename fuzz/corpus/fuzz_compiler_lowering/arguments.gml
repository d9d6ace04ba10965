x = argument[1]; x = argument_count;
