/*
 * Keeps one list of kernels per precision, built-in entries first and added ones behind them, and
 * makes a chosen entry the current kernel of its precision. The lists belong to a TCatalogue
 * object, while the bound entries are static and shared by all catalogues. A caller looks up an
 * index by name, and Bind copies that entry's function into the precision's slot and its details
 * into the bound record. Later changes to a list do not reach the slot until Bind runs again.
 */
#include "kernels/Catalogue.h"

#include "kernels/Kernels.h"
#include "kernels/PrecisionTraits.h"

#include <array>
#include <deque>
#include <cstdio>
#include <stdexcept>
#include <vector>

namespace r2p {

// Null at the start, so a call through one of these needs a kernel assigned first.
TRectToPolExtendedFunction RectToPolExtendedFunction = nullptr;
TRectToPolDoubleFunction RectToPolDoubleFunction = nullptr;
TRectToPolSingleFunction RectToPolSingleFunction = nullptr;

namespace {
// Overload sets need the signature spelled out to take one member's address.
template <class TFunction>
constexpr TFunction Pick(TFunction f) { return f; }

using TE = TRectToPolExtendedFunction;
using TD = TRectToPolDoubleFunction;
using TS = TRectToPolSingleFunction;

const std::array<TCatalogueEntry<TE>, 5> ExtendedEntries{{
    {"RegtToPolMQSPas1", Pick<TE>(RegtToPolMQSPas1)},
    {"RegtToPolMQSIA32_1", Pick<TE>(RegtToPolMQSIA32_1)},
    {"RectToPol_WEV_PAS", Pick<TE>(RectToPol_WEV_PAS)},
    {"RectToPol_WEV_IA32", Pick<TE>(RectToPol_WEV_IA32)},
    {"RectToPol_WEV_IA32_2", Pick<TE>(RectToPol_WEV_IA32_2)},
}};
const std::array<TCatalogueEntry<TD>, 5> DoubleEntries{{
    {"RegtToPolMQSPas1", Pick<TD>(RegtToPolMQSPas1)},
    {"RegtToPolMQSIA32_1", Pick<TD>(RegtToPolMQSIA32_1)},
    {"RectToPol_WEV_PAS", Pick<TD>(RectToPol_WEV_PAS)},
    {"RectToPol_WEV_IA32", Pick<TD>(RectToPol_WEV_IA32)},
    {"RectToPol_WEV_IA32_2", Pick<TD>(RectToPol_WEV_IA32_2)},
}};
// Only this list has RegtToPolMQSIA32_2, at index 2, which moves RectToPol_WEV_PAS to index 3 from
// 2 in the other lists. An index therefore has a meaning only together with its precision.
const std::array<TCatalogueEntry<TS>, 6> SingleEntries{{
    {"RegtToPolMQSPas1", Pick<TS>(RegtToPolMQSPas1)},
    {"RegtToPolMQSIA32_1", Pick<TS>(RegtToPolMQSIA32_1)},
    {"RegtToPolMQSIA32_2", Pick<TS>(RegtToPolMQSIA32_2)},
    {"RectToPol_WEV_PAS", Pick<TS>(RectToPol_WEV_PAS)},
    {"RectToPol_WEV_IA32", Pick<TS>(RectToPol_WEV_IA32)},
    {"RectToPol_WEV_IA32_2", Pick<TS>(RectToPol_WEV_IA32_2)},
}};

// A precision's selection list: the built-in entries, then those that kernel
// libraries added, with the entry texts alongside for Names. The strings of
// added entries live in Strings, whose elements never move.
template <class TFunction>
struct TList {
    // Names[i] is the name of Entries[i], so whatever adds or removes an element must do it in
    // both vectors.
    std::vector<TCatalogueEntry<TFunction>> Entries;
    std::vector<const char*> Names;
    // Doubles as the index of the first added entry: RemoveAdded cuts from here and Replace
    // refuses anything below it.
    std::size_t BuiltIn;
    std::deque<std::string> Strings;

    template <std::size_t N>
    explicit TList(const std::array<TCatalogueEntry<TFunction>, N>& builtIn)
        : Entries(builtIn.begin(), builtIn.end()), BuiltIn(N)
    {
        for (const auto& e : Entries)
            Names.push_back(e.Name);
    }

