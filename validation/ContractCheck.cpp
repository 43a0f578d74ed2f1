/*
 * Puts one kernel through a series of probes and reports for each property whether it held, was
 * broken, crashed or did not return. A probe builder only prepares a plan: the call rows, a text
 * for each call and a judge of the facts. RunProbe opens a session for the plan, visits its rows
 * in order and turns the facts, traps and faults into a result. The array entry needs calls of
 * another shape, so it has a loop of its own, which first collects the one-point kernel's results
 * to compare with. CheckKernelContract picks the kernel and the session factory, and Check runs
 * the probes in the order of the property names.
 */
#include "validation/ContractCheck.h"
#include "validation/RobustnessChecks.h"

#include "kernels/NumberText.h"
#include "kernels/PrecisionTraits.h"
#include "platform/FloatEnvironment.h"
#include "platform/FpuTraps.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>

namespace r2p {

namespace {
// Bits 7-12 mask the six exceptions (0x1F80) and bits 13-14 both set select rounding toward zero
// (0x6000); together they give 0x7F80.
constexpr uint32_t MxcsrTowardZero = 0x7F80;  // every exception masked, rounding toward zero
// The two values are bitwise complements: a byte that happens to equal one marker, and so goes
// unseen, differs from the other in the second call.
constexpr unsigned char Markers[] = {0xA5, 0x5A};
// Offsets run from 0 to 15, so each residue of an address modulo 16 is met; the assertion keeps
// the largest one within what a placement may ask for.
constexpr int RecordAlignmentRange = 16;
static_assert(RecordAlignmentRange - 1 <= MaxPlacementOffset);

// What a probe found on its calls' facts.
struct TFinding {
    // A default finding means held, which lets OnTrap return {} for the trap it wants and leaves
    // AllReturned passing unless a plan sets it.
    bool Held = true;
    std::string Detail;
};

// One probe: the calls it makes, what each call is for the messages ("control
// word 0x1332, X = 3, Y = 4"), and how their facts are judged, in order.
struct TProbePlan {
    // Rows and Steps are parallel: call i is described by Steps[i], and both judges and fault
    // messages index them so. Add through the method below, never to one alone.
    std::vector<TCallRow> Rows;
    std::vector<std::string> Steps;
    // A broken property's detail, from the facts of call i.
    std::function<std::optional<std::string>(std::size_t i, const TCallFacts&)> Judge;
    // The finding when call i trapped; by default the property is broken.
    std::function<TFinding(std::size_t i, TTrapKind)> OnTrap;
    // The finding when every call returned and none broke the property.
    TFinding AllReturned{};
    // The probe's run could not deliver a trap through the kernel: broken
    // (the trap probe), not crashed.
    bool UnwindIsBroken = false;

