# Tests of the demography subsystem.
