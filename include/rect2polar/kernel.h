/* rect2polar/kernel.h: the interface of a kernel library for rect2polar-bench
 * and rect2polar-cli (option --kernels FILE.so).
 *
 * A kernel converts one complex number from rectangular form (X, Y) to polar
 * form (Radius, Angle) in one precision. It is called as
 *
 *     void kernel(const rect_record *in, polar_record *out);
 *
 * with the System V x86-64 convention: the input record in rdi, the output
 * record in rsi; no result. The contract the tool checks (rect2polar-cli check):
 *   - read X and Y, write Radius and Angle, each with the width of the
 *     precision; write no other memory (not the gap bytes of Extended records)
 *     and read none of the input's gap bytes; records may sit at any address;
 *   - the x87 register stack is empty on entry and must be empty on return;
 *   - the x87 control word and the SSE MXCSR are never changed;
 *   - arithmetic runs on the x87 unit under the caller's control word; an
 *     exception that word leaves unmasked (overflow, invalid, zero divide)
 *     must reach the caller: the code needs unwind information (CFI in
 *     assembler: .cfi_startproc / .cfi_endproc) so that the exception the
 *     tool throws from its SIGFPE handler can cross the kernel.
 *
 * ABI version 2 adds, beside the one-point kernel, an optional array entry
 * for the same routine (the kernel's array_function, null when it has none):
 *
 *     void kernel_n(const rect_record *in, polar_record *out, size_t n);
 *
 * that converts in[0] .. in[n-1] into out[0] .. out[n-1]. Its contract:
 *   - each out[i] has the same bits as the one-point kernel gives for in[i]
 *     under the same control word (rect2polar-cli check compares them for
 *     every n from 0 to 17 and at unaligned addresses);
 *   - any n, 0 included (then nothing is read or written);
 *   - no alignment is promised beyond the record's own, and the check does
 *     not promise even that: as for the one-point kernel, the records may
 *     sit at any address (vector code loads and stores them unaligned);
 *     nothing outside the n records is read or written;
 *   - it runs under the caller's x87 control word and MXCSR, keeps them, and
 *     lets an exception the caller's word leaves unmasked reach the caller,
 *     as the one-point kernel does;
 *   - no state is kept between calls: a call's results depend on its inputs
 *     and the caller's control word only.
 * The tool validates and measures accuracy with the one-point kernel; it
 * times both forms.
 *
 * A library lists its kernels through one exported function,
 * R2P_ENTRY_POINT_NAME ("rect2polar_kernels"), returning a list whose
 * abi_version is R2P_KERNEL_ABI_VERSION (2), or R2P_KERNEL_ABI_VERSION_1 for
 * a list of version 1 entries (no array_function: each entry
 * R2P_KERNEL_ENTRY_SIZE_1 bytes). Libraries built for version 1 keep
 * working unchanged. Names must be non-empty and unique within their
 * precision (the built-in kernels' names included).
 *
 * Usable from C, C++ and assembler (.S files: only the constants below).
 */
#ifndef RECT2POLAR_KERNEL_H
#define RECT2POLAR_KERNEL_H

#define R2P_KERNEL_ABI_VERSION 2
#define R2P_KERNEL_ABI_VERSION_1 1
#define R2P_ENTRY_POINT_NAME "rect2polar_kernels"

/* Precisions. */
#define R2P_PRECISION_EXTENDED 0
#define R2P_PRECISION_DOUBLE 1
#define R2P_PRECISION_SINGLE 2

/* Byte offsets of the second field (Y, Angle) of each record, and sizes.
 * Extended fields are the x87 80-bit format: 10 value bytes in a 16-byte
 * slot; bytes 10-15 and 26-31 are gap bytes that carry no value. */
#define R2P_EXTENDED_SECOND 16
#define R2P_EXTENDED_RECORD_SIZE 32
#define R2P_EXTENDED_VALUE_BYTES 10
#define R2P_DOUBLE_SECOND 8
#define R2P_DOUBLE_RECORD_SIZE 16
#define R2P_SINGLE_SECOND 4
#define R2P_SINGLE_RECORD_SIZE 8

