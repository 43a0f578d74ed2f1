// Kernel libraries: shared objects that bring kernels of their own into the
// selection lists (include/rect2polar/kernel.h is their interface): what the
// programs and the worker share of them. Only the worker loads one
// (worker/KernelLoader.h).
#pragma once

#include <stdexcept>
#include <string>

namespace r2p {

// Raised for a library that cannot be used; the message names the file and
// the reason in one line.
class EKernelLibraryError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The longest kernel name a library may list.
inline constexpr std::size_t MaxKernelNameLength = 64;

} // namespace r2p
