#include "variants/MSFormat.hpp"

#include "core/LineReader.hpp"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace {

/// The site count of a "segsites:" line; anything but a plain unsigned number is refused, so
/// that a negative or garbled count never becomes a huge one.
size_t parse_site_count(const std::string &text) {
    const bool digits_only = !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return c >= '0' && c <= '9';
    });
    if (!digits_only || text.size() > 18)
        throw std::runtime_error("[operator>>(MSFormat)] Invalid segsites: " + text);
    return static_cast<size_t>(std::stoull(text));
}

} // namespace

MSFormat::MSFormat(const std::string &filename) {
    if (filename.empty())
        return;
    std::error_code error;
    std::ifstream is;
    if (!std::filesystem::is_directory(filename, error))
        is.open(filename);
    if (!is.is_open())
        throw std::runtime_error("[MSFormat] Unable to open file " + filename);
    read_ms(is, *this, filename);
}

std::istream &operator>>(std::istream &is, MSFormat &ms) { return read_ms(is, ms, ""); }

std::istream &read_ms(std::istream &is, MSFormat &ms, const std::string &filename) {
    ms.positions.clear();
    ms.sequences.clear();
    size_t site_count = 0;
    bool positions_read = false;
    std::string line;
    uint64_t bytes_read = 0; // the text of the sample so far, line ends included
    LineReader lines(is, "MSFormat", filename, LineReader::data_line_limit);
    while (is.good()) {
        if (!lines.next(line))
            break;
        bytes_read += line.size() + 1;
        std::istringstream line_stream(line);
        std::string token;
        line_stream >> token;
        if (token == "segsites:") {
            std::string count_text;
            line_stream >> count_text;
            site_count = parse_site_count(count_text);
            positions_read = false;
            ms.positions.clear();
            continue;
        }
        if (site_count == 0)
            continue;
        if (token == "positions:") {
            std::vector<double> positions;
            double position = 0;
            while (line_stream >> position)
                positions.push_back(position);
            if (positions.size() != site_count)
                throw std::runtime_error(
                    "[operator>>(MSFormat)] Position count doesn't match segsites.");
            ms.positions = std::move(positions);
            positions_read = true;
            continue;
        }
        if (token.empty())
            break;
        ms.sequences.push_back(token);
    }
    // Without a positions line the sites sit at position 0; a count too large to hold is an
    // error of the file, not of the machine.
    if (!positions_read) {
        // Without positions only the haplotype lines can describe the sites, one character
        // each: a count beyond the text read cannot be data, and would allocate gigabytes.
        if (site_count > bytes_read)
            throw std::runtime_error("[operator>>(MSFormat)] Invalid segsites: " +
                                     std::to_string(site_count));
        try {
            ms.positions.assign(site_count, 0.0);
        } catch (const std::exception &) {
            throw std::runtime_error("[operator>>(MSFormat)] Invalid segsites: " +
                                     std::to_string(site_count));
        }
    }
    return is;
}
