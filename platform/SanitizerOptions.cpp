// Built into every program and test of the sanitizer build. AddressSanitizer
// would otherwise take SIGFPE for itself and report the trapped x87
// exceptions that this program turns into C++ exceptions on purpose.

namespace r2p {
extern "C" const char* __asan_default_options()
{
    return "handle_sigfpe=0:allow_user_segv_handler=1:detect_leaks=1";
}

} // namespace r2p
