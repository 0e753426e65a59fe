// The bounded line reader under every reader of user files: the lines std::getline would give,
// or, at the first line beyond the limit or holding a NUL byte, the error naming that line.
// The first input byte chooses the limit (1 to 64), so that overlong lines are met often.

#include "FuzzSupport.hpp"

#include "core/LineReader.hpp"

#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0)
        return 0;
    const size_t limit = 1 + data[0] % 64;
    const std::string text = fuzz::text(data + 1, size - 1);

    // What the reader must do, line by line: the NUL check comes before the length check of
    // the same character.
    std::vector<std::string> expected;
    std::string expected_error;
    size_t start = 0;
    for (uint64_t number = 1; start < text.size() && expected_error.empty(); ++number) {
        const size_t end = std::min(text.find('\n', start), text.size());
        const std::string line = text.substr(start, end - start);
        const size_t nul = line.find('\0');
        if (nul != std::string::npos && nul <= limit)
            expected_error = "[Reader] NUL byte in line " + std::to_string(number) +
                             " of file f: not a text file";
        else if (line.size() > limit)
            expected_error = "[Reader] Line " + std::to_string(number) +
                             " of file f is longer than " + std::to_string(limit) + " bytes";
        else
            expected.push_back(line);
        start = end + 1;
    }

    std::istringstream in(text);
    LineReader reader(in, "Reader", "f", limit);
    std::vector<std::string> lines;
    std::string error;
    try {
        for (std::string line; reader.next(line);)
            lines.push_back(line);
    } catch (const std::runtime_error &e) {
        error = e.what();
    }
    fuzz::require(error == expected_error, "the line reader's error is not the expected one");
    fuzz::require(lines == expected, "the line reader's lines differ from the text's lines");
    return 0;
}
