# Tests of the population subsystem.
