#include "isolation/WorkerProtocol.h"

#include "kernels/NumberText.h"
#include "kernels/PrecisionTraits.h"
#include "platform/FloatEnvironment.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <type_traits>

namespace r2p {

namespace {
constexpr std::size_t HeaderBytes = 5;
constexpr std::size_t MaxTextBytes = 4096;
// A call row's placement byte carries, in its top bit, whether the tag word is asked for.
constexpr uint8_t TagsBit = 0x80;

bool KnownKind(unsigned char kind)
{
    switch (static_cast<TFrameKind>(kind)) {
    case TFrameKind::Call:
    case TFrameKind::Time:
    case TFrameKind::Points:
    case TFrameKind::TimeData:
    case TFrameKind::ArrayCall:
    case TFrameKind::TimeArray:
    case TFrameKind::ArrayFacts:
    case TFrameKind::Kernel:
    case TFrameKind::Ready:
    case TFrameKind::Facts:
    case TFrameKind::RunEnded:
    case TFrameKind::Timed:
    case TFrameKind::Crash:
    case TFrameKind::Forbidden:
    case TFrameKind::Error:
        return true;
    }
    return false;
}

// Little-endian fields appended to a payload.
class TWriter {
public:
    // x86-64 is little-endian: a field's bytes in memory are its wire bytes.
    template <class T>
    TWriter& Put(T value)
    {
        static_assert(std::is_integral_v<T>);
        return Bytes(reinterpret_cast<const unsigned char*>(&value), sizeof value);
    }
    TWriter& Bytes(const unsigned char* data, std::size_t size)
    {
        if (size == 0)
            return *this;  // an empty payload may have no bytes at all
        // The buffer grows in large steps and the bytes are copied in: a
        // batch of calls writes six fields a call, and a resize for each
        // cost more than the worker's call of a short kernel.
        if (bytes_.size() < used_ + size)
            bytes_.resize(std::max(2 * bytes_.size(), used_ + size));
        std::memcpy(bytes_.data() + used_, data, size);
        used_ += size;
        return *this;
    }
    TWriter& Text(const std::string& text)
    {
        const std::size_t size = std::min(text.size(), MaxTextBytes);
        Put(static_cast<uint16_t>(size));
        return Bytes(reinterpret_cast<const unsigned char*>(text.data()), size);
    }
    void Reserve(std::size_t size)
    {
        if (bytes_.size() < size)
            bytes_.resize(size);
    }
    std::vector<unsigned char> Take()
    {
        bytes_.resize(used_);
        used_ = 0;
        return std::move(bytes_);
    }

private:
    std::vector<unsigned char> bytes_;
    std::size_t used_ = 0;
};

// The same fields read back; every read is checked, and End() checks that
// nothing is left over.
class TReader {
public:
    TReader(const std::vector<unsigned char>& bytes, const char* what) : bytes_(bytes), what_(what) {}
    template <class T>
    T Get()
    {
        Need(sizeof(T));
        T value;
        std::memcpy(&value, bytes_.data() + at_, sizeof(T));
        at_ += sizeof(T);
        return value;
    }
    const unsigned char* Bytes(std::size_t size)
    {
        Need(size);
        const unsigned char* p = bytes_.data() + at_;
        at_ += size;
        return p;
    }
    std::string Text()
    {
        const auto size = Get<uint16_t>();
        if (size > MaxTextBytes)
            Broken("a text longer than " + std::to_string(MaxTextBytes) + " bytes");
        const unsigned char* p = Bytes(size);
        return std::string(reinterpret_cast<const char*>(p), size);
    }
    std::size_t Left() const { return bytes_.size() - at_; }
    void End() const
    {
        if (at_ != bytes_.size())
            Broken(std::to_string(bytes_.size() - at_) + " bytes too many");
    }
    [[noreturn]] void Broken(const std::string& why) const
    {
        throw EProtocolError(std::string("a ") + what_ + " message with " + why);
    }

private:
    void Need(std::size_t size) const
    {
        if (bytes_.size() - at_ < size)
            Broken("too few bytes");
    }
    const std::vector<unsigned char>& bytes_;
    const char* what_;
    std::size_t at_ = 0;
};

TPrecision PrecisionOf(TReader& r)
{
    const auto p = r.Get<uint8_t>();
    if (p > 2)
        r.Broken("no precision " + std::to_string(p));
    return static_cast<TPrecision>(p);
}
} // namespace

std::vector<unsigned char> EncodeFrame(TFrameKind kind, const std::vector<unsigned char>& payload)
{
    TWriter w;
    w.Put(static_cast<uint32_t>(payload.size())).Put(static_cast<uint8_t>(kind)).Bytes(payload.data(), payload.size());
    return w.Take();
}

void TFrameReader::Append(const unsigned char* data, std::size_t size) { buffer_.insert(buffer_.end(), data, data + size); }

std::optional<TFrame> TFrameReader::Take()
{
    if (buffer_.size() < HeaderBytes)
        return std::nullopt;
    uint32_t length = 0;
    for (std::size_t i = 0; i < 4; ++i)
        length |= static_cast<uint32_t>(buffer_[i]) << (8 * i);
    if (length > MaxFramePayload)
        throw EProtocolError("a message of " + std::to_string(length) + " bytes (at most " +
                             std::to_string(MaxFramePayload) + ")");
    if (!KnownKind(buffer_[4]))
        throw EProtocolError("a message of unknown kind " + std::to_string(buffer_[4]));
    if (buffer_.size() < HeaderBytes + length)
        return std::nullopt;
    TFrame frame{static_cast<TFrameKind>(buffer_[4]),
                 std::vector<unsigned char>(buffer_.begin() + HeaderBytes, buffer_.begin() + HeaderBytes + length)};
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(HeaderBytes + length));
    return frame;
}

