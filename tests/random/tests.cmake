# Tests of the random subsystem.
