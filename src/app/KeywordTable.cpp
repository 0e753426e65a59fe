/*
 * Keeps the descriptions of the configuration keywords as data and derives from them the texts of
 * --list-keywords and --describe and the suggestions for misspelt words. Lookups walk the table in
 * order, first for the exact spelling and then without regard to letter case; when both fail,
 * closest_name picks a resembling name by prefix or by edit distance. A second table, keyed by the
 * same keywords, holds the output file names. Both tables are built on first use and never change,
 * so pointers to their entries stay valid until the program's static objects are destroyed.
 */
#include "app/KeywordTable.hpp"

#include <algorithm>
#include <cctype>
#include <map>
#include <sstream>

namespace {

using ParameterRows = std::vector<ParameterDescription>;

// Lets a table entry be written as shared rows plus its own, since std::vector has no + itself.
// The first operand is taken by value because the shared rows are const and are needed again by
// the next entry.
ParameterRows operator+(ParameterRows first, const ParameterRows& second) {
    // Appending keeps the order in which --describe prints the rows.
    // PopulationConfigGenerator_ConstantSize thus shows the 6 shared parameters first and
    // "population_size" as the seventh.
    first.insert(first.end(), second.begin(), second.end());
    // The parameter is a local copy, so returning it moves the rows out instead of copying them
    // again.
    return first;
}

// Read by every population config generator except the file kind and the experiment.
const ParameterRows population_config_generator_shared = {
    {"generation_count", "unsigned integer", "0",
     "last generation G; generations 0 ... G are made"},
    {"population_count", "unsigned integer", "1", "number of populations"},
    {"chromosome_pair_count", "unsigned integer", "1", "chromosome pairs per organism"},
    {"chromosome_lengths", "list of numbers", "none",
     "one length per chromosome pair (needed by random locus lists, the single-crossover and "
     "uniform recombination generators, haplotype frequency reports and VCF contig lengths)"},
    {"id_offset_step", "unsigned integer", "0",
     "founder id distance between populations; 0 means 2 × population size"},
    {"fitness_function", "list of trait ids", "none (uniform parent choice)",
     "one fitness function for all populations, or one per population"},
};

} // namespace

