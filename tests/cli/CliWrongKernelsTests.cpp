// Which verdict catches which slip: each deliberately wrong kernel of one
// test library (tests/kernel-libraries/wrong_kernels.c), run through its
// worker by validate (the defined battery), validate --full (the thorough
// battery), check --max-ulp and accuracy --max-ulp, as a user runs them.
// The table is the one docs/wrong-kernels.md shows; the sound kernel the
// others are made from is caught by none.
#include "CliSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The bounds the table is made with: check's in the continuous error, where
// a correctly rounded result is within 0.5 ulps; accuracy's in whole steps
// to the correctly rounded result, where the sound kernel has results one
// step off (the direct formula rounds twice).
constexpr const char* CheckBound = "--max-ulp 0.5";
constexpr const char* AccuracyBound = "--max-ulp 1 --points 10000";

struct TWrongKernelRow {
    const char* Kernel;
    // What catches it, empty where the verb lets it pass: the defined
    // battery's failing test, the first broken property of the thorough
    // battery, the first property check finds not held, the field (or the
    // floating-point state) accuracy names beyond its bound.
    const char* Validate;
    const char* ValidateFull;
    const char* Check;
    const char* Accuracy;
};

void PrintTo(const TWrongKernelRow& row, std::ostream* os) { *os << row.Kernel; }

std::string Library() { return std::string("--kernels ") + R2P_TEST_WRONG_KERNELS + " "; }

std::string FirstBroken(const TCliJson& properties, const char* held)
{
    for (const TCliJson& p : properties)
        if (p.at("status") != held && p.at("status") != "known" && p.at("status") != "not judged")
            return p.at("property");
    return "";
}

class WrongKernels : public testing::TestWithParam<TWrongKernelRow> {};

TEST_P(WrongKernels, EachVerbCatchesWhatTheTableSays)
{
    const TWrongKernelRow& row = GetParam();
    const std::string kernel = std::string(" --precision double --kernel ") + row.Kernel;

    const TCliRun validate = RunCli(Library() + "validate --full --settle-ms 0 --json" + kernel, "", false);
    std::string defined = "(no verdict)", full = "(no thorough record)";
    for (const TCliJson& o : ObjectsOf(validate.Out)) {
        if (o.at("type") == "verdict")
            defined = o.at("verdict") == "Passed" ? "" : o.at("failure").at("test").get<std::string>();
        if (o.at("type") == "thorough")
            full = FirstBroken(o.at("properties"), "held");
    }
    EXPECT_EQ(defined, row.Validate) << "validate";
    EXPECT_EQ(full, row.ValidateFull) << "validate --full";
    EXPECT_EQ(validate.Exit, defined.empty() && full.empty() ? 0 : 1);

    const TCliRun check = RunCli(Library() + "check --json " + CheckBound + kernel, "", false);
    const std::vector<TCliJson> checked = ObjectsOf(check.Out);
    ASSERT_EQ(checked.size(), 1u) << check.Out;
    EXPECT_EQ(FirstBroken(checked[0].at("properties"), "held"), row.Check) << "check";
    EXPECT_EQ(check.Exit, std::string(row.Check).empty() ? 0 : 1);

    // The gate's message on standard error names the field beyond its bound.
    const TCliRun accuracy = RunCli(Library() + "accuracy " + AccuracyBound + kernel);
    std::string caught;
    for (const char* what : {"Radius", "Angle"})
        if (accuracy.Out.find(std::string("rect2polar-cli: ") + row.Kernel + " Double " + what + ": ") !=
            std::string::npos)
            caught = what;
    if (accuracy.Out.find("changed the floating-point state") != std::string::npos)
        caught = "floating-point state";
    EXPECT_EQ(caught, row.Accuracy) << "accuracy\n" << accuracy.Out;
    EXPECT_EQ(accuracy.Exit, caught.empty() ? 0 : 1) << accuracy.Out;
}

INSTANTIATE_TEST_SUITE_P(
    Table, WrongKernels,
    testing::Values(
        TWrongKernelRow{"WrongNone", "", "", "", ""},
        TWrongKernelRow{"WrongQuadrant1", "special values", "every quadrant and both axes",
                        "error within the ulp bound", "Angle"},
        TWrongKernelRow{"WrongQuadrant2", "", "every quadrant and both axes", "error within the ulp bound", "Angle"},
        TWrongKernelRow{"WrongQuadrant3", "", "every quadrant and both axes", "error within the ulp bound", "Angle"},
        TWrongKernelRow{"WrongQuadrant4", "", "every quadrant and both axes", "error within the ulp bound", "Angle"},
        TWrongKernelRow{"WrongSignOfZero", "", "special values of atan2 and hypot", "", ""},
        TWrongKernelRow{"WrongNanToNumber", "", "special values of atan2 and hypot", "", ""},
        TWrongKernelRow{"WrongInfinityWithNan", "", "special values of atan2 and hypot", "", ""},
        TWrongKernelRow{"WrongSubnormalFlushed", "", "subnormal inputs and results", "", "Angle"},
        TWrongKernelRow{"WrongRadiusUlp", "", "symmetries under round to nearest", "error within the ulp bound", ""},
        TWrongKernelRow{"WrongControlWord", "control word", "", "control word and MXCSR kept",
                        "floating-point state"}),
    [](const auto& info) { return std::string(info.param.Kernel); });
} // namespace
