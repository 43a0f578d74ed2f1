// The program's one reader of the worker's messages: whole frames only,
// every field checked, anything malformed an EProtocolError.
#include "isolation/WorkerProtocol.h"

#include <gtest/gtest.h>

#include <string>

using namespace r2p;

namespace {
// Holds the encoders and decoders of the worker protocol against each other and against damaged
// bytes. A round trip fills a struct, encodes it, decodes the payload and compares fields; a
// refusal starts from an encoded payload with something changed, or from bytes written out by
// hand, and expects EProtocolError. TFrameReader comes before the payload decoders: Append gathers
// bytes until Take can hand out a frame, whose payload then goes to the decoder of its kind. Where
// the layout depends on the precision, the caller names it to the decoder as well.
std::vector<unsigned char> Bytes(std::initializer_list<int> values)
{
    std::vector<unsigned char> b;
    for (int v : values)
        b.push_back(static_cast<unsigned char>(v));
    return b;
}

TEST(WorkerProtocol, FramesComeWholeHoweverTheBytesArrive)
{
    TBatchFacts facts;
    facts.Calls.resize(3);
    // The values sit in different rows, and the first row keeps its defaults, so rows that are
    // swapped or shifted on the way show up in the comparison.
    facts.Calls[1].Out[0] = 0x42;
    facts.Calls[2].MxcsrAfter = 0x1F81;
    facts.Trap = TTrapKind::Overflow;
    const auto frame = EncodeFrame(TFrameKind::Facts, EncodeFacts(TPrecision::Double, facts));
    TFrameReader reader;
    // Stops one byte short of the frame. Each shorter prefix, a part of the header included, must
    // give an empty result and no exception, for more bytes may still come.
    for (std::size_t i = 0; i + 1 < frame.size(); ++i) {
        reader.Append(&frame[i], 1);
        EXPECT_FALSE(reader.Take().has_value()) << "after " << i + 1 << " bytes";
    }
    reader.Append(&frame.back(), 1);
    const auto taken = reader.Take();
    ASSERT_TRUE(taken.has_value());
    EXPECT_EQ(taken->Kind, TFrameKind::Facts);
    const TBatchFacts back = DecodeFacts(TPrecision::Double, taken->Payload);
    ASSERT_EQ(back.Calls.size(), 3u);
    EXPECT_EQ(back.Calls[1].Out[0], 0x42);
    EXPECT_EQ(back.Calls[2].MxcsrAfter, 0x1F81u);
    EXPECT_EQ(back.Trap, TTrapKind::Overflow);
    // Take must also drop the frame's bytes, or the next frame would be read from the middle of
    // this one.
    EXPECT_TRUE(reader.Empty());
}

TEST(WorkerProtocol, OversizeAndUnknownFramesAreRefusedAtTheirHeader)
{
    // A header is a four-byte length, lowest byte first, then the kind. The bytes 00 00 10 00 make
    // 0x100000, or 1048576, so 01 00 10 00 is one byte more. The text word reads as the length
    // 0x64726576, far over the limit. No payload is appended: the reader has to refuse without
    // waiting for it.
    struct TCase {
        const char* Name;
        std::vector<unsigned char> Header;
    } cases[] = {
        {"one byte over the limit", Bytes({0x01, 0x00, 0x10, 0x00, 'F'})},
        {"unknown kind", Bytes({0x00, 0x00, 0x00, 0x00, 'Z'})},
        {"a text word", Bytes({'v', 'e', 'r', 'd', 'i'})},
    };
    for (const TCase& c : cases) {
        TFrameReader reader;
        reader.Append(c.Header.data(), c.Header.size());
        EXPECT_THROW(reader.Take(), EProtocolError) << c.Name;
    }
    // The limit itself is a frame that may come.
    TFrameReader reader;
    // Here the header is acceptable but its payload is still to come, so Take answers with an
    // empty result instead of throwing.
    const auto limit = Bytes({0x00, 0x00, 0x10, 0x00, 'F'});
    reader.Append(limit.data(), limit.size());
    EXPECT_FALSE(reader.Take().has_value());
}

TEST(WorkerProtocol, PayloadsThatDoNotParseAreProtocolErrors)
{
    TBatchFacts one;
    one.Calls.resize(1);
    auto good = EncodeFacts(TPrecision::Single, one);
    // The untouched payload must decode first; otherwise the refusals below could come from
    // something other than the one change made to each copy.
    EXPECT_NO_THROW(DecodeFacts(TPrecision::Single, good));
    auto junk = good;
    junk.push_back(0);
    auto cut = good;
    cut.pop_back();
    auto badTrap = good;
    // The trap flag is the second byte from the end, and only 0 and 1 are flags.
    badTrap[badTrap.size() - 2] = 2;
    auto tooMany = good;
    // The count follows the precision byte, lowest byte first: 01 00 00 00 becomes FF FF 00 00,
    // which claims 65535 rows where the payload holds one.
    tooMany[1] = 0xFF, tooMany[2] = 0xFF;
    for (const auto& [name, payload] : {std::pair{"trailing junk", junk}, {"cut short", cut}, {"trap flag 2", badTrap},
                                        {"65535 calls", tooMany}})
        EXPECT_THROW(DecodeFacts(TPrecision::Single, payload), EProtocolError) << name;
    EXPECT_THROW(DecodeFacts(TPrecision::Double, good), EProtocolError) << "another precision";
    EXPECT_THROW(DecodeRunEnded(Bytes({1, 0, 0})), EProtocolError);
    EXPECT_THROW(DecodeTime(Bytes({9, 0, 0, 0, 0, 0, 0})), EProtocolError) << "timing 9";
    EXPECT_THROW(DecodeKernel(Bytes({0, 'G', 0, 0})), EProtocolError) << "digit G";
}

TEST(WorkerProtocol, CallsRoundTripWithTheirState)
{
    std::vector<TCallRow> calls(2);
    calls[0].In[0] = 7;
    calls[0].ControlWord = 0x1372;
    calls[1].Mxcsr = 0xFFC0;
    // An Extended record takes 32 bytes, and byte 31 lies in the gap after its second value. The
    // whole record must travel, gap bytes included, not just the two values.
    calls[1].In[31] = 9;
    const auto back = DecodeCalls(TPrecision::Extended, EncodeCalls(TPrecision::Extended, calls));
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[0].In[0], 7);
    EXPECT_EQ(back[0].ControlWord, 0x1372);
    EXPECT_EQ(back[1].Mxcsr, 0xFFC0u);
    EXPECT_EQ(back[1].In[31], 9);
}