// One entry per keyword; the reference documents each under a heading of the keyword with a
// table of the same parameters, types and defaults (tests/app/KeywordTableTest.cpp).
const std::vector<KeywordDescription>& keyword_table() {
    // Built on the first call, and by one thread even if several call at once. It copies the
    // shared rows above, so that first call must come after this file's namespace-scope constants
    // are initialized, not from the static initializer of another file. The default column has two
    // conventions that keyword_description_text relies on: text starting with "required" is
    // printed as it stands, and an empty text prints no default at all, as for "mean" of
    // Distribution_Poisson, which has "rate" as its alternative.
    static const std::vector<KeywordDescription> table = {
        {"SimulatorConfig",
         "the last block of every configuration: names the components of the run",
         {
             {"output_directory", "path", "required (here or on the command line)",
              "directory for every result file; must not exist"},
             {"population_config_generator", "id", "required", "the demography"},
             {"recombination_position_generator", "id, repeatable (at most 2)",
              "a trivial generator",
              "crossover model; one is used for both parents, two are used for the first and "
              "second parent"},
             {"variant_indicator", "id", "VariantIndicator_Trivial", "the founders' alleles"},
             {"quantitative_trait", "id, repeatable", "none",
              "traits and fitness functions, computed every generation in this order"},
             {"mutation_generator", "id", "none", "new mutations"},
             {"reporter", "id, repeatable", "none",
              "result writers, updated every generation in this order"},
             {"seed", "unsigned integer", "from command line, seed file or clock",
              "seed of the random number generator"},
             {"write_popconfig", "boolean", "0", "write varsk.popconfig.txt"},
             {"write_vi", "boolean", "0", "write varsk.vi.txt"},
             {"random_streams", "single or per_child", "single",
              "where children's draws come from: the one engine, child after child, or a "
              "stream per child, drawn on every thread"},
         }},
        {"Distribution_Constant",
         "always the same value",
         {
             {"value", "number", "0", "the value always returned"},
         }},
        {"Distribution_UniformReal",
         "uniform numbers between min and max",
         {
             {"min", "number", "0", "lower end (included)"},
             {"max", "number", "1", "upper end (excluded)"},
         }},
        {"Distribution_Normal",
         "normal numbers of a given mean and variance",
         {
             {"mean", "number", "0", "mean"},
             {"variance", "number", "1", "variance (not the standard deviation)"},
         }},
        {"Distribution_Exponential",
         "exponential numbers of a given rate or mean",
         {
             {"mean", "number", "", "mean; the rate becomes 1 / mean"},
             {"rate", "number", "1", "rate"},
         }},
        {"Distribution_Poisson",
         "Poisson counts of a given mean",
         {
             {"mean", "number", "", "Poisson mean"},
             {"rate", "number", "1", "same as \"mean\""},
         }},
        {"Distribution_Discrete",
         "values drawn with given relative weights",
         {
             {"frequencies", "list of numbers", "required", "relative weights (need not sum to 1)"},
             {"values", "list of numbers", "required",
              "the value returned for each weight; same count as \"frequencies\""},
         }},
        {"Distribution_NeutralFrequency",
         "frequencies i / n from the neutral site frequency spectrum of a sample",
         {
             {"sample_size", "unsigned integer", "required",
              "n, the number of sampled chromosomes (at least 2)"},
         }},
        {"Locus",
         "one site: a chromosome pair and a position",
         {
             {"chromosome", "unsigned integer ≥ 1", "1", "chromosome pair number"},
             {"position", "unsigned integer", "0",
              "position on the chromosome (positions start at 0)"},
         }},
        {"LocusList",
         "a list of loci, given inline or by id",
         {
             {"chromosome:position", "repeatable: chromosome and position", "none",
              "one inline locus per line"},
             {"loci", "list of ids of Locus or LocusList objects", "empty",
              "loci appended in order"},
         }},
        {"LocusList_Random",
         "loci drawn at random over the genome at start-up",
         {
             {"locus_count", "unsigned integer", "required", "number of loci to draw"},
         }},
        {"Trajectory_Constant",
         "a number that stays the same in every generation",
         {
             {"value", "number", "required", "the constant"},
         }},
        {"Trajectory_Linear",
         "a number that changes along a straight line over the generations",
         {
             {"begin:value", "generation and value", "", "first point"},
             {"end:value", "generation and value", "required with \"begin:value\"", "second point"},
             {"slope", "number", "required without \"begin:value\"", "change per generation"},
             {"intercept", "number", "required without \"begin:value\"", "value at generation 0"},
         }},
        {"Trajectory_Exponential",
         "a number that grows or shrinks exponentially from a first generation",
         {
             {"generation_begin", "unsigned integer", "required", "first generation"},
             {"value_begin", "number", "required", "value at generation_begin"},
             {"rate", "number", "required", "growth rate per generation"},
         }},
        {"Trajectory_GenerationComposite",
         "other trajectories, each from a given generation on",
         {
             {"generation:trajectory", "repeatable: generation and trajectory id",
              "required (one line for generation 0)",
              "from this generation on, use that trajectory (with the absolute generation)"},
         }},
        {"Trajectory_PopulationComposite",
         "one trajectory per population",
         {
             {"trajectories", "list of trajectory ids", "required",
              "one trajectory per population, in population order; the count must equal the "
              "population count"},
         }},
        {"PopulationConfigGenerator_ConstantSize", "isolated populations of constant size",
         population_config_generator_shared +
             ParameterRows{
                 {"population_size", "unsigned integer", "required", "organisms per population"},
             }},
        {"PopulationConfigGenerator_Island",
         "populations sized by a trajectory, exchanging migrants between every pair",
         population_config_generator_shared +
             ParameterRows{
                 {"population_size", "trajectory id", "required",
                  "population sizes (rounded to whole organisms)"},
                 {"migration_rate_default", "trajectory id", "none",
                  "immigration rate from every other population"},
                 {"migration_rate:from:to",
                  "repeatable: trajectory id, source, destination (from 1)", "none",
                  "the rate of one pair, overriding the default"},
             }},
        {"PopulationConfigGenerator_LinearSteppingStone",
         "populations in a chain, exchanging migrants with their neighbours",
         population_config_generator_shared +
             ParameterRows{
                 {"population_size", "trajectory id", "required",
                  "population sizes (rounded to whole organisms)"},
                 {"migration_rate_default", "trajectory id", "none",
                  "immigration rate from each neighbour"},
                 {"migration_rate:from:to",
                  "repeatable: trajectory id, source, destination (from 1)", "none",
                  "the rate of one pair, overriding the default"},
             }},
        {"PopulationConfigGenerator_File",
         "the demography replayed from a population config file",
         {
             {"filename", "path", "required",
              "the population config file (relative to the working directory)"},
             {"chromosome_lengths", "list of numbers", "none", "one length per chromosome pair"},
         }},
        {"PopulationConfigGenerator_TolvekExperiment",
         "a fixed truncation-selection experiment with separate sexes and four replicate lines",
         {
             {"population_size_founders", "unsigned integer", "required",
              "size of the founder population"},
             {"population_size_neutral", "unsigned integer", "required",
              "size of the single population in generations 1 ... N"},
             {"population_size_replicate", "unsigned integer", "required",
              "size of each of the four lines"},
             {"generation_count_neutral", "unsigned integer", "required", "N"},
             {"generation_count_selected", "unsigned integer", "required", "S"},
             {"quantitative_trait", "trait id", "required",
              "the selected trait; must be listed in the SimulatorConfig"},
             {"proportion_selected", "number in [0, 1]", "required",
              "proportion of males kept by each truncation"},
             {"report_hidden", "boolean", "0",
              "also report the internal traits (trait value files tagged \"hidden\")"},
         }},
        {"RecombinationPositionGenerator_Trivial",
         "no crossover: a gamete copies one of the parent's chromosomes",
         {}},
        {"RecombinationPositionGenerator_SingleCrossover",
         "one uniform crossover with probability 1/2",
         {}},
        {"RecombinationPositionGenerator_Uniform",
         "a Poisson number of crossovers, uniform over the chromosome",
         {
             {"rate", "number", "1",
              "mean crossovers per meiosis on every chromosome (1 = 1 Morgan)"},
             {"rates", "list of numbers", "none",
              "one mean per chromosome pair, instead of \"rate\""},
         }},
        {"RecombinationPositionGenerator_RecombinationMap",
         "crossovers placed by genetic map files",
         {
             {"filename", "path, repeatable", "required, one per chromosome pair",
              "genetic map file of chromosome 1, 2, ..."},
             {"format", "varsk, hapmap or plink", "varsk", "the layout of the map files"},
             {"chromosomes", "list of chromosome names", "the panel's contigs, else 1, 2, ...",
              "with one hapmap or plink file for every pair: the file's chromosome of each pair"},
         }},
        {"RecombinationPositionGenerator_Composite",
         "a different recombination generator for some chromosomes",
         {
             {"default_recombination_position_generator", "id", "a trivial generator",
              "generator of every chromosome without its own line"},
             {"chromosome:recombination_position_generator",
              "repeatable: chromosome (from 1) and generator id", "none",
              "the generator of one chromosome"},
         }},
        {"MutationGenerator_SingleLocus",
         "new mutations at one locus",
         {
             {"locus", "locus id", "required", "the mutating locus"},
             {"mu", "number", "required",
              "mutation probability per chromosome copy per generation"},
         }},
        {"MutationGenerator_Regions",
         "new mutations at random sites of regions",
         {
             {"locus:length:rate",
              "repeatable: locus id (first site), length (number of sites), trajectory id (rate "
              "per site per chromosome copy per generation)",
              "none", "one region per line"},
         }},
        {"QuantitativeTrait_IndependentLoci",
         "an additive trait: the sum of QTL effects plus environmental noise",
         {
             {"qtl", "repeatable: locus id, e0, e1, e2", "none",
              "one QTL with the effects of 0, 1 and 2 copies of allele 1"},
             {"qtl_effect_generator", "repeatable: QTLEffectGenerator id", "none",
              "QTL drawn at start-up"},
             {"environmental_variance", "number", "0",
              "variance of the environmental deviation (0: none)"},
         }},
        {"QTLEffectGenerator",
         "QTL effects drawn at start-up for the loci of a list",
         {
             {"locus_list", "LocusList id", "required", "the QTL loci"},
             {"effect_size_distribution", "distribution id", "required", "distribution of a"},
             {"random_effect_sign", "boolean", "0", "flip the sign of a with probability 1/2"},
             {"dominance_distribution", "distribution id", "constant 0", "distribution of h"},
         }},
        {"QuantitativeTrait_Expression",
         "an arithmetic expression over other traits' values",
         {
             {"variable:quantitative_trait", "repeatable: variable name and trait id", "none",
              "binds a name to a trait's values"},
             {"expression", "text", "required", "the expression"},
         }},
        {"QuantitativeTrait_Alternator", "0, 1, 0, 1, ... by organism position", {}},
        {"QuantitativeTrait_SingleLocusFitness",
         "a one-locus fitness model: w0, w1 or w2 by allele count",
         {
             {"locus", "locus id", "required", "the locus"},
             {"additive_selection_coefficient", "number", "", "s: w0 = 1, w1 = 1 + s, w2 = 1 + 2s"},
             {"w0", "number", "required without \"additive_selection_coefficient\"",
              "fitness of 0 copies of allele 1"},
             {"w1", "number", "required without \"additive_selection_coefficient\"",
              "fitness of 1 copy of allele 1"},
             {"w2", "number", "required without \"additive_selection_coefficient\"",
              "fitness of 2 copies of allele 1"},
         }},
        {"QuantitativeTrait_PopulationComposite",
         "a different trait in each population",
         {
             {"quantitative_traits", "list of trait ids", "required",
              "population i takes the values of the i-th trait; the count must equal the "
              "population count"},
         }},
        {"QuantitativeTrait_GenerationComposite",
         "a different trait from given generations on",
         {
             {"generation:quantitative_trait", "repeatable: generation and trait id",
              "required (one line for generation 0)",
              "from this generation on, the values of that trait"},
         }},
        {"FitnessFunction_Trivial", "fitness 1 for every organism", {}},
        {"FitnessFunction_Optimum",
         "fitness by closeness of a trait to an optimum",
         {
             {"quantitative_trait", "trait id", "required", "the trait"},
             {"optimum", "number", "required", "the optimal value"},
             {"radius:power", "two numbers r, k", "", "(1 − min(|x − optimum| / r, 1))^k"},
             {"gaussian_width", "number σ", "", "exp(−½ ((x − optimum) / σ)²)"},
         }},
        {"FitnessFunction_TruncationSelection",
         "fitness 1 for the selected tail of a trait, 0 for the rest",
         {
             {"quantitative_trait", "trait id", "required", "the trait"},
             {"proportion_selected", "number in [0, 1]", "required", "fraction selected"},
             {"lower_tail", "boolean", "0", "select the lowest values instead of the highest"},
             {"single_threshold_population", "integer ≥ 1", "none",
              "compute one threshold in this population and apply it to all"},
             {"ignore_zero", "boolean", "0",
              "organisms with value 0 are never selected and do not count"},
         }},
        {"VariantIndicator_Trivial", "allele 0 everywhere (the default)", {}},
        {"VariantIndicator_IDRange",
         "alleles of founder id ranges at loci",
         {
             {"locus:start:count:step:value",
              "repeatable: locus id, first id, id interval length, step, allele", "none",
              "ids start, start + step, ... below start + count carry the allele at the locus; the "
              "first matching line wins"},
         }},
        {"VariantIndicator_IDSet",
         "alleles of listed founder ids at loci",
         {
             {"locus:value:ids", "repeatable: locus id, allele, ids", "none",
              "the listed ids carry the allele at the locus (one line per locus; a second line for "
              "the same locus is ignored)"},
         }},
        {"VariantIndicator_Composite",
         "the first non-zero answer of other variant indicators",
         {
             {"variant_indicators", "list of variant indicator ids", "required",
              "the first non-zero answer of these, in order"},
         }},
        {"VariantIndicator_Random",
         "founder alleles drawn at start-up with given frequencies",
         {
             {"locus_list:population:frequencies",
              "repeatable: LocusList id, population (from 1, or * for all), one frequency per "
              "locus",
              "none", "given frequencies"},
             {"locus_list:population:frequency_distribution",
              "repeatable: LocusList id, population or *, distribution id", "none",
              "frequencies drawn once per locus from the distribution"},
         }},
        {"VariantIndicator_File",
         "founder alleles read from an ms file",
         {
             {"msfile", "path", "required", "the ms file (relative to the working directory)"},
             {"loci", "list of Locus or LocusList ids", "required",
              "the loci of the columns, in order; at most \"segsites\" loci"},
         }},
        {"VariantIndicator_VCF",
         "founder haplotypes from a phased VCF or BCF panel; its id stands for the panel's sites",
         {
             {"filename", "path", "required", "the panel (.vcf, .vcf.gz or .bcf)"},
             {"samples", "list of sample names", "every sample, in file order",
              "the samples whose haplotypes founder ids 2i and 2i + 1 take, in order"},
             {"samples_file", "path", "none", "as \"samples\", one name a line"},
             {"contigs", "list of contig names", "the header's contigs",
              "the contig of chromosome pair 1, 2, ..."},
             {"region", "contig[:start-end]", "whole contigs", "only the records of this stretch"},
         }},
        {"VariantIndicator_SingleLocusHardyWeinberg",
         "one locus in Hardy-Weinberg genotype proportions",
         {
             {"locus", "locus id", "required", "the locus"},
             {"allele_frequency", "number in [0, 1]", "required", "frequency p of allele 1"},
         }},
        {"VariantIndicator_TwoLocusLD",
         "two loci with given allele frequencies and linkage disequilibrium",
         {
             {"population_size", "unsigned integer", "required",
              "N; ids 0 ... 2N − 1 are laid out"},
             {"locus_1", "locus id", "required", "first locus"},
             {"allele_frequency_1", "number", "required", "p1"},
             {"locus_2", "locus id", "required", "second locus"},
             {"allele_frequency_2", "number", "required", "p2"},
             {"D", "number", "required", "linkage disequilibrium coefficient"},
             {"id_offset_step", "unsigned integer", "0",
              "when not 0, ids are taken modulo it, so every population gets the same layout"},
         }},
        {"HaplotypeGrouping_IDRange",
         "groups of founder haplotype ids given as ranges",
         {
             {"start:count", "repeatable: first id and number of ids", "none",
              "one group per line, in increasing order of start, not overlapping"},
         }},
        {"HaplotypeGrouping_Uniform",
         "groups of equal size over the founders",
         {
             {"ids_per_group", "unsigned integer", "required", "founder haplotype ids per group"},
         }},
        {"Reporter_AlleleFrequencies",
         "allele frequencies at loci, every generation",
         {
             {"locus", "locus id, repeatable", "none", "a locus to report"},
             {"locus_list", "LocusList id, repeatable", "none", "every locus of the list"},
             {"quantitative_trait", "trait id, repeatable", "none", "every locus of the trait"},
             {"report_D", "boolean", "0",
              "with exactly four populations, add the column D = (f3 − f1) + (f4 − f2) to the "
              "summary"},
         }},
        {"Reporter_LD",
         "linkage disequilibrium between two loci, every generation",
         {
             {"locus_1", "locus id", "required", "first locus"},
             {"locus_2", "locus id", "required", "second locus"},
             {"statistics", "list of D, r2, Dprime", "D",
              "the statistics written, each to its own file"},
         }},
        {"Reporter_HaplotypeFrequencies",
         "local ancestry: the share of each founder group along the chromosomes",
         {
             {"haplotype_grouping", "grouping id", "required", "the groups"},
             {"chromosome_step", "unsigned integer > 0", "required",
              "distance between reported positions"},
             {"update_step", "unsigned integer", "0",
              "report every update_step generations (0: at the end only)"},
         }},
        {"Reporter_HaplotypeDiversity",
         "the number of distinct founder haplotypes along chromosomes",
         {
             {"chromosome", "repeatable: chromosome pair index (from 0), length, step (> 0)",
              "none", "one chromosome to report"},
         }},
        {"Reporter_Regions",
         "genotypes, site frequency spectrum and an ms sample of mutated regions",
         {
             {"locus:length", "repeatable: locus id (first position) and length",
              "required (at least one)", "one region; all regions on one chromosome"},
             {"ms_mapping_begin", "unsigned integer", "smallest region start",
              "position mapped to ms position 0"},
             {"ms_mapping_end", "unsigned integer", "largest region end",
              "position mapped to ms position 1"},
         }},
        {"Reporter_Population",
         "full dumps of the populations' chromosomes",
         {
             {"update_step", "unsigned integer", "0",
              "dump every update_step generations (0: at the end only)"},
         }},
        {"Reporter_Variants",
         "the alleles of every haplotype at chosen loci",
         {
             {"loci", "list of Locus, LocusList or trait ids", "required",
              "the loci (a trait contributes its loci)"},
             {"update_step", "unsigned integer", "0", "also report every update_step generations"},
         }},
        {"Reporter_TraitValues",
         "trait means per population, and optionally every organism's values",
         {
             {"quantitative_traits", "list of trait ids", "required", "the traits reported"},
             {"ignore_zero_values", "list of trait ids", "empty",
              "traits whose zero values are left out of the mean"},
             {"write_full", "boolean", "0", "also write every organism's values every generation"},
             {"filetag", "plain name", "empty", "inserted into the file names"},
         }},
        {"Reporter_Timer", "processor time per generation", {}},
        {"Reporter_DeterministicTrajectories",
         "the deterministic single-locus selection recursion",
         {
             {"initial_allele_frequency", "number", "required", "p at generation 0"},
             {"additive_selection_coefficient", "number", "", "s: w0 = 1, w1 = 1 + s, w2 = 1 + 2s"},
             {"w0", "number", "required without \"additive_selection_coefficient\"",
              "fitness of 0 copies of allele 1"},
             {"w1", "number", "required without \"additive_selection_coefficient\"",
              "fitness of 1 copy of allele 1"},
             {"w2", "number", "required without \"additive_selection_coefficient\"",
              "fitness of 2 copies of allele 1"},
         }},
        {"Reporter_VCF",
         "phased genotypes as VCF, of the final generation and optionally earlier ones",
         {
             {"locus", "locus id, repeatable", "none", "a locus to report"},
             {"locus_list", "LocusList id, repeatable", "none", "every locus of the list"},
             {"quantitative_trait", "trait id, repeatable", "none", "every locus of the trait"},
             {"update_step", "unsigned integer", "0",
              "also write the files of every update_step-th generation (0: at the end only)"},
             {"single_file", "boolean", "0",
              "one file holding every population's samples, in place of one file per population"},
             {"phenotypes", "list of trait ids", "none",
              "write a phenotype table of these traits' values for the samples of every VCF"},
             {"compression", "none, bgzip or bcf", "none",
              "plain VCF, bgzip-compressed VCF or BCF, the latter two with a CSI index"},
             {"sample_count", "unsigned integer", "every organism",
              "the first sample_count organisms of each population are the samples"},
         }},
        {"Reporter_AlleleFrequencyTable",
         "allele frequencies of many sites and populations in one table",
         {
             {"locus", "locus id, repeatable", "none", "a locus to report"},
             {"locus_list", "LocusList id, repeatable", "none", "every locus of the list"},
             {"quantitative_trait", "trait id, repeatable", "none", "every locus of the trait"},
             {"update_step", "unsigned integer", "1",
              "write every update_step-th generation (0: the final generation only)"},
         }},
        {"Reporter_LocalAncestry",
         "true local ancestry tracts and global ancestry of the sampled organisms",
         {
             {"update_step", "unsigned integer", "0",
              "also write the tables of every update_step-th generation (0: at the end only)"},
             {"level", "population or founder", "population",
              "tracts of one founder population, or of one founder haplotype with its id"},
             {"merge", "boolean", "1",
              "neighbouring chunks of one founder population (haplotype) make one tract"},
             {"sample_count", "unsigned integer", "every organism",
              "the first sample_count organisms of each population are the samples"},
         }},
    };
    // Callers get a reference to the one table, and find_keyword_description hands out pointers
    // into it. Both rely on the vector being const, since adding an entry could move the others.
    return table;
}

