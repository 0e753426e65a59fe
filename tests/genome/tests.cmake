# Tests of the genome subsystem.
varsk_add_test(test_genome
    tests/genome/ChromosomeTest.cpp
    tests/genome/LocusTest.cpp
    tests/genome/LocusList_RandomTest.cpp
)
