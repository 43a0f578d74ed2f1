// An example kernel library in GNU assembler: the scaled formula
// L * sqrt((S/L)^2 + 1), S and L the smaller and larger of |X| and |Y|,
// for Double and Single (the body in scaled_formula.inc, which
// scaled_array_asm.S shares). The .cfi directives give the unwind
// information that lets a trapped exception reach the caller. Build with the project
// (target r2p_example_asm) or: cc -shared -I include scaled_asm.S -o libscaled_asm.so
#include <rect2polar/kernel.h>

        .intel_syntax noprefix
#include "scaled_formula.inc"

        // rdi: input record, rsi: output record; width: qword or dword.
        .macro SCALED name, width, second
        .text
        .type \name, @function
\name:
        .cfi_startproc
        SCALED_FORMULA \width, \second
        ret
        .cfi_endproc
        .size \name, . - \name
        .endm

        SCALED scaled_double, qword, R2P_DOUBLE_SECOND
        SCALED scaled_single, dword, R2P_SINGLE_SECOND

        // A list of version 1 entries (no array entry), which the loader
        // takes unchanged. It holds addresses, which the loader relocates:
        // writable before relocation, read-only after (RELRO).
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
        .long R2P_KERNEL_ABI_VERSION_1, 2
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
