// Parameters line parsing and the typed reads of every value it yields.

#include "FuzzSupport.hpp"

#include "core/Parameters.hpp"

#include <sstream>
#include <stdexcept>

// Splits the input at line breaks and feeds each piece to one Parameters object, so entries of
// many lines gather in it before the checks start.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Parameters parameters;
    std::istringstream lines(fuzz::text(data, size));
    std::string line;
    while (std::getline(lines, line))
        parameters.parse(line);

    // A name given several times has several entries, so its reads below are repeated once per
    // entry.
    for (const auto &entry : parameters) {
        fuzz::require(!entry.first.empty(), "an entry has an empty name");
        const std::string &name = entry.first;
        // Text that does not convert may throw, which is an accepted answer. Separate try blocks
        // keep one refusal from skipping the types after it.
        try {
            parameters.value<double>(name);
        } catch (const std::exception &) {
        }
        try {
            parameters.value<unsigned int>(name);
        } catch (const std::exception &) {
        }
        try {
            parameters.value<int>(name);
        } catch (const std::exception &) {
        }
        try {
            parameters.value<unsigned long>(name);
        } catch (const std::exception &) {
        }
        try {
            parameters.value<bool>(name);
        } catch (const std::exception &) {
        }
        // These reads stand outside any try block, so an exception from them ends the run as a
        // failure.
        parameters.value_vector<double>(name);
        parameters.value_vector<std::string>(name);
        fuzz::require(parameters.values(name).size() == parameters.count(name),
                      "values() disagrees with count()");
    }

    // The text form reads back as the same entries.
    std::ostringstream written;
    written << parameters;
    Parameters reread;
    std::istringstream written_lines(written.str());
    while (std::getline(written_lines, line))
        reread.parse(line);
    // The cast selects the comparison of std::multimap, which also compares the order of entries
    // sharing a name.
    fuzz::require(static_cast<const std::multimap<std::string, std::string> &>(reread) ==
                      static_cast<const std::multimap<std::string, std::string> &>(parameters),
                  "the text form does not read back as the same entries");
    return 0;
}
