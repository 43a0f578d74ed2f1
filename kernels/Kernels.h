// The sixteen conversion kernels. Kernels of one name for different
// precisions are distinct routines that share the name; the instruction
// sequences carry a precision suffix in their assembler symbol.
#pragma once

#include "kernels/ComplexDataTypes.h"

namespace r2p {

// A record may sit at any byte address; the high-level kernels read and write
// their fields where they are, as the instruction sequences do.
#define KERNEL_ATTRIBUTES __attribute__((no_sanitize("alignment")))

// Direct formula, high level.
void RegtToPolMQSPas1(const TComplexRectExtended& in, TComplexPolarExtended& out);
void RegtToPolMQSPas1(const TComplexRectDouble& in, TComplexPolarDouble& out);
void RegtToPolMQSPas1(const TComplexRectSingle& in, TComplexPolarSingle& out);

// Direct formula, x87 sequences (no FWAIT at the end).
void RegtToPolMQSIA32_1(const TComplexRectExtended& in, TComplexPolarExtended& out) __asm__("RegtToPolMQSIA32_1_Extended");
void RegtToPolMQSIA32_1(const TComplexRectDouble& in, TComplexPolarDouble& out) __asm__("RegtToPolMQSIA32_1_Double");
void RegtToPolMQSIA32_1(const TComplexRectSingle& in, TComplexPolarSingle& out) __asm__("RegtToPolMQSIA32_1_Single");
void RegtToPolMQSIA32_2(const TComplexRectSingle& in, TComplexPolarSingle& out) __asm__("RegtToPolMQSIA32_2_Single");

// Scaled formula, high level.
void RectToPol_WEV_PAS(const TComplexRectExtended& in, TComplexPolarExtended& out);
void RectToPol_WEV_PAS(const TComplexRectDouble& in, TComplexPolarDouble& out);
void RectToPol_WEV_PAS(const TComplexRectSingle& in, TComplexPolarSingle& out);

// Scaled formula, x87 sequence ending with FWAIT.
void RectToPol_WEV_IA32(const TComplexRectExtended& in, TComplexPolarExtended& out) __asm__("RectToPol_WEV_IA32_Extended");
void RectToPol_WEV_IA32(const TComplexRectDouble& in, TComplexPolarDouble& out) __asm__("RectToPol_WEV_IA32_Double");
void RectToPol_WEV_IA32(const TComplexRectSingle& in, TComplexPolarSingle& out) __asm__("RectToPol_WEV_IA32_Single");

// Direct formula, x87 sequence ending with FWAIT.
void RectToPol_WEV_IA32_2(const TComplexRectExtended& in, TComplexPolarExtended& out) __asm__("RectToPol_WEV_IA32_2_Extended");
void RectToPol_WEV_IA32_2(const TComplexRectDouble& in, TComplexPolarDouble& out) __asm__("RectToPol_WEV_IA32_2_Double");
void RectToPol_WEV_IA32_2(const TComplexRectSingle& in, TComplexPolarSingle& out) __asm__("RectToPol_WEV_IA32_2_Single");

// The run time's two-argument arctangent: load Y, load X, FPATAN, FWAIT.
long double ArcTan2(long double y, long double x);

} // namespace r2p
