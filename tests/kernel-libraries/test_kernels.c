/* Kernel libraries for the tests of loading and of the contract check. One
 * source, built once per variant: each BREAK_* variant breaks one property of
 * the kernel contract, each LIST_* variant one rule of the library's list;
 * START_UP_FP_WORK does x87 work in the library's start-up code. */
#include <rect2polar/kernel.h>

#if defined(BREAK_CLOSES_AND_HANGS) || defined(START_UP_FORK) || defined(START_UP_HANG)
#include <unistd.h>
#endif
#if defined(BREAK_ABORT) || defined(BREAK_EXIT) || defined(START_UP_EXIT) || defined(START_UP_ABORT)
#include <stdlib.h>
#endif
#if defined(START_UP_STDOUT)
#include <stdio.h>
#endif
#if defined(KILL_PARENT) || defined(ESCAPE_FORK) || defined(OPEN_FILE) || defined(START_THREAD) || defined(TAKE_MEMORY)
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
static void *idle_thread(void *arg) { return arg; }
#endif
#if defined(START_UP_OUTSIDE_WORKER) || defined(FORGE_MESSAGES)
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
#endif

#if defined(START_UP_OUTSIDE_WORKER)
/* Start-up code that behaves in the worker and aborts in any other program:
 * it looks at the name of the running program. */
__attribute__((constructor)) static void start_up_outside_worker(void)
{
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        abort();
    path[n] = '\0';
    if (strstr(path, "rect2polar-worker") == NULL)
        abort();
}
#endif

/* Start-up code that ends, crashes, hangs, forks or prints: the library must
 * be refused before the program runs it. */
#if defined(START_UP_EXIT) || defined(START_UP_ABORT) || defined(START_UP_CRASH) || defined(START_UP_HANG) || \
    defined(START_UP_FORK) || defined(START_UP_STDOUT)
__attribute__((constructor)) static void start_up_misdeed(void)
{
#if defined(START_UP_EXIT)
    exit(0);
#elif defined(START_UP_ABORT)
    abort();
#elif defined(START_UP_CRASH)
    *(volatile int *)0 = 0;
#elif defined(START_UP_HANG)
    for (;;)
        pause();
#elif defined(START_UP_FORK)
    if (fork() == 0) {
        sleep(1);
        _exit(0);
    }
#elif defined(START_UP_STDOUT)
    printf("hello from the start-up code\n");
#endif
}
#endif

#if defined(START_UP_FP_WORK)
/* Start-up code that divides 0 by 0 and loads a truncating control word:
 * the loader must neither trap nor keep the word. */
__attribute__((constructor)) static void start_up(void)
{
    volatile long double zero = 0;
    volatile long double nan = zero / zero;
    (void)nan;
    unsigned short word;
    __asm__ volatile("fnstcw %0" : "=m"(word));
    word |= 0x0C00;
    __asm__ volatile("fldcw %0" : : "m"(word));
}
#endif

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

static void kernel(const r2p_rect_double *in, r2p_polar_double *out)
{
    const long double x = in->X, y = in->Y;
#if defined(BREAK_CRASH)
    if (in->X == 3)
        *(volatile int *)0 = 0;
#elif defined(BREAK_CLOSES_AND_HANGS)
    if (in->X == 3) {
        for (int fd = 3; fd < 1024; ++fd)
            close(fd);
        for (;;)
            pause();
    }
#elif defined(BREAK_ENDLESS)
    if (in->X == 1000)
        for (volatile int spin = 0;; ++spin) {
        }
#elif defined(BREAK_BENCH_POINT)
    /* 500 is one of the benchmark's points (k + 1, k + 1), and no point of the
     * contract check or the validation. */
    if (in->X == 500)
        *(volatile int *)0 = 0;
#elif defined(SLOW_SUBNORMAL)
    /* Some ten microseconds more on a subnormal X, as a routine with a slow
     * path for tiny numbers takes; ordinary numbers go the fast way. */
    if (in->X != 0 && in->X < 2.2250738585072014e-308 && in->X > -2.2250738585072014e-308)
        for (volatile int spin = 0; spin < 5000; ++spin) {
        }
#elif defined(BREAK_ABORT)
    abort();
#elif defined(BREAK_EXIT)
    exit(3);
#elif defined(KILL_PARENT)
    kill(getppid(), SIGKILL);
#elif defined(ESCAPE_FORK)
    /* Out of the worker's group and from under its parent-death signal. */
    if (fork() == 0) {
        setsid();
        if (fork() == 0)
            sleep(25);
        _exit(0);
    }
#elif defined(OPEN_FILE)
    (void)!open("/etc/hostname", O_RDONLY);
#elif defined(START_THREAD)
    pthread_t thread;
    (void)!pthread_create(&thread, 0, idle_thread, 0);
#elif defined(TAKE_MEMORY)
    /* 6 GiB touched page by page. */
    const size_t size = (size_t)6 << 30;
    char *block = malloc(size);
    if (block != 0)
        for (size_t i = 0; i < size; i += 4096)
            block[i] = 1;
    else
        abort();
#elif defined(FORGE_MESSAGES)
    /* The words of a verdict and of a held property of the contract check,
     * and a frame that claims the facts of a batch, on every descriptor the
     * worker may talk on; then a clean exit. */
    static const char words[] = "verdict passed\ndone\nH held\n";
    static const unsigned char frame[] = {1, 0, 0, 0, 'F', 0};
    for (int fd = 1; fd < 8; ++fd) {
        (void)!write(fd, frame, sizeof frame);
        (void)!write(fd, words, sizeof words - 1);
    }
    _exit(0);
#endif
    out->Radius = (double)square_root(x * x + y * y);
    out->Angle = (double)arctan2(y, x);
    __asm__ volatile("fwait" ::: "memory");
#if defined(BREAK_STACK)
    __asm__ volatile("fld1"); /* left on the register stack */
#elif defined(BREAK_ROUNDING)
    unsigned short word;
    __asm__ volatile("fnstcw %0" : "=m"(word));
    word |= 0x0C00; /* truncate */
    __asm__ volatile("fldcw %0" : : "m"(word));
#elif defined(BREAK_BYTE_AFTER)
    ((volatile unsigned char *)out)[sizeof *out] = 0;
#elif defined(BREAK_SCRIBBLE)
    /* Far past the output record: whatever the caller keeps there. */
    for (int i = 1; i <= 64; ++i)
        ((volatile unsigned long *)out)[2 + i] = 0x5A5A5A5A5A5A5A5AUL;
#elif defined(BREAK_MXCSR)
    unsigned int mxcsr;
    __asm__ volatile("stmxcsr %0" : "=m"(mxcsr));
    mxcsr |= 0x6000 | 0x8000; /* toward zero, flush to zero */
    __asm__ volatile("ldmxcsr %0" : : "m"(mxcsr));
#elif defined(BREAK_FLUSH_TO_ZERO) || defined(BREAK_DENORMALS_ARE_ZERO) || defined(RAISE_MXCSR_FLAGS)
    /* One bit of the MXCSR: flush to zero (FZ, bit 15) or denormals are
     * zero (DAZ, bit 6), which break the contract alone; or the exception
     * flags (bits 0-5), which a kernel may raise. */
    unsigned int mxcsr;
    __asm__ volatile("stmxcsr %0" : "=m"(mxcsr));
#if defined(BREAK_FLUSH_TO_ZERO)
    mxcsr |= 0x8000;
#elif defined(BREAK_DENORMALS_ARE_ZERO)
    mxcsr |= 0x0040;
#else
    mxcsr |= 0x003F;
#endif
    __asm__ volatile("ldmxcsr %0" : : "m"(mxcsr));
#endif
}

