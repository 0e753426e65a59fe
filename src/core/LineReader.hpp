#ifndef VARSK_CORE_LINEREADER_HPP
#define VARSK_CORE_LINEREADER_HPP

// LineReader: std::getline for the text files a user names (configurations, includes, ms
// files, genetic maps, population config files, population dumps). A line longer than the
// reader's limit or holding a NUL byte ends the reading with the file and line number, so
// that /dev/zero, a binary file or a runaway generator never fills memory one line at a time.
// It reads the stream once, front to back, so pipes and process substitution work as before.

#include <cstddef>
#include <cstdint>
#include <istream>
#include <string>

class LineReader {
public:
    /// Bound for configuration-like files: a parameter line, a population line.
    static constexpr std::size_t text_line_limit = std::size_t(16) << 20;
    /// Bound for data files whose lines grow with the data: ms haplotypes, population dumps.
    static constexpr std::size_t data_line_limit = std::size_t(256) << 20;

    /// who is the bracketed name of the errors; file_name may be empty when unknown.
    LineReader(std::istream &is, std::string who, std::string file_name, std::size_t limit);

    /// Reads the next line without its line end, as std::getline does; false at the end of
    /// the stream. Throws "[who] Line N of file F ..." for an overlong line or a NUL byte.
    bool next(std::string &line);

    /// The number of the line last read, counted from 1.
    uint64_t line_number() const { return line_number_; }
    /// "line N of file F" (or "line N" without a file name), for messages of the caller.
    std::string where() const;

    std::istream &stream() { return is_; }

private:
    std::istream &is_;
    std::string who_;
    std::string file_name_;
    std::size_t limit_;
    uint64_t line_number_ = 0;
};

#endif
