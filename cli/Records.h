// What the verbs find, as plain records: the writers of cli/Writers.h print
// them as text or as JSON.
#pragma once

#include "app/MainCore.h"
#include "validation/ContractCheck.h"
#include "validation/UlpAccuracy.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

// One kernel of the catalogue (kernels).
struct TKernelRecord {
    std::string Kernel;
    std::string Precision;
    std::string AlignmentDigit;
    std::string Source; // the kernel library's path; empty for a built-in kernel
};

// One converted point (convert): the result, or the trapped exception's
// message in Error.
struct TPointRecord {
    std::string Kernel;
    std::string Precision;
    std::string X, Y; // the inputs as shortest decimals
    std::string Error;
    std::string RadiusBits, AngleBits, Radius, Angle;
    int LineNumber = 0; // its line of standard input (convert --stdin), 0 for X and Y given as arguments
};

// A line of standard input that is not a point (convert --stdin).
struct TBadLineRecord {
    std::string Kernel;
    std::string Precision;
    int LineNumber;
    std::string Message;
};

// The final state of a benchmark command.
struct TBenchmarkSummary {
    std::vector<std::string> Report;
    std::string MaxSpread;
    std::string FunctionName;
    std::string SpreadClass;
};

// The pair of values the maximum spread was found between.
struct TMaxSpreadPair {
    std::string Bench1, Bench2;
};

// The outcome of a report action: the lines, the window's result fields (by
// edit name, in window order), the spread class and the maximum-spread pair.
struct TReportSummary {
    bool WithFields; // the text form shows the fields after spread and clean
    std::vector<std::string> Lines;
    std::vector<std::pair<std::string, std::string>> Fields;
    std::string SpreadClass;
    TMaxSpreadPair MaxSpreadPair;
};

// One kernel's figures over the repetitions of benchmark --repetitions.
struct TBenchmarkAggregateRecord {
    TKernelAggregate Aggregate;
    std::string Kernel;
    std::string Precision;
    int Repetitions = 0; // runs asked for, failed ones included
    bool Unstable = false; // the cv of Bench1's or Bench2's ns per point exceeds UnstableCoefficientOfVariation
};

// One kernel of compare: present in both files (Compared), or in one only.
struct TComparedKernelRecord {
    std::string Kernel;
    std::string Precision;
    bool InBase = true, InNew = true;
    std::size_t BaseRuns = 0, NewRuns = 0; // successful repetitions
    double BaseMedian1 = 0, NewMedian1 = 0, BaseMedian2 = 0, NewMedian2 = 0;
    TKernelComparison Comparison;
};

// What compare found over all kernels.
struct TCompareSummary {
    std::string BaseFile, NewFile;
    double Alpha = 0.05;
    std::optional<double> FailAbovePercent;
    std::vector<std::string> Slower; // "Kernel Precision" of each kernel slower beyond --fail-above
};

// The contract check of one kernel (check), with where the kernel came from.
struct TCheckRecord {
    TContractResult Result;
    std::string Source; // the kernel library's path; empty for a built-in kernel
};
