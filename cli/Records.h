// What the verbs find, as plain records: the writers of cli/Writers.h print
// them as text or as JSON.
#pragma once

#include "app/MainCore.h"
#include "validation/ContractCheck.h"
#include "validation/UlpAccuracy.h"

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

// The contract check of one kernel (check), with where the kernel came from.
struct TCheckRecord {
    TContractResult Result;
    std::string Source; // the kernel library's path; empty for a built-in kernel
};
