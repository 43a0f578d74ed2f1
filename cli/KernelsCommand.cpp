// rect2polar-cli kernels: the catalogue, with the library of a loaded kernel.
#include "cli/Commands.h"
#include "kernels/Catalogue.h"
#include "kernels/PrecisionTraits.h"
#include "kernels/X87Primitives.h"

#include <string>

namespace r2p {

namespace {
int Kernels(TWriter& writer, const TCatalogue& kernels)
{
    for (const TPrecision p : AllPrecisions)
        DispatchPrecision(p, [&]<TPrecision P>(TPrecisionTag<P>) {
            for (const auto& e : EntriesOf<P>(kernels))
                writer.Write(TKernelRecord{e.Name, PrecisionText(P), e.Digit != '\0' ? std::string(1, e.Digit) : AlignmentDigit(e.Function),
                                           e.Source ? e.Source : ""});
        });
    return ExitSuccess;
}
} // namespace

// The catalogue takes no options of its own.
TPlannedRun PlanKernels(const TArguments&)
{
    return [](TWriter& writer, const TVerbStreams&, const TCatalogue& kernels) { return Kernels(writer, kernels); };
}

} // namespace r2p