std::vector<unsigned char> EncodeCalls(TPrecision precision, std::span<const TCallRow> calls)
{
    TWriter w;
    w.Reserve(calls.size() * (RecordSize(precision) + 9) + 5);
    w.Put(static_cast<uint8_t>(precision)).Put(static_cast<uint32_t>(calls.size()));
    for (const TCallRow& c : calls)
        w.Put(c.ControlWord)
            .Put(c.Mxcsr)
            .Put(static_cast<uint8_t>(static_cast<uint8_t>(c.Placement.Kind) | (c.Tags ? TagsBit : 0)))
            .Put(c.Placement.A)
            .Put(c.Placement.B)
            .Bytes(c.In.data(), RecordSize(precision));
    return w.Take();
}

std::vector<TCallRow> DecodeCalls(TPrecision precision, const std::vector<unsigned char>& payload)
{
    TReader r(payload, "call");
    if (PrecisionOf(r) != precision)
        r.Broken("another precision");
    const auto count = r.Get<uint32_t>();
    if (count > MaxCallsPerFrame)
        r.Broken(std::to_string(count) + " calls");
    std::vector<TCallRow> calls(count);
    std::size_t marked = 0;
    for (TCallRow& c : calls) {
        c.ControlWord = r.Get<uint16_t>();
        c.Mxcsr = r.Get<uint32_t>();
        const auto kindAndTags = r.Get<uint8_t>();
        const auto kind = static_cast<uint8_t>(kindAndTags & ~TagsBit);
        c.Tags = (kindAndTags & TagsBit) != 0;
        c.Placement.A = r.Get<uint8_t>();
        c.Placement.B = r.Get<uint8_t>();
        if (kind > LastPlacementKind)
            r.Broken("a placement it cannot have");
        c.Placement.Kind = static_cast<TPlacementKind>(kind);
        // A is the marker byte of AmongMarkers; A and B are offsets of Offsets.
        if (c.Placement.Kind == TPlacementKind::Offsets &&
            (c.Placement.A > MaxPlacementOffset || c.Placement.B > MaxPlacementOffset))
            r.Broken("a placement it cannot have");
        marked += c.Placement.Kind == TPlacementKind::AmongMarkers;
        std::memcpy(c.In.data(), r.Bytes(RecordSize(precision)), RecordSize(precision));
    }
    if (marked > MaxMarkedCallsPerFrame)
        r.Broken(std::to_string(marked) + " calls among marker bytes");
    r.End();
    return calls;
}

