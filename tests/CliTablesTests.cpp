// rect2polar-cli --format csv and markdown, run as separate processes: each
// table is read back (an RFC 4180 reader, a pipe-table reader) and its rows
// checked against the JSON form of the same command.
#include "CliSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {
using TRows = std::vector<std::vector<std::string>>;

// RFC 4180: fields separated by commas, a quoted field's quotes doubled,
// every record ended by CR LF. Nothing for text the RFC does not allow (a
// quote in an unquoted field, an open quote, a record ended by LF alone).
std::optional<TRows> ReadCsv(const std::string& text)
{
    TRows rows;
    std::vector<std::string> row;
    std::size_t i = 0;
    while (i < text.size()) {
        std::string field;
        if (text[i] == '"') {
            for (++i;; ++i) {
                if (i >= text.size())
                    return std::nullopt;
                if (text[i] == '"' && (i + 1 >= text.size() || text[i + 1] != '"'))
                    break;
                if (text[i] == '"')
                    ++i;
                field += text[i];
            }
            ++i;
        } else {
            for (; i < text.size() && text[i] != ',' && text[i] != '\r' && text[i] != '\n'; ++i) {
                if (text[i] == '"')
                    return std::nullopt;
                field += text[i];
            }
        }
        row.push_back(field);
        if (i < text.size() && text[i] == ',') {
            ++i;
            continue;
        }
        if (text.compare(i, 2, "\r\n") != 0)
            return std::nullopt;
        i += 2;
        rows.push_back(row);
        row.clear();
    }
    if (!row.empty())
        return std::nullopt;
    return rows;
}

std::string Trimmed(const std::string& s)
{
    const auto first = s.find_first_not_of(' ');
    return first == std::string::npos ? "" : s.substr(first, s.find_last_not_of(' ') - first + 1);
}

// A pipe table: "| a | b\| c |" rows, split at the pipes that are not
// escaped; the second row is the delimiter row "|---|---|", one "---" per
// column, which is checked and left out. Nothing for a table that is none.
std::optional<TRows> ReadMarkdown(const std::string& text)
{
    TRows rows;
    for (const std::string& line : LinesOf(text)) {
        if (line.size() < 2 || line.front() != '|' || line.back() != '|')
            return std::nullopt;
        std::vector<std::string> cells;
        std::string cell;
        for (std::size_t i = 1; i < line.size(); ++i) {
            if (line[i] == '\\' && i + 1 < line.size() && (line[i + 1] == '|' || line[i + 1] == '\\'))
                cell += line[++i];
            else if (line[i] == '|')
                cells.push_back(Trimmed(std::exchange(cell, {})));
            else
                cell += line[i];
        }
        rows.push_back(cells);
    }
    if (rows.size() < 2 || rows[1] != std::vector<std::string>(rows[0].size(), "---"))
        return std::nullopt;
    rows.erase(rows.begin() + 1);
    return rows;
}

// What a row must hold: a value per column, as the JSON form has it.
using TExpectedRow = std::vector<std::pair<std::string, TCliJson>>;

// A table's cell against the JSON form's value: numbers as numbers (both
// forms write the same digits), true and false, text as it is, null as an
// empty cell.
void ExpectCell(const std::string& cell, const TCliJson& value, const std::string& where)
{
    if (value.is_number())
        EXPECT_EQ(std::stod(cell), value.get<double>()) << where;
    else if (value.is_boolean())
        EXPECT_EQ(cell, value.get<bool>() ? "true" : "false") << where;
    else if (value.is_null())
        EXPECT_EQ(cell, "") << where;
    else
        EXPECT_EQ(cell, value.get<std::string>()) << where;
}

// Every row of a table read back against the rows the JSON form gives.
void ExpectRows(const TRows& table, const std::vector<TExpectedRow>& expected, const std::string& out)
{
    ASSERT_FALSE(table.empty()) << out;
    const std::vector<std::string>& header = table[0];
    ASSERT_EQ(table.size(), expected.size() + 1) << out;
    for (std::size_t r = 0; r < expected.size(); ++r) {
        ASSERT_EQ(table[r + 1].size(), header.size()) << "row " << r << ": " << out;
        for (const auto& [column, value] : expected[r]) {
            const auto at = std::find(header.begin(), header.end(), column);
            ASSERT_NE(at, header.end()) << column << ": " << out;
            ExpectCell(table[r + 1][static_cast<std::size_t>(at - header.begin())], value,
                       "row " + std::to_string(r) + " " + column + ": " + out);
        }
    }
}

