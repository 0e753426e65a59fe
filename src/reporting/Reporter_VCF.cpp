#include "reporting/Reporter_VCF.hpp"

#include "population/Genotype.hpp"
#include "reporting/ReporterImplementation.hpp"
#include "sim/SimulatorConfig.hpp"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace {

// VCF wants bases; allele value v is written as allele index v, with the bases below standing in
// for the values (symbolic alleles past the fourth).
const char *const kBases[] = {"A", "C", "G", "T"};

std::string allele_text(unsigned int value) {
    if (value < 4)
        return kBases[value];
    return "<V" + std::to_string(value) + ">";
}

} // namespace

std::vector<std::string> Reporter_VCF::output_file_names() const {
    return {object_id() + "_pop*.vcf"};
}

Parameters Reporter_VCF::parameters() const {
    Parameters result;
    sources_.insert_parameters(result);
    return result;
}

void Reporter_VCF::configure(const Parameters &parameters, const Registry &registry) {
    const std::string &id = object_id();
    if (!is_plain_file_name(id))
        throw std::runtime_error("[Reporter_VCF] Invalid id for a file name: " + id);
    sources_.configure(parameters, registry);
}

void Reporter_VCF::initialize(const SimulatorConfig &config) {
    Reporter::initialize(config);
    reported_loci_ = sources_.all_loci();
    if (config.population_config_generator) {
        chromosome_lengths_ = config.population_config_generator->chromosome_lengths();
        chromosome_pair_count_ = config.population_config_generator->chromosome_pair_count();
    }
    with_mutation_ = static_cast<bool>(config.mutation_generator);
}

void Reporter_VCF::write_child_configurations(std::ostream &os,
                                              std::set<std::string> &ids_written) const {
    sources_.write_configurations(os, ids_written);
}

Loci Reporter_VCF::loci(uint64_t, bool is_final) const {
    return is_final ? reported_loci_ : Loci();
}

void Reporter_VCF::update(uint64_t, const PopulationPtrs &populations,
                          const PopulationDataPtrs &population_datas, bool is_final) {
    if (!is_final)
        return;
    if (populations.size() != population_datas.size())
        throw std::runtime_error("[Reporter_VCF] Population data size mismatch.");

    // The same sites in every population's file: the reported loci, and with mutation every
    // genotyped locus at which some haplotype of some population is not ancestral.
    Loci sites = reported_loci_;
    if (with_mutation_) {
        for (const PopulationDataPtr &data : population_datas)
            for (const auto &entry : *data->genotypes)
                for (Genotype g : entry.second->genotypes)
                    if (g != 0) {
                        sites.insert(entry.first);
                        break;
                    }
    }

    // The highest allele value of a site over all populations, so that a site has the same
    // REF and ALT in every population's file (and the files can be merged).
    std::vector<unsigned int> highest_alleles;
    highest_alleles.reserve(sites.size());
    unsigned int highest_overall = 0;
    for (const Locus &locus : sites) {
        unsigned int highest = 0;
        for (const PopulationDataPtr &data : population_datas) {
            const GenotypeData &genotypes = *data->genotypes->get(locus);
            if (genotypes.genotypes.size() != data->population_size)
                throw std::runtime_error("[Reporter_VCF] Data size mismatch.");
            for (Genotype g : genotypes.genotypes) {
                // A first allele above 7 does not fit its half of the genotype byte and reads
                // back negative; writing it would give a wrong genotype.
                if (genotype_first(g) < 0) {
                    std::ostringstream message;
                    message << "[Reporter_VCF] Allele value above 7 at locus " << locus
                            << " cannot be written.";
                    throw std::runtime_error(message.str());
                }
                highest = std::max<unsigned int>(
                    highest,
                    static_cast<unsigned int>(std::max(genotype_first(g), genotype_second(g))));
            }
        }
        highest_alleles.push_back(highest);
        highest_overall = std::max(highest_overall, highest);
    }

    const uint64_t contigs = std::max<uint64_t>(
        chromosome_pair_count_, sites.empty() ? 0 : sites.rbegin()->chromosome_pair_index + 1);

    for (size_t p = 0; p < population_datas.size(); ++p) {
        const PopulationData &data = *population_datas[p];
        const std::string file_name = object_id() + "_pop" + std::to_string(p + 1) + ".vcf";
        std::ofstream os(output_directory_ / file_name);
        if (!os)
            throw std::runtime_error("[Reporter_VCF] Unable to open file " + file_name);
        os << "##fileformat=VCFv4.2\n##source=varsk\n";
        for (uint64_t c = 0; c < contigs; ++c) {
            os << "##contig=<ID=" << c + 1;
            if (c < chromosome_lengths_.size())
                os << ",length=" << chromosome_lengths_[c];
            os << ">\n";
        }
        for (unsigned int v = 4; v <= highest_overall; ++v)
            os << "##ALT=<ID=V" << v << ",Description=\"allele value " << v << "\">\n";
        os << "##FORMAT=<ID=GT,Number=1,Type=String,Description=\"Phased genotype: first|second "
              "chromosome of the pair\">\n";
        // Without samples there is no FORMAT column: VCF readers refuse a FORMAT column that no
        // sample column follows.
        const bool with_samples = data.population_size > 0;
        os << "#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO";
        if (with_samples)
            os << "\tFORMAT";
        for (uint64_t i = 0; i < data.population_size; ++i)
            os << "\tpop" << p + 1 << "_ind" << i + 1;
        os << '\n';
        size_t site_index = 0;
        for (const Locus &locus : sites) {
            const unsigned int highest = highest_alleles[site_index++];
            // VCF positions are 1-based; varsk positions start at 0.
            os << locus.chromosome_pair_index + 1 << '\t'
               << static_cast<uint64_t>(locus.position) + 1 << "\t.\t" << allele_text(0) << '\t';
            if (highest == 0)
                os << '.';
            for (unsigned int v = 1; v <= highest; ++v)
                os << (v > 1 ? "," : "") << allele_text(v);
            os << "\t.\tPASS\t.";
            if (with_samples) {
                os << "\tGT";
                for (Genotype g : data.genotypes->get(locus)->genotypes)
                    os << '\t' << genotype_first(g) << '|' << genotype_second(g);
            }
            os << '\n';
        }
        os.close(); // a write that fails only when the buffer goes out is caught here too
        if (!os)
            throw std::runtime_error("[Reporter_VCF] Unable to write file " + file_name);
    }
}
