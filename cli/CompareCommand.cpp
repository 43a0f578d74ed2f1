// rect2polar-cli compare BASE.json NEW.json: two outputs of benchmark
// --repetitions N --json, kernel by kernel. Kernels are matched by name and
// precision; each of Bench1 and Bench2 is compared on its per-repetition
// nanoseconds per point (change of the median, two-sided Mann-Whitney U).
#include "bench/Repetitions.h"
#include "cli/Commands.h"
#include "kernels/QuoteForMessage.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <ostream>
#include <sstream>

namespace {
using TJson = nlohmann::json;

// A benchmark output is a few kilobytes per kernel and repetition; anything
// beyond this is not one and is not read into memory.
inline constexpr std::size_t MaximumInputBytes = 64u << 20;

// Kernels by name and precision, numbered across both files so that the
// same kernel has the same TKernelRef in each.
struct TKernelNames {
    std::vector<std::pair<std::string, TPrecision>> Entries;
    TKernelRef RefOf(const std::string& name, TPrecision precision)
    {
        for (std::size_t i = 0; i < Entries.size(); ++i)
            if (Entries[i].first == name && Entries[i].second == precision)
                return {precision, static_cast<int>(i)};
        Entries.emplace_back(name, precision);
        return {precision, static_cast<int>(Entries.size() - 1)};
    }
};

// One file: its kernels (from the aggregate objects, in file order) with
// their figures over the run objects.
struct TBenchmarkFile {
    std::vector<TKernelAggregate> Kernels;
};

std::string ReadCapped(const std::string& path)
{
    if (path == StandardInputName) {
        std::string text;
        if (!ReadStandardInput(text, MaximumInputBytes))
            throw EUsage("standard input is larger than 64 MiB; it is no benchmark output");
        return text;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw EUsage("cannot read " + QuoteForMessage(path) + ": " + std::strerror(errno));
    std::string text(MaximumInputBytes + 1, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    if (in.bad())
        throw EUsage("cannot read " + QuoteForMessage(path));
    text.resize(static_cast<std::size_t>(in.gcount()));
    if (text.size() > MaximumInputBytes)
        throw EUsage(QuoteForMessage(path) + " is larger than 64 MiB; it is no benchmark output");
    return text;
}

TPrecision PrecisionOf(const std::string& text)
{
    for (TPrecision p : AllPrecisions)
        if (text == PrecisionText(p))
            return p;
    throw EUsage("unknown precision " + QuoteForMessage(text));
}

TBenchmarkFile LoadBenchmarkFile(const std::string& path, TKernelNames& names)
{
    std::istringstream lines(ReadCapped(path));
    std::vector<TKernelRef> kernels;
    std::vector<TRunSample> runs;
    int number = 0;
    for (std::string line; std::getline(lines, line);) {
        ++number;
        if (line.find_first_not_of(" \t\r") == std::string::npos)
            continue;
        const TJson object = TJson::parse(line, nullptr, false);
        const std::string where = QuoteForMessage(path) + " line " + std::to_string(number);
        if (object.is_discarded() || !object.is_object())
            throw EUsage(where + " is not a JSON object; compare reads the output of benchmark --repetitions N --json");
        try {
            if (object.contains("repetitions") && object.contains("bench1")) {
                kernels.push_back(names.RefOf(object.at("kernel").get<std::string>(),
                                              PrecisionOf(object.at("precision").get<std::string>())));
            } else if (object.contains("repetition")) {
                TRunSample run;
                run.Kernel = names.RefOf(object.at("kernel").get<std::string>(),
                                         PrecisionOf(object.at("precision").get<std::string>()));
                run.Failed = object.value("failed", false);
                if (!run.Failed) {
                    run.Bench1NanosecondsPerPoint = object.at("bench1_ns_per_point").get<double>();
                    run.Bench2NanosecondsPerPoint = object.at("bench2_ns_per_point").get<double>();
                }
                runs.push_back(run);
            }
        } catch (const TJson::exception& e) {
            throw EUsage(where + ": " + e.what());
        } catch (const EUsage& e) {
            throw EUsage(where + ": " + e.what());
        }
    }
    if (kernels.empty() || runs.empty())
        throw EUsage(QuoteForMessage(path) + " has no aggregates or runs of benchmark --repetitions N --json");
    const std::vector<TKernelAggregate> found = AggregateRuns(runs);
    TBenchmarkFile file;
    for (const TKernelRef& k : kernels) {
        TKernelAggregate a;
        a.Kernel = k;
        for (const TKernelAggregate& f : found)
            if (f.Kernel == k)
                a = f;
        a.Name = names.Entries[static_cast<std::size_t>(k.Item)].first;
        file.Kernels.push_back(a);
    }
    return file;
}

const TKernelAggregate* Find(const TBenchmarkFile& file, const TKernelRef& k)
{
    for (const TKernelAggregate& a : file.Kernels)
        if (a.Kernel == k)
            return &a;
    return nullptr;
}
} // namespace

int CompareCommand(const TArguments& args, TWriter& writer, const TVerbStreams& io)
{
    const auto& pos = args.Positionals();
    if (pos.size() < 2)
        throw EUsage("missing value: compare needs BASE.json and NEW.json (benchmark --repetitions N --json)");
    TCompareSummary summary;
    summary.BaseFile = pos[0];
    summary.NewFile = pos[1];
    if (const auto alpha = args.Value("alpha"))
        summary.Alpha = ParseRealOption("alpha", *alpha, std::numeric_limits<double>::min(), 1,
                                        "a number greater than 0 and at most 1");
    if (const auto above = args.Value("fail-above"))
        summary.FailAbovePercent = ParseRealOption("fail-above", *above, 0, std::numeric_limits<double>::max(),
                                                   "a percentage of 0 or more");
    TKernelNames names;
    const TBenchmarkFile base = LoadBenchmarkFile(pos[0], names);
    const TBenchmarkFile candidate = LoadBenchmarkFile(pos[1], names);
    const double threshold = summary.FailAbovePercent.value_or(std::numeric_limits<double>::infinity());
    const std::vector<TKernelComparison> comparisons =
        CompareAggregates(base.Kernels, candidate.Kernels, summary.Alpha, threshold);

    std::vector<TComparedKernelRecord> records;
    auto recordOf = [&](const TKernelAggregate& a) {
        TComparedKernelRecord r;
        r.Kernel = a.Name;
        r.Precision = PrecisionText(a.Kernel.Precision);
        return r;
    };
    for (const TKernelAggregate& now : candidate.Kernels) {
        TComparedKernelRecord r = recordOf(now);
        const TKernelAggregate* before = Find(base, now.Kernel);
        r.InBase = before != nullptr;
        if (before) {
            for (const TKernelComparison& c : comparisons)
                if (c.Kernel == now.Kernel)
                    r.Comparison = c;
            r.BaseRuns = before->Bench1NanosecondsPerPoint.Samples.size();
            r.NewRuns = now.Bench1NanosecondsPerPoint.Samples.size();
            r.BaseMedian1 = before->Bench1NanosecondsPerPoint.Summary.Median;
            r.BaseMedian2 = before->Bench2NanosecondsPerPoint.Summary.Median;
            r.NewMedian1 = now.Bench1NanosecondsPerPoint.Summary.Median;
            r.NewMedian2 = now.Bench2NanosecondsPerPoint.Summary.Median;
            if (r.Comparison.Slower())
                summary.Slower.push_back(r.Kernel + " " + r.Precision);
        }
        records.push_back(r);
    }
    for (const TKernelAggregate& before : base.Kernels)
        if (!Find(candidate, before.Kernel)) {
            TComparedKernelRecord r = recordOf(before);
            r.InNew = false;
            records.push_back(r);
        }
    for (const TComparedKernelRecord& r : records)
        writer.ComparedKernel(r, summary);
    writer.Compare(summary);
    io.Out.flush();
    return summary.Slower.empty() ? ExitSuccess : ExitFailedVerdict;
}