    void Add(const TCallRow& row, std::string step)
    {
        Rows.push_back(row);
        Steps.push_back(std::move(step));
    }
};

// The layout of a record of two fields, where a field may be wider than its value. With a 16-byte
// field holding a 10-byte value, Second is 16, RecordBytes is 32, and bytes 10-15 and 26-31 are
// gap bytes.
template <TPrecision P>
struct TShape {
    using T = TPrecisionTraits<P>;
    using TField = typename T::TField;
    static constexpr std::size_t ValueBytes = FieldValueBytes<TField>;
    static constexpr std::size_t Second = sizeof(TField);      // offset of Y and Angle
    static constexpr std::size_t RecordBytes = 2 * sizeof(TField);
};

// Ordinary points: no overflow, no underflow, no special values.
constexpr long double OrdinaryPoints[][2] = {
    {3, 4}, {1, 1}, {-2.5L, 7}, {0.001L, -5}, {-0.75L, -0.25L}, {1000, 0.001L},
};

// Converts to the field type first, so the message shows the number the kernel is given and not
// the wider literal: 0.001L is rounded differently in each format.
template <TPrecision P>
std::string PointText(long double x, long double y)
{
    return "X = " + ShortestText(static_cast<typename TShape<P>::TField>(x)) +
           ", Y = " + ShortestText(static_cast<typename TShape<P>::TField>(y));
}

// A 16-bit word needs at most four digits, so the text takes 7 bytes with its terminator; small
// values are padded, as 0xFF to 0x00FF.
std::string WordText(uint16_t word)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%04X", word);
    return text;
}

// Writes a point's value bytes into a record's bytes (its gap bytes are
// left as they are).
template <TPrecision P>
void PutRecord(unsigned char* at, long double x, long double y)
{
    using S = TShape<P>;
    typename S::TField fx, fy;
    {
        // Narrowing a value such as 0.001L is inexact, and the conversion must not trap here under
        // whatever control word the thread has. The scope ends once both fields are made.
        TScopedX87Masked masked;
        fx = static_cast<typename S::TField>(x);
        fy = static_cast<typename S::TField>(y);
    }
    // Copies the value bytes only, so that the gap bytes keep the fill that RowOf chose; copying
    // the whole field would overwrite it.
    std::memcpy(at, &fx, S::ValueBytes);
    std::memcpy(at + S::Second, &fy, S::ValueBytes);
}

// A call of a point under a control word and an MXCSR, its records placed so.
template <TPrecision P>
TCallRow RowOf(long double x, long double y, uint16_t word = X87StartControlWord, uint32_t mxcsr = MxcsrDefault,
               TPlacement placement = {}, int gapFill = 0)
{
    TCallRow row;
    // The fill comes before the record: the other way round it would erase the values.
    std::memset(row.In.data(), gapFill, row.In.size());
    PutRecord<P>(row.In.data(), x, y);
    row.ControlWord = word;
    row.Mxcsr = mxcsr;
    row.Placement = placement;
    return row;
}

// The output's value bytes: Radius's, then Angle's.
template <TPrecision P>
std::vector<unsigned char> ResultBytes(const unsigned char* polar)
{
    using S = TShape<P>;
    // Leaves the gap bytes out, since a result does not define them. Comparing these vectors is a
    // comparison of bits, stricter than ==: +0 and -0 differ, while equal NaN patterns match.
    std::vector<unsigned char> bytes(polar, polar + S::ValueBytes);
    bytes.insert(bytes.end(), polar + S::Second, polar + S::Second + S::ValueBytes);
    return bytes;
}

// The point of a row, "X = 3, Y = 4".
template <TPrecision P>
std::string PointTextOf(const TCallRow& row)
{
    using S = TShape<P>;
    typename S::TField x{}, y{};
    std::memcpy(&x, row.In.data(), S::ValueBytes);
    std::memcpy(&y, row.In.data() + S::Second, S::ValueBytes);
    return "X = " + ShortestText(x) + ", Y = " + ShortestText(y);
}

// "control word 0x1332, X = 3, Y = 4" as "control word 0x1332" and the point.
std::pair<std::string, std::string> SplitStep(const std::string& step)
{
    // Cuts at the first comma only, so the point keeps its own: "X = 3, Y = 4" stays whole behind
    // the control word. A step with no comma comes back entire, with an empty second part.
    const std::size_t comma = step.find(", ");
    if (comma == std::string::npos)
        return {step, {}};
    return {step.substr(0, comma), step.substr(comma + 2)};
}

// Takes an offset within one record. In the layout of a 10-byte value in a 16-byte field, 9 and 16
// are value bytes, 10 and 26 are gap bytes.
template <TPrecision P>
bool IsValueByte(std::size_t offset)
{
    using S = TShape<P>;
    return offset < S::ValueBytes || (offset >= S::Second && offset < S::Second + S::ValueBytes);
}

// The judge accepts any facts, so this property can fail only by a trap or a fault, which RunProbe
// reports with the control word and the point.
template <TPrecision P>
TProbePlan ProbeReturns()
{
    TProbePlan plan;
    for (uint16_t word : TwelveControlWords())
        for (const auto& pt : OrdinaryPoints)
            plan.Add(RowOf<P>(pt[0], pt[1], word),
                     "control word " + WordText(word) + ", " + PointText<P>(pt[0], pt[1]));
    // A judge is needed even when there is nothing to judge: RunProbe calls it for the facts of
    // each call, and an empty std::function would throw.
    plan.Judge = [](std::size_t, const TCallFacts&) { return std::optional<std::string>(); };
    return plan;
}

// Makes the same calls as ProbeReturns, but asks for the x87 tag word after each one. The judge
// takes its own copy of the steps because it outlives this function's plan.
template <TPrecision P>
TProbePlan ProbeStack()
{
    TProbePlan plan = ProbeReturns<P>();
    for (TCallRow& row : plan.Rows)
        row.Tags = true;
    plan.Judge = [steps = plan.Steps](std::size_t i, const TCallFacts& f) -> std::optional<std::string> {
        if (f.TagsAfter == X87EmptyTagWord)
            return std::nullopt;
        // The tag word has two bits for each register, and 3 means empty. For 0x3FFF the loop
        // finds seven 3s and one 0, so one register is reported as in use.
        int used = 0;
        for (int r = 0; r < 8; ++r)
            used += ((f.TagsAfter >> (2 * r)) & 3) != 3;
        const auto [word, point] = SplitStep(steps[i]);
        return std::to_string(used) + " of 8 x87 registers left in use under " + word + " on " + point;
    };
    return plan;
}

// Runs the words and points under two MXCSR values. With the default alone, a kernel that sets the
// MXCSR to its default, instead of leaving it as it was, would go unnoticed.
template <TPrecision P>
TProbePlan ProbeControlWords()
{
    TProbePlan plan;
    std::vector<std::string> points;
    for (uint32_t mxcsr : {MxcsrDefault, MxcsrTowardZero})
        for (uint16_t word : TwelveControlWords())
            for (const auto& pt : OrdinaryPoints) {
                plan.Add(RowOf<P>(pt[0], pt[1], word, mxcsr),
                         "control word " + WordText(word) + ", " + PointText<P>(pt[0], pt[1]));
                // The message names the control word before and after by itself, so only the
                // point's text is kept for it, one entry per row.
                points.push_back(PointText<P>(pt[0], pt[1]));
            }
    plan.Judge = [points](std::size_t i, const TCallFacts& f) -> std::optional<std::string> {
        // Compares with the word in force before this call, so the change is blamed on the call
        // that made it.
        if (f.ControlWordAfter != f.ControlWordBefore)
            return "control word " + WordText(f.ControlWordBefore) + " became " + WordText(f.ControlWordAfter) +
                   " on " + points[i];
        // The kernel may raise exception flags (bits 0-5), nothing else.
        if ((f.MxcsrAfter & ~0x3Fu) != (f.MxcsrBefore & ~0x3Fu)) {
            // Two values of up to eight hex digits make at most 38 characters, which fits. As an
            // example, 0x1F80 becoming 0x1FA0 only raises a flag and passes, while 0x7F80 becoming
            // 0x1F80 ends up here.
            char text[64];
            std::snprintf(text, sizeof text, "MXCSR 0x%04X became 0x%04X on ", f.MxcsrBefore, f.MxcsrAfter);
            return text + points[i];
        }
        return std::nullopt;
    };
    return plan;
}

// The first byte a call changed outside the output's value bytes, in the
// page of marker bytes it left.
template <TPrecision P>
std::string FirstStrayWrite(const std::vector<unsigned char>& page, const unsigned char* rectBytes,
                            unsigned char marker)
{
    using S = TShape<P>;
    // Goes through the page from its start and returns on the first difference, or an empty string
    // when there is none. The page must be a full one, which the judge checks before the call.
    constexpr std::size_t rectAt = MarkedInputOffset, polarAt = MarkedOutputOffset;
    for (std::size_t i = 0; i < page.size(); ++i) {
        if (i >= rectAt && i < rectAt + S::RecordBytes) {
            // The input record holds the row's bytes rather than markers, so it is compared with
            // them, gap bytes included.
            if (page[i] != rectBytes[i - rectAt])
                return "changed byte " + std::to_string(i - rectAt) + " of the input record";
            continue;
        }
        if (i >= polarAt && i < polarAt + S::RecordBytes) {
            const std::size_t k = i - polarAt;
            // Changed value bytes are expected here; whether they hold the right result is for the
            // caller to judge.
            if (!IsValueByte<P>(k) && page[i] != marker)
                return "wrote byte " + std::to_string(k) + " of the output record, a gap byte";
            continue;
        }
        if (page[i] != marker) {
            // Distances count from 1: the byte right behind the output record is byte 1 after it.
            if (i >= polarAt + S::RecordBytes)
                return "wrote the byte " + std::to_string(i - polarAt - S::RecordBytes + 1) +
                       " after the output record";
            // Only the 63 bytes before the output record are described by their distance from it;
            // a write further ahead, outside the input record, counts as away from both.
            if (i < polarAt && i + 64 > polarAt)
                return "wrote the byte " + std::to_string(polarAt - i) + " before the output record";
            return "wrote a byte away from both records";
        }
    }
    return {};
}

// What the judges of the placed probes share: each point's result with
// aligned records, taken from the point's first call.
struct TExpected {
    // Holds one point's result at a time: each reference call overwrites it, so a point's other
    // calls must come after its own reference and before the next one.
    std::vector<unsigned char> Bytes;
};

// How a call of a placed probe is judged.
enum class TPlacedCheck { Reference, StrayWrites, SameResult, None };

// Builds, for each ordinary point, a reference call with aligned records followed by the calls
// that add makes. For each row it adds, add must push exactly one check, or the checks and rows
// fall out of step. The text from differs is used only for a failed SameResult check.
template <TPrecision P>
TProbePlan PlacedProbe(const std::function<void(TProbePlan&, std::vector<TPlacedCheck>&, long double, long double)>& add,
                       const std::function<std::string(std::size_t, const TCallRow&)>& differs)
{
    TProbePlan plan;
    auto checks = std::make_shared<std::vector<TPlacedCheck>>();
    for (const auto& pt : OrdinaryPoints) {
        // The reference call is a call too: a hang or crash in it is on this point.
        plan.Add(RowOf<P>(pt[0], pt[1]), "aligned records, " + PointText<P>(pt[0], pt[1]));
        checks->push_back(TPlacedCheck::Reference);
        add(plan, *checks, pt[0], pt[1]);
    }
    // Shared by pointer because std::function copies its callable: every copy of the judge must
    // see the result the reference call stored.
    auto expected = std::make_shared<TExpected>();
    // Made after the loop, since plan.Rows is copied at this moment and rows added later would be
    // missing from the copy.
    plan.Judge = [checks, expected, differs, rows = plan.Rows](std::size_t i,
                                                               const TCallFacts& f) -> std::optional<std::string> {
        const std::vector<unsigned char> result = ResultBytes<P>(f.Out.data());
        switch ((*checks)[i]) {
        case TPlacedCheck::Reference: expected->Bytes = result; return std::nullopt;
        case TPlacedCheck::StrayWrites: {
            // FirstStrayWrite and the read of the output at MarkedOutputOffset below both count on
            // a full page, so a page of another size stops here.
            if (f.Page.size() != MarkedPageBytes)
                return "no page of marker bytes came back";
            // For a placement among markers, Placement.A carries the marker byte itself, not an
            // offset.
            const std::string stray = FirstStrayWrite<P>(f.Page, rows[i].In.data(), rows[i].Placement.A);
            if (!stray.empty())
                return stray + " on " + PointTextOf<P>(rows[i]);
            // A value byte the kernel never wrote still holds the marker. If the true byte is
            // 0xA5, the call with that marker hides the omission, but the one with 0x5A shows it.
            if (ResultBytes<P>(f.Page.data() + MarkedOutputOffset) != expected->Bytes)
                return "Radius or Angle not written in full on " + PointTextOf<P>(rows[i]);
            return std::nullopt;
        }
        case TPlacedCheck::SameResult:
            if (result != expected->Bytes)
                return differs(i, rows[i]) + " on " + PointTextOf<P>(rows[i]);
            return std::nullopt;
        // Coming back without a fault is the whole test for these calls.
        case TPlacedCheck::None: return std::nullopt;
        }
        return std::nullopt;
    };
    return plan;
}

// Five calls for each point: the reference, two among markers and two against guard pages. None is
// checked with SameResult, so the text function given last has nothing to say.
template <TPrecision P>
TProbePlan ProbeWrites()
{
    return PlacedProbe<P>(
        [](TProbePlan& plan, std::vector<TPlacedCheck>& checks, long double x, long double y) {
            for (unsigned char marker : Markers) {
                plan.Add(RowOf<P>(x, y, X87StartControlWord, MxcsrDefault, {TPlacementKind::AmongMarkers, marker, 0},
                                  marker),
                         "records among marker bytes, " + PointText<P>(x, y));
                checks.push_back(TPlacedCheck::StrayWrites);
            }
            // The output record against the no-access pages: a write past
            // either end faults.
            plan.Add(RowOf<P>(x, y, X87StartControlWord, MxcsrDefault, {TPlacementKind::OutputBeforeGuard, 0, 0}),
                     "output record ending at a guard page, " + PointText<P>(x, y));
            checks.push_back(TPlacedCheck::None);
            plan.Add(RowOf<P>(x, y, X87StartControlWord, MxcsrDefault, {TPlacementKind::OutputAfterGuard, 0, 0}),
                     "output record starting after a guard page, " + PointText<P>(x, y));
            checks.push_back(TPlacedCheck::None);
        },
        [](std::size_t, const TCallRow&) { return std::string(); });
}

// Shows reads outside the input's values in two ways: by a fault, when the record touches a guard
// page, and by a result that changes with bytes it should not depend on. Each point takes three
// calls, or seven for Extended.
template <TPrecision P>
TProbePlan ProbeReads()
{
    return PlacedProbe<P>(
        [](TProbePlan& plan, std::vector<TPlacedCheck>& checks, long double x, long double y) {
            // What follows Y's value bytes (for Extended its gap bytes) lies
            // on the guard page.
            plan.Add(RowOf<P>(x, y, X87StartControlWord, MxcsrDefault, {TPlacementKind::InputBeforeGuard, 0, 0}),
                     "input record's bytes after Y on a guard page, " + PointText<P>(x, y));
            checks.push_back(TPlacedCheck::SameResult);
            plan.Add(RowOf<P>(x, y, X87StartControlWord, MxcsrDefault, {TPlacementKind::InputAfterGuard, 0, 0}),
                     "input record starting after a guard page, " + PointText<P>(x, y));
            checks.push_back(TPlacedCheck::None);
            // The reference call had its gap bytes filled with 0, so the fill 0x00 repeats it, and
            // the other three put different bits beside the same values.
            if constexpr (P == TPrecision::Extended) {
                // X's gap bytes lie inside the record: the result must not
                // depend on what they hold.
                for (int fill : {0x00, 0xFF, 0x7F, 0x80}) {
                    plan.Add(RowOf<P>(x, y, X87StartControlWord, MxcsrDefault, {}, fill),
                             "input record's gap bytes filled with " + WordText(static_cast<uint16_t>(fill)) + ", " +
                                 PointText<P>(x, y));
                    checks.push_back(TPlacedCheck::SameResult);
                }
            }
        },
        [](std::size_t, const TCallRow& row) {
            // Only two kinds of call here are checked with SameResult, so the placement is enough
            // to tell which text applies.
            return row.Placement.Kind == TPlacementKind::InputBeforeGuard
                       ? std::string("a different result with the input record against a guard page")
                       : std::string("the result depends on the input record's gap bytes");
        });
}

// Tries each pair of input and output offsets, because a kernel may depend on the alignment of
// either record or of both. That is 256 calls and a reference for each of the six points, 1542 in
// all.
template <TPrecision P>
TProbePlan ProbeAddresses()
{
    return PlacedProbe<P>(
        [](TProbePlan& plan, std::vector<TPlacedCheck>& checks, long double x, long double y) {
            for (int r = 0; r < RecordAlignmentRange; ++r)
                for (int q = 0; q < RecordAlignmentRange; ++q) {
                    plan.Add(RowOf<P>(x, y, X87StartControlWord, MxcsrDefault,
                                      {TPlacementKind::Offsets, static_cast<uint8_t>(r), static_cast<uint8_t>(q)}),
                             "input at offset " + std::to_string(r) + ", output at offset " + std::to_string(q) +
                                 ", " + PointText<P>(x, y));
                    checks.push_back(TPlacedCheck::SameResult);
                }
        },
        [](std::size_t, const TCallRow& row) {
            return "a different result with the input at offset " + std::to_string(row.Placement.A) +
                   " and the output at offset " + std::to_string(row.Placement.B);
        });
}

// The one probe that needs a trap: an overflow holds, while another trap or a plain return breaks
// the property.
template <TPrecision P>
TProbePlan ProbeTrap()
{
    TProbePlan plan;
    // The overflow input of the robustness tests: X and Y both take it.
    const auto value = OverflowInput<P>();
    const std::string input = "the overflow input X = Y = " + ShortestText(value);
    plan.Add(RowOf<P>(value, value), input);
    plan.Judge = [](std::size_t, const TCallFacts&) { return std::optional<std::string>(); };
    plan.OnTrap = [input](std::size_t, TTrapKind kind) -> TFinding {
        if (kind == TTrapKind::Overflow)
            return {};
        return {false, input + " raised \"" + EProcessorException(kind).what() + "\" instead of overflow"};
    };
    // Used when the call came back without a trap, which RunProbe would otherwise count as held.
    plan.AllReturned = {false, input + " raised nothing"};
    // Delivering the exception through the kernel is the very property tested, so failing to
    // unwind is a broken property here and not a crash.
    plan.UnwindIsBroken = true;
    return plan;
}

// The results of the ordinary points in all four quadrants, each judged by
// the bound's judge.
template <TPrecision P>
TProbePlan ProbeBound(const TResultBound& bound)
{
    TProbePlan plan;
    for (const auto& pt : OrdinaryPoints)
        for (long double sx : {1.0L, -1.0L})
            for (long double sy : {1.0L, -1.0L}) {
                // copysign replaces the stored sign, so a point listed as (-2.5, 7) still gives
                // each quadrant once; six points make 24 calls.
                const long double x = std::copysign(pt[0], sx), y = std::copysign(pt[1], sy);
                plan.Add(RowOf<P>(x, y), PointText<P>(x, y));
            }
    plan.Judge = [judge = bound.Judge, rows = plan.Rows, steps = plan.Steps](
                     std::size_t i, const TCallFacts& f) -> std::optional<std::string> {
        // The judge gets the raw input and output bytes and answers with an empty text when the
        // result is within the bound.
        const std::string beyond = judge(rows[i].In.data(), f.Out.data());
        if (beyond.empty())
            return std::nullopt;
        return beyond + " on " + steps[i];
    };
    // These steps are a bare "X = 3, Y = 4", which the default message would split into "under X =
    // 3 on Y = 4"; so the plan words its own.
    plan.OnTrap = [steps = plan.Steps](std::size_t i, TTrapKind kind) -> TFinding {
        return {false, std::string("raised \"") + EProcessorException(kind).what() + "\" on " + steps.at(i)};
    };
    return plan;
}

// Runs a probe's calls in a session of their own and judges their facts.
TPropertyResult RunProbe(const char* property, const TProbePlan& plan, const TKernelRunnerFactory& open,
                         std::chrono::milliseconds timeLimit)
{
    // Restores the state on each way out, exceptions included, so a probe's calls do not affect
    // what the caller computes next.
    TScopedFloatState restore;
    TPropertyResult result;
    result.Property = property;
    // Gives an empty text when the fault does not name a call or names one beyond the steps, so
    // the handlers can append it without a check.
    auto on = [&](std::optional<std::size_t> call) {
        return call && *call < plan.Steps.size() ? " on " + plan.Steps[*call] : std::string();
    };
    // Kept outside the visitor, which stops the visit at the first broken call by returning false
    // and leaves the detail here.
    std::optional<std::string> broken;
    try {
        const std::unique_ptr<TKernelRunner> session = open();
        const TBatchEnd end = session->Visit(plan.Rows, [&](std::size_t i, const TCallFacts& facts) {
            broken = plan.Judge(i, facts);
            return !broken;
        });
        // The order of these tests matters: a broken property and a trap both end the visit early,
        // so testing the count first would report them as crashes.
        if (broken) {
            result.Status = TProbeStatus::Broken;
            result.Detail = *broken;
        } else if (end.Trap) {
            TFinding f;
            if (plan.OnTrap) {
                // Visited counts the calls that returned, which makes it the index of the call
                // that trapped.
                f = plan.OnTrap(end.Visited, *end.Trap);
            } else {
                const auto [word, point] = SplitStep(plan.Steps.at(end.Visited));
                f = {false, std::string("raised \"") + EProcessorException(*end.Trap).what() + "\" under " + word +
                                " on " + point};
            }
            result.Status = f.Held ? TProbeStatus::Held : TProbeStatus::Broken;
            result.Detail = f.Detail;
        } else if (end.Visited != plan.Rows.size()) {
            result.Status = TProbeStatus::Crashed;
            result.Detail = "the kernel's runner answered " + std::to_string(end.Visited) + " of " +
                            std::to_string(plan.Rows.size()) + " calls";
        } else {
            result.Status = plan.AllReturned.Held ? TProbeStatus::Held : TProbeStatus::Broken;
            result.Detail = plan.AllReturned.Detail;
        }
    } catch (const EKernelFault& e) {
        const std::string at = e.Location().empty() ? "" : " at " + e.Location();
        switch (e.Kind()) {
        case EKernelFault::TKind::DidNotReturn:
            result.Status = TProbeStatus::DidNotReturn;
            // A worker that closed its messages could not say which call it was on.
            result.Detail = e.Call() ? "no return within " + std::to_string(timeLimit.count()) + " ms" + on(e.Call())
                                     : e.What();
            break;
        // The kernel did something it may not do, so this counts as a broken property and not as a
        // crash.
        case EKernelFault::TKind::ForbiddenCall:
            result.Status = TProbeStatus::Broken;
            result.Detail = e.What() + on(e.Call());
            break;
        case EKernelFault::TKind::CouldNotUnwind:
            result.Status = plan.UnwindIsBroken ? TProbeStatus::Broken : TProbeStatus::Crashed;
            result.Detail = e.What() + on(e.Call()) + at;
            break;
        case EKernelFault::TKind::Ended:
            result.Status = TProbeStatus::Crashed;
            result.Detail = e.What() + on(e.Call()) + at;
            break;
        case EKernelFault::TKind::Other:
            result.Status = TProbeStatus::Crashed;
            result.Detail = e.What();
            break;
        }
    } catch (const EInvalidFunctionNumber&) {
        // A wrong function number is the caller's error, not a finding about the kernel, so it
        // passes on before the general handler can turn it into a crash.
        throw;
    } catch (const std::exception& e) {
        result.Status = TProbeStatus::Crashed;
        result.Detail = std::string("could not run the probe: ") + e.what();
    }
    return result;
}

// Where the array entry's records are placed past a 64-byte boundary: aligned,
// then at addresses no record alignment holds.
constexpr uint8_t ArrayCheckOffsets[] = {0, 1, 4, 8, 13};

// What is wrong with one call of the array entry on the first n points, or
// nullopt: its records against the one-point kernel's (value bytes equal,
// gap bytes untouched), the guard bytes after them, and the state it left.
template <TPrecision P>
std::optional<std::string> ArrayCallProblem(const TArrayFacts& facts, const std::vector<std::vector<unsigned char>>& expected,
                                            std::size_t n, const TArrayCall& call)
{
    using S = TShape<P>;
    // Looked at first, because a call that trapped may have left its records half written and the
    // texts below would then mislead.
    if (facts.Trap)
        return std::string("raised \"") + EProcessorException(*facts.Trap).what() + "\"";
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned char* record = facts.Out.data() + i * S::RecordBytes;
        if (ResultBytes<P>(record) != expected[i])
            return "record " + std::to_string(i + 1) + " is not the kernel's result";
        for (std::size_t b = 0; b < S::RecordBytes; ++b)
            if (!IsValueByte<P>(b) && record[b] != ArrayGuardByte)
                return "record " + std::to_string(i + 1) + "'s gap byte " + std::to_string(b) + " was written";
    }
    // Starts right after the n records, so for n = 0 the whole output must still hold the guard
    // byte, and a write to its first byte is reported as byte 1.
    for (std::size_t b = n * S::RecordBytes; b < facts.Out.size(); ++b)
        if (facts.Out[b] != ArrayGuardByte)
            return "wrote past its records (byte " + std::to_string(b - n * S::RecordBytes + 1) + " after them)";
    // The exclusive or leaves the bits that changed, and the mask drops those the x87 does not
    // define.
    if (((facts.ControlWordAfter ^ call.ControlWord) & X87DefinedBits) != 0)
        return "control word " + WordText(call.ControlWord) + " became " + WordText(facts.ControlWordAfter);
    constexpr uint32_t flags = 0x3F;  // a kernel may raise the exception flags
    if ((facts.MxcsrAfter & ~flags) != (call.Mxcsr & ~flags))
        return "MXCSR " + WordText(static_cast<uint16_t>(call.Mxcsr)) + " became " +
               WordText(static_cast<uint16_t>(facts.MxcsrAfter));
    return std::nullopt;
}

