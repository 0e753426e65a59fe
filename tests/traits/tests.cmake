# Tests of the traits subsystem.
