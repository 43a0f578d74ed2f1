// An example kernel library in GNU assembler: the scaled formula
// L * sqrt((S/L)^2 + 1), S and L the smaller and larger of |X| and |Y|,
// for Double and Single. The .cfi directives give the unwind information
// that lets a trapped exception reach the caller. Build with the project
// (target r2p_example_asm) or: cc -shared -I include scaled_asm.S -o libscaled_asm.so
#include <rect2polar/kernel.h>

        .intel_syntax noprefix

        // rdi: input record, rsi: output record; width: qword or dword.
        .macro SCALED name, width, second
        .text
        .type \name, @function
\name:
        .cfi_startproc
        fld     \width ptr [rdi + \second]  // Y
        fld     \width ptr [rdi]            // X : Y
        fld     st(1)                       // Y : X : Y
        fabs                                // |Y| : X : Y
        fld     st(1)                       // X : |Y| : X : Y
        fabs                                // |X| : |Y| : X : Y
        fcom    st(1)
        fnstsw  ax
        test    ah, 0x45                    // all clear: |X| > |Y|
        jnz     1f
        fxch    st(1)                       // S : L : X : Y
1:
        ftst                                // S = 0 (or NaN) keeps L as the radius
        fnstsw  ax
        test    ah, 0x40
        jz      2f
        fstp    st(0)                       // L : X : Y
        jmp     3f
2:
        fdiv    st, st(1)                   // S/L : L : X : Y
        fmul    st, st(0)                   // (S/L)^2 : L : X : Y
        fld1                                // 1 : (S/L)^2 : L : X : Y
        faddp   st(1), st                   // (S/L)^2+1 : L : X : Y
        fsqrt                               // sqrt(...) : L : X : Y
        fmulp   st(1), st                   // r : X : Y
3:
        fstp    \width ptr [rsi]            // X : Y
        fpatan                              // atan2(Y, X)
        fstp    \width ptr [rsi + \second]  // empty
        fwait
        ret
        .cfi_endproc
        .size \name, . - \name
        .endm

        SCALED scaled_double, qword, R2P_DOUBLE_SECOND
        SCALED scaled_single, dword, R2P_SINGLE_SECOND

        // The list holds addresses, which the loader relocates: writable
        // before relocation, read-only after (RELRO).
        .section .data.rel.ro,"aw"
        .balign 8
kernels:
        .quad name
        .long R2P_PRECISION_DOUBLE, 0
        .quad scaled_double
        .quad name
        .long R2P_PRECISION_SINGLE, 0
        .quad scaled_single
list:
        .long R2P_KERNEL_ABI_VERSION, 2
        .quad kernels

        .section .rodata
name:   .asciz "ExampleScaledAsm"

        .text
        .globl rect2polar_kernels
        .type rect2polar_kernels, @function
rect2polar_kernels:
        .cfi_startproc
        lea     rax, [rip + list]
        ret
        .cfi_endproc
        .size rect2polar_kernels, . - rect2polar_kernels

        .section .note.GNU-stack,"",@progbits