std::vector<unsigned char> EncodeFacts(TPrecision precision, const TBatchFacts& facts)
{
    TWriter w;
    w.Reserve(facts.Calls.size() * (RecordSize(precision) + 17) + 7);
    w.Put(static_cast<uint8_t>(precision)).Put(static_cast<uint32_t>(facts.Calls.size()));
    for (const TCallFacts& f : facts.Calls)
        w.Bytes(f.Out.data(), RecordSize(precision))
            .Put(f.ControlWordBefore)
            .Put(f.ControlWordAfter)
            .Put(f.MxcsrBefore)
            .Put(f.MxcsrAfter)
            .Put(f.StatusAfter)
            .Put(f.TagsAfter)
            .Put(static_cast<uint8_t>(f.Page.empty() ? 0 : 1))
            .Bytes(f.Page.data(), f.Page.size());
    w.Put(static_cast<uint8_t>(facts.Trap ? 1 : 0)).Put(static_cast<uint8_t>(facts.Trap ? *facts.Trap : TTrapKind{}));
    return w.Take();
}

TBatchFacts DecodeFacts(TPrecision precision, const std::vector<unsigned char>& payload)
{
    TReader r(payload, "facts");
    if (PrecisionOf(r) != precision)
        r.Broken("another precision");
    const auto count = r.Get<uint32_t>();
    if (count > MaxCallsPerFrame)
        r.Broken(std::to_string(count) + " calls");
    TBatchFacts facts;
    facts.Calls.resize(count);
    std::size_t pages = 0;
    for (TCallFacts& f : facts.Calls) {
        std::memcpy(f.Out.data(), r.Bytes(RecordSize(precision)), RecordSize(precision));
        f.ControlWordBefore = r.Get<uint16_t>();
        f.ControlWordAfter = r.Get<uint16_t>();
        f.MxcsrBefore = r.Get<uint32_t>();
        f.MxcsrAfter = r.Get<uint32_t>();
        f.StatusAfter = r.Get<uint16_t>();
        f.TagsAfter = r.Get<uint16_t>();
        const auto paged = r.Get<uint8_t>();
        if (paged > 1 || (paged == 1 && ++pages > MaxMarkedCallsPerFrame))
            r.Broken("a page it cannot have");
        if (paged == 1) {
            const unsigned char* page = r.Bytes(MarkedPageBytes);
            f.Page.assign(page, page + MarkedPageBytes);
        }
    }
    const auto trapped = r.Get<uint8_t>();
    const auto kind = r.Get<uint8_t>();
    if (trapped > 1 || kind > static_cast<uint8_t>(TTrapKind::Unknown))
        r.Broken("a trap it cannot have");
    if (trapped)
        facts.Trap = static_cast<TTrapKind>(kind);
    r.End();
    return facts;
}

std::vector<unsigned char> EncodePoints(TPrecision precision, const unsigned char* records, std::size_t count)
{
    TWriter w;
    w.Reserve(count * RecordSize(precision) + 8);
    w.Put(static_cast<uint8_t>(precision)).Put(static_cast<uint32_t>(count)).Bytes(records, count * RecordSize(precision));
    return w.Take();
}

std::vector<unsigned char> DecodePoints(TPrecision precision, const std::vector<unsigned char>& payload)
{
    TReader r(payload, "points");
    if (PrecisionOf(r) != precision)
        r.Broken("another precision");
    const auto count = r.Get<uint32_t>();
    if (count == 0 || count > MaxCallsPerFrame)
        r.Broken(std::to_string(count) + " points");
    const unsigned char* bytes = r.Bytes(count * RecordSize(precision));
    std::vector<unsigned char> records(bytes, bytes + count * RecordSize(precision));
    r.End();
    return records;
}

std::vector<unsigned char> EncodeTimeData(const TTimeDataRequest& t)
{
    TWriter w;
    w.Put(t.ControlWord).Put(t.Mxcsr).Put(t.Passes);
    return w.Take();
}

TTimeDataRequest DecodeTimeData(const std::vector<unsigned char>& payload)
{
    TReader r(payload, "timing of points");
    TTimeDataRequest t;
    t.ControlWord = r.Get<uint16_t>();
    t.Mxcsr = r.Get<uint32_t>();
    t.Passes = r.Get<uint32_t>();
    if (t.Passes == 0 || t.Passes > MaxTimedPasses)
        r.Broken(std::to_string(t.Passes) + " passes");
    r.End();
    return t;
}

std::vector<unsigned char> EncodeKernel(const TKernelListing& k)
{
    TWriter w;
    w.Put(static_cast<uint8_t>(k.Precision))
        .Put(static_cast<uint8_t>(k.AlignmentDigit))
        .Text(k.Name)
        .Put(static_cast<uint8_t>(k.ArrayEntry ? 1 : 0));
    return w.Take();
}

