/* A kernel library with thirty kernels in each precision (Many01 to Many30),
 * all the direct formula, for the window's selection groups: every entry
 * must stay visible and selectable. */
#include <rect2polar/kernel.h>

/* Builds one kernel list out of three conversion functions, one per precision, that all compute
   the square root of X*X + Y*Y and the arctangent of Y over X on the x87 unit. The macro turns a
   name into three entries, and the loader reaches the table through the exported function at the
   end. Here fpatan wants x on top of the register stack and y below; it pops one register, hence
   the st(1) clobber, and fwait raises a pending exception at once. */
static long double arctan2(long double y, long double x)
{
    long double angle;
    __asm__ volatile("fpatan\n\tfwait" : "=t"(angle) : "0"(x), "u"(y) : "st(1)");
    return angle;
}

static long double square_root(long double v)
{
    __asm__("fsqrt" : "+t"(v));
    return v;
}

static void direct_extended(const r2p_rect_extended *in, r2p_polar_extended *out)
{
    out->Radius = square_root(in->X * in->X + in->Y * in->Y);
    out->Angle = arctan2(in->Y, in->X);
}

/* Squares of doubles cannot overflow in long double, so only the casts narrow the results. X = 3
   and Y = 4 give 25 and the radius 5. */
static void direct_double(const r2p_rect_double *in, r2p_polar_double *out)
{
    const long double x = in->X, y = in->Y;
    out->Radius = (double)square_root(x * x + y * y);
    out->Angle = (double)arctan2(y, x);
    /* An exception from the narrowing stores stays pending until the next waiting x87 instruction;
       fwait raises it here and not in the caller. The memory clobber keeps the stores before it. */
    __asm__ volatile("fwait" ::: "memory");
}

static void direct_single(const r2p_rect_single *in, r2p_polar_single *out)
{
    const long double x = in->X, y = in->Y;
    out->Radius = (float)square_root(x * x + y * y);
    out->Angle = (float)arctan2(y, x);
    __asm__ volatile("fwait" ::: "memory");
}

/* The union member set must match the precision beside it, as the loader can tell the function's
   type only from that. The last {0} means no array entry. */
#define KERNELS_OF(name)                                                \
    {name, R2P_PRECISION_EXTENDED, {.extended = direct_extended}, {0}},     \
    {name, R2P_PRECISION_DOUBLE, {.double_precision = direct_double}, {0}}, \
    {name, R2P_PRECISION_SINGLE, {.single = direct_single}, {0}}

static const r2p_kernel kernels[] = {
    KERNELS_OF("Many01"), KERNELS_OF("Many02"), KERNELS_OF("Many03"), KERNELS_OF("Many04"), KERNELS_OF("Many05"),
    KERNELS_OF("Many06"), KERNELS_OF("Many07"), KERNELS_OF("Many08"), KERNELS_OF("Many09"), KERNELS_OF("Many10"),
    KERNELS_OF("Many11"), KERNELS_OF("Many12"), KERNELS_OF("Many13"), KERNELS_OF("Many14"), KERNELS_OF("Many15"),
    KERNELS_OF("Many16"), KERNELS_OF("Many17"), KERNELS_OF("Many18"), KERNELS_OF("Many19"), KERNELS_OF("Many20"),
    KERNELS_OF("Many21"), KERNELS_OF("Many22"), KERNELS_OF("Many23"), KERNELS_OF("Many24"), KERNELS_OF("Many25"),
    KERNELS_OF("Many26"), KERNELS_OF("Many27"), KERNELS_OF("Many28"), KERNELS_OF("Many29"), KERNELS_OF("Many30"),
};

/* Thirty names in three precisions make 90 entries; the count follows the table by itself. */
static const r2p_kernel_list list = {R2P_KERNEL_ABI_VERSION, sizeof kernels / sizeof kernels[0], kernels};

const r2p_kernel_list *rect2polar_kernels(void) { return &list; }