    // Both checks come before any change, so a refused name leaves the list as it was. Names have
    // to be unique because Index returns the first match and could never reach a second one.
    void Add(const std::string& name, TFunction function, const std::string& source, char digit, bool arrayEntry)
    {
        if (name.empty())
            throw std::invalid_argument("empty kernel name");
        for (const char* n : Names)
            if (n == name)
                throw std::invalid_argument("the list already has a kernel named '" + name + "'");
        // The entries keep bare pointers into these strings. A short string may hold its text
        // inside the object itself, so a container that moved its elements would leave the
        // pointers dangling.
        const char* kept = Strings.emplace_back(name).c_str();
        const char* from = Strings.emplace_back(source).c_str();
        Entries.push_back({kept, function, from, digit, arrayEntry});
        Names.push_back(kept);
    }

    // Entries and names go before the strings they point into.
    void RemoveAdded()
    {
        Entries.erase(Entries.begin() + static_cast<std::ptrdiff_t>(BuiltIn), Entries.end());
        Names.erase(Names.begin() + static_cast<std::ptrdiff_t>(BuiltIn), Names.end());
        Strings.clear();
    }

    // Exchanges the function of an added entry and keeps its name, source and digit. With 5
    // built-in entries and one added, only index 5 is accepted; a negative index already fails the
    // first test.
    void Replace(int index, TFunction function)
    {
        if (index < static_cast<int>(BuiltIn) || static_cast<std::size_t>(index) >= Entries.size())
            throw EInvalidFunctionNumber();
        Entries[static_cast<std::size_t>(index)].Function = function;
    }

    const TCatalogueEntry<TFunction>* At(int index) const
    {
        return index >= 0 && static_cast<std::size_t>(index) < Entries.size() ? &Entries[static_cast<std::size_t>(index)]
                                                                               : nullptr;
    }
};

template <TPrecision P>
const auto& BuiltInEntries()
{
    if constexpr (P == TPrecision::Extended)
        return ExtendedEntries;
    else if constexpr (P == TPrecision::Double)
        return DoubleEntries;
    else
        return SingleEntries;
}

// One record per precision for the whole process, created on first use. The array index relies on
// the TPrecision values being 0, 1 and 2.
TBoundEntry& Bound(TPrecision precision)
{
    static TBoundEntry bound[3];
    return bound[static_cast<int>(precision)];
}
} // namespace

struct TCatalogue::TLists {
    TList<TE> Extended{BuiltInEntries<TPrecision::Extended>()};
    TList<TD> Double{BuiltInEntries<TPrecision::Double>()};
    TList<TS> Single{BuiltInEntries<TPrecision::Single>()};

