#include "isolation/WorkerProtocol.h"

#include "kernels/NumberText.h"
#include "kernels/PrecisionTraits.h"
#include "platform/FloatEnvironment.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace r2p {

TWorkerMessage ParseWorkerMessage(const std::string& line)
{
    const std::size_t space = line.find(' ');
    if (space == std::string::npos)
        return {line, {}};
    return {line.substr(0, space), line.substr(space + 1)};
}

std::string WorkerTimingArgument(TTiming timing) { return std::to_string(static_cast<int>(timing) + 1); }

std::optional<TTiming> TimingOfWorkerArgument(const std::string& argument)
{
    for (const TTiming timing : AllTimings)
        if (argument == WorkerTimingArgument(timing))
            return timing;
    return std::nullopt;
}

std::string HexOfBytes(const void* data, std::size_t size)
{
    static const char Digits[] = "0123456789ABCDEF";
    const auto* bytes = static_cast<const unsigned char*>(data);
    std::string text;
    text.reserve(2 * size);
    for (std::size_t i = 0; i < size; ++i) {
        text += Digits[bytes[i] >> 4];
        text += Digits[bytes[i] & 0xF];
    }
    return text;
}

bool BytesOfHex(const std::string& text, std::vector<unsigned char>& bytes)
{
    auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    if (text.size() % 2 != 0)
        return false;
    bytes.clear();
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const int high = digit(text[i]), low = digit(text[i + 1]);
        if (high < 0 || low < 0)
            return false;
        bytes.push_back(static_cast<unsigned char>(high << 4 | low));
    }
    return true;
}


std::string InputRecordText(TPrecision precision, const std::vector<unsigned char>& bytes)
{
    if (bytes.size() != RecordSize(precision))
        return {};
    // Formatting is library code: it must not trap or round the user's way.
    TScopedX87Masked masked;
    return DispatchPrecision(precision, [&]<TPrecision P>(TPrecisionTag<P>) {
        typename TPrecisionTraits<P>::TRect rect;
        std::memcpy(&rect, bytes.data(), sizeof rect);
        return "X = " + ShortestText(rect.X) + ", Y = " + ShortestText(rect.Y);
    });
}

std::string HexWord(unsigned value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%04X", value);
    return text;
}

bool ParseWord(const std::string& text, unsigned long& value)
{
    if (text.empty() || text[0] == '-' || text[0] == '+')
        return false;
    char* end = nullptr;
    errno = 0;
    value = std::strtoul(text.c_str(), &end, 0);
    return errno == 0 && end != nullptr && *end == '\0';
}

std::string MeasurementJson(const TBenchMeasurement& m)
{
    nlohmann::json usage = nlohmann::json::array();
    for (const TThreadUsage& u : m.RunUsage)
        usage.push_back({u.CpuNanoseconds, u.InvoluntarySwitches});
    return nlohmann::json{{"run_times", m.RunTimes}, {"frequency", m.Frequency}, {"usage", usage}}.dump();
}

TBenchMeasurement MeasurementOfJson(const std::string& json)
{
    TBenchMeasurement m;
    try {
        const nlohmann::json j = nlohmann::json::parse(json);
        m.RunTimes = j.at("run_times").get<std::vector<int64_t>>();
        m.Frequency = j.at("frequency").get<int64_t>();
        for (const auto& u : j.at("usage"))
            m.RunUsage.push_back({u.at(0).get<int64_t>(), u.at(1).get<int64_t>()});
    } catch (const nlohmann::json::exception& e) {
        throw std::runtime_error(std::string("the kernel worker sent a measurement that cannot be read: ") + e.what());
    }
    if (m.RunTimes.size() != static_cast<std::size_t>(RunCount) || m.Frequency <= 0)
        throw std::runtime_error("the kernel worker sent a measurement that cannot be read");
    m.MinTime = MinimumRunTime(m.RunTimes);
    m.Score = ScoreOf(m.MinTime, m.Frequency);
    return m;
}

std::string ValidationFailureJson(const TValidationFailure& f)
{
    return nlohmann::json{{"test", f.Test},
                          {"input", f.Input},
                          {"expected", f.Expected},
                          {"got", f.Got},
                          {"tolerance", f.Tolerance}}
        .dump();
}

TValidationFailure ValidationFailureOfJson(const std::string& json)
{
    const nlohmann::json j = nlohmann::json::parse(json, nullptr, false);
    if (!j.is_object())
        return {"(the kernel worker's failure report cannot be read)", {}, {}, {}, {}};
    return {j.value("test", ""), j.value("input", ""), j.value("expected", ""), j.value("got", ""),
            j.value("tolerance", "")};
}

} // namespace r2p
