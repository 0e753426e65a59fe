#include "reporting/Reporter_VCF.hpp"

#include "core/StartupContext.hpp"
#include "population/Genotype.hpp"
#include "reporting/ReporterImplementation.hpp"
#include "variants/VariantIndicator.hpp"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>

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
    std::vector<std::string> names;
    std::vector<std::string> extensions = {".vcf"};
    if (!phenotypes_.empty())
        extensions.push_back(".pheno");
    for (const std::string &extension : extensions) {
        if (single_file_) {
            names.push_back(object_id() + extension);
            if (update_step_ != 0)
                names.push_back(object_id() + "_gen*" + extension);
        } else {
            names.push_back(object_id() + "_pop*" + extension);
            if (update_step_ != 0)
                names.push_back(object_id() + "_gen*_pop*" + extension);
        }
    }
    return names;
}

Parameters Reporter_VCF::parameters() const {
    Parameters result;
    sources_.insert_parameters(result);
    // The newer parameters only when set, so that the echo of a run without them is unchanged.
    if (update_step_ != 0)
        result.insert_name_value("update_step", update_step_);
    if (single_file_)
        result.insert_name_value("single_file", 1);
    if (!phenotypes_.empty())
        result.insert_name_value_vector("phenotypes", phenotypes_);
    return result;
}

void Reporter_VCF::configure(const Parameters &parameters, const Registry &registry) {
    const std::string &id = object_id();
    if (!is_plain_file_name(id))
        throw std::runtime_error("[Reporter_VCF] Invalid id for a file name: " + id);
    sources_.configure(parameters, registry);
    update_step_ = parameters.value<uint64_t>("update_step", 0);
    single_file_ = parameters.value<bool>("single_file", false);
    phenotypes_ = parameters.value_vector<std::string>("phenotypes", {});
    for (size_t i = 0; i < phenotypes_.size(); ++i)
        // A table with two columns of one name is refused by the readers it is written for.
        if (std::find(phenotypes_.begin(), phenotypes_.begin() + i, phenotypes_[i]) !=
            phenotypes_.begin() + i)
            throw std::runtime_error("[Reporter_VCF] Trait listed twice in \"phenotypes\": " +
                                     phenotypes_[i]);
}

void Reporter_VCF::initialize(const StartupContext &context) {
    Reporter::initialize(context);
    reported_loci_ = sources_.all_loci();
    if (context.population_config_generator) {
        chromosome_lengths_ = context.population_config_generator->chromosome_lengths;
        chromosome_pair_count_ = context.population_config_generator->chromosome_pair_count;
    }
    with_mutation_ = context.mutates;
    // Trait values exist only for the traits the run computes; find a missing one now rather
    // than when the first table is written, at the end of a long run.
    for (const std::string &trait_id : phenotypes_) {
        const bool computed =
            std::find(context.quantitative_trait_ids.begin(), context.quantitative_trait_ids.end(),
                      trait_id) != context.quantitative_trait_ids.end();
        if (!computed)
            throw std::runtime_error("[Reporter_VCF] Trait \"" + trait_id +
                                     "\" in \"phenotypes\" is not computed in this run: add "
                                     "\"quantitative_trait = " +
                                     trait_id + "\" to the SimulatorConfig");
    }
}

void Reporter_VCF::write_child_configurations(std::ostream &os,
                                              std::set<std::string> &ids_written) const {
    sources_.write_configurations(os, ids_written);
}

Loci Reporter_VCF::loci(uint64_t generation, bool is_final) const {
    if (!is_final && !at_update_step(generation, update_step_))
        return Loci();
    Loci result = reported_loci_;
    if (mutation_record_)
        result.insert(mutation_record_->mutated_loci().begin(),
                      mutation_record_->mutated_loci().end());
    return result;
}

std::vector<std::string> Reporter_VCF::site_ids(const Loci &sites) {
    const auto generated = [](const Locus &locus) {
        return "chr" + std::to_string(locus.chromosome_pair_index + 1) + "_" +
               std::to_string(locus.position);
    };
    // Generated ids differ from site to site; a locus id is taken only if it is none of them
    // (except its own site's) and no earlier site took it, so that every id is unique.
    std::set<std::string> generated_ids;
    for (const Locus &locus : sites)
        generated_ids.insert(generated(locus));
    std::set<std::string> taken;
    std::vector<std::string> ids;
    ids.reserve(sites.size());
    for (const Locus &locus : sites) {
        const std::string &own = locus.object_id();
        const std::string fallback = generated(locus);
        const bool readable =
            !own.empty() && own != "." && own.find_first_of(" \t\n\r;") == std::string::npos;
        const bool free = !taken.count(own) && (own == fallback || !generated_ids.count(own));
        ids.push_back(readable && free ? own : fallback);
        taken.insert(ids.back());
    }
    return ids;
}

std::string Reporter_VCF::file_name(uint64_t generation, bool is_final,
                                    std::optional<size_t> population_number,
                                    const std::string &extension) const {
    std::string name = object_id();
    if (!is_final)
        name += "_gen" + std::to_string(generation);
    if (population_number)
        name += "_pop" + std::to_string(*population_number);
    return name + extension;
}

