// A Double "kernel" of the tests in this process: a conversion called on
// each row's record (SSE arithmetic under the row's MXCSR), its facts as a
// worker gives them, for the judging code that takes any kernel runner.
#pragma once

#include "kernels/KernelRunner.h"
#include "platform/FloatEnvironment.h"

#include <cstring>
#include <functional>
#include <utility>

namespace r2p {

using TDoubleConversion = std::function<void(double x, double y, double& radius, double& angle)>;

class TFunctionRunner final : public TKernelRunner {
public:
    explicit TFunctionRunner(TDoubleConversion f) : f_(std::move(f)) {}
    TPrecision Precision() const override { return TPrecision::Double; }
    TBatchEnd Visit(std::span<const TCallRow> calls, const TCallVisitor& visit) override
    {
        TBatchEnd end;
        for (const TCallRow& row : calls) {
            TComplexRectDouble in;
            std::memcpy(&in, row.In.data(), sizeof in);
            TComplexPolarDouble out{};
            f_(in.X, in.Y, out.Radius, out.Angle);
            TCallFacts facts;
            std::memcpy(facts.Out.data(), &out, sizeof out);
            facts.ControlWordBefore = facts.ControlWordAfter = row.ControlWord;
            facts.MxcsrBefore = facts.MxcsrAfter = row.Mxcsr;
            facts.TagsAfter = X87EmptyTagWord;
            ++end.Visited;
            if (!visit(end.Visited - 1, facts)) {
                end.Stopped = true;
                break;
            }
        }
        return end;
    }

private:
    TDoubleConversion f_;
};

} // namespace r2p
