/*
 * Exercises the data held for a population: packed genotypes, the lookup maps for loci and traits,
 * the container that owns both maps, and the numeric vector behind trait values. The program
 * replaces the global allocation functions so that a chosen allocation can be made to fail. That
 * countdown is shared by all code in the program, so a test arms it just before the call under
 * test and disarms it right after.
 */
#include "population/PopulationData.hpp"
#include "population/DataVector.hpp"
#include "population/Genotype.hpp"
#include "support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <string>

#include <cstdlib>
#include <new>

// This test program's allocations can be made to fail: once allocations_until_failure reaches
// 0, the next operator new throws std::bad_alloc (and the countdown stops).
using test_support::error_of;

namespace {
// A value of -1 turns the failures off. A value of 1 lets one allocation through, drops to 0, and
// makes the second one throw.
int allocations_until_failure = -1;
}

void *operator new(std::size_t size) {
    if (allocations_until_failure == 0) {
        // Switched off before throwing, so that code handling the failure can allocate again, for
        // instance to build its error message.
        allocations_until_failure = -1;
        throw std::bad_alloc();
    }
    if (allocations_until_failure > 0)
        --allocations_until_failure;
    // malloc may return null for a size of zero, which operator new must not do, so at least one
    // byte is requested.
    if (void *memory = std::malloc(size == 0 ? 1 : size))
        return memory;
    throw std::bad_alloc();
}
// Not inlined: the compiler would otherwise see free() called on what operator new returned.
__attribute__((noinline)) void operator delete(void *memory) noexcept { std::free(memory); }
// The compiler may choose this sized form, so it has to release with free() as well, to match the
// malloc() above.
__attribute__((noinline)) void operator delete(void *memory, std::size_t) noexcept {
    std::free(memory);
}

namespace {

DataVector values(std::initializer_list<double> items) {
    DataVector result;
    result.assign(items.begin(), items.end());
    return result;
}

} // namespace

TEST(GenotypeTest, PacksAllelesIntoTwoHalves) {
    // The first allele sits in the upper four bits: 1 * 16 + 0 = 16 and 1 * 16 + 1 = 17.
    EXPECT_EQ(genotype_make_pair(1, 0), 16);
    EXPECT_EQ(genotype_make_pair(1, 1), 17);
    EXPECT_EQ(genotype_first(16), 1);
    EXPECT_EQ(genotype_second(16), 0);
    EXPECT_EQ(genotype_sum(16), 1);
    EXPECT_EQ(genotype_sum(17), 2);
    EXPECT_EQ(genotype_sum(0), 0);
    // Stops at 7 because that is the largest value the signed upper half can hold.
    for (unsigned first = 0; first <= 7; ++first)
        for (unsigned second = 0; second <= 7; ++second) {
            const Genotype g = genotype_make_pair(first, second);
            EXPECT_EQ(genotype_first(g), static_cast<int>(first));
            EXPECT_EQ(genotype_second(g), static_cast<int>(second));
            EXPECT_EQ(genotype_sum(g), static_cast<int>(first + second));
        }
    // The high half is read as signed, as the byte's own value is.
    EXPECT_EQ(genotype_first(genotype_make_pair(8, 0)), -8);
    EXPECT_EQ(genotype_second(genotype_make_pair(0, 15)), 15);
}

TEST(GenotypeDataTest, AlleleFrequency) {
    GenotypeData data;
    // The allele sums are 0, 1, 2 and 1, so 4 of 8 alleles are set. The second set gives 2 + 2 + 1
    // = 5 of 6. With no genotypes the result is NaN, which equals nothing and needs isnan.
    data.genotypes = {0, 16, 17, 1};
    EXPECT_DOUBLE_EQ(data.allele_frequency(), 0.5);
    data.genotypes = {17, 17, 16};
    EXPECT_DOUBLE_EQ(data.allele_frequency(), 5.0 / 6.0);
    EXPECT_TRUE(std::isnan(GenotypeData().allele_frequency()));
}

TEST(GenotypeMapTest, GetFailsForMissingOrNullData) {
    GenotypeMap map;
    const auto stored = std::make_shared<GenotypeData>();
    map[Locus("a", 0, 5)] = stored;
    map[Locus("b", 1, 9)] = nullptr;
    // The id is not part of the key.
    EXPECT_EQ(map.get(Locus("other", 0, 5)), stored);
    // The message shows the chromosome counted from 1, so the stored index 0 appears as 1, while
    // the position is printed unchanged. A null entry gets a different message from a missing one.
    EXPECT_EQ(error_of([&] { map.get(Locus("c", 0, 7)); }), "[GenotypeMap] Locus (1,7) not found.");
    EXPECT_EQ(error_of([&] { map.get(Locus("b", 1, 9)); }),
              "[GenotypeMap] Null data at locus (2,9)");
}

