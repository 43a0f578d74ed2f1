// Helpers that run any catalogue kernel on a point given in any precision and
// report its result bits or the exception it raised.
#pragma once

#include "kernels/Catalogue.h"
#include "kernels/Kernels.h"
#include "kernels/X87Primitives.h"
#include "platform/FloatEnvironment.h"
#include "platform/FpuTraps.h"

#include <cstring>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace r2p {

struct TKernelOutcome {
    bool Raised = false;
    TTrapKind Kind = TTrapKind::Unknown;
    long double Radius = 0, Angle = 0;                    // widened results
    std::vector<unsigned char> RadiusBits, AngleBits;     // stored bytes of the fields
    bool SameAs(const TKernelOutcome& o) const
    {
        return Raised == o.Raised && (Raised ? Kind == o.Kind : RadiusBits == o.RadiusBits && AngleBits == o.AngleBits);
    }
};

template <class TRect, class TPolar>
TKernelOutcome RunKernel(void (*kernel)(const TRect&, TPolar&), const TRect& in)
{
    using TField = decltype(TPolar::Radius);
    constexpr std::size_t n = FieldValueBytes<TField>;
    TKernelOutcome o;
    TPolar out{};
    try {
        kernel(in, out);
        RaisePendingX87Exception();
    } catch (const EProcessorException& e) {
        o.Raised = true;
        o.Kind = e.Kind();
        return o;
    }
    o.Radius = out.Radius;
    o.Angle = out.Angle;
    o.RadiusBits.assign(reinterpret_cast<unsigned char*>(&out.Radius), reinterpret_cast<unsigned char*>(&out.Radius) + n);
    o.AngleBits.assign(reinterpret_cast<unsigned char*>(&out.Angle), reinterpret_cast<unsigned char*>(&out.Angle) + n);
    return o;
}

// One kernel of any precision, called on a point given as field values.
struct TAnyKernel {
    std::string Name;
    TPrecision Precision;
    bool Scaled;  // RectToPol_WEV_PAS and RectToPol_WEV_IA32
    std::function<TKernelOutcome(long double x, long double y)> Run;          // rounds x, y to the field
    std::function<TKernelOutcome(const void* rectBytes)> RunRaw;              // record given as bytes
};

// How test parameters print in test names and failure messages: the
// precision's name and the kernel's, not their bytes.
inline void PrintTo(TPrecision precision, std::ostream* os) { *os << PrecisionText(precision); }
inline void PrintTo(const TAnyKernel& kernel, std::ostream* os) { *os << kernel.Name << ' ' << PrecisionText(kernel.Precision); }

inline bool IsScaledName(const std::string& name) { return name == "RectToPol_WEV_PAS" || name == "RectToPol_WEV_IA32"; }

template <class TFunction>
void AddKernels(std::vector<TAnyKernel>& all, TPrecision p, std::span<const TCatalogueEntry<TFunction>> catalogue)
{
    for (const auto& e : catalogue) {
        TFunction f = e.Function;
        all.push_back({e.Name, p, IsScaledName(e.Name), nullptr, nullptr});
        auto& k = all.back();
        if constexpr (std::is_same_v<TFunction, TRectToPolExtendedFunction>) {
            k.Run = [f](long double x, long double y) { return RunKernel(f, TComplexRectExtended{x, y}); };
            k.RunRaw = [f](const void* b) { TComplexRectExtended r; std::memcpy(&r, b, sizeof r); return RunKernel(f, r); };
        } else if constexpr (std::is_same_v<TFunction, TRectToPolDoubleFunction>) {
            k.Run = [f](long double x, long double y) {
                TComplexRectDouble r;
                {
                    TScopedX87Masked m; // narrowing the test's own values must not trap
                    r = {static_cast<double>(x), static_cast<double>(y)};
                }
                return RunKernel(f, r);
            };
            k.RunRaw = [f](const void* b) { TComplexRectDouble r; std::memcpy(&r, b, sizeof r); return RunKernel(f, r); };
        } else {
            k.Run = [f](long double x, long double y) {
                TComplexRectSingle r;
                {
                    TScopedX87Masked m;
                    r = {static_cast<float>(x), static_cast<float>(y)};
                }
                return RunKernel(f, r);
            };
            k.RunRaw = [f](const void* b) { TComplexRectSingle r; std::memcpy(&r, b, sizeof r); return RunKernel(f, r); };
        }
    }
}

// The lists of the built-in kernels, as a test's own catalogue.
inline const TCatalogue& BuiltIns()
{
    static const TCatalogue catalogue;
    return catalogue;
}

inline std::vector<TAnyKernel> AllKernels()
{
    std::vector<TAnyKernel> all;
    AddKernels(all, TPrecision::Extended, BuiltIns().Extended());
    AddKernels(all, TPrecision::Double, BuiltIns().Double());
    AddKernels(all, TPrecision::Single, BuiltIns().Single());
    return all;
}

inline std::vector<TAnyKernel> KernelsOf(TPrecision p)
{
    std::vector<TAnyKernel> some;
    for (auto& k : AllKernels())
        if (k.Precision == p)
            some.push_back(k);
    return some;
}

// Every (precision, list item) of the catalogue.
inline std::vector<std::pair<TPrecision, int>> AllItems()
{
    std::vector<std::pair<TPrecision, int>> items;
    for (TPrecision p : AllPrecisions)
        for (int i = 0; i < BuiltIns().Size(p); ++i)
            items.emplace_back(p, i);
    return items;
}

// Restores the start-up control word after a test that changed it.
struct TRestoreControlWord {
    ~TRestoreControlWord() { WriteX87ControlWord(X87StartControlWord); }
};

} // namespace r2p
