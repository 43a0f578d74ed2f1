// rect2polar-cli convert: one kernel of the catalogue on given points, so
// that its exact output can be checked.
#include "accuracy/UlpAccuracy.h"
#include "accuracy/WorstCaseSearch.h"
#include "cli/Commands.h"
#include "isolation/IsolatedRuns.h"
#include "isolation/KernelWorker.h"
#include "kernels/Catalogue.h"
#include "kernels/NumberText.h"
#include "kernels/PrecisionTraits.h"
#include "kernels/QuoteForMessage.h"
#include "kernels/X87Primitives.h"
#include "platform/FloatEnvironment.h"
#include "platform/FpuTraps.h"

#include <cstdio>
#include <cstring>
#include <deque>
#include <iostream>
#include <poll.h>
#include <unistd.h>
#include <functional>
#include <optional>
#include <tuple>
#include <type_traits>
#include <istream>
#include <memory>
#include <ostream>
#include <sstream>

namespace r2p {

namespace {
// The parameter types of a kernel's function type.
template <class TFunction>
struct TArgumentsOfFunction;
template <class TIn, class TOut>
struct TArgumentsOfFunction<void (*)(TIn, TOut)> {
    using Type = std::tuple<TIn, TOut>;
};
template <class TFunction>
using TArgumentsOf = typename TArgumentsOfFunction<TFunction>::Type;

// Hexadecimal digits of a format's raw bits, for the --bits message.
template <class TField>
constexpr int BitsDigits = sizeof(TField) == sizeof(float) ? 8 : sizeof(TField) == sizeof(double) ? 16 : 20;

// The coordinate, or a message saying why the text is not one.
template <class TField>
bool ParseCoordinate(const std::string& text, bool bits, const char* which, TField& value, std::string& problem)
{
    if (bits ? ParseBits(text, value) : ParseReal(text, value))
        return true;
    problem = std::string("bad number for ") + which + ": " + QuoteForMessage(text);
    if (bits)
        problem += " (--bits takes the raw bits: 0x and up to " + std::to_string(BitsDigits<TField>) +
                   " hexadecimal digits)";
    return false;
}

// The longest line of convert --stdin: far more than any "X Y" pair (two
// Extended values in C99 hexadecimal take some 60 bytes), little enough that
// a stream without line ends (/dev/zero) cannot exhaust the memory.
constexpr std::size_t MaxStdinLineBytes = 4096;

enum class TLineRead { Line, TooLong, End };

// One line of the stream without its '\n'. A line longer than
// MaxStdinLineBytes is TooLong, with its first bytes in line, as soon as
// that is seen; SkipRestOfLine then passes over the rest of it.
TLineRead ReadBoundedLine(std::istream& in, std::string& line)
{
    line.clear();
    std::streambuf* const bytes = in.rdbuf();
    for (;;) {
        const int c = bytes->sbumpc();
        if (c == std::char_traits<char>::eof())
            return line.empty() ? TLineRead::End : TLineRead::Line;
        if (c == '\n')
            return TLineRead::Line;
        if (line.size() == MaxStdinLineBytes) {
            bytes->sungetc();
            return TLineRead::TooLong;
        }
        line.push_back(static_cast<char>(c));
    }
}

void SkipRestOfLine(std::istream& in)
{
    std::streambuf* const bytes = in.rdbuf();
    for (int c = 0; c != '\n' && c != std::char_traits<char>::eof();)
        c = bytes->sbumpc();
}

// A kernel as convert calls it: the catalogue's function, or a loaded
// kernel's worker.
template <class TRect, class TPolar>
using TConvertKernel = std::function<void(const TRect&, TPolar&)>;

// Converts one point into its record; the record's Error is set when the
// call ended in a trapped exception, or (faulted) when a loaded kernel
// failed in its worker.
// The correctly rounded result of a point under the rounding in force and
// the error of each of the kernel's fields against the exact value.
template <class TRect, class TPolar>
TPointRecord::TReference ReferenceOf(TPrecision precision, const TRect& in, const TPolar& polar)
{
    decltype(polar.Radius) radius, angle;
    const unsigned rc = (ReadX87ControlWord() >> 10) & 3u;
    ReferencePolar(in.X, in.Y, rc, radius, angle);
    const TContinuousError error = ContinuousError(precision, reinterpret_cast<const unsigned char*>(&in),
                                                   reinterpret_cast<const unsigned char*>(&polar));
    return {BitsText(radius), BitsText(angle), ShortestText(radius), ShortestText(angle),
            SignificantText(error.Radius, 4), SignificantText(error.Angle, 4)};
}

template <class TRect, class TPolar>
TPointRecord ConvertPoint(const TConvertKernel<TRect, TPolar>& kernel, const TRect& in, const std::string& name,
                          TPrecision precision, int lineNumber, bool& faulted, bool reference)
{
    TPointRecord r{name, PrecisionText(precision), ShortestText(in.X), ShortestText(in.Y), {}, {}, {}, {}, {}, lineNumber};
    TPolar polar{};
    try {
        kernel(in, polar);
        RaisePendingX87Exception(); // an exception left pending by the kernel's last store surfaces here
    } catch (const EKernelFault& e) {
        r.Error = e.what();
        faulted = true;
        return r;
    } catch (const std::exception& e) {
        r.Error = e.what();
        return r;
    }
    r.RadiusBits = BitsText(polar.Radius);
    r.AngleBits = BitsText(polar.Angle);
    r.Radius = ShortestText(polar.Radius);
    r.Angle = ShortestText(polar.Angle);
    if (reference) {
        TScopedX87Masked masked;
        r.Reference = ReferenceOf(precision, in, polar);
    }
    return r;
}

// A loaded kernel's points, one worker runner for all of them: each
// record is called there under the control word in force and its facts come
// back before the next. After a fault the next point starts a new worker.
template <class TRect, class TPolar>
class TConvertWorker {
public:
    explicit TConvertWorker(TKernelId kernel) : kernel_(std::move(kernel)) {}
    // The points of the lines already read, called as one batch; their
    // answers wait here for the calls below, in order. After a fault in the
    // batch nothing is kept: the points go one by one, so that each answer
    // and the fault stand at their own point.
    void Prefetch(const std::vector<TRect>& points)
    {
        ready_.clear();
        if (points.size() < 2)
            return;
        std::vector<TCallRow> rows;
        for (const TRect& p : points)
            rows.push_back(CallRowOf(p, ReadX87ControlWord(), ReadMXCSR()));
        try {
            if (!session_)
                session_ = std::make_unique<TWorkerRunner>(kernel_);
            for (std::size_t from = 0; from < rows.size();) {
                const TBatchEnd end = session_->Visit(std::span<const TCallRow>(rows).subspan(from),
                                                      [&](std::size_t i, const TCallFacts& facts) {
                                                          ready_.push_back({points[from + i], facts, {}});
                                                          return true;
                                                      });
                if (!end.Trap)
                    break;
                ready_.push_back({points[from + end.Visited], {}, end.Trap});
                from += end.Visited + 1;
            }
        } catch (const EKernelFault&) {
            session_.reset();
            ready_.clear();
        }
    }
    void operator()(const TRect& in, TPolar& out)
    {
        if (!ready_.empty() && std::memcmp(&ready_.front().In, &in, sizeof in) == 0) {
            const TReady r = ready_.front();
            ready_.pop_front();
            if (r.Trap)
                throw EProcessorException(*r.Trap);
            if (change_.empty())
                change_ = FloatStateChangeOf(r.Facts);
            out = OutputOf<TPolar>(r.Facts);
            return;
        }
        ready_.clear();
        if (!session_)
            session_ = std::make_unique<TWorkerRunner>(kernel_);
        try {
            const TCallRow row = CallRowOf(in, ReadX87ControlWord(), ReadMXCSR());
            const TBatchFacts facts = session_->Call(std::span<const TCallRow>(&row, 1));
            if (facts.Trap)
                throw EProcessorException(*facts.Trap);
            if (change_.empty())
                change_ = FloatStateChangeOf(facts.Calls.at(0));
            out = OutputOf<TPolar>(facts.Calls.at(0));
        } catch (const EKernelFault&) {
            session_.reset();
            throw;
        }
    }
    // Ends the worker; what the kernel changed of the floating-point state, if anything.
    std::string End()
    {
        session_.reset();
        return change_;
    }

private:
    struct TReady {
        TRect In;
        TCallFacts Facts;
        std::optional<TTrapKind> Trap;
    };
    TKernelId kernel_;
    std::unique_ptr<TWorkerRunner> session_;
    std::deque<TReady> ready_;
    std::string change_;
};

// True when more of the input can be read without waiting: buffered in the
// stream (or in standard input's stdio buffer), or waiting in its descriptor.
bool MoreInputReady(std::istream& in)
{
    if (&in != &std::cin)
        return in.rdbuf()->in_avail() > 0;
    if (stdin->_IO_read_ptr < stdin->_IO_read_end)
        return true;
    pollfd p{STDIN_FILENO, POLLIN, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & POLLIN);
}

// Lines read ahead from standard input before they are converted: at most
// this many, so that a point's answer never waits long behind its batch.
constexpr std::size_t MaxLinesAhead = 4096;

// What the points' conversion shares with its verb: the stop it obeys, and
// what it found (a loaded kernel's fault, the points converted).
struct TConvertRun {
    const TStopOnSignals& Stop;
    bool Faulted = false;
    int Converted = 0;
};

// What convert was asked: the kernel, the control word, and the point or
// standard input, in the text or the raw bits of the format.
struct TConvertPlan {
    TPrecision Precision = TPrecision::Double;
    std::string Kernel;
    TControlChoice Control;
    bool Bits = false;
    bool Stdin = false;
    std::vector<std::string> Point; // X and Y, without --stdin
    bool Reference = false;
};

template <class TRect, class TPolar>
int ConvertAll(const TConvertKernel<TRect, TPolar>& kernel, const std::string& name, TPrecision precision,
               const TConvertPlan& plan, TWriter& writer, const TVerbStreams& io, TConvertRun& convert,
               const std::function<void(const std::vector<TRect>&)>& prefetch = nullptr)
{
    const bool bits = plan.Bits;
    bool allConverted = true;
    // A point whose text is not a number: a bad argument on the command line,
    // a reported line (and the run goes on) on standard input.
    auto run = [&](const std::string& xs, const std::string& ys, int lineNumber) {
        TRect rect{};
        std::string problem;
        if (!ParseCoordinate(xs, bits, "X", rect.X, problem) || !ParseCoordinate(ys, bits, "Y", rect.Y, problem)) {
            if (lineNumber == 0)
                throw EUsage(problem);
            writer.Write(TBadLineRecord{name, PrecisionText(precision), lineNumber,
                            "line " + std::to_string(lineNumber) + " of standard input: " + problem});
            return false;
        }
        bool pointFaulted = false;
        const TPointRecord r = ConvertPoint(kernel, rect, name, precision, lineNumber, pointFaulted, plan.Reference);
        allConverted = allConverted && r.Error.empty();
        if (pointFaulted) {
            convert.Faulted = true;
            io.Out.flush();
            io.Err << "rect2polar-cli: " << EscapeForMessage(r.Error) << '\n' << std::flush;
        }
        writer.Write(r);
        io.Out.flush();
        ++convert.Converted;
        return true;
    };
    if (!plan.Stdin) {
        run(plan.Point[0], plan.Point[1], 0);
        return allConverted ? ExitSuccess : ExitTrapped;
    }
    bool allRead = true;
    std::string line;
    int lineNumber = 0;
    // A stop ends the points before the next line, also while its read
    // waits (the stop's blocking calls are interrupted); a line read as the
    // stop came is not converted.
    // The lines already there are read together, so that a loaded kernel's
    // worker gets their points as one batch; each line is then handled in
    // order as it would have been alone.
    struct TAhead {
        TLineRead Read;
        std::string Line;
    };
    std::vector<TAhead> ahead;
    bool ended = false;
    while (!ended && !convert.Stop.Requested()) {
        ahead.clear();
        do {
            const TLineRead read = ReadBoundedLine(io.In, line);
            if (read == TLineRead::End) {
                ended = true;
                break;
            }
            if (read == TLineRead::TooLong)
                SkipRestOfLine(io.In);
            ahead.push_back({read, line});
        } while (prefetch && ahead.size() < MaxLinesAhead && !convert.Stop.Requested() && MoreInputReady(io.In));
        if (prefetch) {
            std::vector<TRect> points;
            for (const TAhead& a : ahead) {
                std::istringstream fields(a.Line);
                std::string xs, ys, extra, problem;
                TRect rect{};
                if (a.Read == TLineRead::Line && (fields >> xs >> ys) && !(fields >> extra) &&
                    ParseCoordinate(xs, bits, "X", rect.X, problem) && ParseCoordinate(ys, bits, "Y", rect.Y, problem))
                    points.push_back(rect);
            }
            prefetch(points);
        }
        for (const TAhead& a : ahead) {
            if (convert.Stop.Requested())
                break;
            ++lineNumber;
            StopIfOutputLost(io);
            if (a.Read == TLineRead::TooLong) {
                writer.Write(TBadLineRecord{name, PrecisionText(precision), lineNumber,
                                "line " + std::to_string(lineNumber) + " of standard input is longer than " +
                                    std::to_string(MaxStdinLineBytes) + " bytes: " + QuoteForMessage(a.Line)});
                io.Out.flush();
                allRead = false;
                continue;
            }
            std::istringstream fields(a.Line);
            std::string xs, ys, extra;
            if (!(fields >> xs))
                continue; // blank line
            if (!(fields >> ys) || (fields >> extra)) {
                writer.Write(TBadLineRecord{name, PrecisionText(precision), lineNumber,
                                "line " + std::to_string(lineNumber) + " of standard input is not an \"X Y\" pair: " +
                                    QuoteForMessage(a.Line)});
                allRead = false;
                continue;
            }
            allRead = run(xs, ys, lineNumber) && allRead;
        }
    }
    if (!allRead)
        return ExitBadArgument;
    return allConverted ? ExitSuccess : ExitTrapped;
}

template <class TFunction>
int ConvertWith(const TCatalogue& kernels, std::span<const TCatalogueEntry<TFunction>> catalogue, TPrecision precision,
                const std::string& name, const TConvertPlan& plan, TWriter& writer, const TVerbStreams& io,
                TConvertRun& convert)
{
    // The kernel is looked up and the points' count checked before the
    // control word changes, so that a bad argument leaves nothing behind.
    const int item = ParseKernelItem(kernels, precision, name);
    const TControlChoice control = plan.Control;
    SetX87Precision(PrecisionControlOfItem[control.PrecisionItem]);
    SetX87Rounding(RoundingControlOfItem[control.RoundingItem]);
    using TRect = std::remove_cvref_t<std::tuple_element_t<0, TArgumentsOf<TFunction>>>;
    using TPolar = std::remove_cvref_t<std::tuple_element_t<1, TArgumentsOf<TFunction>>>;
    const std::optional<TKernelId> loaded = LoadedKernelAt(kernels, precision, item);
    if (!loaded) {
        const int status = ConvertAll<TRect, TPolar>(catalogue[static_cast<std::size_t>(item)].Function, name,
                                                     precision, plan, writer, io, convert);
        return status;
    }
    TConvertWorker<TRect, TPolar> worker(*loaded);
    const int status = ConvertAll<TRect, TPolar>(std::ref(worker), name, precision, plan, writer, io, convert,
                                                 [&worker](const std::vector<TRect>& points) { worker.Prefetch(points); });
    std::string change;
    try {
        change = worker.End();
    } catch (const EKernelFault& e) {
        convert.Faulted = true;
        io.Err << "rect2polar-cli: " << EscapeForMessage(e.what()) << '\n';
    }
    if (!change.empty()) {
        convert.Faulted = true;
        io.Err << "rect2polar-cli: " << EscapeForMessage(KernelSubject(*loaded)) << ": changed the floating-point state ("
               << change << ")\n";
    }
    // A refused line says more than a fault, a fault more than a trap.
    return status == ExitBadArgument || !convert.Faulted ? status : ExitFailedVerdict;
}

int Convert(const TConvertPlan& plan, TWriter& writer, const TVerbStreams& io, const TCatalogue& kernels)
{
    // --stdin may wait for its next line without end: a stop ends the wait.
    const TStopOnSignals stop = StopOnSignals(io, TStopOnSignals::TBlockingCalls::Interrupted);
    TConvertRun convert{stop};
    const int status = DispatchPrecision(plan.Precision, [&]<TPrecision P>(TPrecisionTag<P>) {
        return ConvertWith(kernels, EntriesOf<P>(kernels), plan.Precision, plan.Kernel, plan, writer, io, convert);
    });
    if (stop.Requested())
        return InterruptedExit(stop, io,
                               std::to_string(convert.Converted) + (convert.Converted == 1 ? " point" : " points"));
    return status;
}
} // namespace

TPlannedRun PlanConvert(const TArguments& args)
{
    const auto precision = args.Parsed<TPrecision>("precision");
    if (!precision)
        throw EUsage("missing value: --precision extended|double|single");
    const auto kernelName = args.Value("kernel");
    if (!kernelName)
        throw EUsage("missing value: --kernel NAME");
    const std::size_t count = args.Positionals().size();
    if (args.Has("stdin")) {
        if (count != 0)
            throw EUsage("--stdin takes no X Y arguments");
    } else if (count != 2) {
        throw EUsage(count < 2 ? "missing value: X and Y are required" : "too many values: only X and Y are taken");
    }
    const TConvertPlan plan{*precision,       *kernelName,        ControlChoiceOf(args),
                            args.Has("bits"), args.Has("stdin"), args.Positionals(), args.Has("reference")};
    return [plan](TWriter& writer, const TVerbStreams& io, const TCatalogue& kernels) { return Convert(plan, writer, io, kernels); };
}

} // namespace r2p
