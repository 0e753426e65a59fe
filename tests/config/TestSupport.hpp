#ifndef VARSK_TESTS_CONFIG_TESTSUPPORT_HPP
#define VARSK_TESTS_CONFIG_TESTSUPPORT_HPP

// Helpers shared by the unit tests: a fresh temporary working directory, and the capture of
// what a piece of code writes to standard output or standard error.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace test_support {

/// A new empty directory under the system's temporary directory, removed with its content on
/// destruction. With enter set it is also the working directory for the object's lifetime.
class TemporaryDirectory {
public:
    explicit TemporaryDirectory(bool enter = true) {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "varsk_test_XXXXXX").string();
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        if (!mkdtemp(buffer.data()))
            throw std::runtime_error("[TemporaryDirectory] mkdtemp failed");
        path_ = buffer.data();
        if (enter) {
            previous_ = std::filesystem::current_path();
            std::filesystem::current_path(path_);
        }
    }
    ~TemporaryDirectory() {
        std::error_code error;
        if (!previous_.empty())
            std::filesystem::current_path(previous_, error);
        std::filesystem::remove_all(path_, error);
    }
    TemporaryDirectory(const TemporaryDirectory &) = delete;
    TemporaryDirectory &operator=(const TemporaryDirectory &) = delete;

    const std::filesystem::path &path() const { return path_; }

    /// Writes text to the file at the path relative to the directory; returns the full path.
    std::filesystem::path write(const std::string &relative, const std::string &text) const {
        const std::filesystem::path file = path_ / relative;
        std::filesystem::create_directories(file.parent_path());
        std::ofstream os(file, std::ios::binary);
        os << text;
        return file;
    }

private:
    std::filesystem::path path_;
    std::filesystem::path previous_;
};

/// The whole content of a file, or an empty text when it cannot be read.
inline std::string read_file(const std::filesystem::path &path) {
    std::ifstream is(path, std::ios::binary);
    std::ostringstream os;
    os << is.rdbuf();
    return os.str();
}

/// Redirects a standard stream into a buffer while the object lives.
class StreamCapture {
public:
    explicit StreamCapture(std::ostream &stream) : stream_(stream), old_(stream.rdbuf()) {
        stream_.rdbuf(buffer_.rdbuf());
    }
    ~StreamCapture() { stream_.rdbuf(old_); }
    StreamCapture(const StreamCapture &) = delete;
    StreamCapture &operator=(const StreamCapture &) = delete;

    std::string text() const { return buffer_.str(); }

private:
    std::ostream &stream_;
    std::streambuf *old_;
    std::ostringstream buffer_;
};

} // namespace test_support

#endif
