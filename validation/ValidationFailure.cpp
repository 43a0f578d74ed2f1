/*
 * Keeps the first failure noted on a thread until it is taken, which clears the slot for the next
 * one, and turns such a record into a single readable line.
 */
#include "validation/ValidationFailure.h"

namespace r2p {

namespace {
thread_local TValidationFailure Noted;
thread_local bool HaveNote = false;
} // namespace

void NoteValidationFailure(const TValidationFailure& failure)
{
    if (HaveNote)
        return;
    Noted = failure;
    HaveNote = true;
}

TValidationFailure TakeValidationFailure()
{
    TValidationFailure taken = HaveNote ? Noted : TValidationFailure{};
    Noted = {};
    HaveNote = false;
    return taken;
}

std::string TValidationFailure::Text() const
{
    std::string text = "the " + Test + " test";
    if (!Input.empty())
        text += " on " + Input;
    // Without an expected text, Got alone follows the colon; with neither, this part is left out.
    if (!Expected.empty())
        text += ": expected " + Expected + ", got " + Got;
    else if (!Got.empty())
        text += ": " + Got;
    if (!Tolerance.empty())
        text += " (tolerance: " + Tolerance + ")";
    return text;
}

} // namespace r2p