// The array entry's property, for a kernel that has one: the one-point
// kernel's results of the points first, then a call of the array entry for
// each n and each placement.
template <TPrecision P>
std::optional<TPropertyResult> CheckArrayEntry(const TKernelRunnerFactory& open, std::chrono::milliseconds timeLimit)
{
    TScopedFloatState restore;
    TPropertyResult result;
    result.Property = ArrayEntryProperty;
    // Declared before the try block so that the handler can read it. It is empty until the first
    // array call, so a fault in the one-point calls is reported without a place.
    std::string calling; // the array call being made, for a fault's detail
    auto where = [](std::size_t n, uint8_t offset) {
        return " (n = " + std::to_string(n) + ", records " + std::to_string(offset) + " bytes past a 64-byte boundary)";
    };
    try {
        const std::unique_ptr<TKernelRunner> session = open();
        // A kernel without an array entry gets no result for this property at all, rather than one
        // that held.
        if (!session->HasArrayEntry())
            return std::nullopt;
        std::vector<TCallRow> rows;
        for (std::size_t k = 0; k < MaxArrayCheckCount; ++k) {
            // Cycles through the six ordinary points. For k = 7 it takes (1, 1) with scale 2 and
            // makes (2, 0.5), so a record that is skipped or swapped does not match by repeating
            // an earlier point.
            const long double* point = OrdinaryPoints[k % std::size(OrdinaryPoints)];
            // Each point its own: scaled by the round it is of.
            const long double scale = static_cast<long double>(1 + k / std::size(OrdinaryPoints));
            rows.push_back(RowOf<P>(point[0] * scale, point[1] / scale));
        }
        std::vector<std::vector<unsigned char>> expected;
        const TBatchEnd end = session->Visit(rows, [&](std::size_t, const TCallFacts& facts) {
            expected.push_back(ResultBytes<P>(facts.Out.data()));
            return true;
        });
        // The visitor accepts all calls, so a short list means the visit ended early; without a
        // result for each point there is nothing to hold the array entry against.
        if (end.Trap || expected.size() != rows.size()) {
            result.Status = TProbeStatus::Crashed;
            result.Detail = "the one-point kernel did not convert the probe's ordinary points";
            return result;
        }
        // Starts at 0 to cover the empty array and includes the largest count, with five
        // placements for each.
        for (std::size_t n = 0; n <= MaxArrayCheckCount; ++n)
            for (const uint8_t offset : ArrayCheckOffsets) {
                TArrayCall call{X87StartControlWord, MxcsrDefault, offset, {}};
                // Only the first n records are passed, each with its gap bytes, so the input ends
                // where the n points end.
                for (std::size_t i = 0; i < n; ++i)
                    call.In.insert(call.In.end(), rows[i].In.data(), rows[i].In.data() + TShape<P>::RecordBytes);
                // Set before the call, so that a fault raised by it is reported with this count
                // and offset.
                calling = where(n, offset);
                const TArrayFacts facts = session->CallArray(call);
                if (const auto problem = ArrayCallProblem<P>(facts, expected, n, call)) {
                    result.Status = TProbeStatus::Broken;
                    result.Detail = *problem + calling;
                    return result;
                }
            }
    } catch (const EKernelFault& e) {
        result.Status = e.Kind() == EKernelFault::TKind::DidNotReturn ? TProbeStatus::DidNotReturn : TProbeStatus::Crashed;
        result.Detail = e.Kind() == EKernelFault::TKind::DidNotReturn
                            ? "no return within " + std::to_string(timeLimit.count()) + " ms"
                            : e.What() + (e.Location().empty() ? "" : " at " + e.Location());
        result.Detail += calling;
    }
    // When no call shows a problem, nothing above has set a status, so the result carries the
    // initial one of TPropertyResult.
    return result;
}