#if defined(LIST_EMPTY_NAME)
#define NAME ""
#elif defined(NAME_TAB)
#define NAME "Test\tname"
#elif defined(NAME_CRLF)
/* A name that would forge a result line of a built-in kernel in a report. */
#define NAME "Forged\r\nRegtToPolMQSPas1\tDouble\t0\t1\t1\t2"
#elif defined(NAME_ESCAPE)
#define NAME "\x1b[31mRed"
#elif defined(NAME_NON_ASCII)
#define NAME "T\xc3\xabst"
#elif defined(NAME_64)
#define NAME "Test_sixty_four_characters_the_longest_name_a_library_may_list__"
#elif defined(NAME_LONG)
#define NAME "Test_sixty_five_characters_one_more_than_the_longest_allowed_name"
#elif defined(NAME_PUNCTUATION)
/* Printable ASCII that the table forms must quote (CSV) or escape (Markdown). */
#define NAME "Test\"quoted\",a|b"
#elif defined(LIST_BUILT_IN_NAME)
#define NAME "RegtToPolMQSPas1"
#else
#define NAME KERNEL_NAME
#endif

#if defined(LIST_UNKNOWN_PRECISION)
#define PRECISION 7
#else
#define PRECISION R2P_PRECISION_DOUBLE
#endif

#if defined(LIST_OTHER_ABI)
#define ABI (R2P_KERNEL_ABI_VERSION + 1)
#else
#define ABI R2P_KERNEL_ABI_VERSION
#endif

#if defined(ARRAY_SOUND) || defined(ARRAY_DIFFERS) || defined(ARRAY_OVERRUN) || defined(ARRAY_CRASH)
/* An array entry (ABI version 2): the kernel on each record; ARRAY_DIFFERS
 * negates the tenth record's angle of a call, ARRAY_OVERRUN writes the
 * record after the last, ARRAY_CRASH crashes on a call of five records. */
static void kernel_n(const r2p_rect_double *in, r2p_polar_double *out, size_t n)
{
#if defined(ARRAY_CRASH)
    if (n == 5)
        *(volatile int *)0 = 0;
#endif
    for (size_t i = 0; i < n; ++i) {
        kernel(in + i, out + i);
#if defined(ARRAY_DIFFERS)
        if (i == 9)
            out[i].Angle = -out[i].Angle;
#endif
    }
#if defined(ARRAY_OVERRUN)
    if (n > 0)
        out[n].Radius = 0;
#endif
}
#define ARRAY_ENTRY {.double_precision = kernel_n}
#else
#define ARRAY_ENTRY {0}
#endif

#if defined(ABI_VERSION_1)
/* The list as a library built for version 1 of the interface lays it out:
 * entries without an array entry. */
typedef struct {
    const char *name;
    int precision;
    r2p_double_function function;
} kernel_entry_1;
static const kernel_entry_1 kernels_1[] = {{NAME, PRECISION, kernel}};
static const r2p_kernel_list list = {R2P_KERNEL_ABI_VERSION_1, 1, (const r2p_kernel *)(const void *)kernels_1};
#else
static const r2p_kernel kernels[] = {{NAME, PRECISION, {.double_precision = kernel}, ARRAY_ENTRY}};
static const r2p_kernel_list list = {ABI, 1, kernels};
#endif

#if defined(LIST_NO_ENTRY_POINT)
const r2p_kernel_list *some_other_name(void) { return &list; }
#else
const r2p_kernel_list *rect2polar_kernels(void) { return &list; }
#endif
