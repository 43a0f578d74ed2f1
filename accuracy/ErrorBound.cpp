/*
 * Measures one call's error in both polar fields and turns those beyond their bound into a single
 * message. ContinuousError gives the two errors together; a field without a bound is skipped, and
 * the text for a failing one is built from the raw output record.
 */
#include "accuracy/ErrorBound.h"

#include "accuracy/WorstCaseSearch.h"
#include "kernels/NumberText.h"
#include "kernels/PrecisionTraits.h"

#include <cstring>
#include <tuple>

namespace r2p {

std::string ErrorBeyondBounds(TPrecision precision, const TUlpBounds& bounds, const unsigned char* rectRecord,
                              const unsigned char* polarRecord)
{
    const TContinuousError error = ContinuousError(precision, rectRecord, polarRecord);
    std::string beyond;
    for (const auto& [field, ulps, bound, second] : {std::tuple{"Radius", error.Radius, bounds.Radius, false},
                                                     std::tuple{"Angle", error.Angle, bounds.Angle, true}}) {
        // An error that is not a number is beyond every bound too.
        if (!bound || ulps <= *bound)
            continue;
        const std::string returned = DispatchPrecision(precision, [&, second = second]<TPrecision P>(TPrecisionTag<P>) {
            using TField = typename TPrecisionTraits<P>::TField;
            TField value{};
            // Radius stands first in the record and Angle one whole field later, so the offset is
            // the full sizeof, padding included, while the copy takes FieldValueBytes.
            std::memcpy(&value, polarRecord + (second ? sizeof(TField) : 0), FieldValueBytes<TField>);
            return BitsText(value) + " (" + ShortestText(value) + ")";
        });
        beyond += std::string(beyond.empty() ? "" : "; ") + field + " error " + SignificantText(ulps, 6) +
                  " ulps beyond the bound of " + SignificantText(*bound, 6) + " (returned " + returned + ", exact " +
                  ExactText(precision, rectRecord, !second) + ")";
    }
    return beyond;
}

} // namespace r2p