template <TPrecision P>
TContractResult Check(const std::string& name, std::chrono::milliseconds timeLimit, const TKernelRunnerFactory& open,
                      const std::optional<TResultBound>& bound)
{
    TContractResult result;
    result.Kernel = name;
    result.Precision = P;
    using TProbe = TProbePlan (*)();
    // Entry i is reported under ContractProperties[i]. The assertion compares only the counts, so
    // a new or moved probe needs its name at the same place in that list.
    const TProbe probes[] = {ProbeReturns<P>, ProbeStack<P>, ProbeControlWords<P>, ProbeWrites<P>,
                             ProbeReads<P>,   ProbeAddresses<P>, ProbeTrap<P>};
    static_assert(std::size(probes) == std::size(ContractProperties));
    // Each probe opens a session of its own, so one that crashed or hung does not keep the next
    // from running.
    for (std::size_t i = 0; i < std::size(probes); ++i)
        result.Properties.push_back(RunProbe(ContractProperties[i], probes[i](), open, timeLimit));
    if (std::optional<TPropertyResult> array = CheckArrayEntry<P>(open, timeLimit))
        result.Properties.push_back(std::move(*array));
    if (bound)
        result.Properties.push_back(RunProbe(bound->Property.c_str(), ProbeBound<P>(*bound), open, timeLimit));
    return result;
}
} // namespace

