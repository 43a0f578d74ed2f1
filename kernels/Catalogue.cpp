#include "kernels/Catalogue.h"

#include "kernels/Kernels.h"
#include "kernels/PrecisionTraits.h"

#include <array>
#include <cstdio>
#include <stdexcept>
#include <vector>

namespace r2p {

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
const std::array<TCatalogueEntry<TS>, 6> SingleEntries{{
    {"RegtToPolMQSPas1", Pick<TS>(RegtToPolMQSPas1)},
    {"RegtToPolMQSIA32_1", Pick<TS>(RegtToPolMQSIA32_1)},
    {"RegtToPolMQSIA32_2", Pick<TS>(RegtToPolMQSIA32_2)},
    {"RectToPol_WEV_PAS", Pick<TS>(RectToPol_WEV_PAS)},
    {"RectToPol_WEV_IA32", Pick<TS>(RectToPol_WEV_IA32)},
    {"RectToPol_WEV_IA32_2", Pick<TS>(RectToPol_WEV_IA32_2)},
}};

// A precision's selection list: the built-in entries, then those that kernel
// libraries added, with the entry texts alongside for CatalogueNames.
template <class TFunction>
struct TList {
    std::vector<TCatalogueEntry<TFunction>> Entries;
    std::vector<const char*> Names;
    std::size_t BuiltIn;

    template <std::size_t N>
    explicit TList(const std::array<TCatalogueEntry<TFunction>, N>& builtIn)
        : Entries(builtIn.begin(), builtIn.end()), BuiltIn(N)
    {
        for (const auto& e : Entries)
            Names.push_back(e.Name);
    }

    void Add(const char* name, TFunction function, const char* source, char digit)
    {
        if (name == nullptr || *name == '\0')
            throw std::invalid_argument("empty kernel name");
        for (const char* n : Names)
            if (std::string(n) == name)
                throw std::invalid_argument(std::string("the list already has a kernel named '") + name + "'");
        Entries.push_back({name, function, source, digit});
        Names.push_back(name);
    }

    void Bind(int index, TFunction& slot)
    {
        // Compared as unsigned, so that -1 (nothing selected) is out of range too.
        if (static_cast<std::size_t>(static_cast<unsigned>(index)) > Entries.size() - 1)
            throw EInvalidFunctionNumber();
        slot = Entries[static_cast<unsigned>(index)].Function;
        Bound = index;
    }

    void RemoveAdded()
    {
        Entries.erase(Entries.begin() + static_cast<std::ptrdiff_t>(BuiltIn), Entries.end());
        Names.erase(Names.begin() + static_cast<std::ptrdiff_t>(BuiltIn), Names.end());
        if (Bound >= static_cast<int>(BuiltIn))
            Bound = -1;
    }

    void Replace(int index, TFunction function)
    {
        if (index < static_cast<int>(BuiltIn) || static_cast<std::size_t>(index) >= Entries.size())
            throw EInvalidFunctionNumber();
        Entries[static_cast<std::size_t>(index)].Function = function;
    }

