// Kernel libraries: shared objects that bring kernels of their own into the
// selection lists (include/rect2polar/kernel.h is their interface). Only a
// file the user names is loaded: no search path, no environment variable.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

namespace r2p {

// Raised for a library that cannot be used; the message names the file and
// the reason in one line.
class EKernelLibraryError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The longest kernel name a library may list.
inline constexpr std::size_t MaxKernelNameLength = 64;

// Loads the library at path, checks its list (ABI version, names,
// precisions, functions) and appends its kernels to their precisions' lists.
// Nothing is added unless every entry is sound. Returns the number added.
// shownAs, when given, names the library in messages and in the entries'
// Source instead of the file (a worker loads the program's copy through
// /proc/self/fd/N).
std::size_t LoadKernelLibrary(const std::string& file, const std::string& shownAs = {});

// Loads every library in order, as the --kernels options name them.
void LoadKernelLibraries(const std::vector<std::string>& paths);

} // namespace r2p
