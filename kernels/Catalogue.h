// The catalogue that binds the entries of the three selection lists to
// kernels, the three current-kernel slots, and the alignment digit.
#pragma once

#include "kernels/ComplexDataTypes.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>

namespace r2p {

enum class TPrecision { Extended, Double, Single };
inline constexpr TPrecision AllPrecisions[] = {TPrecision::Extended, TPrecision::Double, TPrecision::Single};
// "Extended", "Double" or "Single": the spelling of report lines.
const char* PrecisionText(TPrecision precision);

template <class TFunction>
struct TCatalogueEntry {
    const char* Name;
    TFunction Function;
    // Path of the kernel library that brought the entry; null for the
    // kernels built into the program.
    const char* Source = nullptr;
    // The alignment digit of a kernel whose code lies elsewhere (a loaded
    // kernel, which runs only in its worker), as the worker saw it; '\0'
    // when Function is the kernel itself.
    char Digit = '\0';
};

std::span<const TCatalogueEntry<TRectToPolExtendedFunction>> ExtendedCatalogue();
std::span<const TCatalogueEntry<TRectToPolDoubleFunction>> DoubleCatalogue();
std::span<const TCatalogueEntry<TRectToPolSingleFunction>> SingleCatalogue();
// Entry texts of a precision's selection list, in list order.
std::span<const char* const> CatalogueNames(TPrecision precision);
// Index of an entry text in a precision's list, or -1.
int CatalogueIndex(TPrecision precision, const std::string& name);
// Library path of an entry, or null for a built-in kernel.
const char* CatalogueSource(TPrecision precision, int index);
// Number of built-in entries of a precision's list; entries added by kernel
// libraries follow them.
std::size_t BuiltInCount(TPrecision precision);

// Appends a kernel to its precision's list, after the built-in entries and
// those added before. The name and source must outlive the program's use of
// the catalogue. Raises std::invalid_argument for an empty name or one the
// list already has. Called only before any list is shown or bound.
void AddCatalogueEntry(const char* name, TRectToPolExtendedFunction function, const char* source, char digit = '\0');
void AddCatalogueEntry(const char* name, TRectToPolDoubleFunction function, const char* source, char digit = '\0');
void AddCatalogueEntry(const char* name, TRectToPolSingleFunction function, const char* source, char digit = '\0');

// Removes every entry that kernel libraries added (before they are loaded
// again from their files); a slot bound to one of them counts as unbound.
void RemoveAddedCatalogueEntries();

// Replaces the function of an entry that a kernel library added: the kernel
// worker puts a wrapper in front of the library's function. Raises
// EInvalidFunctionNumber for a built-in entry or an index off the list.
void SetCatalogueFunction(int index, TRectToPolExtendedFunction function);
void SetCatalogueFunction(int index, TRectToPolDoubleFunction function);
void SetCatalogueFunction(int index, TRectToPolSingleFunction function);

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
// The list index last bound into the precision's slot; -1 before any.
int BoundIndex(TPrecision precision);

// The last hexadecimal digit (upper case) of an entry address.
std::string AlignmentDigitOfAddress(uintptr_t address);
template <class TFunction>
std::string AlignmentDigit(TFunction kernel)
{
    return AlignmentDigitOfAddress(reinterpret_cast<uintptr_t>(kernel));
}
// The digit of the kernel in the precision's current slot.
std::string CurrentAlignmentDigit(TPrecision precision);
// The digit of an entry of a precision's list (its Digit when set).
std::string EntryAlignmentDigit(TPrecision precision, int index);

} // namespace r2p
