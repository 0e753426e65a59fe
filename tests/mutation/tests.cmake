# Tests of the mutation subsystem.