// The objects of a --json output of the given type.
std::vector<TCliJson> OfType(const std::vector<TCliJson>& objects, const std::string& type)
{
    std::vector<TCliJson> found;
    std::copy_if(objects.begin(), objects.end(), std::back_inserter(found),
                 [&](const TCliJson& o) { return o.value("type", "") == type; });
    return found;
}

// check: a row per property.
std::vector<TExpectedRow> CheckRows(const std::vector<TCliJson>& objects)
{
    std::vector<TExpectedRow> rows;
    for (const TCliJson& k : OfType(objects, "check"))
        for (const TCliJson& p : k.at("properties"))
            rows.push_back({{"kernel", k.at("kernel")},
                            {"precision", k.at("precision")},
                            {"source", k.at("source")},
                            {"held", k.at("held")},
                            {"property", p.at("property")},
                            {"status", p.at("status")},
                            {"detail", p.at("detail")}});
    return rows;
}

// accuracy: a row per field.
std::vector<TExpectedRow> AccuracyRows(const std::vector<TCliJson>& objects)
{
    std::vector<TExpectedRow> rows;
    for (const TCliJson& k : OfType(objects, "accuracy"))
        for (const auto& [field, key] : {std::pair<const char*, const char*>{"Radius", "radius"}, {"Angle", "angle"}}) {
            const TCliJson& f = k.at(key);
            rows.push_back({{"kernel", k.at("kernel")},
                            {"precision", k.at("precision")},
                            {"points", k.at("points")},
                            {"field", field},
                            {"max_ulp", f.at("max_ulp")},
                            {"mean_ulp", f.at("mean_ulp")},
                            {"correctly_rounded_points", f.at("correctly_rounded")},
                            {"within_1_ulp_points", f.at("within_1_ulp")},
                            {"worse_points", f.at("worse")},
                            {"worst_x_bits", f.at("worst_x_bits")},
                            {"worst_y_bits", f.at("worst_y_bits")}});
        }
    return rows;
}

// compare BASE.json NEW.json: a row per timing, one per kernel of one file only.
std::vector<TExpectedRow> CompareRows(const std::vector<TCliJson>& objects)
{
    std::vector<TExpectedRow> rows;
    for (const TCliJson& o : objects) {
        if (o.value("type", "") == "only_in")
            rows.push_back({{"kernel", o.at("kernel")}, {"precision", o.at("precision")}, {"only_in", o.at("only_in")}});
        if (o.value("type", "") != "comparison")
            continue;
        for (const auto& [timing, key] : {std::pair<const char*, const char*>{"Bench1", "bench1"}, {"Bench2", "bench2"}}) {
            const TCliJson& t = o.at(key);
            rows.push_back({{"kernel", o.at("kernel")},
                            {"precision", o.at("precision")},
                            {"timing", timing},
                            {"base_repetitions", o.at("base_repetitions")},
                            {"new_repetitions", o.at("new_repetitions")},
                            {"base_median_ns_per_point", t.at("base_median")},
                            {"new_median_ns_per_point", t.at("new_median")},
                            {"change_percent", t.at("change_percent")},
                            {"ci_low_percent", t.at("ci_low_percent")},
                            {"ci_high_percent", t.at("ci_high_percent")},
                            {"p_value", t.at("p_value")},
                            {"verdict", t.at("verdict")},
                            {"beyond_fail_above", t.at("beyond_fail_above")},
                            {"only_in", ""}});
        }
    }
    return rows;
}

const std::string Punctuated = "Test\"quoted\",a|b"; // the kernel of R2P_TEST_NAME_PUNCTUATION
const std::string Library = R2P_TEST_NAME_PUNCTUATION;

class CliTables : public TCliFolderTest {
protected:
    CliTables() : TCliFolderTest("r2p-tables-") {}
};

