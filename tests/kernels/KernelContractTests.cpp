// The calling contract every kernel obeys, the catalogue and its slots, and
// the alignment digit.
#include "KernelTestSupport.h"
#include "kernels/PrecisionTraits.h"

#include <gtest/gtest.h>

#include <linux/hw_breakpoint.h>
#include <linux/perf_event.h>
#include <random>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace r2p;

namespace {
// Calls the catalogue entry of the kernel with both records where they lie,
// at any address: references to records at odd addresses are the point of
// the test, so the alignment check stays out of this one function.
template <TPrecision P>
__attribute__((no_sanitize("alignment"))) void CallIn(const TAnyKernel& k, const unsigned char* rect, unsigned char* polar)
{
    using T = TPrecisionTraits<P>;
    for (const auto& e : EntriesOf<P>(BuiltIns()))
        if (k.Name == e.Name)
            e.Function(*reinterpret_cast<const typename T::TRect*>(rect), *reinterpret_cast<typename T::TPolar*>(polar));
}
void CallAt(const TAnyKernel& k, const unsigned char* rect, unsigned char* polar)
{
    DispatchPrecision(k.Precision, [&]<TPrecision P>(TPrecisionTag<P>) { CallIn<P>(k, rect, polar); });
}

class Contract : public ::testing::TestWithParam<TAnyKernel> {};

TEST_P(Contract, StackControlWordAndMxcsrUnchangedUnderEveryControlWord)
{
    TRestoreControlWord restore;
    const TAnyKernel& k = GetParam();
    const uint32_t mxcsr = ReadMXCSR();
    for (uint16_t word : TwelveControlWords()) {
        WriteX87ControlWord(word);
        for (long double v : {1.0L, 3.0L, 1e-30L, 12345.678L}) {
            const TKernelOutcome o = k.Run(v, v * 0.5L);
            ASSERT_FALSE(o.Raised);
            EXPECT_TRUE(X87StackEmpty());
            EXPECT_EQ(ReadX87ControlWord(), word);
            EXPECT_EQ(ReadMXCSR(), mxcsr);
        }
    }
}

// Calls the kernel with both records at an odd address, inside buffers whose
// other bytes hold a marker; compares with an aligned call.
TEST_P(Contract, AnyAddressSameResultAndNoByteOutsideTheFieldsWritten)
{
    const TAnyKernel& k = GetParam();
    constexpr unsigned char Marker = 0xA5;
    // The aligned record's bytes for (3, 4), and where its fields' values lie.
    unsigned char rect[32] = {};
    const auto [fieldBytes, slot] = DispatchPrecision(k.Precision, [&rect]<TPrecision P>(TPrecisionTag<P>) {
        using TField = typename TPrecisionTraits<P>::TField;
        const TField x = 3, y = 4;
        std::memcpy(rect, &x, FieldValueBytes<TField>);
        std::memcpy(rect + sizeof(TField), &y, FieldValueBytes<TField>);
        return std::pair<std::size_t, std::size_t>{FieldValueBytes<TField>, sizeof(TField)};
    });
    // Aligned reference result for (3, 4).
    const TKernelOutcome aligned = k.Run(3, 4);
    ASSERT_FALSE(aligned.Raised);

    alignas(64) unsigned char rectBuffer[96], polarBuffer[96];
    for (std::size_t offset : {1u, 3u, 7u, 13u}) {
        std::memset(rectBuffer, 0, sizeof rectBuffer);
        std::memset(polarBuffer, Marker, sizeof polarBuffer);
        // The record for (3, 4) at the odd place.
        std::memcpy(rectBuffer + offset, rect, 2 * slot);
        unsigned char* polar = polarBuffer + offset;
        CallAt(k, rectBuffer + offset, polar);
        RaisePendingX87Exception();
        EXPECT_EQ(0, std::memcmp(polar, aligned.RadiusBits.data(), fieldBytes)) << "offset " << offset;
        EXPECT_EQ(0, std::memcmp(polar + slot, aligned.AngleBits.data(), fieldBytes)) << "offset " << offset;
        for (std::size_t i = 0; i < sizeof polarBuffer; ++i) {
            const std::size_t rel = i - offset;
            const bool inField = i >= offset && (rel < fieldBytes || (rel >= slot && rel < slot + fieldBytes));
            if (!inField) {
                ASSERT_EQ(polarBuffer[i], Marker) << "byte " << rel << " from the record start was written";
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Catalogue, Contract, ::testing::ValuesIn(AllKernels()),
                         [](const auto& info) {
                             return std::string(PrecisionText(info.param.Precision)) + "_" + info.param.Name;
                         });

// The bytes after an Extended record's last value byte (byte 25) lie on an
// unreadable page: every Extended kernel must read only the value bytes. The
// kernel runs in a child process so that a read of the guard page shows as a
// failed test, not a crashed test program.
TEST(ExtendedGap, NoKernelReadsPastTheLastValueByteOfTheRecord)
{
    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    void* mapping = mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(mapping, MAP_FAILED);
    auto* base = static_cast<unsigned char*>(mapping);
    ASSERT_EQ(mprotect(base + page, page, PROT_NONE), 0);
    constexpr std::size_t LastValueByte = 25;
    unsigned char* record = base + page - (LastValueByte + 1);
    std::memset(base, 0xA5, page);
    const long double x = 3, y = 4;
    std::memcpy(record, &x, ExtendedValueBytes);
    std::memcpy(record + 16, &y, ExtendedValueBytes);
    for (const auto& e : BuiltIns().Extended()) {
        TComplexRectExtended aligned{x, y};
        TComplexPolarExtended expected{};
        e.Function(aligned, expected);
        RaisePendingX87Exception();
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            TComplexPolarExtended out{};
            CallAt(TAnyKernel{e.Name, TPrecision::Extended, IsScaledName(e.Name), nullptr, nullptr}, record,
                   reinterpret_cast<unsigned char*>(&out));
            RaisePendingX87Exception();
            const bool same = std::memcmp(&out.Radius, &expected.Radius, ExtendedValueBytes) == 0 &&
                              std::memcmp(&out.Angle, &expected.Angle, ExtendedValueBytes) == 0;
            _exit(same ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        if (WIFSIGNALED(status))
            ADD_FAILURE() << e.Name << " ended by signal " << WTERMSIG(status) << ": it read beyond byte " << LastValueByte;
        else
            EXPECT_EQ(WEXITSTATUS(status), 0) << e.Name << " gave another result";
    }
    munmap(mapping, 2 * page);
}

// Counts the accesses of this thread to a few byte ranges with the
// processor's data breakpoints (perf_event_open, at most four ranges of 1, 2,
// 4 or 8 bytes, each aligned to its length).
class TAccessWatch {
public:
    ~TAccessWatch()
    {
        for (int fd : fds_)
            close(fd);
    }
    bool Watch(const void* address, unsigned length)
    {
        perf_event_attr attr;
        std::memset(&attr, 0, sizeof attr);
        attr.type = PERF_TYPE_BREAKPOINT;
        attr.size = sizeof attr;
        attr.bp_type = HW_BREAKPOINT_RW;
        attr.bp_addr = reinterpret_cast<uintptr_t>(address);
        attr.bp_len = length;
        attr.exclude_kernel = 1;
        attr.exclude_hv = 1;
        const long fd = syscall(SYS_perf_event_open, &attr, 0, -1, -1, 0);
        if (fd < 0)
            return false;
        fds_.push_back(static_cast<int>(fd));
        return true;
    }
    uint64_t Count() const
    {
        uint64_t total = 0;
        for (int fd : fds_) {
            uint64_t n = 0;
            if (read(fd, &n, sizeof n) == static_cast<ssize_t>(sizeof n))
                total += n;
        }
        return total;
    }
private:
    std::vector<int> fds_;
};

// Bytes 10-15 and 26-31 of the rectangular record, watched while each
// Extended kernel runs: none of them may be touched.
TEST(ExtendedGap, NoKernelTouchesTheGapBytesOfItsInput)
{
    alignas(16) TComplexRectExtended in{3, 4};
    TComplexPolarExtended out{};
    const auto* bytes = reinterpret_cast<const unsigned char*>(&in);
    TAccessWatch watch;
    if (!(watch.Watch(bytes + 10, HW_BREAKPOINT_LEN_2) && watch.Watch(bytes + 12, HW_BREAKPOINT_LEN_4) &&
          watch.Watch(bytes + 26, HW_BREAKPOINT_LEN_2) && watch.Watch(bytes + 28, HW_BREAKPOINT_LEN_4)))
        GTEST_SKIP() << "no data breakpoints here: " << std::strerror(errno);
    // The watch itself must see an access to the gap.
    const uint64_t start = watch.Count();
    const unsigned char touched = *static_cast<const volatile unsigned char*>(bytes + 27);
    (void)touched;
    ASSERT_EQ(watch.Count() - start, 1u);
    for (const auto& e : BuiltIns().Extended()) {
        const uint64_t before = watch.Count();
        e.Function(in, out);
        RaisePendingX87Exception();
        EXPECT_EQ(watch.Count() - before, 0u) << e.Name << " touched a gap byte of its input";
        EXPECT_EQ(out.Radius, 5) << e.Name;
    }
}

TEST(Catalogue, ListsHoldTheKernelsInOrder)
{
    EXPECT_EQ(BuiltIns().Extended().size(), 5u);
    EXPECT_EQ(BuiltIns().Double().size(), 5u);
    ASSERT_EQ(BuiltIns().Single().size(), 6u);
    BuiltIns().Bind(TPrecision::Single, 2);
    EXPECT_EQ(RectToPolSingleFunction, static_cast<TRectToPolSingleFunction>(RegtToPolMQSIA32_2));
    BuiltIns().Bind(TPrecision::Extended, 2);
    EXPECT_EQ(RectToPolExtendedFunction, static_cast<TRectToPolExtendedFunction>(RectToPol_WEV_PAS));
    BuiltIns().Bind(TPrecision::Double, 2);
    EXPECT_EQ(RectToPolDoubleFunction, static_cast<TRectToPolDoubleFunction>(RectToPol_WEV_PAS));
    EXPECT_EQ(BuiltIns().Index(TPrecision::Single, "RectToPol_WEV_IA32_2"), 5);
    EXPECT_EQ(BuiltIns().Index(TPrecision::Double, "RegtToPolMQSIA32_2"), -1);
}

TEST(Catalogue, IndexOutsideTheListRaisesAndKeepsTheSlot)
{
    struct TCase { TPrecision P; int Index; };
    for (TCase c : {TCase{TPrecision::Extended, -1}, TCase{TPrecision::Extended, 5}, TCase{TPrecision::Double, 5},
                    TCase{TPrecision::Single, 6}, TCase{TPrecision::Single, -1}}) {
        BuiltIns().Bind(c.P, 1);
        const auto before = CurrentAlignmentDigit(c.P);
        const void* slotBefore = c.P == TPrecision::Extended ? reinterpret_cast<void*>(RectToPolExtendedFunction)
                                 : c.P == TPrecision::Double ? reinterpret_cast<void*>(RectToPolDoubleFunction)
                                                             : reinterpret_cast<void*>(RectToPolSingleFunction);
        try {
            BuiltIns().Bind(c.P, c.Index);
            FAIL() << "no exception for index " << c.Index;
        } catch (const EInvalidFunctionNumber& e) {
            EXPECT_STREQ(e.what(), "Invalid Function Number");
        }
        const void* slotAfter = c.P == TPrecision::Extended ? reinterpret_cast<void*>(RectToPolExtendedFunction)
                                : c.P == TPrecision::Double ? reinterpret_cast<void*>(RectToPolDoubleFunction)
                                                            : reinterpret_cast<void*>(RectToPolSingleFunction);
        EXPECT_EQ(slotAfter, slotBefore);
        EXPECT_EQ(CurrentAlignmentDigit(c.P), before);
    }
}

TEST(AlignmentDigit, IsTheLastHexDigitOfTheEntryAddress)
{
    EXPECT_EQ(AlignmentDigitOfAddress(0x00401000), "0");
    EXPECT_EQ(AlignmentDigitOfAddress(0x0040100C), "C");
    EXPECT_EQ(AlignmentDigitOfAddress(0x7FFF12345679ull), "9");
    for (const auto& e : BuiltIns().Single())
        EXPECT_EQ(AlignmentDigit(e.Function), std::string(1, "0123456789ABCDEF"[reinterpret_cast<uintptr_t>(e.Function) & 15]));
}
} // namespace
