/*
 * Loads single loci and lists of loci from a configuration, echoes them back, and checks them
 * against the genome once it is known. A list names its inline loci by place, as L[0], L[1]; the
 * echo uses those names to tell inline loci from referenced ones, and the registry lookups at the
 * end parse the same form to hand out one locus of a list.
 */
#include "genome/Locus.hpp"

#include "sim/SimulatorConfig.hpp"

#include <sstream>
#include <stdexcept>

std::ostream& operator<<(std::ostream& os, const Locus& locus) {
    return os << '(' << locus.chromosome_pair_index + 1 << ',' << locus.position << ')';
}

// The 1 added here is taken off again by configure, so an echoed locus reads back to the same
// index.
Parameters Locus::parameters() const {
    Parameters result;
    result.insert_name_value("chromosome", chromosome_pair_index + 1);
    result.insert_name_value("position", position);
    return result;
}

void Locus::configure(const Parameters& parameters, const Registry&) {
    const uint64_t chromosome = parameters.value<uint64_t>("chromosome", 1);
    // The index is unsigned, so 0 - 1 would wrap to the largest 64-bit value; chromosome 3 becomes
    // index 2.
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
void check_in_genome(const std::string& who, const Locus& locus, const SimulatorConfig& config) {
    if (!config.population_config_generator)
        return;
    const PopulationConfigGenerator& generator = *config.population_config_generator;
    std::ostringstream message;
    if (locus.chromosome_pair_index >= generator.chromosome_pair_count()) {
        message << "[" << who << "] Locus " << locus.object_id() << " " << locus
                << " lies beyond the chromosome pair count " << generator.chromosome_pair_count()
                << ".";
        throw std::runtime_error(message.str());
    }
    // A chromosome with no entry in lengths gets no position check. With length 1000, position
    // 1000 passes and 1001 throws.
    const std::vector<uint32_t>& lengths = generator.chromosome_lengths();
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

void Locus::initialize(const SimulatorConfig& config) { check_in_genome("Locus", *this, config); }

void LocusList::initialize(const SimulatorConfig& config) {
    for (const Locus& locus : *this)
        check_in_genome("LocusList", locus, config);
}

std::string LocusList::generated_id(size_t index) const {
    return object_id() + "[" + std::to_string(index) + "]";
}

// Splits the list at the first locus whose id is not the generated one for its index: those before
// it are echoed inline, it and the rest by id. A list L holding L[0], L[1] and A gives two
// chromosome:position values and loci "A ". configure reads inline loci first, so the order
// survives.
Parameters LocusList::parameters() const {
    Parameters result;
    size_t index = 0;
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
    clear();
    for (const std::string& value : parameters.values("chromosome:position")) {
        std::istringstream is(value);
        // Signed 64-bit numbers let a minus sign be seen and refused; read straight into an
        // unsigned type, -1 would wrap to a large value.
        long long chromosome = 0;
        long long position = 0;
        if (!(is >> chromosome) || chromosome <= 0)
            throw std::runtime_error("[LocusList] Invalid chromosome number.");
        if (!(is >> position) || position < 0 || position > 4294967295LL)
            throw std::runtime_error("[LocusList] Invalid position: " + value);
        push_back(Locus(generated_id(size()), static_cast<uint64_t>(chromosome - 1),
                        static_cast<uint32_t>(position)));
    }
    for (const std::string& id : parameters.value_vector<std::string>("loci", {})) {
        // A list is tried before a single locus. Its loci are copied in with the ids they have
        // there, so the echo counts them as referenced, not inline.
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
    for (size_t index = 0; index < size(); ++index)
        if ((*this)[index].object_id() != generated_id(index))
            (*this)[index].write_configuration(os, ids_written);
}

namespace {

// Resolves "list[index]" against the registry; nothing when the id has no such form.
LocusPtr list_locus(const Configurable::Registry& registry, const std::string& id) {
    // For L[12] the list id is L and index_text is "12]", so the closing bracket must be both the
    // first non-digit and the last character. L[] leaves just "]" and is refused by the size test.
    const std::string::size_type bracket = id.find('[');
    const std::string list_id = id.substr(0, bracket);
    LocusListPtr list = registry.get<LocusList>(list_id);
    const std::string index_text =
        bracket == std::string::npos ? std::string() : id.substr(bracket + 1);
    // Only decimal digits may stand between the brackets, as in the generated ids: anything
    // else names no locus of the list (and, copied into the locus's id, would make an id that
    // the configuration echo cannot write back).
    if (index_text.size() < 2 ||
        index_text.find_first_not_of("0123456789") != index_text.size() - 1)
        throw std::runtime_error(Configurable::Registry::not_found_message(id));
    // An index too large for the type makes the extraction fail, so it is refused like one past
    // the end.
    std::istringstream is(index_text);
    unsigned long long index = 0;
    if (!(is >> index) || index >= list->size())
        throw std::runtime_error(Configurable::Registry::not_found_message(id));
    // The result is a new locus under the requested id, even where the list's own element has
    // another id.
    const Locus& source = (*list)[static_cast<size_t>(index)];
    return std::make_shared<Locus>(id, source.chromosome_pair_index, source.position);
}

} // namespace

template <>
std::shared_ptr<Locus> Configurable::Registry::get<Locus>(const std::string& id) const {
    // A registered object wins over the bracket form, which is tried only when the id is not
    // found. An object of another type under that id is an error.
    auto it = registry.find(id);
    if (it == registry.end() && !id.empty() && id.back() == ']')
        return list_locus(*this, id);
    if (it == registry.end())
        throw std::runtime_error(not_found_message(id));
    LocusPtr result = std::dynamic_pointer_cast<Locus>(it->second);
    if (!result)
        throw std::runtime_error("[Configurable::Registry] Unable to convert object " + id);
    return result;
}

template <>
std::shared_ptr<Locus> Configurable::Registry::get<Locus>(const std::string& id,
                                                          std::nothrow_t) const {
    // Turns the throwing lookup's runtime_error, be it for an unknown id, a wrong type or a bad
    // index, into null; other exceptions pass through.
    try {
        return get<Locus>(id);
    } catch (const std::runtime_error&) {
        return LocusPtr();
    }
}