TKernelListing DecodeKernel(const std::vector<unsigned char>& payload)
{
    TReader r(payload, "kernel");
    TKernelListing k;
    k.Precision = PrecisionOf(r);
    k.AlignmentDigit = static_cast<char>(r.Get<uint8_t>());
    if (!std::isxdigit(static_cast<unsigned char>(k.AlignmentDigit)))
        r.Broken("an alignment digit that is no hexadecimal digit");
    k.Name = r.Text();
    const auto array = r.Get<uint8_t>();
    if (array > 1)
        r.Broken("an array entry flag of " + std::to_string(array));
    k.ArrayEntry = array == 1;
    r.End();
    return k;
}

std::vector<unsigned char> EncodeArrayCall(TPrecision precision, const TArrayCall& call)
{
    TWriter w;
    w.Put(static_cast<uint8_t>(precision))
        .Put(call.ControlWord)
        .Put(call.Mxcsr)
        .Put(call.Offset)
        .Put(static_cast<uint32_t>(call.In.size() / RecordSize(precision)))
        .Bytes(call.In.data(), call.In.size());
    return w.Take();
}

TArrayCall DecodeArrayCall(TPrecision precision, const std::vector<unsigned char>& payload)
{
    TReader r(payload, "array call");
    if (PrecisionOf(r) != precision)
        r.Broken("another precision");
    TArrayCall call;
    call.ControlWord = r.Get<uint16_t>();
    call.Mxcsr = r.Get<uint32_t>();
    call.Offset = r.Get<uint8_t>();
    if (call.Offset > MaxArrayOffset)
        r.Broken("an offset of " + std::to_string(call.Offset));
    const auto count = r.Get<uint32_t>();
    if (count > MaxArrayCallRecords)
        r.Broken(std::to_string(count) + " records");
    const unsigned char* bytes = r.Bytes(count * RecordSize(precision));
    call.In.assign(bytes, bytes + count * RecordSize(precision));
    r.End();
    return call;
}

std::vector<unsigned char> EncodeArrayFacts(TPrecision precision, const TArrayFacts& facts)
{
    TWriter w;
    w.Put(static_cast<uint8_t>(precision))
        .Put(facts.ControlWordAfter)
        .Put(facts.MxcsrAfter)
        .Put(static_cast<uint8_t>(facts.Trap ? 1 : 0))
        .Put(static_cast<uint8_t>(facts.Trap ? *facts.Trap : TTrapKind{}))
        .Put(static_cast<uint32_t>(facts.Out.size()))
        .Bytes(facts.Out.data(), facts.Out.size());
    return w.Take();
}

TArrayFacts DecodeArrayFacts(TPrecision precision, std::size_t records, const std::vector<unsigned char>& payload)
{
    TReader r(payload, "array facts");
    if (PrecisionOf(r) != precision)
        r.Broken("another precision");
    TArrayFacts facts;
    facts.ControlWordAfter = r.Get<uint16_t>();
    facts.MxcsrAfter = r.Get<uint32_t>();
    const auto trapped = r.Get<uint8_t>();
    const auto kind = r.Get<uint8_t>();
    if (trapped > 1 || kind > static_cast<uint8_t>(TTrapKind::Unknown))
        r.Broken("a trap it cannot have");
    if (trapped)
        facts.Trap = static_cast<TTrapKind>(kind);
    // The output buffer of the call asked, no byte more or less.
    const auto size = r.Get<uint32_t>();
    if (size != records * RecordSize(precision) + ArrayGuardBytes)
        r.Broken("an output buffer of " + std::to_string(size) + " bytes for " + std::to_string(records) + " records");
    const unsigned char* bytes = r.Bytes(size);
    facts.Out.assign(bytes, bytes + size);
    r.End();
    return facts;
}

std::vector<unsigned char> EncodeTime(const TTimeRequest& t)
{
    TWriter w;
    w.Put(static_cast<uint8_t>(t.Timing)).Put(t.ControlWord).Put(t.Mxcsr);
    return w.Take();
}

