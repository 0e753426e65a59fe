#ifndef VARSK_APP_KEYWORDTABLE_HPP
#define VARSK_APP_KEYWORDTABLE_HPP

// What every configuration keyword is and which parameters it reads: the one description that
// `varsk --list-keywords`, `varsk --describe`, the unused-parameter hints and docs/reference.md
// (held to it by a test) all come from. Object creation stays in ObjectFactory; a test keeps
// the two keyword sets equal.

#include <string>
#include <vector>

struct ParameterDescription {
    std::string name;          ///< exactly as written in a configuration block
    std::string type;          ///< what the value is, in the reference's words
    std::string default_value; ///< "required", "none", a value, or empty when it has none
    std::string meaning;
};

struct KeywordDescription {
    std::string keyword;
    std::string summary; ///< one line, no final period
    std::vector<ParameterDescription> parameters;
};

/// Every keyword, in the order of docs/reference.md.
const std::vector<KeywordDescription>& keyword_table();

/// The result files the objects of a keyword write, in the reference's words ("timer.txt"),
/// or empty for a keyword whose objects write none.
std::string output_files_of(const std::string& keyword);

/// The description of a keyword, or nullptr when there is none; a keyword that differs only
/// in case ("reporter_vcf") finds its description too.
const KeywordDescription* find_keyword_description(const std::string& keyword);

/// Levenshtein distance between two texts (insertions, deletions, substitutions of bytes).
size_t edit_distance(const std::string& a, const std::string& b);

/// The candidate closest to the word by edit distance, when it is close enough to be a likely
/// misspelling (or the word is a start of it); empty otherwise, and for a word longer than
/// closest_name_limit (so that a runaway line costs no search).
std::string closest_name(const std::string& word, const std::vector<std::string>& candidates);

/// The closest parameter name of the keyword to an unknown name; empty when none is close.
std::string closest_parameter(const std::string& keyword, const std::string& name);

/// The closest keyword to an unknown one; empty when none is close.
std::string closest_keyword(const std::string& keyword);

/// The longest word closest_name looks for.
constexpr size_t closest_name_limit = 256;

/// The text as a message shows it: whole up to 200 bytes, else its first 200 bytes, "..." and
/// its length.
std::string shown_text(const std::string& text);

/// Lines "Keyword  summary", one per keyword, names aligned.
std::string keyword_list_text();

/// The keyword's summary and one entry per parameter with its type, default and meaning.
std::string keyword_description_text(const KeywordDescription& description);

#endif
