#include "kernels/Catalogue.h"

#include "kernels/Kernels.h"

#include <array>
#include <cstdio>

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

template <class TFunction, std::size_t N>
std::array<const char*, N> NamesOf(const std::array<TCatalogueEntry<TFunction>, N>& entries)
{
    std::array<const char*, N> names{};
    for (std::size_t i = 0; i < N; ++i)
        names[i] = entries[i].Name;
    return names;
}

template <class TFunction, std::size_t N>
void Bind(const std::array<TCatalogueEntry<TFunction>, N>& entries, int index, TFunction& slot)
{
    // Compared as unsigned, so that -1 (nothing selected) is out of range too.
    if (static_cast<unsigned>(index) > N - 1)
        throw EInvalidFunctionNumber();
    slot = entries[static_cast<unsigned>(index)].Function;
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

std::span<const TCatalogueEntry<TE>> ExtendedCatalogue() { return ExtendedEntries; }
std::span<const TCatalogueEntry<TD>> DoubleCatalogue() { return DoubleEntries; }
std::span<const TCatalogueEntry<TS>> SingleCatalogue() { return SingleEntries; }

std::span<const char* const> CatalogueNames(TPrecision precision)
{
    // Built on first use, so that callers' static initialisers may ask too.
    static const auto extendedNames = NamesOf(ExtendedEntries);
    static const auto doubleNames = NamesOf(DoubleEntries);
    static const auto singleNames = NamesOf(SingleEntries);
    switch (precision) {
    case TPrecision::Extended: return extendedNames;
    case TPrecision::Double: return doubleNames;
    case TPrecision::Single: return singleNames;
    }
    return {};
}

int CatalogueIndex(TPrecision precision, const std::string& name)
{
    const auto names = CatalogueNames(precision);
    for (std::size_t i = 0; i < names.size(); ++i)
        if (name == names[i])
            return static_cast<int>(i);
    return -1;
}

void BindKernel(TPrecision precision, int index)
{
    switch (precision) {
    case TPrecision::Extended: Bind(ExtendedEntries, index, RectToPolExtendedFunction); break;
    case TPrecision::Double: Bind(DoubleEntries, index, RectToPolDoubleFunction); break;
    case TPrecision::Single: Bind(SingleEntries, index, RectToPolSingleFunction); break;
    }
}

std::string AlignmentDigitOfAddress(uintptr_t address)
{
    char hex[9];
    std::snprintf(hex, sizeof hex, "%08X", static_cast<unsigned>(address & 0xFFFFFFFFu));
    return std::string(1, hex[7]);
}

std::string CurrentAlignmentDigit(TPrecision precision)
{
    switch (precision) {
    case TPrecision::Extended: return AlignmentDigit(RectToPolExtendedFunction);
    case TPrecision::Double: return AlignmentDigit(RectToPolDoubleFunction);
    case TPrecision::Single: return AlignmentDigit(RectToPolSingleFunction);
    }
    return "0";
}