namespace {

// The text broken at blanks into lines of at most 80 columns, each after the indent.
std::string wrapped(const std::string& text, const std::string& indent) {
    // Reading by words drops the original spacing: runs of blanks, and line breaks inside the
    // text, become single blanks in the result.
    std::istringstream words(text);
    std::string result;
    std::string line;
    // "line" collects words without the indent, which is added when the line is written out. The
    // loop writes a line only when the next word does not fit, so the last one is always still
    // pending at the end.
    for (std::string word; words >> word;) {
        // The 1 is the blank before the word. With an indent of 6 and a line of 68, a word of 5
        // gives 6 + 68 + 1 + 5 = 80 and fits, while a word of 6 gives 81 and starts a new line.
        // The test for an empty line lets a word that is too long by itself stand alone, beyond
        // 80, without a blank line before it. Sizes are in bytes, so a sign such as × in UTF-8
        // counts as more than one column and the line may break a little early.
        if (!line.empty() && indent.size() + line.size() + 1 + word.size() > 80) {
            result += indent + line + '\n';
            // Without this the words already written would be repeated on the next line.
            line.clear();
        }
        // The first word of a line gets no blank before it, so the indent alone sets where lines
        // begin.
        line += (line.empty() ? "" : " ") + word;
    }
    // Adds the pending last line. A text without words still gives one line, holding just the
    // indent.
    return result + indent + line + '\n';
}

} // namespace

