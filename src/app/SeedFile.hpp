#ifndef VARSK_APP_SEEDFILE_HPP
#define VARSK_APP_SEEDFILE_HPP

// Replacing the seed file as one step: the text goes to a temporary file of a unique name
// beside it, which is then renamed over it. Runs sharing a working directory never write into
// each other's temporary file, a reader never sees a half-written seed, and the stop signals
// are held back meanwhile so that a stop cannot leave the temporary file behind.

#include <sys/types.h>
#include <unistd.h>

#include <cstddef>
#include <string>

namespace SeedFile {

/// The call that writes bytes to a descriptor: ::write, or a stand-in that tests give.
using WriteCall = ssize_t (*)(int descriptor, const void *bytes, size_t count);

/// Writes the text to the file at path (in the working directory when relative), replacing
/// it at once; false when it could not be written, with the file then unchanged.
bool write(const std::string &path, const std::string &text, WriteCall write_call = ::write);

} // namespace SeedFile

#endif