// The contract check's calls: where the records lie goes to the worker, and
// the tag word and the page of marker bytes come back.
TEST(WorkerProtocol, PlacedCallsAndTheirPagesRoundTrip)
{
    std::vector<TCallRow> calls(2);
    // A and B differ, so a decoder that swaps them fails.
    calls[0].Placement = {TPlacementKind::Offsets, 3, 15};
    calls[1].Placement = {TPlacementKind::AmongMarkers, 0xA5, 0};
    calls[1].Tags = true;
    const auto back = DecodeCalls(TPrecision::Double, EncodeCalls(TPrecision::Double, calls));
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[0].Placement.Kind, TPlacementKind::Offsets);
    EXPECT_EQ(back[0].Placement.A, 3);
    EXPECT_EQ(back[0].Placement.B, 15);
    EXPECT_EQ(back[1].Placement.Kind, TPlacementKind::AmongMarkers);
    EXPECT_EQ(back[1].Placement.A, 0xA5);
    EXPECT_FALSE(back[0].Tags);
    EXPECT_TRUE(back[1].Tags);

    TBatchFacts facts;
    facts.Calls.resize(2);
    facts.Calls[0].TagsAfter = 0x3FFF;
    facts.Calls[1].Page.assign(MarkedPageBytes, 0x5A);
    // One byte breaks the uniform fill, so the page has to come back byte for byte and cannot be
    // rebuilt from a single marker value.
    facts.Calls[1].Page[100] = 1;
    const TBatchFacts got = DecodeFacts(TPrecision::Double, EncodeFacts(TPrecision::Double, facts));
    ASSERT_EQ(got.Calls.size(), 2u);
    EXPECT_EQ(got.Calls[0].TagsAfter, 0x3FFF);
    // A call without a page must stay without one: the page flag tells an absent page from one
    // that follows.
    EXPECT_TRUE(got.Calls[0].Page.empty());
    EXPECT_EQ(got.Calls[1].Page, facts.Calls[1].Page);
}