// The keys must be spelled exactly as in keyword_table, as the lookup here does not ignore letter
// case. That suffices for keyword_description_text, which passes the table's own spelling and not
// what the user typed. A keyword renamed in one table and not in the other would silently lose its
// list of files.
std::string output_files_of(const std::string& keyword) {
    // C is a chromosome, P a position or population, G a generation, ID the object's id.
    static const std::map<std::string, std::string> files = {
        {"Reporter_AlleleFrequencies",
         "allele_frequencies_chrC_posP.txt per locus and ID_summary.txt"},
        {"Reporter_LD", "ld_chrC_posP_chrC_posP.txt (D), ld_r2_chrC_posP_chrC_posP.txt and "
                        "ld_Dprime_chrC_posP_chrC_posP.txt"},
        {"Reporter_HaplotypeFrequencies",
         "haplotype_frequencies_chrC_genG_popP.txt and haplotype_frequencies_chrC_final_popP.txt"},
        {"Reporter_HaplotypeDiversity", "haplotype_diversity_chrC_popP.txt per chromosome"},
        {"Reporter_Regions", "regions_popP.txt, regions_popP.sfs.txt and regions_popP.ms"},
        {"Reporter_Population", "population_genG_popP.txt and population_final_popP.txt"},
        {"Reporter_Variants", "variants_genG_popP.txt and variants_final_popP.txt"},
        {"Reporter_TraitValues",
         "trait_values_mean_TRAIT.txt and trait_values_variance_TRAIT.txt per trait "
         "(trait_values_TAG_mean_TRAIT.txt ... with a filetag); with write_full also "
         "trait_values_full_genG_popP.txt"},
        {"Reporter_Timer", "timer.txt"},
        {"Reporter_DeterministicTrajectories",
         "deterministic_trajectories_allele_frequencies.txt and "
         "deterministic_trajectories_mean_fitnesses.txt"},
        {"Reporter_VCF", "ID_popP.vcf and ID_genG_popP.vcf (with single_file ID.vcf and "
                         "ID_genG.vcf; with compression = bgzip .vcf.gz, with bcf .bcf, each "
                         "with a .csi index); with phenotypes a .pheno file beside each"},
        {"Reporter_LocalAncestry", "ID_popP.txt (tracts) and ID_global_popP.txt (global "
                                   "ancestry); with update_step also ID_genG_popP.txt and "
                                   "ID_genG_global_popP.txt"},
        {"Reporter_AlleleFrequencyTable", "ID_allele_frequencies.txt"},
        {"QuantitativeTrait_IndependentLoci",
         "qt_independent_loci.qtl.txt for the first such trait, qt_independent_loci_ID.qtl.txt for "
         "each further one"},
        {"MutationGenerator_SingleLocus", "varsk.id_ancestry_map.txt"},
        {"MutationGenerator_Regions", "varsk.id_ancestry_map.txt"},
        {"SimulatorConfig", "varsk.simconfig.txt; with write_vi varsk.vi.txt; with "
                            "write_popconfig varsk.popconfig.txt"},
    };
    // Uses find because operator[] is not available on a const map, as it would have to insert
    // missing keys.
    const auto found = files.find(keyword);
    // The empty string means that no files are listed for this keyword, as with "Locus", and makes
    // the description leave out its "Output files" section.
    return found == files.end() ? std::string() : found->second;
}

