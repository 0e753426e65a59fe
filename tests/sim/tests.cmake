# Tests of the sim subsystem.
