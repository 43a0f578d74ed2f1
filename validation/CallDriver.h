// Runs a test's inputs through a kernel session in batches and judges the
// facts in input order, with the effects the same calls made one by one in
// this process would have had: a test's inputs are made under the control
// word in force, so when a call leaves the control word or the MXCSR
// changed, that state becomes this thread's and the inputs after it are made
// again under it; the first failing point ends the test and nothing after it
// counts; a trap (of the kernel, or of the reference while the inputs are
// made) is raised where the calls one by one would have raised it.
#pragma once

#include "kernels/KernelSession.h"
#include "platform/FloatEnvironment.h"

#include <cstddef>
#include <exception>
#include <stdexcept>
#include <vector>

namespace r2p {

// Calls per batch: large enough that a worker's round trip costs little per
// call, small enough that a batch of a slow kernel answers well within the
// time limit.
inline constexpr std::size_t CallBatchSize = 4096;

// TGenerator: copyable; bool Next(TItem&) makes the next input (and what the
// judge needs of it, such as the reference's output) under the thread's
// state and returns false after the last. TItem has a TCallSpec Spec.
// Judge: bool(const TItem&, const TCallFacts&), false when the point fails.
// Returns false when a point failed.
template <class TItem, class TGenerator, class TJudge>
bool DriveCalls(TKernelSession& session, TGenerator generator, TJudge&& judge,
                std::size_t batchSize = CallBatchSize)
{
    std::vector<TItem> items;
    std::vector<TGenerator> after;  // the generator just after each item
    std::vector<TCallSpec> specs;
    items.reserve(batchSize);
    after.reserve(batchSize);
    specs.reserve(batchSize);
    for (;;) {
        items.clear();
        after.clear();
        specs.clear();
        std::exception_ptr raisedWhileMaking;
        bool last = false;
        try {
            while (items.size() < batchSize) {
                TItem item;
                if (!generator.Next(item)) {
                    last = true;
                    break;
                }
                items.push_back(item);
                after.push_back(generator);
                specs.push_back(item.Spec);
            }
        } catch (...) {
            raisedWhileMaking = std::current_exception();
            last = true;
        }
        bool failed = false, cut = false;
        const TBatchEnd end = specs.empty() ? TBatchEnd{}
                                            : session.Visit(specs, [&](std::size_t i, const TCallFacts& call) {
                                                  TakeStateOf(call);
                                                  if (!judge(items[i], call)) {
                                                      failed = true;
                                                      return false;
                                                  }
                                                  // The inputs after a call that changed the state were
                                                  // made under the old one: they are made again under the new.
                                                  if ((call.ControlWordAfter & X87DefinedBits) !=
                                                          (call.ControlWordBefore & X87DefinedBits) ||
                                                      call.MxcsrAfter != call.MxcsrBefore) {
                                                      generator = after[i];
                                                      cut = i + 1 < items.size() || raisedWhileMaking;
                                                      return !cut;
                                                  }
                                                  return true;
                                              });
        if (failed)
            return false;
        if (cut)
            continue;
        if (end.Trap)
            RaiseTrapAsHere(*end.Trap);
        if (end.Visited != specs.size())
            throw std::logic_error("a kernel session answered a batch in part without a trap");
        if (raisedWhileMaking)
            std::rethrow_exception(raisedWhileMaking);
        if (last)
            return true;
    }
}

} // namespace r2p