    int Bound = -1;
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

// A precision's list, built on first use, so that callers' static
// initialisers may ask too.
template <TPrecision P>
TList<typename TPrecisionTraits<P>::TFunction>& List()
{
    static TList<typename TPrecisionTraits<P>::TFunction> list(BuiltInEntries<P>());
    return list;
}

// Runs f on the list of a precision.
template <class F>
decltype(auto) OnList(TPrecision precision, F&& f)
{
    return DispatchPrecision(precision, [&f]<TPrecision P>(TPrecisionTag<P>) -> decltype(auto) { return f(List<P>()); });
}
} // namespace

const char* PrecisionText(TPrecision precision)
{
    switch (precision) {
    case TPrecision::Extended: return "Extended";
    case TPrecision::Double: return "Double";
    case TPrecision::Single: return "Single";
    }
    return "";
}

std::span<const TCatalogueEntry<TE>> ExtendedCatalogue() { return List<TPrecision::Extended>().Entries; }
std::span<const TCatalogueEntry<TD>> DoubleCatalogue() { return List<TPrecision::Double>().Entries; }
std::span<const TCatalogueEntry<TS>> SingleCatalogue() { return List<TPrecision::Single>().Entries; }

std::span<const char* const> CatalogueNames(TPrecision precision)
{
    return OnList(precision, [](const auto& list) { return std::span<const char* const>(list.Names); });
}

const char* CatalogueSource(TPrecision precision, int index)
{
    return OnList(precision, [index](const auto& list) -> const char* {
        return index >= 0 && static_cast<std::size_t>(index) < list.Entries.size()
                   ? list.Entries[static_cast<std::size_t>(index)].Source
                   : nullptr;
    });
}

std::size_t BuiltInCount(TPrecision precision)
{
    return OnList(precision, [](const auto& list) { return list.BuiltIn; });
}

void AddCatalogueEntry(const char* name, TE function, const char* source, char digit)
{
    List<TPrecision::Extended>().Add(name, function, source, digit);
}
void AddCatalogueEntry(const char* name, TD function, const char* source, char digit)
{
    List<TPrecision::Double>().Add(name, function, source, digit);
}
void AddCatalogueEntry(const char* name, TS function, const char* source, char digit)
{
    List<TPrecision::Single>().Add(name, function, source, digit);
}

int CatalogueIndex(TPrecision precision, const std::string& name)
{
    const auto names = CatalogueNames(precision);
    for (std::size_t i = 0; i < names.size(); ++i)
        if (name == names[i])
            return static_cast<int>(i);
    return -1;
}

void RemoveAddedCatalogueEntries()
{
    for (const TPrecision precision : AllPrecisions)
        OnList(precision, [](auto& list) {
            list.RemoveAdded();
            return 0;
        });
}

void SetCatalogueFunction(int index, TE function) { List<TPrecision::Extended>().Replace(index, function); }
void SetCatalogueFunction(int index, TD function) { List<TPrecision::Double>().Replace(index, function); }
void SetCatalogueFunction(int index, TS function) { List<TPrecision::Single>().Replace(index, function); }

int BoundIndex(TPrecision precision)
{
    return OnList(precision, [](const auto& list) { return list.Bound; });
}

void BindKernel(TPrecision precision, int index)
{
    DispatchPrecision(precision,
                      [index]<TPrecision P>(TPrecisionTag<P>) { List<P>().Bind(index, TPrecisionTraits<P>::Slot()); });
}

std::string AlignmentDigitOfAddress(uintptr_t address)
{
    char hex[9];
    std::snprintf(hex, sizeof hex, "%08X", static_cast<uint32_t>(address));
    return std::string(1, hex[7]);
}

std::string CurrentAlignmentDigit(TPrecision precision)
{
    return DispatchPrecision(precision, []<TPrecision P>(TPrecisionTag<P>) {
        const auto& list = List<P>();
        // A loaded kernel's slot holds a stand-in: its digit is the worker's.
        if (list.Bound >= 0 && list.Entries[static_cast<std::size_t>(list.Bound)].Function == TPrecisionTraits<P>::Slot() &&
            list.Entries[static_cast<std::size_t>(list.Bound)].Digit != '\0')
            return std::string(1, list.Entries[static_cast<std::size_t>(list.Bound)].Digit);
        return AlignmentDigit(TPrecisionTraits<P>::Slot());
    });
}

std::string EntryAlignmentDigit(TPrecision precision, int index)
{
    return DispatchPrecision(precision, [index]<TPrecision P>(TPrecisionTag<P>) {
        const auto& entries = List<P>().Entries;
        if (index < 0 || static_cast<std::size_t>(index) >= entries.size())
            return std::string();
        const auto& e = entries[static_cast<std::size_t>(index)];
        return e.Digit != '\0' ? std::string(1, e.Digit) : AlignmentDigit(e.Function);
    });
}

} // namespace r2p
