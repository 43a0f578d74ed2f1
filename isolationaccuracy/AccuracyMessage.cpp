/*
 * Carries a kernel's accuracy figures as JSON text, written by AccuracyJson and read back by
 * AccuracyOfJson, and drives the run that delivers them. The two directions must agree on every
 * key, since a missing one makes the reading fail. The text names neither kernel nor precision, so
 * MeasureAccuracyInWorker fills these in from the kernel it was given.
 */
#include "isolationaccuracy/AccuracyMessage.h"

#include "platform/FloatEnvironment.h"

#include <nlohmann/json.hpp>

#include <stdexcept>

namespace r2p {

namespace {
nlohmann::json FieldJson(const TFieldAccuracy& f)
{
    return {{"max", f.MaxUlp},         {"sum", f.SumUlp},          {"worst_x", f.WorstXBits}, {"worst_y", f.WorstYBits},
            {"exact", f.CorrectlyRounded}, {"within1", f.Within1Ulp}, {"worse", f.Worse}};
}

// at() throws for a missing key and get() for a value that does not convert; AccuracyOfJson turns
// both into its runtime_error.
TFieldAccuracy FieldOfJson(const nlohmann::json& j)
{
    TFieldAccuracy f;
    f.MaxUlp = j.at("max").get<double>();
    f.SumUlp = j.at("sum").get<double>();
    f.WorstXBits = j.at("worst_x").get<std::string>();
    f.WorstYBits = j.at("worst_y").get<std::string>();
    f.CorrectlyRounded = j.at("exact").get<uint64_t>();
    f.Within1Ulp = j.at("within1").get<uint64_t>();
    f.Worse = j.at("worse").get<uint64_t>();
    return f;
}
} // namespace

std::string AccuracyJson(const TKernelAccuracy& k)
{
    // Number text is library code: no trap, no rounding the user's way.
    TScopedX87Masked masked;
    return nlohmann::json{{"points", k.Points}, {"radius", FieldJson(k.Radius)}, {"angle", FieldJson(k.Angle)},
                          {"raised", k.Raised}}
        .dump();
}

TKernelAccuracy AccuracyOfJson(const std::string& json)
{
    TScopedX87Masked masked;
    TKernelAccuracy k;
    try {
        const nlohmann::json j = nlohmann::json::parse(json);
        k.Points = j.at("points").get<uint64_t>();
        k.Radius = FieldOfJson(j.at("radius"));
        k.Angle = FieldOfJson(j.at("angle"));
        k.Raised = j.at("raised").get<std::map<std::string, uint64_t>>();
    } catch (const nlohmann::json::exception& e) {
        throw std::runtime_error(std::string("the kernel worker sent an accuracy that cannot be read: ") + e.what());
    }
    return k;
}

TIsolatedAccuracy MeasureAccuracyInWorker(const TLoadedKernel& kernel, int points, uint64_t seed)
{
    TKernelWorkerRun run(kernel, WorkerAccuracy, {std::to_string(points), std::to_string(seed)});
    TIsolatedAccuracy result;
    bool measured = false;
    // Messages with any other word are passed over, and a later accuracy would replace an earlier
    // one.
    for (TWorkerMessage m = run.Next(); m.Word != "done"; m = run.Next())
        if (m.Word == "accuracy") {
            result.Accuracy = AccuracyOfJson(m.Text);
            measured = true;
        }
    run.Finish();
    // A run can reach "done" without an accuracy message; without this test the default figures
    // would pass for a measurement.
    if (!measured)
        throw EKernelFault(KernelSubject(kernel), "the kernel worker sent no accuracy");
    result.Accuracy.Kernel = kernel.Name;
    result.Accuracy.Precision = kernel.Precision;
    result.FloatStateChange = run.FloatStateChange();
    return result;
}

} // namespace r2p
