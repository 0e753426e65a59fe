/*
 * Gives derived generators their default: an empty event list, with the arguments ignored.
 */
#include "mutation/MutationGenerator.hpp"

MutationGenerator::MutationInfos MutationGenerator::generate_mutations(const Population&, uint64_t,
                                                                       uint64_t) const {
    return MutationInfos();
}