TEST(WorkerProtocol, PlacementsAndPagesOutOfRangeAreProtocolErrors)
{
    // Byte offsets of a Single call row: precision (1), count (4), then
    // control word (2), MXCSR (4), placement kind, A, B.
    std::vector<TCallRow> one(1);
    one[0].Placement.Kind = TPlacementKind::Offsets;
    const auto good = EncodeCalls(TPrecision::Single, one);
    auto badKind = good, badOffset = good;
    // Index 11 is 1 + 4 + 2 + 4, the placement kind of the first row; A follows at 12. Both get
    // the first value past their range.
    badKind[11] = LastPlacementKind + 1;
    badOffset[12] = MaxPlacementOffset + 1;
    EXPECT_NO_THROW(DecodeCalls(TPrecision::Single, good));
    EXPECT_THROW(DecodeCalls(TPrecision::Single, badKind), EProtocolError);
    EXPECT_THROW(DecodeCalls(TPrecision::Single, badOffset), EProtocolError);
    // One marked call more than a frame may carry is refused; with the last one removed the same
    // rows stand exactly at the limit and must pass.
    std::vector<TCallRow> marked(MaxMarkedCallsPerFrame + 1);
    for (TCallRow& row : marked)
        row.Placement.Kind = TPlacementKind::AmongMarkers;
    EXPECT_THROW(DecodeCalls(TPrecision::Single, EncodeCalls(TPrecision::Single, marked)), EProtocolError);
    marked.pop_back();
    EXPECT_NO_THROW(DecodeCalls(TPrecision::Single, EncodeCalls(TPrecision::Single, marked)));

    // A facts row of a Single call: output (8), four words of state (12),
    // status and tags (4), then the page flag.
    TBatchFacts facts;
    facts.Calls.resize(1);
    auto flag = EncodeFacts(TPrecision::Single, facts);
    // The 5 is the precision byte and the four-byte count, so the page flag is at 5 + 8 + 12 + 4 =
    // 29.
    flag[5 + 8 + 12 + 4] = 2;
    EXPECT_THROW(DecodeFacts(TPrecision::Single, flag), EProtocolError) << "page flag 2";
    auto noPage = EncodeFacts(TPrecision::Single, facts);
    // A flag of 1 promises MarkedPageBytes more bytes, but what follows is only the end of the
    // payload, so the decoder must check the length before it reads the page.
    noPage[5 + 8 + 12 + 4] = 1;
    EXPECT_THROW(DecodeFacts(TPrecision::Single, noPage), EProtocolError) << "a page flag with no page";
}

TEST(WorkerProtocol, PointsAndTheirTimingAreCheckedToo)
{
    // Sixteen bytes are one Double point, two values of eight bytes; those not listed are zero.
    const unsigned char records[16] = {1, 2, 3};
    const auto points = EncodePoints(TPrecision::Double, records, 1);
    EXPECT_EQ(DecodePoints(TPrecision::Double, points), std::vector<unsigned char>(records, records + 16));
    EXPECT_THROW(DecodePoints(TPrecision::Single, points), EProtocolError) << "another precision";
    // An empty set of points is refused although its encoding is otherwise regular.
    EXPECT_THROW(DecodePoints(TPrecision::Double, EncodePoints(TPrecision::Double, records, 0)), EProtocolError);
    auto cut = points;
    cut.pop_back();
    EXPECT_THROW(DecodePoints(TPrecision::Double, cut), EProtocolError);
    // Passes may run from 1 to MaxTimedPasses; both ends are tried, and the values just outside
    // them.
    const TTimeDataRequest t = DecodeTimeData(EncodeTimeData({0x1332, 0x1F80, MaxTimedPasses}));
    EXPECT_EQ(t.ControlWord, 0x1332);
    EXPECT_EQ(t.Passes, MaxTimedPasses);
    EXPECT_THROW(DecodeTimeData(EncodeTimeData({0x1332, 0x1F80, 0})), EProtocolError) << "no pass";
    EXPECT_THROW(DecodeTimeData(EncodeTimeData({0x1332, 0x1F80, MaxTimedPasses + 1})), EProtocolError);
}

