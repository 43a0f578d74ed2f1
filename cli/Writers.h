// The two faces of every verb's output: a text writer and a JSON writer,
// each printing the verbs' records onto the streams it was given.
#pragma once

#include "cli/Records.h"

#include <iosfwd>
#include <memory>
#include <optional>

class TWriter {
public:
    virtual ~TWriter() = default;
    virtual void Kernel(const TKernelRecord& r) = 0;
    virtual void Point(const TPointRecord& r) = 0;
    virtual void BadLine(const TBadLineRecord& r) = 0;
    virtual void Verdict(const TValidationRunRecord& r) = 0;
    virtual void BenchmarkRun(const TBenchmarkRunRecord& r) = 0;
    virtual void Benchmark(const TBenchmarkSummary& r) = 0;
    virtual void Report(const TReportSummary& r) = 0;
    virtual void AccuracyHeader() = 0;
    virtual void Accuracy(const TKernelAccuracy& r) = 0;
    // benchmark --repetitions: each run with its repetition number (1 ..),
    // then one aggregate per kernel.
    virtual void RepeatedBenchmarkRun(const TBenchmarkRunRecord& r, int repetition) = 0;
    virtual void BenchmarkAggregateHeader() = 0;
    virtual void BenchmarkAggregate(const TBenchmarkAggregateRecord& r) = 0;
    // compare BASE.json NEW.json: one record per kernel, then the summary.
    virtual void ComparedKernel(const TComparedKernelRecord& r, const TCompareSummary& s) = 0;
    virtual void Compare(const TCompareSummary& r) = 0;
    // compare --kernel NAME --versus OTHER: each round as it ends, then the comparison.
    virtual void LiveRound(const TLiveRoundRecord& r) = 0;
    virtual void LiveComparison(const TLiveComparisonRecord& r) = 0;
    virtual void Check(const TCheckRecord& r) = 0;
};

// out receives the results; err the messages that are not results (the text
// form of a bad input line).
std::unique_ptr<TWriter> MakeTextWriter(std::ostream& out, std::ostream& err);
// Every object the JSON writer writes carries a "type" key (its last); given
// a context, the writer writes it as the first object, before the first
// record (so that a verb refused before any result writes nothing).
std::unique_ptr<TWriter> MakeJsonWriter(std::ostream& out, std::optional<TContextRecord> context = std::nullopt);
