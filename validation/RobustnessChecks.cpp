#include "validation/RobustnessChecks.h"

#include "kernels/PrecisionTraits.h"
#include "kernels/X87Primitives.h"
#include "platform/CpuFeatures.h"
#include "platform/FloatEnvironment.h"
#include "validation/CallDriver.h"
#include "validation/ValidationFailure.h"
#include "kernels/NumberText.h"

#include <cstdio>
#include <string>

namespace r2p {

const long double OverflowExtended = 1.1E+4932L;
const double OverflowDouble = 1.7E+308;
const float OverflowSingle = 3.4E+38f;

namespace {
constexpr uint32_t MxcsrSettings = 65536;
constexpr uint32_t MxcsrWritableMask = 0xFF80; // flags and denormals-are-zero written as zero

std::string HexText(uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%04X", value);
    return text;
}

template <TPrecision P>
bool Overflow(typename TPrecisionTraits<P>::TField value)
{
    using T = TPrecisionTraits<P>;
    bool result = false;
    typename T::TRect in{value, value};
    typename T::TPolar out{};
    try {
        out = OutputOf<typename T::TPolar>(
            CallAsHere(CurrentKernelRunner(P), CallRowOf(in, ReadX87ControlWord(), ReadMXCSR())));
    } catch (const EKernelFault&) {
        throw;  // a crash or hang in a worker is no exception of the kernel's
    } catch (...) {
        // Any kind counts; a processor exception has already reset the x87 unit.
        result = true;
    }
    if (!result) {
        TScopedX87Masked masked;
        NoteValidationFailure({{}, "X = Y = " + ShortestText(value), "a floating-point exception",
                               "Radius " + ShortestText(out.Radius) + ", Angle " + ShortestText(out.Angle), {}});
    }
    return result;
}

template <TPrecision P>
bool ControlWord(const TControlWordTestHost& host)
{
    using T = TPrecisionTraits<P>;
    const int p0 = host.Precision.ItemIndex();
    const int r0 = host.Rounding.ItemIndex();
    auto putBack = [&] {
        host.Precision.SetItemIndex(p0);
        host.Rounding.SetItemIndex(r0);
    };
    typename T::TRect in;
    const int precisions = host.Precision.Count();
    for (int p = 0; p < precisions; ++p) {
        host.Precision.SetItemIndex(p);
        const int roundings = host.Rounding.Count();
        for (int r = 0; r < roundings; ++r) {
            host.Rounding.SetItemIndex(r);
            if (host.Repaint)
                host.Repaint();
            if (host.Pause)
                host.Pause(host.SettleDelayMs);
            in.X = 1;
            in.Y = 1;
            const uint16_t before = ReadX87ControlWord();
            CallAsHere(CurrentKernelRunner(P), CallRowOf(in, before, ReadMXCSR()));
            const uint16_t after = ReadX87ControlWord();
            if (before != after) {
                NoteValidationFailure({{}, "X = 1, Y = 1", "control word " + HexText(before) + " kept",
                                       "control word " + HexText(after), {}});
                // The kernel left a word of its own; load the one the lists
                // stand for before putting them back, so that the word and
                // the lists agree again afterwards.
                WriteX87ControlWord(DefaultX87ControlWord);
                putBack();
                return false;
            }
        }
    }
    putBack();
    return true;
}

// Puts the MXCSR back as the test found it, however the test ends: the
// program's own Double arithmetic and the toolkit's run under it.
class TMxcsrPutBack {
public:
    TMxcsrPutBack() : saved_(ReadMXCSR()) {}
    ~TMxcsrPutBack() { WriteMXCSR(saved_); }
    TMxcsrPutBack(const TMxcsrPutBack&) = delete;
    TMxcsrPutBack& operator=(const TMxcsrPutBack&) = delete;
private:
    uint32_t saved_;
};

template <TPrecision P>
bool Mxcsr()
{
    using T = TPrecisionTraits<P>;
    if (!HasSSE)
        return true;
    TMxcsrPutBack putBack;
    struct TSetting {
        TCallRow Row;
    };
    // The settings in order, each made under the control word in force.
    struct TSettings {
        uint32_t Next_ = 0;
        bool Next(TSetting& setting)
        {
            if (Next_ >= MxcsrSettings)
                return false;
            setting.Row = CallRowOf(typename T::TRect{1, 1}, ReadX87ControlWord(), Next_++ & MxcsrWritableMask);
            return true;
        }
    };
    return DriveCalls<TSetting>(CurrentKernelRunner(P), TSettings{}, [](const TSetting&, const TCallFacts& facts) {
        if (facts.MxcsrBefore == facts.MxcsrAfter)
            return true;
        NoteValidationFailure({{}, "X = 1, Y = 1", "MXCSR " + HexText(facts.MxcsrBefore) + " kept",
                               "MXCSR " + HexText(facts.MxcsrAfter), {}});
        return false;
    });
}
} // namespace

bool TestOverflowExtended() { return Overflow<TPrecision::Extended>(OverflowExtended); }
bool TestOverflowDouble() { return Overflow<TPrecision::Double>(OverflowDouble); }
bool TestOverflowSingle() { return Overflow<TPrecision::Single>(OverflowSingle); }

bool TestControlWordExtended(const TControlWordTestHost& host) { return ControlWord<TPrecision::Extended>(host); }
bool TestControlWordDouble(const TControlWordTestHost& host) { return ControlWord<TPrecision::Double>(host); }
bool TestControlWordSingle(const TControlWordTestHost& host) { return ControlWord<TPrecision::Single>(host); }

bool TestMXCSRExtended() { return Mxcsr<TPrecision::Extended>(); }
bool TestMXCSRDouble() { return Mxcsr<TPrecision::Double>(); }
bool TestMXCSRSingle() { return Mxcsr<TPrecision::Single>(); }

} // namespace r2p
