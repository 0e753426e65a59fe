/*
 * Translates loci between the configuration, where chromosomes count from 1, and memory, where
 * chromosome_pair_index counts from 0, and checks them against the demography. configure turns
 * text into loci, initialize then rejects those outside the genome, and parameters turns them back
 * into text. A list holds inline loci, which carry ids generated from their index, followed by
 * loci taken from other objects; comparing ids with the generated ones is how the writing methods
 * tell the two apart. The registry lookups at the end let configure accept either a list or an
 * object that supplies one.
 */
#include "genome/Locus.hpp"

#include "core/StartupContext.hpp"

#include <sstream>
#include <stdexcept>

std::ostream& operator<<(std::ostream& os, const Locus& locus) {
    return os << '(' << locus.chromosome_pair_index + 1 << ',' << locus.position << ')';
}

Parameters Locus::parameters() const {
    Parameters result;
    result.insert_name_value("chromosome", chromosome_pair_index + 1);
    result.insert_name_value("position", position);
    return result;
}

void Locus::configure(const Parameters& parameters, const Registry&) {
    // Zero has to be refused before the subtraction below, since 0 - 1 in an unsigned type would
    // wrap to the largest index. Chromosome 3 is stored as index 2, and parameters() adds the 1
    // back.
    const uint64_t chromosome = parameters.value<uint64_t>("chromosome", 1);
    if (chromosome == 0)
        throw std::runtime_error("[Locus] Invalid chromosome == 0.");
    chromosome_pair_index = chromosome - 1;
    position = parameters.value<uint32_t>("position", 0);
}

namespace {

// The genome is known only once the demography is: a locus on a chromosome the organisms do
// not have, or past its end, would otherwise fail mid-run or be genotyped at a site that no
// recombination ever reaches. A position equal to the length counts as on the chromosome, as
// random locus lists may draw it.
void check_in_genome(const std::string& who, const Locus& locus, const StartupContext& context) {
    // Without a demography there is nothing to compare with, so the locus is accepted unchecked.
    if (!context.population_config_generator)
        return;
    const StartupContext::Demography& generator = *context.population_config_generator;
    std::ostringstream message;
    if (locus.chromosome_pair_index >= generator.chromosome_pair_count) {
        message << "[" << who << "] Locus " << locus.object_id() << " " << locus
                << " lies beyond the chromosome pair count " << generator.chromosome_pair_count
                << ".";
        throw std::runtime_error(message.str());
    }
    const std::vector<uint32_t>& lengths = generator.chromosome_lengths;
    // The lengths may be fewer than the chromosome pairs; a chromosome with no length entry has
    // its position left unchecked. With a length of 1000, position 1000 passes and 1001 throws.
    if (locus.chromosome_pair_index < lengths.size() &&
        locus.position > lengths[static_cast<size_t>(locus.chromosome_pair_index)]) {
        message << "[" << who << "] Locus " << locus.object_id() << " " << locus
                << " lies beyond the length "
                << lengths[static_cast<size_t>(locus.chromosome_pair_index)] << " of chromosome "
                << locus.chromosome_pair_index + 1 << ".";
        throw std::runtime_error(message.str());
    }
}

} // namespace

void Locus::initialize(const StartupContext& context) { check_in_genome("Locus", *this, context); }

void LocusList::initialize(const StartupContext& context) {
    for (const Locus& locus : *this)
        check_in_genome("LocusList", locus, context);
}

std::string LocusList::generated_id(size_t index) const {
    return object_id() + "[" + std::to_string(index) + "]";
}

Parameters LocusList::parameters() const {
    Parameters result;
    size_t index = 0;
    // Writes the leading run of loci whose ids match their index as inline values and stops at the
    // first that does not match; the second loop names the rest by id. A list L holding L[0], L[1]
    // and a locus q gives two "chromosome:position" values and then "loci" with q. As configure
    // reads inline values before "loci", the order survives a round trip.
    for (; index < size(); ++index) {
        const Locus& locus = (*this)[index];
        if (locus.object_id() != generated_id(index))
            break;
        std::ostringstream value;
        value << locus.chromosome_pair_index + 1 << ' ' << locus.position;
        result.insert_name_value("chromosome:position", value.str());
    }
    std::string referenced;
    for (; index < size(); ++index)
        referenced += (*this)[index].object_id() + " ";
    if (!referenced.empty())
        result.insert_name_value("loci", referenced);
    return result;
}

