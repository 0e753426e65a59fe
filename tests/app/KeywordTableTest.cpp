// The keyword table against the factory, docs/reference.md and the configurations of the
// examples and golden runs, and the name suggestions made from it.

#include "app/KeywordTable.hpp"
#include "app/ObjectFactory.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The build has to define VARSK_SOURCE_DIR. Paths made from it do not depend on the directory the
// tests are started in.
const fs::path source_dir = VARSK_SOURCE_DIR;
// Used in failure messages alone; the tests reach the table through keyword_table() and do not
// open this path.
const std::string table_file = "src/app/KeywordTable.cpp";

// A file that cannot be opened gives an empty vector and no error, so the tests check for
// themselves that something was read. A carriage return before the line end stays in the line.
std::vector<std::string> lines_of(const fs::path &path) {
    std::ifstream is(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(is, line);)
        lines.push_back(line);
    return lines;
}

// compare() clamps the length to what the text has, so a text shorter than the prefix is unequal
// and nothing is thrown: "##" does not start with "## ".
bool starts_with(const std::string &text, const std::string &prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

// A table cell as plain text: no surrounding blanks, no code or bold marks, "\|" as "|".
std::string plain(std::string cell) {
    // Removes each backtick and each pair of asterisks; a single asterisk stays. With the next
    // step, "`a\|b`" becomes "a|b".
    cell = std::regex_replace(cell, std::regex("`|\\*\\*"), "");
    cell = std::regex_replace(cell, std::regex("\\\\\\|"), "|");
    const size_t begin = cell.find_first_not_of(' ');
    const size_t end = cell.find_last_not_of(' ');
    // A cell of blanks alone has no first character to keep; substr() from npos would throw, so it
    // becomes the empty string here.
    return begin == std::string::npos ? std::string() : cell.substr(begin, end - begin + 1);
}

// The cells of a table row "| a | b | c | d |"; "\|" inside a cell does not split it.
std::vector<std::string> cells_of(const std::string &line) {
    std::vector<std::string> cells;
    std::string cell;
    // The loop leaves out the first and the last character, which are the outer bars of the row.
    // In "| a | b |" the bar at index 4 is therefore the one separator, and the cells are "a" and
    // "b". A row must end in its bar for this to hold.
    for (size_t i = 1; i + 1 < line.size(); ++i) {
        if (line[i] == '|' && line[i - 1] != '\\') {
            cells.push_back(plain(cell));
            cell.clear();
        } else {
            cell += line[i];
        }
    }
    // No separator follows the last cell inside the loop, so it is added here. The result has at
    // least one cell, even for a very short line.
    cells.push_back(plain(cell));
    return cells;
}

// One row of a parameter table, with the cells as plain() leaves them, so they can be compared
// with the table's own strings.
struct DocumentedParameter {
    std::string type;
    std::string default_value;
    int line = 0; ///< in docs/reference.md, from 1
};

// What the reference says of one keyword, its shared parameters already merged in.
struct DocumentedKeyword {
    int line = 0; ///< of the heading
    std::map<std::string, DocumentedParameter> parameters;
};

// Every "### Keyword" heading above "# Result files" with the rows of its parameter table.
// A row "shared parameters" stands for the table given under the enclosing "## " heading.
std::map<std::string, DocumentedKeyword> reference_keywords() {
    std::map<std::string, DocumentedKeyword> keywords;
    std::map<std::string, DocumentedParameter> shared;
    // Points into the map. Insertions into a std::map do not move its other entries, so the
    // pointer stays valid while more keywords are added. Null means that no keyword heading has
    // been seen yet in this section.
    DocumentedKeyword *current = nullptr;
    int number = 0;
    for (const std::string &line : lines_of(source_dir / "docs/reference.md")) {
        ++number;
        if (line == "# Result files")
            break;
        if (starts_with(line, "## ")) {
            current = nullptr;
            // Without this, the shared rows of one section would be handed to the keywords of the
            // next.
            shared.clear();
            continue;
        }
        if (starts_with(line, "### ")) {
            // The entry is made by the heading itself, so a keyword without a table is still
            // known, with no parameters. The 4 skips "### ".
            current = &keywords[line.substr(4)];
            current->line = number;
            continue;
        }
        // A separator row such as "|---|" lacks the blank after the bar and is dropped here; one
        // written "| --- |" gets further, but its first cell has no quotes and is dropped below.
        if (!starts_with(line, "| ") || starts_with(line, "| Parameter"))
            continue;
        const std::vector<std::string> cells = cells_of(line);
        if (cells.size() != 4)
            continue;
        if (current && cells[0] == "shared parameters") {
            // insert() does not replace existing rows, while the keyword's own rows are assigned
            // through []. A row of the keyword itself thus wins over a shared one of the same
            // name, whichever comes first.
            current->parameters.insert(shared.begin(), shared.end());
            continue;
        }
        // Rows between a "## " heading and its first "### " heading belong to no keyword yet, so
        // they form the shared table.
        std::map<std::string, DocumentedParameter> &target = current ? current->parameters : shared;
        const std::string &name = cells[0];
        // Parameter names are quoted in the reference; a row whose first cell is not quoted is no
        // parameter. The size check keeps a lone quote from counting as both the opening and the
        // closing one.
        if (name.size() >= 2 && name.front() == '"' && name.back() == '"')
            target[name.substr(1, name.size() - 2)] = {cells[1], cells[2], number};
    }
    return keywords;
}

// Collects the table's keywords in a set, then compares it with the factory in both directions: a
// missing description and a description of nothing are different failures, each with its own
// message.
TEST(KeywordTableTest, DescribesExactlyTheKeywordsTheFactoryCreates) {
    std::set<std::string> described;
    for (const KeywordDescription &description : keyword_table()) {
        // The second member is false if the set already held the keyword, which is how a duplicate
        // entry shows.
        EXPECT_TRUE(described.insert(description.keyword).second)
            << description.keyword << " has two entries in " << table_file;
        EXPECT_FALSE(description.summary.empty()) << description.keyword << " has no summary";
        std::set<std::string> names;
        for (const ParameterDescription &parameter : description.parameters)
            EXPECT_TRUE(names.insert(parameter.name).second)
                << description.keyword << " lists parameter " << parameter.name << " twice";
    }
    for (const auto &entry : object_factory_table())
        EXPECT_EQ(described.count(entry.first), 1u)
            << "keyword " << entry.first << " (src/app/ObjectFactory.cpp) has no entry in "
            << table_file;
    for (const std::string &keyword : described)
        EXPECT_EQ(object_factory_table().count(keyword), 1u)
            << "the entry of " << keyword << " in " << table_file
            << " names no keyword of src/app/ObjectFactory.cpp";
}

// Compares by name from both sides: first each parameter of the table is looked up in the
// reference, then each row of the reference in the table. Types and defaults must agree to the
// letter, apart from the marks and blanks that plain() removes.
TEST(KeywordTableTest, ReferenceDocumentsEveryParameterWithTheSameTypeAndDefault) {
    const std::map<std::string, DocumentedKeyword> documented = reference_keywords();
    // If the reference cannot be read, this gives one failure in place of one for each keyword.
    ASSERT_FALSE(documented.empty());
    for (const KeywordDescription &description : keyword_table()) {
        const auto heading = documented.find(description.keyword);
        if (heading == documented.end()) {
            // Records the failure and goes on, so one run reports all the gaps and not just the
            // first.
            ADD_FAILURE() << "docs/reference.md has no heading \"### " << description.keyword
                          << "\"";
            continue;
        }
        const std::map<std::string, DocumentedParameter> &rows = heading->second.parameters;
        for (const ParameterDescription &parameter : description.parameters) {
            const auto row = rows.find(parameter.name);
            if (row == rows.end()) {
                ADD_FAILURE() << "docs/reference.md, ### " << description.keyword << " (line "
                              << heading->second.line << "): no row for parameter \""
                              << parameter.name << "\", which " << table_file << " lists";
                continue;
            }
            EXPECT_EQ(row->second.type, parameter.type)
                << "type of " << description.keyword << " \"" << parameter.name
                << "\": docs/reference.md line " << row->second.line << " vs " << table_file;
            EXPECT_EQ(row->second.default_value, parameter.default_value)
                << "default of " << description.keyword << " \"" << parameter.name
                << "\": docs/reference.md line " << row->second.line << " vs " << table_file;
        }
        // The other direction: a row left behind after a parameter was removed or renamed. The
        // rows include the shared ones, so a shared row must be valid for each keyword that refers
        // to it.
        for (const auto &row : rows) {
            const bool listed = std::any_of(
                description.parameters.begin(), description.parameters.end(),
                [&](const ParameterDescription &parameter) { return parameter.name == row.first; });
            EXPECT_TRUE(listed) << "docs/reference.md line " << row.second.line << ": parameter \""
                                << row.first << "\" of " << description.keyword << " has no row in "
                                << table_file;
        }
    }
    // This lookup ignores case, unlike the exact find() above. A heading that differs from its
    // keyword in case alone passes here and is reported above as missing.
    for (const auto &heading : documented)
        EXPECT_NE(find_keyword_description(heading.first), nullptr)
            << "docs/reference.md line " << heading.second.line << ": heading ### " << heading.first
            << " names no keyword of " << table_file;
}

// Every parameter written in the configurations users copy and in the echoes the program
// wrote (golden runs) is in the table, so the table cannot drift from what the code reads.
TEST(KeywordTableTest, EveryParameterOfTheExamplesAndEchoesIsDescribed) {
    std::vector<fs::path> files;
    for (const char *folder : {"examples", "tests/e2e/golden"})
        for (const auto &entry : fs::recursive_directory_iterator(source_dir / folder))
            if (entry.is_regular_file() && entry.path().extension() == ".txt")
                files.push_back(entry.path());
    int checked = 0;
    for (const fs::path &file : files) {
        // The block that the lines belong to; null outside a block and below a header that the
        // table does not know, whose lines are then skipped.
        const KeywordDescription *block = nullptr;
        int number = 0;
        for (const std::string &line : lines_of(file)) {
            ++number;
            const size_t first = line.find_first_not_of(" \t\r");
            // A blank line ends the block. A line holding just a carriage return counts as blank,
            // so files with Windows line ends work too.
            if (first == std::string::npos) {
                block = nullptr;
                continue;
            }
            // Tested before the header case, since a "#" in the first column would otherwise be
            // taken for a keyword. The block stays open across the comment.
            if (line[first] == '#')
                continue;
            if (first == 0) {
                // Without a blank in the line, find() gives npos and the whole line is the
                // keyword.
                block = find_keyword_description(line.substr(0, line.find(' ')));
                continue;
            }
            if (!block)
                continue;
            // For "    seed = 5", first is 4 and the "=" is at 9, so five characters, "seed ", are
            // taken and the blank is trimmed next. Without a "=", the rest of the line is taken.
            std::string name = line.substr(first, line.find('=') - first);
            name.erase(name.find_last_not_of(" \t\r") + 1);
            const bool described =
                std::any_of(block->parameters.begin(), block->parameters.end(),
                            [&](const ParameterDescription &p) { return p.name == name; });
            EXPECT_TRUE(described)
                << fs::relative(file, source_dir).string() << " line " << number << ": parameter \""
                << name << "\" of " << block->keyword << " has no row in " << table_file;
            ++checked;
        }
    }
    // Wrong folders or a reader that skips too much would leave nothing to check and let the test
    // pass; this lower bound prevents that.
    EXPECT_GT(checked, 200);
}

TEST(KeywordTableTest, SuggestsTheClosestName) {
    struct Case {
        std::string keyword;
        std::string unknown;
        std::string suggestion; ///< empty: nothing is close enough
    };
    // The unknown names include swapped letters (popualtion), a missing plural, and a mere
    // beginning: "update" is five letters short of "update_step". Names with nothing near them
    // must get no suggestion.
    const std::vector<Case> cases = {
        {"PopulationConfigGenerator_ConstantSize", "generations", "generation_count"},
        {"PopulationConfigGenerator_ConstantSize", "popualtion_size", "population_size"},
        {"PopulationConfigGenerator_ConstantSize", "chromosome_length", "chromosome_lengths"},
        {"Reporter_HaplotypeFrequencies", "update", "update_step"},
        {"SimulatorConfig", "reporters", "reporter"},
        {"SimulatorConfig", "colour", ""},
        {"Locus", "x", ""},
        {"Reporter_Timer", "update_step", ""}, // no parameters at all
        {"NoSuchKeyword", "generations", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(closest_parameter(c.keyword, c.unknown), c.suggestion)
            << c.keyword << " " << c.unknown;

    EXPECT_EQ(closest_keyword("Reporter_AleleFrequencies"), "Reporter_AlleleFrequencies");
    // A difference in case alone still finds the keyword.
    EXPECT_EQ(closest_keyword("reporter_ld"), "Reporter_LD");
    EXPECT_EQ(closest_keyword("Mystery"), "");

    EXPECT_EQ(edit_distance("", "abc"), 3u);
    // Three edits: k to s, e to i, and a g added at the end.
    EXPECT_EQ(edit_distance("kitten", "sitting"), 3u);
    EXPECT_EQ(edit_distance("same", "same"), 0u);
}

TEST(KeywordTableTest, AKeywordIsFoundWhateverItsCase) {
    // The pointers are compared, so each spelling must lead to the same entry and not just to an
    // equal one.
    for (const std::string written : {"reporter_vcf", "REPORTER_VCF", "Reporter_VCF"})
        EXPECT_EQ(find_keyword_description(written), find_keyword_description("Reporter_VCF"))
            << written;
    // The lookup takes whole names; a beginning of a keyword is not enough.
    EXPECT_EQ(find_keyword_description("Reporter_VC"), nullptr);
    EXPECT_EQ(closest_keyword("reporter_vcf"), "Reporter_VCF");
}

// Every reporter's description ends with the files it writes; kinds that write none have none.
TEST(KeywordTableTest, ReportersNameTheirOutputFiles) {
    for (const KeywordDescription &description : keyword_table()) {
        SCOPED_TRACE(description.keyword);
        const std::string files = output_files_of(description.keyword);
        const std::string text = keyword_description_text(description);
        // rfind() from position 0 can match at the start alone, so this asks whether the keyword
        // begins with "Reporter_".
        if (description.keyword.rfind("Reporter_", 0) == 0) {
            EXPECT_FALSE(files.empty());
        }
        // Comparing the two truth values covers both mistakes: a heading with no files under it,
        // and files that the text leaves out.
        EXPECT_EQ(text.find("\nOutput files:\n") != std::string::npos, !files.empty()) << text;
    }
    EXPECT_EQ(output_files_of("Reporter_Timer"), "timer.txt");
    EXPECT_EQ(output_files_of("Locus"), "");
}

// A runaway word (a line of megabytes) gets no suggestion, and messages show only its start.
TEST(KeywordTableTest, SearchesAndMessagesStayBoundedForRunawayWords) {
    // The candidate is a single letter longer, so it would be an obvious suggestion. Just the
    // length of the word, one above the limit, prevents it; a word of exactly the limit still gets
    // one.
    const std::string long_word(closest_name_limit + 1, 'a');
    EXPECT_EQ(closest_name(long_word, {long_word + "b"}), "");
    const std::string at_limit(closest_name_limit, 'a');
    EXPECT_EQ(closest_name(at_limit, {at_limit + "b"}), at_limit + "b");
    EXPECT_EQ(shown_text("short"), "short");
    // 200 bytes are shown in full. Beyond that, the first 200 are followed by the full size.
    EXPECT_EQ(shown_text(std::string(200, 'x')), std::string(200, 'x'));
    EXPECT_EQ(shown_text(std::string(1000, 'x')), std::string(200, 'x') + "... (1000 bytes)");
}

TEST(KeywordTableTest, DescriptionTextShowsTypesDefaultsAndMeanings) {
    const KeywordDescription *ld = find_keyword_description("Reporter_LD");
    // Stops the test here, since the pointer is dereferenced below.
    ASSERT_NE(ld, nullptr);
    const std::string text = keyword_description_text(*ld);
    // The summary and the heading must open the text, hence the position 0 and not a search
    // anywhere.
    EXPECT_EQ(text.rfind("Reporter_LD: " + ld->summary + "\n\nParameters:\n", 0), 0u) << text;
    for (const ParameterDescription &parameter : ld->parameters) {
        EXPECT_NE(text.find("  " + parameter.name + " = " + parameter.type), std::string::npos);
        EXPECT_NE(text.find("      " + parameter.meaning + "\n"), std::string::npos);
    }
    // The line end is part of the searched text, so nothing may follow the default.
    EXPECT_NE(keyword_description_text(*find_keyword_description("Distribution_Normal"))
                  .find("  variance = number; default: 1\n"),
              std::string::npos);
    EXPECT_NE(keyword_description_text(*find_keyword_description("Reporter_Timer"))
                  .find("No parameters."),
              std::string::npos);

    const std::string list = keyword_list_text();
    std::istringstream is(list);
    size_t lines = 0;
    // Line n of the list must belong to entry n of the table, so the order is checked along with
    // the names.
    for (std::string line; std::getline(is, line); ++lines)
        EXPECT_EQ(line.rfind(keyword_table()[lines].keyword + "  ", 0), 0u) << line;
    // A list that stops early would pass the loop; the count catches it.
    EXPECT_EQ(lines, keyword_table().size());
}

} // namespace
