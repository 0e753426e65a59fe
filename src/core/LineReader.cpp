/*
 * Reads lines straight from the stream buffer, one character at a time, so that the length limit
 * and the NUL check apply before a character is stored. Each way of ending also sets the stream's
 * state bits, so a caller that goes on after an error or the last line gets false from the next
 * call.
 */
#include "core/LineReader.hpp"

#include <stdexcept>
#include <utility>

LineReader::LineReader(std::istream &is, std::string who, std::string file_name, std::size_t limit)
    : is_(is), who_(std::move(who)), file_name_(std::move(file_name)), limit_(limit) {}

std::string LineReader::where() const {
    std::string text = "line " + std::to_string(line_number_);
    if (!file_name_.empty())
        text += " of file " + file_name_;
    return text;
}

bool LineReader::next(std::string &line) {
    line.clear();
    // The true keeps leading white space, which the sentry would otherwise skip.
    const std::istream::sentry sentry(is_, true);
    if (!sentry)
        return false;
    std::streambuf &buffer = *is_.rdbuf();
    // Counted before reading, so that errors name the line in progress; taken back below when the
    // stream ends without another character.
    ++line_number_;
    bool any = false;
    for (;;) {
        std::streambuf::int_type c;
        try {
            c = buffer.sbumpc();
        } catch (...) {
            // What std::getline does with a read error (a directory, an I/O error): the
            // stream goes bad and the reading ends.
            is_.setstate(std::ios::badbit);
            return false;
        }
        if (std::streambuf::traits_type::eq_int_type(c, std::streambuf::traits_type::eof())) {
            // A last line without a line end still counts as read: only eofbit is set and the
            // result is true.
            is_.setstate(any ? std::ios::eofbit : std::ios::eofbit | std::ios::failbit);
            if (!any)
                --line_number_;
            return any;
        }
        any = true;
        const char character = std::streambuf::traits_type::to_char_type(c);
        if (character == '\n')
            return true;
        if (character == '\0') {
            is_.setstate(std::ios::failbit);
            throw std::runtime_error("[" + who_ + "] NUL byte in " + where() + ": not a text file");
        }
        // The line end was handled above, so a line of exactly limit_ bytes passes and one more
        // byte throws.
        if (line.size() >= limit_) {
            is_.setstate(std::ios::failbit);
            throw std::runtime_error("[" + who_ + "] Line " + std::to_string(line_number_) +
                                     (file_name_.empty() ? "" : " of file " + file_name_) +
                                     " is longer than " + std::to_string(limit_) + " bytes");
        }
        line.push_back(character);
    }
}
