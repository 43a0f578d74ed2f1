// Body: x87/RectToPol_WEV_IA32_2.inc (WEV_DIRECT), shared with RectToPol_WEV_IA32_2_Extended and RectToPol_WEV_IA32_2_Single.
#include "x87/AsmEntry.inc"
#include "x87/RectToPol_WEV_IA32_2.inc"

        WEV_DIRECT RectToPol_WEV_IA32_2_Double, qword, 8

        .section .note.GNU-stack,"",@progbits
