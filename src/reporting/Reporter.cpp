/*
 * Supplies the default behaviour of reporters and refuses a set of reporters of which two could
 * write the same file. For that check each reporter states its file names as patterns, and the
 * patterns of each pair of reporters are compared by searching for one name that fits both. A
 * reporter that states no names takes no part in the check. The base initialize() stores the
 * output directory, so a derived class that overrides it has to call it to have that directory
 * set.
 */
#include "reporting/Reporter.hpp"

#include "core/StartupContext.hpp"

#include <algorithm>
#include <iostream>
#include <stdexcept>
#include <utility>

// Does nothing and gives no warning, so a derived reporter that misses this override runs without
// writing anything.
void Reporter::update(uint64_t, const PopulationPtrs&, const PopulationDataPtrs&, bool) {}

// Kept by reporters that read no loci, such as the haplotype reporters, which work from founder
// ids.
Loci Reporter::loci(uint64_t, bool) const { return Loci(); }

// An empty list means that refuse_shared_output_files() cannot see a clash: a reporter that writes
// files has to override this to be covered.
std::vector<std::string> Reporter::output_file_names() const { return {}; }

namespace {

// A file name pattern as a sequence of character classes: a literal character, a digit, or
// any number of further digits (any_number is a digit followed by that).
struct NameToken {
    // The character has a meaning for a literal only; the other two kinds store 0 there.
    enum Kind { literal, digit, more_digits } kind;
    char character;
};

// Splitting any_number into two tokens makes at least one digit necessary: "a" followed by
// any_number fits a7 and a12, but not a alone.
std::vector<NameToken> name_tokens(const std::string& pattern) {
    std::vector<NameToken> tokens;
    for (char c : pattern) {
        if (c == Reporter::any_number) {
            tokens.push_back({NameToken::digit, 0});
            tokens.push_back({NameToken::more_digits, 0});
        } else {
            tokens.push_back({NameToken::literal, c});
        }
    }
    return tokens;
}

// Tells whether some single character fits both tokens. Two literals must be equal, a literal
// meets a digit kind only if it is a digit itself, and two digit kinds always meet.
bool classes_meet(const NameToken& a, const NameToken& b) {
    const auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
    if (a.kind == NameToken::literal && b.kind == NameToken::literal)
        return a.character == b.character;
    if (a.kind == NameToken::literal)
        return is_digit(a.character);
    if (b.kind == NameToken::literal)
        return is_digit(b.character);
    return true;
}

// Of two coinciding patterns, the one closer to a real file name.
const std::string& fewer_numbers(const std::string& a, const std::string& b) {
    const auto numbers = [](const std::string& name) {
        return std::count(name.begin(), name.end(), Reporter::any_number);
    };
    // A tie goes to the first. The result refers to one of the arguments, so it must not outlive
    // them.
    return numbers(a) <= numbers(b) ? a : b;
}

} // namespace

// Take "a" with any_number against "a12": both read a, then the digit token reads 1, the run of
// further digits reads 2 and ends, and both are at their end, so they coincide. "chr1" and "chr2"
// stop at the last character, where the literals differ.
bool file_names_can_coincide(const std::string& a, const std::string& b) {
    const std::vector<NameToken> x = name_tokens(a);
    const std::vector<NameToken> y = name_tokens(b);
    // Search over pairs of positions (i in x, j in y) reachable by reading one common prefix.
    const size_t width = y.size() + 1;
    // One flag per pair (i, j), stored row by row. The extra row and column stand for patterns
    // that are read to their end.
    std::vector<bool> seen((x.size() + 1) * width, false);
    std::vector<std::pair<size_t, size_t>> pending = {{0, 0}};
    while (!pending.empty()) {
        const auto [i, j] = pending.back();
        pending.pop_back();
        // Each pair is expanded once at most, so the search ends even though the same pair can be
        // reached along several paths.
        if (seen[i * width + j])
            continue;
        seen[i * width + j] = true;
        if (i == x.size() && j == y.size())
            return true;
        // A run of further digits may end here.
        if (i < x.size() && x[i].kind == NameToken::more_digits)
            pending.emplace_back(i + 1, j);
        if (j < y.size() && y[j].kind == NameToken::more_digits)
            pending.emplace_back(i, j + 1);
        // Or both read one more character; a run of digits stays where it is.
        if (i < x.size() && j < y.size() && classes_meet(x[i], y[j])) {
            const size_t next_i = x[i].kind == NameToken::more_digits ? i : i + 1;
            const size_t next_j = y[j].kind == NameToken::more_digits ? j : j + 1;
            // Two runs of digits reading together stay at the same pair, which has already been
            // seen; there is nothing new to push.
            if (next_i != i || next_j != j)
                pending.emplace_back(next_i, next_j);
        }
    }
    return false;
}

void refuse_shared_output_files(const ReporterPtrs& reporters) {
    // Asked for once per reporter. A null reporter gets an empty list, so that names and reporters
    // keep the same indices.
    std::vector<std::vector<std::string>> names;
    names.reserve(reporters.size());
    for (const ReporterPtr& reporter : reporters)
        names.push_back(reporter ? reporter->output_file_names() : std::vector<std::string>());
    const auto describe = [](const Reporter& reporter) {
        return reporter.class_name() + " " + reporter.object_id();
    };
    for (size_t first = 0; first < reporters.size(); ++first) {
        for (size_t second = first + 1; second < reporters.size(); ++second) {
            if (!reporters[first] || !reporters[second])
                continue;
            // The same object listed twice gets its own message, since its names would always
            // coincide with themselves. Without file names the repetition is let through.
            if (reporters[first] == reporters[second]) {
                if (names[first].empty())
                    continue;
                throw std::runtime_error("[SimulationBuilder] Reporter " +
                                         reporters[first]->object_id() +
                                         " is named twice by the SimulatorConfig: it would write " +
                                         names[first].front() + " twice over. Name it once.");
            }
            // Stops at the first pair of names that can coincide, so further clashes appear only
            // once this one is resolved. The message shows the name with fewer open numbers: of
            // chr1 and chr with any_number, it is chr1.
            for (const std::string& a : names[first])
                for (const std::string& b : names[second])
                    if (file_names_can_coincide(a, b))
                        throw std::runtime_error(
                            "[SimulationBuilder] " + describe(*reporters[first]) + " and " +
                            describe(*reporters[second]) + " would both write " +
                            fewer_numbers(a, b) +
                            ": keep one of them, or make them report different things (" +
                            "loci, traits, chromosomes, filetag).");
        }
    }
}

std::string Reporter::class_name() const {
    std::cerr << "[Reporter] Warning: virtual class_name() has not been defined in derived "
                 "class.\n";
    return "Reporter";
}

Parameters Reporter::parameters() const {
    std::cerr << "[Reporter] Warning: virtual parameters() has not been defined in derived "
                 "class.\n";
    return Parameters();
}

// Derived initialize() methods call this first; the haplotype reporters throw in update() while
// the directory is still empty.
void Reporter::initialize(const StartupContext& context) {
    output_directory_ = context.output_directory;
}

// Settings given to a reporter without its own configure() are dropped with this warning, and the
// run goes on.
void Reporter::configure(const Parameters&, const Registry&) {
    std::cerr << "[Reporter] Warning: virtual configure() has not been defined in derived "
                 "class.\n";
}
