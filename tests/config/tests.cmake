# Tests of the config subsystem.
