# Tests of the genome subsystem.
