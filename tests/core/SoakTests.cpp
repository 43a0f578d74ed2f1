// Robustness soak: random bit patterns through every kernel under all twelve
// precision and rounding combinations, and the whole validation and
// benchmark commands on every kernel under every combination. Nothing may
// crash; the x87 unit and the MXCSR must come back clean every time.
// R2P_SOAK_CALLS sets the calls per kernel (default 100000).
#include "FakeHost.h"
#include "KernelTestSupport.h"
#include "bench/BenchDataSets.h"
#include "core/MainCore.h"
#include "kernels/PrecisionTraits.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <random>

using namespace r2p;

namespace {
// Text that atol can't read gives 0, and max lifts 0 and negative settings to 1, so the loop runs
// at least once. KernelSoak still needs two calls or more to pass, since it wants some calls
// raised and some not.
long CallsPerKernel()
{
    const char* setting = std::getenv("R2P_SOAK_CALLS");
    return setting ? std::max(1L, std::atol(setting)) : 100000L;
}

// A random field: NaNs quiet and signalling, infinities, zeros of both
// signs, subnormals, huge and tiny values, or plain random bits.
void RandomField(std::mt19937_64& rng, TPrecision p, unsigned char* field)
{
    // The bits of r fill the field while kind picks its class; kind 7 falls to the default and
    // keeps the random bits, about one field in eight. The sign is drawn apart and added last, so
    // each class comes in both signs.
    const uint64_t r = rng();
    const int kind = static_cast<int>(rng() % 8);
    const bool negative = rng() & 1;
    switch (p) {
    case TPrecision::Extended: {
        uint16_t se = static_cast<uint16_t>(r >> 48) & 0x7FFF;
        // The extended format stores its leading significand bit, so it is set here to make normal
        // numbers valid encodings. Only zero and the subnormals clear it, together with a zero
        // exponent.
        uint64_t sig = rng() | 0x8000000000000000ull;
        switch (kind) {
        case 0: se = 0x7FFF; sig = 0xC000000000000000ull | (r & 0xFFFF); break;  // quiet NaN
        // The final 1 keeps the payload from being zero, which would turn the NaN into the
        // infinity of the next case. The clear bit below the leading one makes it signalling.
        case 1: se = 0x7FFF; sig = 0x8000000000000000ull | (r & 0xFFFF) | 1; break; // signalling NaN
        case 2: se = 0x7FFF; sig = 0x8000000000000000ull; break;                   // infinity
        case 3: se = 0; sig = 0; break;                                            // zero
        case 4: se = 0; sig &= 0x7FFFFFFFFFFFFFFFull; break;                       // subnormal
        case 5: se = static_cast<uint16_t>(0x7FFE - (r % 8)); break;               // huge
        case 6: se = static_cast<uint16_t>(1 + (r % 8)); break;                    // tiny
        default: break;
        }
        se |= negative ? 0x8000 : 0;
        // Ten bytes are written in all; the other six of a 16-byte slot stay as the caller set
        // them.
        std::memcpy(field, &sig, 8);
        std::memcpy(field + 8, &se, 2);
        break;
    }
    case TPrecision::Double: {
        uint64_t bits = r & 0x7FFFFFFFFFFFFFFFull;
        switch (kind) {
        case 0: bits = 0x7FF8000000000000ull | (r & 0xFFFF); break;
        case 1: bits = 0x7FF0000000000000ull | (r & 0xFFFF) | 1; break;
        case 2: bits = 0x7FF0000000000000ull; break;
        case 3: bits = 0; break;
        case 4: bits &= 0x000FFFFFFFFFFFFFull; break;
        // The exponent runs from 0x7F7 to 0x7FE, the eight highest finite ones: r % 8 = 3 gives
        // 0x7FB. 0x7FF would be an infinity or a NaN.
        case 5: bits = ((0x7FEull - r % 8) << 52) | (r & 0xFFFFFFFFFFFFFull); break;
        case 6: bits = ((1 + r % 8) << 52) | (r & 0xFFFFFFFFFFFFFull); break;
        default: break;
        }
        bits |= negative ? 0x8000000000000000ull : 0;
        std::memcpy(field, &bits, 8);
        break;
    }
    case TPrecision::Single: {
        uint32_t bits = static_cast<uint32_t>(r) & 0x7FFFFFFFu;
        switch (kind) {
        case 0: bits = 0x7FC00000u | (bits & 0xFFFF); break;
        case 1: bits = 0x7F800000u | (bits & 0xFFFF) | 1; break;
        case 2: bits = 0x7F800000u; break;
        case 3: bits = 0; break;
        case 4: bits &= 0x007FFFFFu; break;
        case 5: bits = ((0xFEu - (bits % 8)) << 23) | (bits & 0x7FFFFF); break;
        case 6: bits = ((1 + bits % 8) << 23) | (bits & 0x7FFFFF); break;
        default: break;
        }
        bits |= negative ? 0x80000000u : 0;
        std::memcpy(field, &bits, 4);
        break;
    }
    }
}

class KernelSoak : public ::testing::TestWithParam<TAnyKernel> {};

TEST_P(KernelSoak, RandomRecordsUnderEveryControlWord)
{
    // The loop leaves its last control word loaded, and a failed ASSERT leaves the body at once,
    // so the restoring is tied to the scope.
    TRestoreControlWord restore;
    const TAnyKernel& k = GetParam();
    // Byte offset of the second field in the record; two 16-byte Extended slots just fill the 32
    // bytes of rect.
    const std::size_t slot = k.Precision == TPrecision::Extended ? 16 : k.Precision == TPrecision::Double ? 8 : 4;
    // The seed depends only on the precision and the name, so a reported call number meets the
    // same input again with the same standard library.
    std::mt19937_64 rng(0x5EED + static_cast<unsigned>(k.Precision) * 31 + std::hash<std::string>()(k.Name));
    const auto words = TwelveControlWords();
    const long calls = CallsPerKernel();
    const uint32_t mxcsr = ReadMXCSR();
    long raised = 0;
    const auto start = std::chrono::steady_clock::now();
    for (long i = 0; i < calls; ++i) {
        // The words take turns by call number: 100000 calls give each of the twelve 8333 or 8334
        // calls.
        const uint16_t word = words[static_cast<std::size_t>(i) % words.size()];
        WriteX87ControlWord(word);
        unsigned char rect[32] = {};
        RandomField(rng, k.Precision, rect);
        RandomField(rng, k.Precision, rect + slot);
        const TKernelOutcome o = k.RunRaw(rect);
        // These are ASSERTs because a damaged state would carry over into the following calls and
        // hide which one caused it.
        ASSERT_TRUE(X87StackEmpty()) << "call " << i;
        ASSERT_EQ(ReadX87ControlWord(), word) << "call " << i;
        ASSERT_EQ(ReadMXCSR(), mxcsr) << "call " << i;
        if (o.Raised) {
            ++raised;
            // The low byte of the status word holds the exception flags, the stack fault and the
            // error summary. It is checked only after a trap, as an untrapped call may leave flags
            // such as inexact.
            ASSERT_EQ(ReadX87StatusWord() & 0x00FF, 0) << "flags left after a trap, call " << i;
        }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    RecordProperty("calls", static_cast<int>(calls));
    RecordProperty("raised", static_cast<int>(raised));
    std::printf("%s %s: %ld calls, %ld raised, %.2f s\n", PrecisionText(k.Precision), k.Name.c_str(), calls, raised, seconds);
    // Both outcomes must occur, or the random fields have exercised only one of the two paths.
    EXPECT_GT(raised, 0);
    EXPECT_LT(raised, calls);
}

INSTANTIATE_TEST_SUITE_P(Catalogue, KernelSoak, ::testing::ValuesIn(AllKernels()), [](const auto& info) {
    return std::string(PrecisionText(info.param.Precision)) + "_" + info.param.Name;
});

// One pass of the real kernel over each data set and a score rounded under
// the control word in force: the commands' own paths at a fraction of the
// timing engine's length.
template <TPrecision P>
TBenchMeasurement OnePass(bool aligned)
{
    using T = TPrecisionTraits<P>;
    const auto [in, out] = BenchArrays<P>(aligned);
    typename T::TPolar temporary;
    for (int k = 0; k < ArraySize; ++k) {
        T::Slot()(in[k], temporary);
        out[k] = temporary;
    }
    // Fixed figures keep the score independent of the machine's speed.
    return TBenchMeasurement{ScoreOf(12345, 1000), {}, 1000, 12345};
}

TBenchMeasurement OnePassOf(TPrecision p, bool aligned)
{
    // Turns the run-time precision into the template argument that OnePass needs.
    return DispatchPrecision(p, [aligned]<TPrecision P>(TPrecisionTag<P>) { return OnePass<P>(aligned); });
}

// The parameter is a precision and the index of a kernel within that precision's selection group.
class CommandSoak : public ::testing::TestWithParam<std::pair<TPrecision, int>> {};

TEST_P(CommandSoak, ValidationAndBenchmarkUnderEveryCombination)
{
    const auto [precision, item] = GetParam();
    TFakeHostedCore core;
    core.host.Fake.Pause = [](int) {};
    core.host.Fake.Bench[TTiming::Bench1] = [](TPrecision p) { return OnePassOf(p, false); };
    core.host.Fake.Bench[TTiming::Bench2] = [](TPrecision p) { return OnePassOf(p, true); };
    core.FormCreate();
    core.SelectionGroup(precision).SetItemIndex(item);
    // Rows follow the precision index and columns the rounding index. For p = 1, r = 2 the word is
    // 0x1A32: bits 8 and 9 select 53-bit precision, bits 10 and 11 rounding up. The low 0x32
    // leaves invalid operation, zero divide and overflow unmasked, so they trap.
    const uint16_t words[3][4] = {{0x1032, 0x1432, 0x1832, 0x1C32}, {0x1232, 0x1632, 0x1A32, 0x1E32}, {0x1332, 0x1732, 0x1B32, 0x1F32}};
    const uint32_t mxcsr = ReadMXCSR();
    for (int p = 0; p < 3; ++p) {
        for (int r = 0; r < 4; ++r) {
            core.Set8087PrecisionRadioGroup.SetItemIndex(p);
            core.SetRoundModeRadioGroup.SetItemIndex(r);
            core.ValidateButtonClick(precision);
            core.BenchmarkButtonClick(precision);
            EXPECT_NE(core.ValidationEdit.Color, TColor::Blue);
            // All six buttons are checked, not just the two clicked, so a caption left on another
            // precision's button shows too.
            for (const TButtonState* b : {&core.ValidateExtendedButton, &core.ValidateDoubleButton, &core.ValidateSingleButton,
                                          &core.BenchmarkExtendedButton, &core.BenchmarkDoubleButton, &core.BenchmarkSingleButton})
                EXPECT_NE(b->Caption, RunningCaption);
            EXPECT_EQ(core.Set8087PrecisionRadioGroup.ItemIndex(), p);
            EXPECT_EQ(core.SetRoundModeRadioGroup.ItemIndex(), r);
            // The commands must leave the selected combination in force, not the word they started
            // under.
            EXPECT_EQ(ReadX87ControlWord(), words[p][r]);
            EXPECT_TRUE(X87StackEmpty());
            // Control bits as found; the flags are sticky and the program's
            // own Double arithmetic may set them.
            constexpr uint32_t MxcsrFlags = 0x3F;
            EXPECT_EQ(ReadMXCSR() & ~MxcsrFlags, mxcsr & ~MxcsrFlags);
        }
    }
    // Three precisions by four roundings by two commands make 24 report entries, one for each
    // click.
    EXPECT_EQ(core.Report.Count(), 24);
    // The last combination leaves 0x1F32 loaded, which would otherwise reach the next test in this
    // process.
    WriteX87ControlWord(X87StartControlWord);
    ReleaseBenchDataSets();
}

INSTANTIATE_TEST_SUITE_P(Catalogue, CommandSoak, ::testing::ValuesIn(AllItems()), [](const auto& info) {
    return std::string(PrecisionText(info.param.first)) + "_" + BuiltIns().Names(info.param.first)[static_cast<std::size_t>(info.param.second)];
});
} // namespace
