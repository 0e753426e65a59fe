# Tests of the random subsystem.
varsk_add_test(test_random tests/random/RandomTest.cpp)
varsk_add_test(test_distributions tests/random/DistributionTest.cpp)
varsk_add_test(test_poisson_sampler tests/random/PoissonSamplerTest.cpp)
varsk_add_test(test_random_stream tests/random/RandomStreamTest.cpp)
