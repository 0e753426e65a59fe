# Tests of the variants subsystem.