    template <TPrecision P>
    auto& Of()
    {
        if constexpr (P == TPrecision::Extended)
            return Extended;
        else if constexpr (P == TPrecision::Double)
            return Double;
        else
            return Single;
    }
    template <TPrecision P>
    const auto& Of() const
    {
        // Reuses the selection above; the result is const again on return, so the cast gives
        // callers no way to change a list.
        return const_cast<TLists*>(this)->Of<P>();
    }
    // Runs f on the list of a precision.
    template <class F>
    decltype(auto) On(TPrecision precision, F&& f) const
    {
        return DispatchPrecision(precision, [this, &f]<TPrecision P>(TPrecisionTag<P>) -> decltype(auto) { return f(Of<P>()); });
    }
};

TCatalogue::TCatalogue() : lists_(std::make_unique<TLists>()) {}
TCatalogue::~TCatalogue() = default;
// A move hands over the lists and leaves the bound entries alone, as they are not part of the
// object.
TCatalogue::TCatalogue(TCatalogue&&) noexcept = default;
TCatalogue& TCatalogue::operator=(TCatalogue&&) noexcept = default;

const char* PrecisionText(TPrecision precision)
{
    switch (precision) {
    case TPrecision::Extended: return "Extended";
    case TPrecision::Double: return "Double";
    case TPrecision::Single: return "Single";
    }
    return "";
}

std::span<const TCatalogueEntry<TE>> TCatalogue::Extended() const { return lists_->Extended.Entries; }
std::span<const TCatalogueEntry<TD>> TCatalogue::Double() const { return lists_->Double.Entries; }
std::span<const TCatalogueEntry<TS>> TCatalogue::Single() const { return lists_->Single.Entries; }

// The span views the list's own vector. Add may move that vector and RemoveAdded shortens it, so
// fetch the span again after either.
std::span<const char* const> TCatalogue::Names(TPrecision precision) const
{
    return lists_->On(precision, [](const auto& list) { return std::span<const char* const>(list.Names); });
}

int TCatalogue::Size(TPrecision precision) const { return static_cast<int>(Names(precision).size()); }

// Compares the text exactly, case included. The -1 for an unknown name is an index Bind refuses.
int TCatalogue::Index(TPrecision precision, const std::string& name) const
{
    const auto names = Names(precision);
    for (std::size_t i = 0; i < names.size(); ++i)
        if (name == names[i])
            return static_cast<int>(i);
    return -1;
}

const char* TCatalogue::Source(TPrecision precision, int index) const
{
    return lists_->On(precision, [index](const auto& list) -> const char* {
        const auto* entry = list.At(index);
        return entry ? entry->Source : nullptr;
    });
}

std::size_t TCatalogue::BuiltInCount(TPrecision precision) const
{
    return lists_->On(precision, [](const auto& list) { return list.BuiltIn; });
}

// A digit stored with the entry takes precedence over one worked out from its function; an index
// out of range gives an empty string.
std::string TCatalogue::EntryDigit(TPrecision precision, int index) const
{
    return lists_->On(precision, [index](const auto& list) {
        const auto* entry = list.At(index);
        if (!entry)
            return std::string();
        return entry->Digit != '\0' ? std::string(1, entry->Digit) : AlignmentDigit(entry->Function);
    });
}

void TCatalogue::Add(const std::string& name, TE function, const std::string& source, char digit, bool arrayEntry)
{
    lists_->Extended.Add(name, function, source, digit, arrayEntry);
}
void TCatalogue::Add(const std::string& name, TD function, const std::string& source, char digit, bool arrayEntry)
{
    lists_->Double.Add(name, function, source, digit, arrayEntry);
}
void TCatalogue::Add(const std::string& name, TS function, const std::string& source, char digit, bool arrayEntry)
{
    lists_->Single.Add(name, function, source, digit, arrayEntry);
}

bool TCatalogue::ArrayEntry(TPrecision precision, int index) const
{
    return lists_->On(precision, [index](const auto& list) {
        const auto* entry = list.At(index);
        return entry && entry->ArrayEntry;
    });
}

void TCatalogue::RemoveAdded()
{
    lists_->Extended.RemoveAdded();
    lists_->Double.RemoveAdded();
    lists_->Single.RemoveAdded();
    for (const TPrecision precision : AllPrecisions) {
        // An added entry that was bound no longer exists: with 5 built-in entries a bound index 5
        // becomes -1, while 4 stays valid. Only the index is reset; the slot keeps its function
        // until the next Bind.
        if (Bound(precision).Index >= static_cast<int>(BuiltInCount(precision)))
            Bound(precision).Index = -1;
    }
}

void TCatalogue::SetFunction(int index, TE function) { lists_->Extended.Replace(index, function); }
void TCatalogue::SetFunction(int index, TD function) { lists_->Double.Replace(index, function); }
void TCatalogue::SetFunction(int index, TS function) { lists_->Single.Replace(index, function); }

// Const because it changes the shared slot and record, not the lists. A bad index throws before
// either is written, so the previous binding survives.
void TCatalogue::Bind(TPrecision precision, int index) const
{
    DispatchPrecision(precision, [this, index]<TPrecision P>(TPrecisionTag<P>) {
        const auto* entry = lists_->Of<P>().At(index);
        if (!entry)
            throw EInvalidFunctionNumber();
        TPrecisionTraits<P>::Slot() = entry->Function;
        // Records the same function as the slot just received; CurrentAlignmentDigit compares the
        // two to tell whether this record still describes the slot.
        Bound(P) = {index, entry->Name, entry->Source ? entry->Source : "", entry->Digit,
                    reinterpret_cast<const void*>(entry->Function), entry->ArrayEntry};
    });
}

const TBoundEntry& BoundEntry(TPrecision precision) { return Bound(precision); }
int BoundIndex(TPrecision precision) { return Bound(precision).Index; }

// The last hex digit is the address modulo 16: 0x00401A3C prints as "00401A3C" and gives "C", 12
// bytes past a 16-byte boundary. The cast drops high bits that do not affect that digit and keeps
// the text at the 8 characters the buffer holds.
std::string AlignmentDigitOfAddress(uintptr_t address)
{
    char hex[9];
    std::snprintf(hex, sizeof hex, "%08X", static_cast<uint32_t>(address));
    return std::string(1, hex[7]);
}

// The stored digit counts only while an entry is bound, the slot still holds its function and the
// digit is set; otherwise the digit comes from whatever function the slot holds.
std::string CurrentAlignmentDigit(TPrecision precision)
{
    return DispatchPrecision(precision, []<TPrecision P>(TPrecisionTag<P>) {
        const TBoundEntry& bound = Bound(P);
        // A loaded kernel's slot holds a stand-in: its digit is the worker's.
        if (bound.Index >= 0 && bound.Function == reinterpret_cast<const void*>(TPrecisionTraits<P>::Slot()) &&
            bound.Digit != '\0')
            return std::string(1, bound.Digit);
        return AlignmentDigit(TPrecisionTraits<P>::Slot());
    });
}

} // namespace r2p
