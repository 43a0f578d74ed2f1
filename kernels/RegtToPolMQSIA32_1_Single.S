// Direct formula, Single, reload sequence: each input loaded twice, X*X
// first, two registers at most. No FWAIT at the end.
#include "x87/AsmEntry.inc"

        KERNEL_ENTRY RegtToPolMQSIA32_1_Single
        fld     dword ptr [rdi]             // X
        fmul    st, st(0)                   // X*X
        fld     dword ptr [rdi + 4]         // Y : X*X
        fmul    st, st(0)                   // Y*Y : X*X
        faddp   st(1), st                   // X*X+Y*Y
        fsqrt                               // r
        fstp    dword ptr [rsi]             // empty
        fld     dword ptr [rdi + 4]         // Y
        fld     dword ptr [rdi]             // X : Y
        fpatan                              // atan2(Y, X)
        fstp    dword ptr [rsi + 4]         // empty
        ret
        KERNEL_END RegtToPolMQSIA32_1_Single

        .section .note.GNU-stack,"",@progbits
