// The JUnit XML form (--format junit) of the verbs that judge properties,
// the form CI systems read: a <testsuite> per kernel (its name and
// precision), a <testcase> per property of check and of the thorough
// battery (validate --full) and one for the defined battery's verdict
// (validate). A property not held is a <failure> with its detail; a run that
// ended in its worker (a crash, a hang) or a probe that crashed or did not
// return an <error>; a property not judged <skipped>; a built-in kernel's
// documented result a passed case whose <system-out> gives the reason. The
// document is written at the end, once the counts are known.
//
// A handful of elements with a few attributes and text need no XML library
// (none is linked here; the tests read the output with a real parser); what
// needs care is the text: a library's path can hold any bytes, and XML 1.0
// takes neither control characters (not even as character references) nor
// bytes that are not UTF-8. Those are written as \xHH, as the program's
// messages write them; the rest is escaped.
#include "cli/Writers.h"

#include "kernels/QuoteForMessage.h"
#include "report/ReportFields.h"

#include <ostream>
#include <string>
#include <vector>

namespace r2p {

namespace {
// The length of the well-formed UTF-8 sequence of a character XML allows
// at text[i], or 0 (a stray byte, an overlong form, a surrogate, U+FFFE,
// U+FFFF, beyond U+10FFFF).
std::size_t Utf8Length(const std::string& text, std::size_t i)
{
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    std::size_t length = 0;
    char32_t code = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0Fu;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07u;
    } else {
        return 0;
    }
    if (i + length > text.size())
        return 0;
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0u) != 0x80u)
            return 0;
        code = (code << 6) | (byte(i + k) & 0x3Fu);
    }
    const char32_t smallest = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
    if (code < smallest || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF) || code == 0xFFFE || code == 0xFFFF)
        return 0;
    return length;
}

// Text as XML character data or an attribute's value (inside double quotes).
// In an attribute a tab or line break is a character reference, which a
// parser keeps (a literal one it would turn into a space).
std::string XmlText(const std::string& text, bool attribute)
{
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80) {
            if (const std::size_t length = Utf8Length(text, i)) {
                out.append(text, i, length);
                i += length;
            } else {
                detail::AppendEscaped(out, c);
                ++i;
            }
            continue;
        }
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        case '\t': out += attribute ? "&#9;" : "\t"; break;
        case '\n': out += attribute ? "&#10;" : "\n"; break;
        case '\r': out += "&#13;"; break;
        default:
            if (c < 0x20)
                detail::AppendEscaped(out, c);
            else
                out += static_cast<char>(c);
        }
        ++i;
    }
    return out;
}

std::string Attribute(const char* name, const std::string& value)
{
    return std::string(" ") + name + "=\"" + XmlText(value, true) + '"';
}

enum class TOutcome { Passed, Failure, Error, Skipped };

struct TCase {
    std::string Name;
    TOutcome Outcome = TOutcome::Passed;
    std::string Type;    // of a failure or error: "broken", "crashed", "did not return", "Failed", "fault"
    std::string Message; // its detail
    std::string Output;  // a passed case's note (a documented result's reason)
};

// A kernel's cases, in the order they were judged.
struct TSuite {
    std::string Name; // "KERNEL Double"
    std::string Source;
    std::vector<TCase> Cases;
    int Count(TOutcome outcome) const
    {
        int n = 0;
        for (const TCase& c : Cases)
            n += c.Outcome == outcome;
        return n;
    }
};

class TJunitWriter final : public TWriter {
public:
    TJunitWriter(std::ostream& out, std::string name) : out_(out), name_(std::move(name)) {}

    void Write(const TRecord& record) override
    {
        std::visit([this](const auto& r) { Take(r); }, record);
    }

    void End() override
    {
        int tests = 0, failures = 0, errors = 0, skipped = 0;
        for (const TSuite& s : suites_) {
            tests += static_cast<int>(s.Cases.size());
            failures += s.Count(TOutcome::Failure);
            errors += s.Count(TOutcome::Error);
            skipped += s.Count(TOutcome::Skipped);
        }
        out_ << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
             << "<testsuites" << Attribute("name", name_) << Counts(tests, failures, errors, skipped) << ">\n";
        for (const TSuite& s : suites_)
            WriteSuite(s);
        out_ << "</testsuites>\n";
        out_.flush();
    }

private:
    static std::string Counts(int tests, int failures, int errors, int skipped)
    {
        return Attribute("tests", std::to_string(tests)) + Attribute("failures", std::to_string(failures)) +
               Attribute("errors", std::to_string(errors)) + Attribute("skipped", std::to_string(skipped));
    }

