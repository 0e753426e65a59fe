# Tests of the reporting subsystem.
