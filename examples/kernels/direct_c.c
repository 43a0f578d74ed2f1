/* An example kernel library in C: the direct formula sqrt(X*X + Y*Y) for
 * all three precisions, computed on the x87 unit in long double so that the
 * caller's precision and rounding control govern it. Build it with the
 * project (target r2p_example_c) or on its own:
 *   cc -O2 -fPIC -shared -fno-math-errno -I include direct_c.c -o libdirect_c.so */
#include <rect2polar/kernel.h>

/* FPATAN: the arctangent of y/x in the quadrant of (x, y). */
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

static void direct_double(const r2p_rect_double *in, r2p_polar_double *out)
{
    const long double x = in->X, y = in->Y;
    out->Radius = (double)square_root(x * x + y * y);
    out->Angle = (double)arctan2(y, x);
    __asm__ volatile("fwait" ::: "memory"); /* raise what the last store left pending */
}

static void direct_single(const r2p_rect_single *in, r2p_polar_single *out)
{
    const long double x = in->X, y = in->Y;
    out->Radius = (float)square_root(x * x + y * y);
    out->Angle = (float)arctan2(y, x);
    __asm__ volatile("fwait" ::: "memory");
}

static const r2p_kernel kernels[] = {
    {"ExampleDirectC", R2P_PRECISION_EXTENDED, {.extended = direct_extended}},
    {"ExampleDirectC", R2P_PRECISION_DOUBLE, {.double_precision = direct_double}},
    {"ExampleDirectC", R2P_PRECISION_SINGLE, {.single = direct_single}},
};

static const r2p_kernel_list list = {R2P_KERNEL_ABI_VERSION, sizeof kernels / sizeof kernels[0], kernels};

const r2p_kernel_list *rect2polar_kernels(void) { return &list; }