// Each table, in both forms, read back row by row against the JSON form of
// the same command (whose figures do not change from run to run); the
// punctuated kernel name comes back whole from its quoted or escaped cell.
TEST_F(CliTables, EachTableReadsBackAsTheJsonForm)
{
    const std::string base = File("base.json", Fixture({{"RegtToPolMQSPas1", "Double", {10, 11, 12, 13, 14}},
                                                        {Punctuated, "Double", {10, 11, 12}},
                                                        {"OnlyInBase", "Single", {1, 2}}}));
    const std::string candidate = File("new.json", Fixture({{"RegtToPolMQSPas1", "Double", {20, 21, 22, 23, 24}},
                                                            {Punctuated, "Double", {10, 12, 13}}}));
    struct TCase {
        std::string Name, Args;
        std::function<std::vector<TExpectedRow>(const std::vector<TCliJson>&)> Rows;
        std::size_t LeastRows;
    };
    const std::string loaded = "--kernels " + Library + " ";
    const std::string shellName = "'Test\"quoted\",a|b'";
    for (const TCase& c : std::vector<TCase>{
             {"check", "check --precision single --kernel RegtToPolMQSIA32_2", CheckRows, 2},
             {"check of a loaded kernel", loaded + "check --precision double --kernel " + shellName, CheckRows, 2},
             {"accuracy", "accuracy --precision double --all --points 300", AccuracyRows, 4},
             {"accuracy of a loaded kernel", loaded + "accuracy --precision double --kernel " + shellName +
                                                 " --points 300",
              AccuracyRows, 2},
             {"compare", "compare " + base + " " + candidate, CompareRows, 5},
         }) {
        const TCliRun json = RunCli(c.Args + " --json", "", false);
        const std::vector<TExpectedRow> expected = c.Rows(ObjectsOf(json.Out));
        ASSERT_GE(expected.size(), c.LeastRows) << c.Name << ": " << json.Out;
        for (const char* format : {"csv", "markdown"}) {
            const TCliRun table = RunCli(c.Args + " --format " + format, "", false);
            EXPECT_EQ(table.Exit, json.Exit) << c.Name << " " << format << ": " << table.Out;
            const std::optional<TRows> rows =
                std::string(format) == "csv" ? ReadCsv(table.Out) : ReadMarkdown(table.Out);
            ASSERT_TRUE(rows) << c.Name << " " << format << ": " << table.Out;
            ExpectRows(*rows, expected, c.Name + " " + format + ": " + table.Out);
        }
    }
    // The name's own cell, as each form writes it.
    const TCliRun csv = RunCli(loaded + "check --precision double --kernel " + shellName + " --format csv", "", false);
    EXPECT_NE(csv.Out.find("\r\n\"Test\"\"quoted\"\",a|b\",Double,"), std::string::npos) << csv.Out;
    const TCliRun markdown =
        RunCli(loaded + "check --precision double --kernel " + shellName + " --format markdown", "", false);
    EXPECT_NE(markdown.Out.find("\n| Test\"quoted\",a\\|b | Double |"), std::string::npos) << markdown.Out;
}

// A benchmark's table: a row per timing of each run; with --repetitions the
// runs' rows, then an aggregate row per timing whose figures are those of
// the runs above it.
TEST_F(CliTables, BenchmarkRunsAndTheirAggregates)
{
    const std::string kernel = "benchmark --precision single --kernel RegtToPolMQSIA32_2";
    const TCliRun once = RunCli(kernel + " --format markdown", "", false);
    EXPECT_EQ(once.Exit, 0) << once.Out;
    const std::optional<TRows> single = ReadMarkdown(once.Out);
    ASSERT_TRUE(single) << once.Out;
    ASSERT_EQ(single->size(), 3u) << once.Out;
    EXPECT_EQ((*single)[0], (std::vector<std::string>{"kernel", "precision", "timing", "ns_per_point", "score", "failed",
                                                      "involuntary_switches", "cpu_share", "shared", "fault",
                                                      "float_state_changed"}));
    for (std::size_t r = 1; r < 3; ++r) {
        EXPECT_EQ((*single)[r][0], "RegtToPolMQSIA32_2") << once.Out;
        EXPECT_EQ((*single)[r][2], r == 1 ? "Bench1" : "Bench2") << once.Out;
        EXPECT_GT(std::stod((*single)[r][3]), 0) << once.Out;
        EXPECT_EQ((*single)[r][5], "false") << once.Out;
    }

    const TCliRun repeated = RunCli(kernel + " --repetitions 3 --format csv", "", false);
    EXPECT_EQ(repeated.Exit, 0) << repeated.Out;
    const std::optional<TRows> rows = ReadCsv(repeated.Out);
    ASSERT_TRUE(rows) << repeated.Out;
    ASSERT_EQ(rows->size(), 1u + 3 * 2 + 2) << repeated.Out;
    const std::vector<std::string>& header = (*rows)[0];
    auto cell = [&](std::size_t r, const std::string& column) {
        const auto at = std::find(header.begin(), header.end(), column);
        EXPECT_NE(at, header.end()) << column;
        return at == header.end() ? std::string() : (*rows)[r][static_cast<std::size_t>(at - header.begin())];
    };
    std::map<std::string, std::vector<double>> byTiming;
    for (std::size_t r = 1; r <= 6; ++r) {
        ASSERT_EQ((*rows)[r].size(), header.size()) << repeated.Out;
        EXPECT_EQ(cell(r, "row"), "run") << repeated.Out;
        EXPECT_EQ(cell(r, "repetition"), std::to_string((r + 1) / 2)) << repeated.Out;
        byTiming[cell(r, "timing")].push_back(std::stod(cell(r, "ns_per_point")));
    }
    for (std::size_t r = 7; r <= 8; ++r) {
        EXPECT_EQ(cell(r, "row"), "aggregate") << repeated.Out;
        EXPECT_EQ(cell(r, "repetition"), "") << repeated.Out;
        EXPECT_EQ(cell(r, "repetitions"), "3") << repeated.Out;
        const std::vector<double>& runs = byTiming[cell(r, "timing")];
        ASSERT_EQ(runs.size(), 3u) << repeated.Out;
        // Six significant digits on both sides: the same text for the same value.
        EXPECT_EQ(std::stod(cell(r, "ns_per_point_min")), *std::min_element(runs.begin(), runs.end())) << repeated.Out;
        EXPECT_EQ(std::stod(cell(r, "ns_per_point_max")), *std::max_element(runs.begin(), runs.end())) << repeated.Out;
        EXPECT_EQ(cell(r, "ns_per_point"), "") << repeated.Out;
    }
}

