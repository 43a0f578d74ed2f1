// Runs a test's inputs through a kernel runner in batches and judges the
// facts in input order, with the effects the same calls made one by one in
// this process would have had: a test's inputs are made under the control
// word in force, so when a call leaves the control word or the MXCSR
// changed, that state becomes this thread's and the inputs after it are made
// again under it; the first failing point ends the test and nothing after it
// counts; a trap (of the kernel, or of the reference while the inputs are
// made) is raised where the calls one by one would have raised it.
#pragma once

#include "kernels/KernelRunner.h"
#include "platform/FloatEnvironment.h"

#include <algorithm>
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
// state and returns false after the last. TItem has a TCallRow Row.
// Judge: bool(const TItem&, const TCallFacts&), false when the point fails.
// Returns false when a point failed.
template <class TItem, class TGenerator, class TJudge>
bool DriveCalls(TKernelRunner& session, TGenerator generator, TJudge&& judge,
                std::size_t batchSize = CallBatchSize)
{
    // A batch of inputs, the generator just after each of them, their rows,
    // and what stopped the making (the last input, or a trap of the reference).
    struct TBatch {
        std::vector<TItem> Items;
        std::vector<TGenerator> After;
        std::vector<TCallRow> Rows;
        std::exception_ptr RaisedWhileMaking;
        bool Last = false;
        bool Submitted = false;
    };
    // After a cut the next batch starts small and grows back, so that a
    // kernel that changes the state on every call does not have whole
    // batches made for one call each.
    std::size_t size = batchSize;
    auto make = [&](TBatch& b) {
        b.Items.clear();
        b.After.clear();
        b.Rows.clear();
        b.RaisedWhileMaking = nullptr;
        b.Last = false;
        b.Submitted = false;
        try {
            while (b.Items.size() < size) {
                TItem item;
                if (!generator.Next(item)) {
                    b.Last = true;
                    break;
                }
                b.Items.push_back(item);
                b.After.push_back(generator);
                b.Rows.push_back(item.Row);
            }
        } catch (...) {
            b.RaisedWhileMaking = std::current_exception();
            b.Last = true;
        }
        // A session whose calls run elsewhere gets the batch at once, and
        // works on it while the next one is made here.
        b.Submitted = !b.Rows.empty() && session.Submit(b.Rows);
    };
    TBatch first, second;
    TBatch* current = &first;
    TBatch* next = &second;
    make(*current);
    for (;;) {
        TBatch& b = *current;
        bool failed = false, cut = false;
        const TCallVisitor visit = [&](std::size_t i, const TCallFacts& call) {
            TakeStateOf(call);
            if (!judge(b.Items[i], call)) {
                failed = true;
                return false;
            }
            // The inputs after a call that changed the state were made under
            // the old one: they are made again under the new.
            if ((call.ControlWordAfter & X87DefinedBits) != (call.ControlWordBefore & X87DefinedBits) ||
                call.MxcsrAfter != call.MxcsrBefore) {
                generator = b.After[i];
                cut = i + 1 < b.Items.size() || b.RaisedWhileMaking;
                return !cut;
            }
            return true;
        };
        // Made ahead under this batch's state: used only when this batch
        // neither fails, nor is cut, nor traps.
        if (b.Submitted && !b.Last)
            make(*next);
        TBatchEnd end;
        if (b.Submitted)
            end = session.Collect(visit);
        else if (!b.Rows.empty())
            end = session.Visit(b.Rows, visit);
        if (failed || cut || end.Trap || b.RaisedWhileMaking)
            session.Discard();
        if (failed)
            return false;
        if (cut) {
            size = 1;
            make(*current);
            continue;
        }
        size = std::min(batchSize, 2 * size);
        if (end.Trap)
            RaiseTrapAsHere(*end.Trap);
        if (end.Visited != b.Rows.size())
            throw std::logic_error("a kernel runner answered a batch in part without a trap");
        if (b.RaisedWhileMaking)
            std::rethrow_exception(b.RaisedWhileMaking);
        if (b.Last)
            return true;
        if (!b.Submitted)
            make(*next);
        std::swap(current, next);
    }
}

} // namespace r2p
