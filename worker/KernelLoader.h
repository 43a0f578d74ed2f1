// The loader of a kernel library, for the worker alone: it runs the
// library's start-up code in the calling process. Only a file named is
// loaded: no search path, no environment variable.
#pragma once

#include "kernels/Catalogue.h"
#include "kernels/KernelLibrary.h"
#include "kernels/KernelRunner.h"

#include <cstddef>
#include <string>

namespace r2p {

// Loads the library at path, checks its list (ABI version, names,
// precisions, functions) and appends its kernels to their precisions' lists.
// Nothing is added unless every entry is sound. Returns the number added.
// shownAs, when given, names the library in messages and in the entries'
// Source instead of the file (the worker loads the program's copy through
// /proc/self/fd/N).
std::size_t LoadKernelLibrary(TCatalogue& catalogue, const std::string& file, const std::string& shownAs = {});

// The array entry (ABI version 2) a loaded library gave a kernel, or null:
// n input records of the precision in, n output records out.
TArrayKernel LoadedArrayEntry(TPrecision precision, const std::string& name);

} // namespace r2p
