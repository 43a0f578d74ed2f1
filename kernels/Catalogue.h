// The catalogue that binds the entries of the three selection lists to
// kernels, the three current-kernel slots, and the alignment digit.
#pragma once

#include "kernels/ComplexDataTypes.h"

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>

enum class TPrecision { Extended, Double, Single };
inline constexpr TPrecision AllPrecisions[] = {TPrecision::Extended, TPrecision::Double, TPrecision::Single};
// "Extended", "Double" or "Single": the spelling of report lines.
const char* PrecisionText(TPrecision precision);

template <class TFunction>
struct TCatalogueEntry {
    const char* Name;
    TFunction Function;
};

std::span<const TCatalogueEntry<TRectToPolExtendedFunction>> ExtendedCatalogue();
std::span<const TCatalogueEntry<TRectToPolDoubleFunction>> DoubleCatalogue();
std::span<const TCatalogueEntry<TRectToPolSingleFunction>> SingleCatalogue();
// Entry texts of a precision's selection list, in list order.
std::span<const char* const> CatalogueNames(TPrecision precision);
// Index of an entry text in a precision's list, or -1.
int CatalogueIndex(TPrecision precision, const std::string& name);

// Current-kernel slots: empty until the main window binds them.
extern TRectToPolExtendedFunction RectToPolExtendedFunction;
extern TRectToPolDoubleFunction RectToPolDoubleFunction;
extern TRectToPolSingleFunction RectToPolSingleFunction;

// Raised for a selection index outside the list; the slot keeps its kernel.
class EInvalidFunctionNumber : public std::runtime_error {
public:
    EInvalidFunctionNumber() : std::runtime_error("Invalid Function Number") {}
};

// Stores the catalogue's kernel for the index into the precision's slot.
void BindKernel(TPrecision precision, int index);

// The last hexadecimal digit (upper case) of an entry address.
std::string AlignmentDigitOfAddress(uintptr_t address);
template <class TFunction>
std::string AlignmentDigit(TFunction kernel)
{
    return AlignmentDigitOfAddress(reinterpret_cast<uintptr_t>(kernel));
}
// The digit of the kernel in the precision's current slot.
std::string CurrentAlignmentDigit(TPrecision precision);