// Returns a pointer into the static table, which the caller must not delete, or null when no
// keyword matches even without regard to case. The two passes are separate so that an exact match
// anywhere in the table wins over an entry that differs in case and stands earlier.
const KeywordDescription* find_keyword_description(const std::string& keyword) {
    // The loop variable has to be a reference: its address is returned, and the address of a copy
    // would dangle once the loop is left.
    for (const KeywordDescription& description : keyword_table())
        if (description.keyword == keyword)
            return &description;
    // Takes its argument by value and changes that copy, so neither the table's keyword nor the
    // caller's word is altered.
    const auto lower = [](std::string text) {
        // std::tolower is defined for the values of unsigned char and for EOF. Where char is
        // signed, a byte above 127 typed by the user would be negative without the inner cast.
        for (char& c : text)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return text;
    };
    // Comparing the sizes first avoids making two lower-case copies for entries that cannot match,
    // since lowering a text byte by byte keeps its length. "reporter_vcf" fails the exact pass and
    // is found here as Reporter_VCF.
    for (const KeywordDescription& description : keyword_table())
        if (description.keyword.size() == keyword.size() &&
            lower(description.keyword) == lower(keyword))
            return &description;
    // Callers have to test for null: print_information and closest_keyword then go on to look for
    // a resembling name, and closest_parameter gives up.
    return nullptr;
}