namespace {

std::string sample_name(size_t population_index, uint64_t organism_index) {
    return "pop" + std::to_string(population_index + 1) + "_ind" +
           std::to_string(organism_index + 1);
}

} // namespace

void Reporter_VCF::update(uint64_t generation, const PopulationPtrs &populations,
                          const PopulationDataPtrs &population_datas, bool is_final) {
    if (!is_final && !at_update_step(generation, update_step_))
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
    const std::vector<std::string> ids = site_ids(sites);

    std::vector<std::vector<size_t>> files; // the populations of each file
    if (single_file_) {
        files.emplace_back();
        for (size_t p = 0; p < population_datas.size(); ++p)
            files.back().push_back(p);
    } else {
        for (size_t p = 0; p < population_datas.size(); ++p)
            files.push_back({p});
    }
    for (const std::vector<size_t> &file : files) {
        const std::optional<size_t> number =
            single_file_ ? std::nullopt : std::optional<size_t>(file.front() + 1);
        write_vcf(file_name(generation, is_final, number, ".vcf"), population_datas, file, sites,
                  ids, highest_alleles, highest_overall);
        if (!phenotypes_.empty())
            write_phenotypes(file_name(generation, is_final, number, ".pheno"), population_datas,
                             file);
    }
}

void Reporter_VCF::write_vcf(const std::string &file_name,
                             const PopulationDataPtrs &population_datas,
                             const std::vector<size_t> &populations, const Loci &sites,
                             const std::vector<std::string> &ids,
                             const std::vector<unsigned int> &highest_alleles,
                             unsigned int highest_overall) const {
    const uint64_t contigs = std::max<uint64_t>(
        chromosome_pair_count_, sites.empty() ? 0 : sites.rbegin()->chromosome_pair_index + 1);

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
    uint64_t samples = 0;
    for (size_t p : populations)
        samples += population_datas[p]->population_size;
    const bool with_samples = samples > 0;
    os << "#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO";
    if (with_samples)
        os << "\tFORMAT";
    for (size_t p : populations)
        for (uint64_t i = 0; i < population_datas[p]->population_size; ++i)
            os << '\t' << sample_name(p, i);
    os << '\n';
    size_t site_index = 0;
    std::string line; // a site's genotypes
    for (const Locus &locus : sites) {
        const unsigned int highest = highest_alleles[site_index];
        // VCF positions are 1-based; varsk positions start at 0.
        os << locus.chromosome_pair_index + 1 << '\t' << static_cast<uint64_t>(locus.position) + 1
           << '\t' << ids[site_index] << '\t' << allele_text(0) << '\t';
        ++site_index;
        if (highest == 0)
            os << '.';
        for (unsigned int v = 1; v <= highest; ++v)
            os << (v > 1 ? "," : "") << allele_text(v);
        os << "\t.\tPASS\t.";
        if (with_samples) {
            line.assign("\tGT");
            for (size_t p : populations)
                for (Genotype g : population_datas[p]->genotypes->get(locus)->genotypes) {
                    line += '\t';
                    append_decimal(line, genotype_first(g));
                    line += '|';
                    append_decimal(line, genotype_second(g));
                }
            os.write(line.data(), static_cast<std::streamsize>(line.size()));
        }
        os << '\n';
    }
    os.close(); // a write that fails only when the buffer goes out is caught here too
    if (!os)
        throw std::runtime_error("[Reporter_VCF] Unable to write file " + file_name);
}

void Reporter_VCF::write_phenotypes(const std::string &file_name,
                                    const PopulationDataPtrs &population_datas,
                                    const std::vector<size_t> &populations) const {
    std::ofstream os(output_directory_ / file_name);
    if (!os)
        throw std::runtime_error("[Reporter_VCF] Unable to open file " + file_name);
    // The layout of a phenotype table keyed by individual id alone: "#IID" and the names.
    os << "#IID";
    for (const std::string &trait_id : phenotypes_)
        os << '\t' << trait_id;
    os << '\n';
    std::vector<const DataVector *> columns(phenotypes_.size());
    for (size_t p : populations) {
        const PopulationData &data = *population_datas[p];
        for (size_t t = 0; t < phenotypes_.size(); ++t) {
            columns[t] = data.trait_values->get(phenotypes_[t]).get();
            if (columns[t]->size() != data.population_size)
                throw std::runtime_error("[Reporter_VCF] Data size mismatch.");
        }
        for (uint64_t i = 0; i < data.population_size; ++i) {
            os << sample_name(p, i);
            for (const DataVector *column : columns) {
                os << '\t';
                // "NA" is what phenotype readers take as a missing value.
                const double value = (*column)[i];
                if (std::isnan(value))
                    os << "NA";
                else
                    os << value;
            }
            os << '\n';
        }
    }
    os.close();
    if (!os)
        throw std::runtime_error("[Reporter_VCF] Unable to write file " + file_name);
}