TTimeRequest DecodeTime(const std::vector<unsigned char>& payload)
{
    TReader r(payload, "time");
    TTimeRequest t;
    const auto timing = r.Get<uint8_t>();
    if (timing >= TimingCount)
        r.Broken("no timing " + std::to_string(timing));
    t.Timing = static_cast<TTiming>(timing);
    t.ControlWord = r.Get<uint16_t>();
    t.Mxcsr = r.Get<uint32_t>();
    r.End();
    return t;
}

std::vector<unsigned char> EncodeRunEnded(const TRunEnded& e)
{
    TWriter w;
    w.Put(e.Run).Put(e.Elapsed);
    return w.Take();
}

TRunEnded DecodeRunEnded(const std::vector<unsigned char>& payload)
{
    TReader r(payload, "run");
    TRunEnded e;
    e.Run = r.Get<uint32_t>();
    e.Elapsed = r.Get<int64_t>();
    r.End();
    return e;
}

std::vector<unsigned char> EncodeTimed(const TTimed& t)
{
    TWriter w;
    w.Put(t.Frequency).Put(t.Digest);
    return w.Take();
}

TTimed DecodeTimed(const std::vector<unsigned char>& payload)
{
    TReader r(payload, "timed");
    TTimed t;
    t.Frequency = r.Get<int64_t>();
    t.Digest = r.Get<uint64_t>();
    r.End();
    return t;
}

std::vector<unsigned char> EncodeCrash(const TCrash& c)
{
    TWriter w;
    w.Put(c.Signal).Put(c.Call).Put(c.Address).Put(c.LibraryOffset).Text(c.Symbol).Put(c.SymbolOffset);
    return w.Take();
}

TCrash DecodeCrash(const std::vector<unsigned char>& payload)
{
    TReader r(payload, "crash");
    TCrash c;
    c.Signal = r.Get<int32_t>();
    c.Call = r.Get<uint32_t>();
    c.Address = r.Get<uint64_t>();
    c.LibraryOffset = r.Get<uint64_t>();
    c.Symbol = r.Text();
    c.SymbolOffset = r.Get<uint64_t>();
    r.End();
    return c;
}

std::vector<unsigned char> EncodeForbidden(const TForbidden& f)
{
    TWriter w;
    w.Put(f.Number).Text(f.Name);
    return w.Take();
}

TForbidden DecodeForbidden(const std::vector<unsigned char>& payload)
{
    TReader r(payload, "forbidden call");
    TForbidden f;
    f.Number = r.Get<int32_t>();
    f.Name = r.Text();
    r.End();
    return f;
}

std::vector<unsigned char> EncodeText(const std::string& text)
{
    TWriter w;
    w.Text(text);
    return w.Take();
}

std::string DecodeText(const std::vector<unsigned char>& payload)
{
    TReader r(payload, "text");
    std::string text = r.Text();
    r.End();
    return text;
}

uint64_t OutputDigest(TPrecision precision, const unsigned char* records, std::size_t count)
{
    const std::size_t size = RecordSize(precision);
    const std::size_t field = size / 2;
    const std::size_t value = precision == TPrecision::Extended ? ExtendedValueBytes : field;
    uint64_t hash = 0xcbf29ce484222325ull;
    for (std::size_t i = 0; i < count; ++i)
        for (std::size_t f = 0; f < 2; ++f)
            for (std::size_t b = 0; b < value; ++b) {
                hash ^= records[i * size + f * field + b];
                hash *= 0x100000001b3ull;
            }
    return hash;
}

std::string InputRecordText(TPrecision precision, const unsigned char* bytes)
{
    // Formatting is library code: it must not trap or round the user's way.
    TScopedX87Masked masked;
    return DispatchPrecision(precision, [&]<TPrecision P>(TPrecisionTag<P>) {
        typename TPrecisionTraits<P>::TRect rect;
        std::memcpy(&rect, bytes, sizeof rect);
        return "X = " + ShortestText(rect.X) + ", Y = " + ShortestText(rect.Y);
    });
}

std::string HexWord(unsigned value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%04X", value);
    return text;
}

bool ParseWord(const std::string& text, unsigned long& value)
{
    if (text.empty() || !std::isxdigit(static_cast<unsigned char>(text[0])))
        return false;
    char* end = nullptr;
    errno = 0;
    value = std::strtoul(text.c_str(), &end, 0);
    // The whole string, also past a NUL byte that would end it as a C string.
    return errno == 0 && end == text.c_str() + text.size();
}

} // namespace r2p
