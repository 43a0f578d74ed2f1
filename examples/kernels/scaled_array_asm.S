// An example kernel library of ABI version 2 in GNU assembler: the scaled
// formula of scaled_asm.S (its body in scaled_formula.inc) for Double and
// Single, each as a one-point kernel and as an array entry that converts n
// records in one call. The array entry runs the same instructions per
// point, so it gives the one-point kernel's bits under any control word.
// Build with the project (target r2p_example_array_asm) or:
//   cc -shared -I include scaled_array_asm.S -o libscaled_array_asm.so
#include <rect2polar/kernel.h>

        .intel_syntax noprefix
#include "scaled_formula.inc"

        // One point: rdi input record, rsi output record.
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

        // An array: rdi input records, rsi output records, rdx their count.
        .macro SCALED_N name, width, second, size
        .text
        .type \name, @function
\name:
        .cfi_startproc
        test    rdx, rdx                    // n = 0: nothing to read or write
        jz      9f
8:
        SCALED_FORMULA \width, \second
        add     rdi, \size                  // the next records
        add     rsi, \size
        dec     rdx
        jnz     8b
9:
        ret
        .cfi_endproc
        .size \name, . - \name
        .endm

        SCALED scaled_array_double, qword, R2P_DOUBLE_SECOND
        SCALED scaled_array_single, dword, R2P_SINGLE_SECOND
        SCALED_N scaled_array_double_n, qword, R2P_DOUBLE_SECOND, R2P_DOUBLE_RECORD_SIZE
        SCALED_N scaled_array_single_n, dword, R2P_SINGLE_SECOND, R2P_SINGLE_RECORD_SIZE

        // Version 2 entries (R2P_KERNEL_ENTRY_SIZE bytes): name, precision,
        // the one-point kernel, the array entry. Addresses, relocated by the
        // loader: writable before relocation, read-only after (RELRO).
        .section .data.rel.ro,"aw"
        .balign 8
kernels:
        .quad name
        .long R2P_PRECISION_DOUBLE, 0
        .quad scaled_array_double
        .quad scaled_array_double_n
        .quad name
        .long R2P_PRECISION_SINGLE, 0
        .quad scaled_array_single
        .quad scaled_array_single_n
list:
        .long R2P_KERNEL_ABI_VERSION, 2
        .quad kernels

        .section .rodata
name:   .asciz "ExampleScaledArrayAsm"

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
