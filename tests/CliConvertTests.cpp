// rect2polar-cli convert, run as a separate process.
#include "KernelTestSupport.h"
#include "CliSupport.h"
#include "kernels/Catalogue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <ostream>
#include <vector>

#include <cstdio>
#include <string>
#include <sys/wait.h>

using namespace r2p;

namespace {
using TRun = TCliRun;

// The one object of a single point's --json output.
TCliJson OnlyObject(const TRun& r)
{
    const auto objects = ObjectsOf(r.Out);
    EXPECT_EQ(objects.size(), 1u) << r.Out;
    return objects.empty() ? TCliJson::object() : objects[0];
}

// Whether key b comes right after key a in the object.
bool KeyFollows(const TCliJson& object, const std::string& a, const std::string& b)
{
    const auto keys = KeysOf(object);
    const auto at = std::find(keys.begin(), keys.end(), a);
    return at != keys.end() && at + 1 != keys.end() && at[1] == b;
}

TEST(CliConvert, JsonGivesExactBitsAndShortestDecimals)
{
    const TRun r = RunCli("convert --precision double --kernel RegtToPolMQSPas1 --json 3 4");
    EXPECT_EQ(r.Exit, 0);
    EXPECT_EQ(r.Out, "{\"kernel\":\"RegtToPolMQSPas1\",\"precision\":\"Double\",\"radius_bits\":\"0x4014000000000000\","
                     "\"angle_bits\":\"0x3FEDAC670561BB4F\",\"radius\":\"5\",\"angle\":\"0.9272952180016122\",\"type\":\"point\"}\n");
}

// One kernel of the catalogue, named in test names and messages by its
// kernel and precision.
struct TCatalogueKernel {
    TPrecision Precision;
    std::string Kernel;
};

void PrintTo(const TCatalogueKernel& k, std::ostream* os) { *os << k.Kernel << ' ' << PrecisionText(k.Precision); }

std::vector<TCatalogueKernel> AllCatalogueKernels()
{
    std::vector<TCatalogueKernel> all;
    for (TPrecision p : AllPrecisions)
        for (const char* name : BuiltIns().Names(p))
            all.push_back({p, name});
    return all;
}

class CliConvertKernel : public ::testing::TestWithParam<TCatalogueKernel> {};

TEST_P(CliConvertKernel, RunsAndGivesTheExactRadiusOfThreeFour)
{
    const TCatalogueKernel& k = GetParam();
    std::string precision = PrecisionText(k.Precision);
    std::transform(precision.begin(), precision.end(), precision.begin(), [](unsigned char c) { return std::tolower(c); });
    const TRun r = RunCli("convert --precision " + precision + " --kernel " + k.Kernel + " --json 3 4");
    EXPECT_EQ(r.Exit, 0) << r.Out;
    // 5 in each format's bits.
    const char* five = k.Precision == TPrecision::Extended ? "0x4001A000000000000000"
                       : k.Precision == TPrecision::Double ? "0x4014000000000000"
                                                           : "0x40A00000";
    const TCliJson point = OnlyObject(r);
    EXPECT_EQ(point.value("radius_bits", ""), five) << r.Out;
    EXPECT_EQ(point.value("radius", ""), "5") << r.Out;
}

INSTANTIATE_TEST_SUITE_P(Catalogue, CliConvertKernel, ::testing::ValuesIn(AllCatalogueKernels()),
                         [](const auto& info) { return info.param.Kernel + "_" + PrecisionText(info.param.Precision); });

TEST(CliConvert, TrapsBitsStdinAndControlWord)
{
    const TRun over = RunCli("convert --precision single --kernel RectToPol_WEV_IA32 --json 3e38 3e38");
    EXPECT_EQ(over.Exit, 3);
    EXPECT_EQ(over.Out, "{\"kernel\":\"RectToPol_WEV_IA32\",\"precision\":\"Single\",\"x\":\"3e+38\",\"y\":\"3e+38\","
                        "\"error\":\"Floating point overflow\",\"type\":\"point\"}\n");
    // A signalling NaN given by its bits raises invalid at its load.
    const TRun snan = RunCli("convert --precision double --kernel RegtToPolMQSIA32_1 --bits --json 0x7FF4000000000000 0x3FF0000000000000");
    EXPECT_EQ(snan.Exit, 3);
    EXPECT_EQ(OnlyObject(snan).value("error", ""), "Invalid floating point operation") << snan.Out;
    const TRun lines = RunCli("convert --precision double --kernel RectToPol_WEV_PAS --json --stdin", "3 4\\n1 0\\ninf inf\\n");
    EXPECT_EQ(lines.Exit, 3);
    EXPECT_EQ(std::count(lines.Out.begin(), lines.Out.end(), '\n'), 3);
    const auto points = ObjectsOf(lines.Out);
    ASSERT_EQ(points.size(), 3u) << lines.Out;
    EXPECT_EQ(points[1].value("radius", ""), "1") << lines.Out;
    EXPECT_EQ(points[1].value("angle", ""), "0") << lines.Out;
    EXPECT_TRUE(KeyFollows(points[1], "radius", "angle")) << lines.Out;
    // A trapped point of standard input carries its line and its X and Y, as
    // a refused line does (ordered_json compares the keys' order too).
    EXPECT_EQ(points[2], TCliJson::parse(R"({"kernel":"RectToPol_WEV_PAS","precision":"Double","line":3,"x":"inf",)"
                                         R"("y":"inf","error":"Invalid floating point operation","type":"point"})"))
        << lines.Out;
    // (1, 1) with 24-bit precision rounds sqrt(2) to 24 bits before the store.
    const TRun pc = RunCli("convert --precision double --kernel RegtToPolMQSPas1 --precision-control single --json 1 1");
    EXPECT_EQ(OnlyObject(pc).value("radius_bits", ""), "0x3FF6A09E60000000") << pc.Out;
    const TRun down = RunCli("convert --precision single --kernel RegtToPolMQSPas1 --rounding down --json 1 1");
    EXPECT_EQ(OnlyObject(down).value("radius_bits", ""), "0x3FB504F3") << down.Out;
    // Inputs are rounded to nearest whatever rounding the kernel runs under:
    // 0.1 is 0x3FB999999999999A, and the radius of (0.1, 0) is exactly X.
    for (const char* rounding : {"nearest", "down", "up", "truncate"}) {
        const TRun r = RunCli(std::string("convert --precision double --kernel RectToPol_WEV_IA32 --json --rounding ") + rounding + " 0.1 0");
        EXPECT_EQ(OnlyObject(r).value("radius_bits", ""), "0x3FB999999999999A") << rounding << ": " << r.Out;
    }
}

// A line of standard input longer than 4096 bytes is reported for that line
// as soon as it is seen, its rest skipped, and the run goes on; the memory a
// line takes is bounded (a stream without line ends reads in constant memory).
TEST(CliConvert, StdinLinesAreBounded)
{
    const std::string args = std::string(R2P_CLI) + " convert --precision double --kernel RegtToPolMQSPas1 --stdin";
    const std::string command = "{ printf '3 4\\n8%4093s15\\n' ''; head -c 100000 /dev/zero; printf '\\n5 12\\n4096 1\\n'; } | " +
                                args + " --json 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    std::string out;
    char buffer[4096];
    for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        out.append(buffer, n);
    const int status = pclose(pipe);
    EXPECT_EQ(WEXITSTATUS(status), 2) << out;
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 5) << out;
    // 4096 bytes are a line (8, 4093 blanks, 15); 100000 are not.
    const auto points = ObjectsOf(out);
    ASSERT_EQ(points.size(), 5u) << out;
    EXPECT_EQ(points[1].value("radius", ""), "17") << out;
    EXPECT_EQ(points[2].value("line", 0), 3) << out;
    EXPECT_TRUE(KeyFollows(points[2], "line", "error")) << out;
    EXPECT_EQ(points[2].value("error", "").rfind("line 3 of standard input is longer than 4096 bytes: '\\x00", 0), 0u)
        << out;
    EXPECT_EQ(points[3].value("radius", ""), "13") << out;
    EXPECT_EQ(points[4].value("radius", ""), "4096.000122070311") << out;
    // Without an end of line: one report, at once, and the run reads on.
    const std::string endless = "head -c 50000000 /dev/zero | " + args + " 2>&1 | head -c 200";
    pipe = popen(endless.c_str(), "r");
    std::string said;
    for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        said.append(buffer, n);
    pclose(pipe);
    EXPECT_EQ(said.rfind("rect2polar-cli: line 1 of standard input is longer than 4096 bytes", 0), 0u) << said;
}

TEST(CliConvert, BadArgumentsExitTwoWithAMessage)
{
    struct TCase { const char* Args; const char* Says; };
    for (TCase c : {TCase{"convert --precision double --kernel Nope 1 2", "unknown kernel 'Nope'"},
                    TCase{"convert --precision double --kernel RegtToPolMQSPas1 1 zz", "bad number for Y: 'zz'"},
                    TCase{"convert --precision double --kernel RegtToPolMQSPas1 1", "missing value"},
                    TCase{"convert --precision quad --kernel RegtToPolMQSPas1 1 2", "unknown precision"},
                    TCase{"convert --kernel RegtToPolMQSPas1 1 2", "missing value: --precision"},
                    TCase{"convert --precision single --kernel RegtToPolMQSPas1 --bits 0x1FFFFFFFF 0", "bad number for X"}}) {
        const TRun r = RunCli(c.Args);
        EXPECT_EQ(r.Exit, 2) << c.Args;
        EXPECT_NE(r.Out.find(c.Says), std::string::npos) << r.Out;
        EXPECT_EQ(std::count(r.Out.begin(), r.Out.end(), '\n'), 1) << r.Out;
    }
}
} // namespace