TEST(TraitValueMapTest, GetFailsForMissingOrNullData) {
    TraitValueMap map;
    const auto stored = std::make_shared<DataVector>(3, 1.5);
    map["fitness"] = stored;
    // Two ids may share one vector; get() hands back the stored pointer itself.
    map["shared"] = stored;
    map["empty"] = nullptr;
    EXPECT_EQ(map.get("fitness"), stored);
    EXPECT_EQ(map.get("shared"), stored);
    EXPECT_EQ(error_of([&] { map.get("height"); }),
              "[TraitValueMap] Quantitative trait id height not found.");
    EXPECT_EQ(error_of([&] { map.get("empty"); }), "[TraitValueMap] Null data for id empty");
}

TEST(PopulationDataTest, StartsEmpty) {
    const PopulationData data;
    EXPECT_EQ(data.generation, 0u);
    EXPECT_EQ(data.population_index, 0u);
    EXPECT_EQ(data.population_size, 0u);
    ASSERT_TRUE(data.genotypes);
    ASSERT_TRUE(data.trait_values);
    EXPECT_TRUE(data.genotypes->empty());
    EXPECT_TRUE(data.trait_values->empty());
    // Every data owns its own maps.
    const PopulationData other;
    // Compares the pointers, not the contents, since both maps are empty and would be equal.
    EXPECT_NE(data.genotypes, other.genotypes);
    EXPECT_NE(data.trait_values, other.trait_values);
}

TEST(PopulationDataTest, FailedAllocationOfEitherMapIsReported) {
    for (int allocations_before : {0, 1}) { // the genotype map, then the trait value map
        // Any allocation counts, so nothing that allocates may come between arming the countdown
        // and constructing the data.
        allocations_until_failure = allocations_before;
        EXPECT_EQ(error_of([] { PopulationData data; }), "[PopulationData] Allocation error.")
            << allocations_before;
        // Disarms a countdown that was not used up, which would otherwise strike an unrelated
        // allocation later.
        allocations_until_failure = -1;
    }
}

TEST(DataVectorTest, Statistics) {
    const DataVector v = values({2, 4});
    EXPECT_DOUBLE_EQ(v.sum(), 6);
    EXPECT_DOUBLE_EQ(v.mean(), 3);
    // Divides by the count: the squared deviations 1 + 1 over 2 give 1, where dividing by the
    // count minus one would give 2.
    EXPECT_DOUBLE_EQ(v.variance(), 1);
    // The result holds plain running sums, 2 and 2 + 4 = 6, not scaled to end at 1.
    EXPECT_EQ(*v.cdf(), values({2, 6}));
    EXPECT_DOUBLE_EQ(values({1, 2, 3, 4}).variance(), 1.25);

    const DataVector empty;
    EXPECT_EQ(empty.sum(), 0);
    EXPECT_EQ(empty.mean(), 0);
    EXPECT_TRUE(empty.cdf()->empty());
    EXPECT_EQ(DataVector(3, 0.5), values({0.5, 0.5, 0.5}));
}

TEST(DataVectorTest, AllZero) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_TRUE(values({0, 0}).all_zero());
    // Negative zero compares equal to zero, but NaN does not, and there is no tolerance for tiny
    // values such as 1e-300.
    EXPECT_TRUE(values({0, -0.0}).all_zero());
    EXPECT_TRUE(DataVector().all_zero());
    EXPECT_FALSE(values({0, nan}).all_zero());
    EXPECT_FALSE(values({0, 1e-300}).all_zero());
}

TEST(DataVectorTest, ElementwiseProduct) {
    DataVector v = values({2, 3});
    v *= values({4, 0.5});
    EXPECT_EQ(v, values({8, 1.5}));
    // The size mismatch has to be found before any element is multiplied; the check afterwards
    // confirms that the vector is unchanged.
    EXPECT_EQ(error_of([&] {
                  v *= values({1, 2, 3});
              }),
              "[DataVector::operator*=] Vector size mismatch.");
    EXPECT_EQ(v, values({8, 1.5}));
}

TEST(DataVectorTest, TextAndFileOutput) {
    std::ostringstream os;
    os << values({1, 0.5, 1.0 / 3});
    // Each value is followed by a space, the last one included.
    EXPECT_EQ(os.str(), "1 0.5 0.333333 ");

    const test_support::TemporaryDirectory directory(false);
    // The old content is longer than the new, so a write that did not truncate the file would
    // leave a visible tail.
    const std::string file_name =
        directory.write("values.txt", "stale content that is longer than the new one\n").string();
    values({1.5, -2}).write_file(file_name);
    EXPECT_EQ(test_support::read_file(file_name), "1.5\n-2\n");

    const std::string missing = (directory.path() / "no_such_directory" / "values.txt").string();
    EXPECT_EQ(error_of([&] { values({1}).write_file(missing); }),
              "[DataVector::write_file()] Unable to open file " + missing);
    // Opening succeeds here and only writing fails, so the writer has to check the stream after
    // its output too. Platforms without this device skip the check.
    if (std::filesystem::exists("/dev/full")) { // opens, but every write fails
        EXPECT_EQ(error_of([&] { values({1}).write_file("/dev/full"); }),
                  "[DataVector::write_file()] Unable to write file /dev/full");
    }
}