    void WriteSuite(const TSuite& s)
    {
        out_ << "  <testsuite" << Attribute("name", s.Name)
             << Counts(static_cast<int>(s.Cases.size()), s.Count(TOutcome::Failure), s.Count(TOutcome::Error),
                       s.Count(TOutcome::Skipped))
             << ">\n"
             << "    <properties><property" << Attribute("name", "source")
             << Attribute("value", s.Source.empty() ? "built-in" : s.Source) << "/></properties>\n";
        for (const TCase& c : s.Cases) {
            out_ << "    <testcase" << Attribute("classname", s.Name) << Attribute("name", c.Name);
            const char* element = c.Outcome == TOutcome::Failure ? "failure"
                                  : c.Outcome == TOutcome::Error ? "error"
                                  : c.Outcome == TOutcome::Skipped ? "skipped"
                                                                   : nullptr;
            if (element) {
                out_ << ">\n      <" << element << Attribute("message", c.Message);
                if (!c.Type.empty())
                    out_ << Attribute("type", c.Type);
                out_ << (c.Outcome == TOutcome::Skipped ? "/>" : ">" + XmlText(c.Message, false) + "</" + element + ">")
                     << "\n    </testcase>\n";
            } else if (!c.Output.empty()) {
                out_ << ">\n      <system-out>" << XmlText(c.Output, false) << "</system-out>\n    </testcase>\n";
            } else {
                out_ << "/>\n";
            }
        }
        out_ << "  </testsuite>\n";
    }

    // The suite of a kernel, made at its first case: validate --full judges
    // each kernel twice, the defined battery first.
    TSuite& SuiteOf(const std::string& kernel, TPrecision precision, const std::string& source)
    {
        const std::string name = kernel + " " + PrecisionText(precision);
        for (TSuite& s : suites_)
            if (s.Name == name && s.Source == source)
                return s;
        suites_.push_back({name, source, {}});
        return suites_.back();
    }

    void Take(const TCheckRecord& r)
    {
        TSuite& suite = SuiteOf(r.Result.Kernel, r.Result.Precision, r.Source);
        for (const TPropertyResult& p : r.Result.Properties) {
            TCase c{p.Property, TOutcome::Passed, ProbeStatusText(p.Status), p.Detail, {}};
            if (p.Status == TProbeStatus::Broken)
                c.Outcome = TOutcome::Failure;
            else if (p.Status != TProbeStatus::Held)
                c.Outcome = TOutcome::Error; // the probe's run ended: a crash or a hang, no verdict
            else
                c.Type.clear();
            suite.Cases.push_back(c);
        }
    }

    void Take(const TThoroughRecord& r)
    {
        TSuite& suite = SuiteOf(r.Result.Kernel, r.Result.Precision, r.Source);
        if (!r.Fault.empty()) {
            // The run ended in its worker: no property has a verdict.
            for (const char* property : ThoroughProperties)
                suite.Cases.push_back({property, TOutcome::Error, "fault", r.Fault, {}});
            return;
        }
        for (const TThoroughProperty& p : r.Result.Properties) {
            TCase c{p.Property, TOutcome::Passed, {}, {}, {}};
            if (p.NotApplicable) {
                c.Outcome = TOutcome::Skipped;
                c.Message = p.Detail;
            } else if (!p.Held && p.KnownReason.empty()) {
                c.Outcome = TOutcome::Failure;
                c.Type = "broken";
                c.Message = p.Detail;
            } else if (!p.Held) {
                c.Output = "known: " + p.KnownReason + ": " + p.Detail;
            }
            suite.Cases.push_back(c);
        }
    }

    void Take(const TValidationRunRecord& r)
    {
        TSuite& suite = SuiteOf(NameField(r.Line), r.Precision, r.Source);
        TCase c{"defined battery", TOutcome::Passed, {}, {}, {}};
        if (!r.Fault.empty()) {
            c.Outcome = TOutcome::Error;
            c.Type = "fault";
            c.Message = r.Fault;
        } else if (!r.Passed) {
            c.Outcome = TOutcome::Failure;
            c.Type = LastField(r.Line);
            c.Message = r.Failure.Empty() ? r.Line : r.Failure.Text();
        }
        suite.Cases.push_back(c);
    }

    template <class TOther>
    void Take(const TOther&)
    {
    }

    std::ostream& out_;
    std::string name_;
    std::vector<TSuite> suites_;
};
} // namespace

std::unique_ptr<TWriter> MakeJunitWriter(std::ostream& out, const std::string& verb)
{
    return std::make_unique<TJunitWriter>(out, verb);
}

} // namespace r2p