// Keeps a message readable when it quotes input of any length, such as a long word from the
// command line.
std::string shown_text(const std::string& text) {
    constexpr size_t shown = 200;
    // A text of exactly 200 bytes is still shown whole.
    if (text.size() <= shown)
        return text;
    // The total size tells the reader how much was cut: a text of 1000 bytes becomes its first 200
    // followed by "... (1000 bytes)".
    return text.substr(0, shown) + "... (" + std::to_string(text.size()) + " bytes)";
}

// Counts the fewest single-character insertions, deletions and replacements that turn one text
// into the other. Upper and lower case letters count as different. The time grows with the product
// of the two lengths, which is why closest_name refuses overlong words before calling this; the
// memory needed is one row of b.size() + 1 numbers.
size_t edit_distance(const std::string& a, const std::string& b) {
    // One row of the dynamic programming table at a time.
    std::vector<size_t> row(b.size() + 1);
    // The starting row is for an empty beginning of a: reaching the first j characters of b then
    // takes j insertions.
    for (size_t j = 0; j <= b.size(); ++j)
        row[j] = j;
    // After round i, row[j] holds the distance between the first i characters of a and the first j
    // of b. For "sed" and "seed" the row goes from 0 1 2 3 4 to 1 0 1 2 3, then 2 1 0 1 2, then 3
    // 2 1 1 1, and the answer is its last number, 1.
    for (size_t i = 1; i <= a.size(); ++i) {
        // Saved before the next statement overwrites it, because the first column needs the
        // previous row's value as its diagonal neighbour.
        size_t diagonal = row[0];
        // Against an empty beginning of b, the i characters of a all have to be deleted.
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            // Still the previous row's value at this point. It is needed twice: as the upper
            // neighbour in this column, and as the diagonal one in the next, after row[j] has been
            // overwritten.
            const size_t above = row[j];
            // The three candidates are deleting a[i - 1], inserting b[j - 1], and pairing the two
            // characters. The comparison adds 1 when they differ and 0 when they are equal, so
            // equal characters carry the diagonal value over unchanged.
            row[j] = std::min({above + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1])});
            // Hands the previous row's value on to the next column. Taking row[j] here instead
            // would mix in a value of the current row.
            diagonal = above;
        }
    }
    // The last cell compares the whole texts. If one of them is empty, the result is the length of
    // the other.
    return row[b.size()];
}

