#include "worker/KernelLoader.h"

#include <rect2polar/kernel.h>
#include "kernels/Catalogue.h"
#include "kernels/QuoteForMessage.h"
#include "platform/FloatEnvironment.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <cstring>
#include <deque>
#include <set>

namespace r2p {

static_assert(sizeof(r2p_rect_extended) == sizeof(TComplexRectExtended));
static_assert(sizeof(r2p_polar_double) == sizeof(TComplexPolarDouble));
static_assert(sizeof(r2p_rect_single) == sizeof(TComplexRectSingle));
// The layout numbers the header gives kernel authors are the records' own.
static_assert(R2P_EXTENDED_VALUE_BYTES == ExtendedValueBytes);
static_assert(R2P_EXTENDED_SECOND == offsetof(TComplexRectExtended, Y) &&
              R2P_EXTENDED_RECORD_SIZE == sizeof(TComplexRectExtended));
static_assert(R2P_DOUBLE_SECOND == offsetof(TComplexRectDouble, Y) && R2P_DOUBLE_RECORD_SIZE == sizeof(TComplexRectDouble));
static_assert(R2P_SINGLE_SECOND == offsetof(TComplexRectSingle, Y) && R2P_SINGLE_RECORD_SIZE == sizeof(TComplexRectSingle));

namespace {
// Library paths stay alive for the catalogue's Source fields; libraries are
// never unloaded, since their kernels stay in the lists.

[[noreturn]] void Refuse(const std::string& path, const std::string& reason)
{
    throw EKernelLibraryError("kernel library " + path + ": " + reason);
}

// What is wrong with a kernel name, or null: a name is a report field, so it
// holds only the characters the report reader accepts in one (printable
// ASCII, no TAB), and it is short enough to read.
const char* NameProblem(const char* name)
{
    std::size_t length = 0;
    for (const char* c = name; *c != '\0'; ++c, ++length) {
        const auto byte = static_cast<unsigned char>(*c);
        if (byte < 0x20 || byte >= 0x7F)
            return "holds a character that is not printable ASCII (a TAB, a line break, a control character or a "
                   "non-ASCII byte)";
        if (length + 1 > MaxKernelNameLength)
            return "is longer than 64 characters";
    }
    return nullptr;
}

bool KnownName(const TCatalogue& catalogue, TPrecision precision, const char* name)
{
    return catalogue.Index(precision, name) >= 0;
}

// The library's records have the program's layouts (asserted above) and a
// reference is passed as a pointer, so a library function is called as a
// kernel of the same precision. The cast goes through the generic function
// type, which is how a cast between such types is spelled without warning.
template <class TKernel, class TLibraryFunction>
TKernel AsKernel(TLibraryFunction function)
{
    return reinterpret_cast<TKernel>(reinterpret_cast<void (*)()>(function));
}

TPrecision PrecisionOf(int value)
{
    switch (value) {
    case R2P_PRECISION_DOUBLE: return TPrecision::Double;
    case R2P_PRECISION_SINGLE: return TPrecision::Single;
    default: return TPrecision::Extended;
    }
}
} // namespace

namespace {
// The library's list of kernels, from its entry point. The library's own
// start-up code and its entry point are library code: they run with every
// exception masked, and whatever they do to the control word or the MXCSR is
// undone.
const r2p_kernel_list* OpenLibrary(const std::string& file, const std::string& path)
{
    struct stat st {};
    if (file.empty() || ::stat(file.c_str(), &st) != 0)
        Refuse(path, std::string("cannot be read: ") + std::strerror(errno));
    if (!S_ISREG(st.st_mode))
        Refuse(path, "is not a regular file");
    // A name without a slash would make dlopen search the library path.
    const std::string named = file.find('/') == std::string::npos ? "./" + file : file;
    const uint32_t mxcsr = ReadMXCSR();
    TScopedX87Masked masked;
    struct TPutBackMxcsr {
        uint32_t Value;
        ~TPutBackMxcsr() { WriteMXCSR(Value); }
    } putBack{mxcsr};
    WriteMXCSR(mxcsr | MxcsrExceptionMasks);
    void* handle = ::dlopen(named.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* why = ::dlerror();
        Refuse(path, std::string("is not a loadable shared library (") + (why ? why : "unknown error") + ")");
    }
    auto entry = reinterpret_cast<r2p_entry_point>(::dlsym(handle, R2P_ENTRY_POINT_NAME));
    if (entry == nullptr)
        Refuse(path, "has no entry point " R2P_ENTRY_POINT_NAME);
    return entry();
}

// Refuses the list unless it and every entry of it can be added: its ABI,
// and each kernel's name, precision and function.
void CheckList(const TCatalogue& catalogue, const std::string& path, const r2p_kernel_list* list)
{
    if (list == nullptr)
        Refuse(path, R2P_ENTRY_POINT_NAME " returned no list");
    if (list->abi_version != R2P_KERNEL_ABI_VERSION)
        Refuse(path, "reports ABI version " + std::to_string(list->abi_version) + ", this program speaks version " +
                         std::to_string(R2P_KERNEL_ABI_VERSION));
    if (list->count > 0 && list->kernels == nullptr)
        Refuse(path, "lists " + std::to_string(list->count) + " kernels but gives no array");
    std::set<std::pair<int, std::string>> seen;
    for (unsigned i = 0; i < list->count; ++i) {
        const r2p_kernel& k = list->kernels[i];
        const std::string where = "kernel " + std::to_string(i + 1);
        if (k.name == nullptr || *k.name == '\0')
            Refuse(path, where + " has an empty name");
        if (const char* problem = NameProblem(k.name))
            Refuse(path, where + "'s name " + QuoteForMessage(k.name) + " " + problem);
        if (k.precision != R2P_PRECISION_EXTENDED && k.precision != R2P_PRECISION_DOUBLE &&
            k.precision != R2P_PRECISION_SINGLE)
            Refuse(path, where + " ('" + k.name + "') has an unknown precision " + std::to_string(k.precision));
        const TPrecision precision = PrecisionOf(k.precision);
        if (k.function.extended == nullptr)
            Refuse(path, where + " ('" + k.name + "') has no function");
        if (KnownName(catalogue, precision, k.name) || !seen.insert({k.precision, k.name}).second)
            Refuse(path, std::string("the ") + PrecisionText(precision) + " list already has a kernel named '" + k.name +
                             "'");
    }
}

// Adds every kernel of a checked list to its precision's list.
void AddKernels(TCatalogue& catalogue, const std::string& path, const r2p_kernel_list& list)
{
    const std::string& source = path;
    for (unsigned i = 0; i < list.count; ++i) {
        const r2p_kernel& k = list.kernels[i];
        switch (PrecisionOf(k.precision)) {
        case TPrecision::Extended:
            catalogue.Add(k.name, AsKernel<TRectToPolExtendedFunction>(k.function.extended), source);
            break;
        case TPrecision::Double:
            catalogue.Add(k.name, AsKernel<TRectToPolDoubleFunction>(k.function.double_precision), source);
            break;
        case TPrecision::Single:
            catalogue.Add(k.name, AsKernel<TRectToPolSingleFunction>(k.function.single), source);
            break;
        }
    }
}
} // namespace

std::size_t LoadKernelLibrary(TCatalogue& catalogue, const std::string& file, const std::string& shownAs)
{
    const std::string& path = shownAs.empty() ? file : shownAs;
    const r2p_kernel_list* list = OpenLibrary(file, path);
    // Every entry is checked before any is added.
    CheckList(catalogue, path, list);
    AddKernels(catalogue, path, *list);
    return list->count;
}

} // namespace r2p