// The verbs without a table refuse csv and markdown as a bad argument,
// before anything runs; so do an unknown form and --json with another form.
TEST(CliTableRefusals, VerbsWithoutATableAndBadFormsExitTwo)
{
    struct TCase {
        std::string Args, Message;
    };
    for (const TCase& c : std::vector<TCase>{
             {"kernels --format csv", "kernels has no csv form"},
             {"convert --precision double --kernel RegtToPolMQSPas1 3 4 --format markdown", "convert has no markdown form"},
             {"validate --precision single --kernel RegtToPolMQSIA32_2 --settle-ms 0 --format csv",
              "validate has no csv form"},
             {"report sort /nonexistent/r.txt --format markdown", "report has no markdown form"},
             {"check --precision single --kernel RegtToPolMQSIA32_2 --format xml", "unknown format 'xml'"},
             {"check --precision single --kernel RegtToPolMQSIA32_2 --json --format csv", "either --json or --format csv"},
         }) {
        const TCliRun r = RunCli(c.Args);
        EXPECT_EQ(r.Exit, 2) << c.Args << ": " << r.Out;
        EXPECT_EQ(r.Out.rfind("rect2polar-cli: ", 0), 0u) << c.Args << ": " << r.Out;
        EXPECT_NE(r.Out.find(c.Message), std::string::npos) << c.Args << ": " << r.Out;
        EXPECT_EQ(LinesOf(r.Out).size(), 1u) << c.Args << ": " << r.Out;
    }
}

// --json is the short form of --format json (in any case): the same bytes,
// but for the context's own moment and command line.
TEST(CliTableRefusals, JsonIsFormatJson)
{
    for (const std::string& args : {std::string("kernels"), std::string("check --precision single --kernel RegtToPolMQSIA32_2"),
                                    std::string("accuracy --precision single --all --points 200")}) {
        const TCliRun json = RunCli(args + " --json", "", false);
        const TCliRun format = RunCli(args + " --format JSON", "", false);
        EXPECT_EQ(format.Exit, json.Exit) << args;
        std::vector<std::string> a = LinesOf(json.Out), b = LinesOf(format.Out);
        ASSERT_FALSE(a.empty()) << args;
        ASSERT_EQ(a.size(), b.size()) << args << ": " << json.Out << format.Out;
        if (args.rfind("accuracy", 0) == 0) {
            EXPECT_EQ(TCliJson::parse(a[0]).at("type"), "context") << a[0];
            EXPECT_EQ(KeysOf(TCliJson::parse(a[0])), KeysOf(TCliJson::parse(b[0]))) << b[0];
            a.erase(a.begin());
            b.erase(b.begin());
        }
        EXPECT_EQ(a, b) << args;
    }
}
} // namespace