// Suggests one candidate for a misspelt word, or returns an empty string when none is close
// enough. It first looks for names that the word begins, and then, if there are none, for the name
// with the smallest edit distance. The comparisons respect letter case; callers that want to
// ignore it have to do so beforehand, as closest_keyword does.
std::string closest_name(const std::string& word, const std::vector<std::string>& candidates) {
    // A word that begins a name ("--list", "update") is an abbreviation of it.
    std::string best;
    // Bounds the work for input of any length, since each comparison below may cost the product of
    // the two lengths. An overlong word gets no suggestion, not an error.
    if (word.size() > closest_name_limit)
        return best;
    // Among the names that the word begins, the shortest wins, and the first listed when lengths
    // are equal. "Reporter" leads to Reporter_LD, the shortest such keyword. "migration_rate"
    // begins two parameters of 22 characters each, and the one listed first,
    // "migration_rate_default", is returned. Words below 4 characters begin too many names to be
    // taken as abbreviations.
    if (word.size() >= 4)
        for (const std::string& candidate : candidates)
            if (candidate.size() > word.size() && candidate.compare(0, word.size(), word) == 0 &&
                (best.empty() || candidate.size() < best.size()))
                best = candidate;
    // A prefix match is returned without the distance test, which it would often fail: "--list" is
    // 9 edits from the 15 characters of "--list-keywords", more than half of them.
    if (!best.empty())
        return best;
    // Has no meaning until a first candidate is stored. The test for an empty "best" below stands
    // for "none yet", so the 0 here cannot pass for a perfect match.
    size_t best_distance = 0;
    // Looks at all candidates and keeps the nearest. For "threds" among the run parameters,
    // "output_directory" is skipped, as 16 is more than 2 * 6 + 1 = 13, and "threads" wins at
    // distance 1.
    for (const std::string& candidate : candidates) {
        // The distance is at least the difference of the lengths, too far when one is more
        // than twice the other.
        if (candidate.size() > 2 * word.size() + 1 || word.size() > 2 * candidate.size() + 1)
            continue;
        const size_t distance = edit_distance(word, candidate);
        // The strict comparison keeps the earlier of two equally near candidates, so the order of
        // the list decides ties and the suggestion is the same in each run.
        if (best.empty() || distance < best_distance) {
            // Name and distance must change together, because the final test judges the distance
            // against the length of this very name.
            best = candidate;
            best_distance = distance;
        }
    }
    // Up to half the longer name may differ: "generations" is 6 edits from "generation_count"
    // (16 characters), while "colour" shares nothing with "seed".
    // One or two letters resemble too much to guess from.
    if (best.empty() || best_distance == 0 || word.size() < 3 ||
        2 * best_distance > std::max(word.size(), best.size()))
        return std::string();
    // Reached with a near but not identical name: "sead" gives "seed", where 2 * 1 edits do not
    // exceed the 4 characters. A distance of 0 has been turned away above, since a word that is
    // itself a candidate needs no correction at this stage.
    return best;
}