/* The size of one entry of a list (r2p_kernel) and its array_function's
 * offset, for lists written in assembler; version 1 entries end before it. */
#define R2P_KERNEL_ENTRY_SIZE 32
#define R2P_KERNEL_ENTRY_SIZE_1 24
#define R2P_KERNEL_ARRAY_FUNCTION 24

#ifndef __ASSEMBLER__

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Extended: long double is the x87 80-bit type in a 16-byte slot on x86-64. */
typedef struct r2p_rect_extended { long double X; long double Y; } r2p_rect_extended;
typedef struct r2p_polar_extended { long double Radius; long double Angle; } r2p_polar_extended;
typedef struct r2p_rect_double { double X; double Y; } r2p_rect_double;
typedef struct r2p_polar_double { double Radius; double Angle; } r2p_polar_double;
typedef struct r2p_rect_single { float X; float Y; } r2p_rect_single;
typedef struct r2p_polar_single { float Radius; float Angle; } r2p_polar_single;

typedef void (*r2p_extended_function)(const r2p_rect_extended *in, r2p_polar_extended *out);
typedef void (*r2p_double_function)(const r2p_rect_double *in, r2p_polar_double *out);
typedef void (*r2p_single_function)(const r2p_rect_single *in, r2p_polar_single *out);

/* The array entries of ABI version 2: n records in, n records out. */
typedef void (*r2p_extended_array_function)(const r2p_rect_extended *in, r2p_polar_extended *out, size_t n);
typedef void (*r2p_double_array_function)(const r2p_rect_double *in, r2p_polar_double *out, size_t n);
typedef void (*r2p_single_array_function)(const r2p_rect_single *in, r2p_polar_single *out, size_t n);

/* One kernel: its name in the selection list, its precision (one of
 * R2P_PRECISION_*), the function of that precision's type and, from ABI
 * version 2, its array entry of the same precision (null when none). */
typedef struct r2p_kernel {
    const char *name;
    int precision;
    union {
        r2p_extended_function extended;
        r2p_double_function double_precision;
        r2p_single_function single;
    } function;
    union {
        r2p_extended_array_function extended;
        r2p_double_array_function double_precision;
        r2p_single_array_function single;
    } array_function;
} r2p_kernel;

typedef struct r2p_kernel_list {
    unsigned abi_version; /* R2P_KERNEL_ABI_VERSION */
    unsigned count;
    const r2p_kernel *kernels;
} r2p_kernel_list;

/* The entry point a kernel library exports. It is called once, after the
 * library is loaded; the list and its strings must stay valid while the
 * library is loaded. */
typedef const r2p_kernel_list *(*r2p_entry_point)(void);
const r2p_kernel_list *rect2polar_kernels(void);

#ifdef __cplusplus
}
#endif

#if defined(__cplusplus)
static_assert(sizeof(r2p_rect_extended) == R2P_EXTENDED_RECORD_SIZE, "Extended record layout");
static_assert(sizeof(r2p_rect_double) == R2P_DOUBLE_RECORD_SIZE, "Double record layout");
static_assert(sizeof(r2p_rect_single) == R2P_SINGLE_RECORD_SIZE, "Single record layout");
static_assert(sizeof(r2p_kernel) == R2P_KERNEL_ENTRY_SIZE && offsetof(r2p_kernel, array_function) == R2P_KERNEL_ARRAY_FUNCTION,
              "kernel entry layout");
#elif defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
_Static_assert(sizeof(r2p_rect_extended) == R2P_EXTENDED_RECORD_SIZE, "Extended record layout");
_Static_assert(sizeof(r2p_rect_double) == R2P_DOUBLE_RECORD_SIZE, "Double record layout");
_Static_assert(sizeof(r2p_rect_single) == R2P_SINGLE_RECORD_SIZE, "Single record layout");
_Static_assert(sizeof(r2p_kernel) == R2P_KERNEL_ENTRY_SIZE && offsetof(r2p_kernel, array_function) == R2P_KERNEL_ARRAY_FUNCTION,
               "kernel entry layout");
#endif

#endif /* !__ASSEMBLER__ */

#endif /* RECT2POLAR_KERNEL_H */
