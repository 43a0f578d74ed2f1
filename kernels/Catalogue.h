// The catalogue of the three selection lists (a value), the three
// current-kernel slots it binds, and the alignment digit.
#pragma once

#include "kernels/ComplexDataTypes.h"

#include <cstddef>
#include <cstdint>
#include <memory>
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
    // A loaded kernel whose library gives it an array entry as well.
    bool ArrayEntry = false;
};

// The three selection lists of a program as a value: the built-in kernels,
// then those that kernel libraries added. A program makes one and passes it
// to whoever needs it (the window's core, the verbs, the worker); a test
// makes its own. It holds its entries' names and paths itself, so it can
// be moved but not copied.
class TCatalogue {
public:
    TCatalogue(); // the built-in kernels only
    ~TCatalogue();
    TCatalogue(TCatalogue&&) noexcept;
    TCatalogue& operator=(TCatalogue&&) noexcept;
    TCatalogue(const TCatalogue&) = delete;
    TCatalogue& operator=(const TCatalogue&) = delete;

    std::span<const TCatalogueEntry<TRectToPolExtendedFunction>> Extended() const;
    std::span<const TCatalogueEntry<TRectToPolDoubleFunction>> Double() const;
    std::span<const TCatalogueEntry<TRectToPolSingleFunction>> Single() const;
    // Entry texts of a precision's selection list, in list order.
    std::span<const char* const> Names(TPrecision precision) const;
    int Size(TPrecision precision) const;
    // Index of an entry text in a precision's list, or -1.
    int Index(TPrecision precision, const std::string& name) const;
    // Library path of an entry, or null for a built-in kernel (or an index off the list).
    const char* Source(TPrecision precision, int index) const;
    // Number of built-in entries of a precision's list; entries added by
    // kernel libraries follow them.
    std::size_t BuiltInCount(TPrecision precision) const;
    // The digit of an entry (its Digit when set); empty off the list.
    std::string EntryDigit(TPrecision precision, int index) const;

    // Appends a kernel to its precision's list, after the built-in entries
    // and those added before. Raises std::invalid_argument for an empty
    // name or one the list already has.
    void Add(const std::string& name, TRectToPolExtendedFunction function, const std::string& source, char digit = '\0',
             bool arrayEntry = false);
    void Add(const std::string& name, TRectToPolDoubleFunction function, const std::string& source, char digit = '\0',
             bool arrayEntry = false);
    void Add(const std::string& name, TRectToPolSingleFunction function, const std::string& source, char digit = '\0',
             bool arrayEntry = false);
    // Whether an entry has an array entry (false off the list).
    bool ArrayEntry(TPrecision precision, int index) const;
    // Removes every entry that kernel libraries added (before they are
    // loaded again from their files); a slot bound to one of them counts as
    // unbound.
    void RemoveAdded();
    // Replaces the function of an entry that a kernel library added: the
    // kernel worker puts a wrapper in front of the library's function.
    // Raises EInvalidFunctionNumber for a built-in entry or an index off the list.
    void SetFunction(int index, TRectToPolExtendedFunction function);
    void SetFunction(int index, TRectToPolDoubleFunction function);
    void SetFunction(int index, TRectToPolSingleFunction function);

    // Stores the entry's kernel into the precision's slot (and what the
    // slot now holds into BoundEntry). Raises EInvalidFunctionNumber for an
    // index outside the list; the slot keeps its kernel.
    void Bind(TPrecision precision, int index) const;

private:
    struct TLists;
    std::unique_ptr<TLists> lists_;
};

// The entries of a precision's list, for code written for one precision.
template <TPrecision P>
auto EntriesOf(const TCatalogue& catalogue)
{
    if constexpr (P == TPrecision::Extended)
        return catalogue.Extended();
    else if constexpr (P == TPrecision::Double)
        return catalogue.Double();
    else
        return catalogue.Single();
}

// Current-kernel slots: empty until the main window binds them.
extern TRectToPolExtendedFunction RectToPolExtendedFunction;
extern TRectToPolDoubleFunction RectToPolDoubleFunction;
extern TRectToPolSingleFunction RectToPolSingleFunction;

// Raised for a selection index outside the list; the slot keeps its kernel.
class EInvalidFunctionNumber : public std::runtime_error {
public:
    EInvalidFunctionNumber() : std::runtime_error("Invalid Function Number") {}
};

// What a precision's slot was last bound to (TCatalogue::Bind): the list
// index (-1 before any, or after the entries it came from were removed),
// the entry's name and library path (empty for a built-in kernel), its
// alignment digit ('\0' when the function is the kernel itself) and the
// function stored.
struct TBoundEntry {
    int Index = -1;
    std::string Name;
    std::string Source;
    char Digit = '\0';
    const void* Function = nullptr;
    bool ArrayEntry = false;
};
const TBoundEntry& BoundEntry(TPrecision precision);
// BoundEntry(precision).Index.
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

} // namespace r2p
