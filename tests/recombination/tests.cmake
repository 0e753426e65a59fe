# Tests of the recombination subsystem.