// Restricts the suggestion to the parameters of one keyword, so a name that exists under another
// keyword is not offered. The keyword itself may differ in letter case. An empty result stands
// both for an unknown keyword and for a name that resembles none of the parameters.
std::string closest_parameter(const std::string& keyword, const std::string& name) {
    const KeywordDescription* description = find_keyword_description(keyword);
    if (!description)
        return std::string();
    // closest_name works on plain strings, so the names are copied out of the rows. For the
    // population config generators that use them, the shared rows are included, as they were
    // merged in when the table was built.
    std::vector<std::string> names;
    for (const ParameterDescription& parameter : description->parameters)
        names.push_back(parameter.name);
    // With Distribution_Normal, "varience" is one replacement away from "variance" and is
    // corrected to it. Names with colons, such as "begin:value", are compared as a whole.
    return closest_name(name, names);
}

// Returns the table's spelling of the keyword, or an empty string when nothing is near.
std::string closest_keyword(const std::string& keyword) {
    // Handles a difference in case alone, which the edit distance judges badly: "LOCUS" is 4 edits
    // from the 5 characters of "Locus" and would be refused. A keyword that is already right comes
    // back as it is. print_information calls this after the same lookup has failed, so there the
    // search goes on below.
    if (const KeywordDescription* same_but_case = find_keyword_description(keyword))
        return same_but_case->keyword;
    // Collected in table order, which closest_name uses to settle ties.
    std::vector<std::string> keywords;
    for (const KeywordDescription& description : keyword_table())
        keywords.push_back(description.keyword);
    // A family name is enough to get a suggestion: "Trajectory" begins several keywords, and the
    // shortest of them, Trajectory_Linear, is returned.
    return closest_name(keyword, keywords);
}

// Goes through the table twice, because the width of the keyword column must be known before the
// first line can be written.
std::string keyword_list_text() {
    size_t width = 0;
    // Finds the longest keyword, so a longer one added to the table widens the column by itself.
    for (const KeywordDescription& description : keyword_table())
        width = std::max(width, description.keyword.size());
    std::ostringstream os;
    // The padding is at least 2 blanks, for the longest keyword, so the unsigned subtraction
    // cannot wrap around. That keyword has 47 characters now
    // (RecombinationPositionGenerator_RecombinationMap), so "Locus" is followed by 47 + 2 - 5 = 44
    // blanks and the summaries line up.
    for (const KeywordDescription& description : keyword_table())
        os << description.keyword << std::string(width + 2 - description.keyword.size(), ' ')
           << description.summary << '\n';
    return os.str();
}

// Takes the entry itself, not a name, so a caller has to look it up and deal with an unknown
// keyword first. The text ends with a line break, and print_information writes it out without
// adding one.
std::string keyword_description_text(const KeywordDescription& description) {
    std::ostringstream os;
    os << description.keyword << ": " << description.summary << "\n\n";
    // An entry with an empty list, such as QuantitativeTrait_Alternator, gets the one sentence,
    // and the loop below then adds nothing.
    os << (description.parameters.empty() ? "No parameters.\n" : "Parameters:\n");
    // Each parameter takes one line for name, type and default, then its wrapped meaning. "min" of
    // Distribution_UniformReal starts as "min = number; default: 0".
    for (const ParameterDescription& parameter : description.parameters) {
        os << "  " << parameter.name << " = " << parameter.type;
        const std::string& default_value = parameter.default_value;
        // Compares the first 8 characters, the length of "required", so that longer forms such as
        // "required, one per chromosome pair" also count and are printed without "default:". A
        // shorter or empty text is compared as far as it goes and does not match. A real default
        // value must therefore not begin with that word.
        if (default_value.compare(0, 8, "required") == 0)
            os << "; " << default_value;
        else if (!default_value.empty())
            os << "; default: " << default_value;
        // The line break ends the parameter's first line, whose length is not limited to 80
        // columns; wrapping applies to the meaning alone. The indent of 6 sets the meaning off
        // from the names, which are indented by 2.
        os << '\n' << wrapped(parameter.meaning, "      ");
    }
    // Looked up by the table's spelling, so the files are found even when the user typed the
    // keyword in another case.
    const std::string output_files = output_files_of(description.keyword);
    if (!output_files.empty())
        os << "\nOutput files:\n" << wrapped(output_files, "  ");
    return os.str();
}