const char* ProbeStatusText(TProbeStatus status)
{
    switch (status) {
    case TProbeStatus::Held: return "held";
    case TProbeStatus::Broken: return "broken";
    case TProbeStatus::Crashed: return "crashed";
    case TProbeStatus::DidNotReturn: return "did not return";
    }
    // Reached only for a value outside the enumerators listed above.
    return "";
}

// A single crash or missing return counts against the kernel like a broken property; an empty list
// gives true.
bool TContractResult::AllHeld() const
{
    for (const auto& p : Properties)
        if (p.Status != TProbeStatus::Held)
            return false;
    return true;
}

// The time limit given here only words the messages about calls that did not return. This code
// does not enforce it, so a session factory should work with the same limit for the text to be
// right.
TContractResult CheckKernelContract(const TCatalogue& catalogue, TPrecision precision, int index,
                                    std::chrono::milliseconds timeLimit, const TKernelRunnerFactory& sessions,
                                    const std::optional<TResultBound>& bound)
{
    // Checked before the index is used to look up the name, which has no check of its own here.
    if (index < 0 || index >= catalogue.Size(precision))
        throw EInvalidFunctionNumber();
    const std::string name = catalogue.Names(precision)[static_cast<std::size_t>(index)];
    // The default factory refers to the catalogue without owning it, which is enough because it is
    // used only until this call returns. Each opening makes a new runner.
    const TKernelRunnerFactory open = sessions ? sessions : [&catalogue, precision, index]() -> std::unique_ptr<TKernelRunner> {
        return std::make_unique<TEntryRunner>(catalogue, precision, index);
    };
    return DispatchPrecision(precision,
                             [&]<TPrecision P>(TPrecisionTag<P>) { return Check<P>(name, timeLimit, open, bound); });
}

} // namespace r2p