TEST(WorkerProtocol, DigestReadsOnlyTheValueBytes)
{
    // Two Extended records that differ only in the gap bytes after each value.
    std::vector<unsigned char> a(32, 0), b(32, 0);
    // A value fills 10 of its 16 bytes, so the gaps are bytes 10 to 15 and 26 to 31; one byte is
    // changed in each. A digest over them would differ for equal results.
    b[12] = 0xAA;
    b[30] = 0x55;
    EXPECT_EQ(OutputDigest(TPrecision::Extended, a.data(), 1), OutputDigest(TPrecision::Extended, b.data(), 1));
    b[9] = 1;  // the last value byte of Radius
    EXPECT_NE(OutputDigest(TPrecision::Extended, a.data(), 1), OutputDigest(TPrecision::Extended, b.data(), 1));
}

TEST(WorkerProtocol, ParseWordTakesOneNumberAndNothingElse)
{
    unsigned long value = 0;
    for (const char* good : {"0x1332", "4978", "0"})
        EXPECT_TRUE(ParseWord(good, value)) << good;
    // The standard strtoul skips leading blanks and takes a sign, turning "-1" into the largest
    // unsigned long, so these texts need checks of their own.
    for (const char* bad : {"", "-1", "+1", " 1", "1 ", "0x13z", "12abc", "0x"})
        EXPECT_FALSE(ParseWord(bad, value)) << '"' << bad << '"';
}
} // namespace

namespace {
// A call of the array entry and its facts: the records and the state
// round trip; a count, an offset or an output buffer other than the call's
// is a protocol error.
TEST(WorkerProtocol, ArrayCallsAndTheirFactsAreChecked)
{
    TArrayCall call{0x1332, 0x1F80, 13, std::vector<unsigned char>(3 * 16, 7)};
    const TArrayCall back = DecodeArrayCall(TPrecision::Double, EncodeArrayCall(TPrecision::Double, call));
    EXPECT_EQ(back.ControlWord, 0x1332);
    EXPECT_EQ(back.Mxcsr, 0x1F80u);
    EXPECT_EQ(back.Offset, 13);
    EXPECT_EQ(back.In, call.In);
    call.Offset = MaxArrayOffset + 1;
    EXPECT_THROW(DecodeArrayCall(TPrecision::Double, EncodeArrayCall(TPrecision::Double, call)), EProtocolError);
    call.Offset = 0;
    // The offset is back in range, so the record count alone is at fault here: one record of 16
    // bytes too many.
    call.In.assign((MaxArrayCallRecords + 1) * 16, 0);
    EXPECT_THROW(DecodeArrayCall(TPrecision::Double, EncodeArrayCall(TPrecision::Double, call)), EProtocolError);
    EXPECT_THROW(DecodeArrayCall(TPrecision::Single, EncodeArrayCall(TPrecision::Double, call)), EProtocolError);

    // Out holds the two output records and then the guard bytes behind them, which must come back
    // too, for they show whether the kernel wrote past its last record.
    TArrayFacts facts{std::vector<unsigned char>(2 * 16 + ArrayGuardBytes, 1), 0x137F, 0x1F81, TTrapKind::Overflow};
    const std::vector<unsigned char> payload = EncodeArrayFacts(TPrecision::Double, facts);
    // The expected count comes from the caller, who knows the call it sent; the payload is held
    // against it, and both a larger and a smaller count are refused below.
    const TArrayFacts got = DecodeArrayFacts(TPrecision::Double, 2, payload);
    EXPECT_EQ(got.Out, facts.Out);
    EXPECT_EQ(got.ControlWordAfter, 0x137F);
    EXPECT_EQ(got.MxcsrAfter, 0x1F81u);
    EXPECT_EQ(got.Trap, std::optional<TTrapKind>(TTrapKind::Overflow));
    // Facts of another count than the call's.
    EXPECT_THROW(DecodeArrayFacts(TPrecision::Double, 3, payload), EProtocolError);
    EXPECT_THROW(DecodeArrayFacts(TPrecision::Double, 1, payload), EProtocolError);
    // A kernel listing says whether the kernel has an array entry, 0 or 1.
    EXPECT_TRUE(DecodeKernel(EncodeKernel({TPrecision::Double, 'A', "K", true})).ArrayEntry);
    EXPECT_FALSE(DecodeKernel(EncodeKernel({TPrecision::Double, 'A', "K", false})).ArrayEntry);
    std::vector<unsigned char> flag = EncodeKernel({TPrecision::Double, 'A', "K", true});
    // The array entry flag is the last byte of the listing.
    flag.back() = 2;
    EXPECT_THROW(DecodeKernel(flag), EProtocolError);
}
} // namespace
