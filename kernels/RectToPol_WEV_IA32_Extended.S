// Body: x87/RectToPol_WEV_IA32.inc (WEV_SCALED), shared with RectToPol_WEV_IA32_Double and RectToPol_WEV_IA32_Single.
#include "x87/AsmEntry.inc"
#include "x87/RectToPol_WEV_IA32.inc"

        WEV_SCALED RectToPol_WEV_IA32_Extended, tbyte, 16

        .section .note.GNU-stack,"",@progbits