void LocusList::configure(const Parameters& parameters, const Registry& registry) {
    // Generated ids come from the current size, so leftovers from an earlier call would shift each
    // new index as well as stay in the list.
    clear();
    for (const std::string& value : parameters.values("chromosome:position")) {
        std::istringstream is(value);
        // Both numbers are read as signed 64-bit so that a minus sign or an oversized position is
        // seen and refused; extraction into an unsigned type would accept "-1" and wrap it. The
        // upper bound is the largest value the 32-bit position can hold.
        long long chromosome = 0;
        long long position = 0;
        if (!(is >> chromosome) || chromosome <= 0)
            throw std::runtime_error("[LocusList] Invalid chromosome number.");
        if (!(is >> position) || position < 0 || position > 4294967295LL)
            throw std::runtime_error("[LocusList] Invalid position: " + value);
        // size() is taken before the element is added, so it equals the index the new locus will
        // have. In an empty list L the text "2 500" becomes L[0] with pair index 1 and position
        // 500.
        push_back(Locus(generated_id(size()), static_cast<uint64_t>(chromosome - 1),
                        static_cast<uint32_t>(position)));
    }
    // Each id is tried as a list first and as a single locus second, and loci are appended in the
    // order named. A list contributes its whole contents at this moment, so loci it gains later do
    // not appear here.
    for (const std::string& id : parameters.value_vector<std::string>("loci", {})) {
        if (LocusListPtr list = registry.get<LocusList>(id, std::nothrow)) {
            insert(end(), list->begin(), list->end());
        } else if (LocusPtr locus = registry.get<Locus>(id, std::nothrow)) {
            push_back(*locus);
        } else {
            throw std::runtime_error("[LocusList] id must be Locus or LocusList.");
        }
    }
}

void LocusList::write_child_configurations(std::ostream& os,
                                           std::set<std::string>& ids_written) const {
    // Inline loci are already complete in parameters(), so just the loci with an id of their own
    // need a configuration block for "loci" to refer to.
    for (size_t index = 0; index < size(); ++index)
        if ((*this)[index].object_id() != generated_id(index))
            (*this)[index].write_configuration(os, ids_written);
}

std::shared_ptr<Configurable> LocusList::list_element(size_t index,
                                                      const std::string& element_id) const {
    if (index >= size())
        return nullptr;
    const Locus& source = (*this)[index];
    // The result is a separate object, so changing it leaves the list as it was.
    return std::make_shared<Locus>(element_id, source.chromosome_pair_index, source.position);
}

namespace {

// Shared by both lookups below: one uses it to describe the accepted kinds in its error, the other
// to decide whether to return null.
bool is_locus_list_kind(const Configurable& object) {
    return dynamic_cast<const LocusList*>(&object) != nullptr ||
           dynamic_cast<const LocusListSource*>(&object) != nullptr;
}

} // namespace

template <>
std::shared_ptr<LocusList> Configurable::Registry::get<LocusList>(const std::string& id) const {
    auto it = registry.find(id);
    if (it == registry.end())
        throw std::runtime_error(not_found_message(id));
    // A real list is handed out as the registered object itself; failing that, a LocusListSource
    // is asked for its list. If neither gives a pointer, the lookup ends in the wrong-kind error.
    LocusListPtr result = std::dynamic_pointer_cast<LocusList>(it->second);
    if (!result)
        if (auto source = dynamic_cast<const LocusListSource*>(it->second.get()))
            result = source->locus_list();
    if (!result)
        throw std::runtime_error(wrong_kind_message(id, *it->second, is_locus_list_kind));
    // Reached just for lookups that succeeded, as the failures above have already thrown.
    note_lookup(id);
    return result;
}

template <>
std::shared_ptr<LocusList> Configurable::Registry::get<LocusList>(const std::string& id,
                                                                  std::nothrow_t) const {
    // An unknown id or an object of another kind gives null, which lets LocusList::configure go on
    // to try the id as a single locus. An accepted id goes through the throwing overload, so it is
    // resolved and noted in the same way.
    auto it = registry.find(id);
    if (it == registry.end() || !is_locus_list_kind(*it->second))
        return LocusListPtr();
    return get<LocusList>(id);
}
