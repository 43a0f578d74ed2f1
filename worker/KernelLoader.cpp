#include "worker/KernelLoader.h"

#include <rect2polar/kernel.h>
#include "kernels/Catalogue.h"
#include "kernels/QuoteForMessage.h"
#include "platform/FloatEnvironment.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <cstring>
#include <algorithm>
#include <map>
#include <set>
#include <vector>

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
// An entry of a version 1 list: a version 2 entry without its array entry.
struct TKernelEntry1 {
    const char* name;
    int precision;
    decltype(r2p_kernel::function) function;
};
static_assert(sizeof(TKernelEntry1) == R2P_KERNEL_ENTRY_SIZE_1 && sizeof(r2p_kernel) == R2P_KERNEL_ENTRY_SIZE);
static_assert(offsetof(r2p_kernel, array_function) == R2P_KERNEL_ARRAY_FUNCTION);

// The array entries of the loaded kernels, by precision and name.
std::map<std::pair<TPrecision, std::string>, TArrayKernel>& ArrayEntries()
{
    static std::map<std::pair<TPrecision, std::string>, TArrayKernel> entries;
    return entries;
}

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

// The list's entries in the version 2 layout (a version 1 list's with no
// array entry). Refuses a list of another version, or one that gives no
// array for its entries.
std::vector<r2p_kernel> EntriesOf(const std::string& path, const r2p_kernel_list* list)
{
    if (list == nullptr)
        Refuse(path, R2P_ENTRY_POINT_NAME " returned no list");
    if (list->abi_version != R2P_KERNEL_ABI_VERSION && list->abi_version != R2P_KERNEL_ABI_VERSION_1)
        Refuse(path, "reports ABI version " + std::to_string(list->abi_version) + ", this program speaks versions " +
                         std::to_string(R2P_KERNEL_ABI_VERSION_1) + " and " + std::to_string(R2P_KERNEL_ABI_VERSION));
    if (list->count > 0 && list->kernels == nullptr)
        Refuse(path, "lists " + std::to_string(list->count) + " kernels but gives no array");
    std::vector<r2p_kernel> entries(list->count);
    if (list->abi_version == R2P_KERNEL_ABI_VERSION) {
        std::copy(list->kernels, list->kernels + list->count, entries.begin());
        return entries;
    }
    const auto* first = reinterpret_cast<const TKernelEntry1*>(list->kernels);
    for (unsigned i = 0; i < list->count; ++i) {
        entries[i].name = first[i].name;
        entries[i].precision = first[i].precision;
        entries[i].function = first[i].function;
        entries[i].array_function.extended = nullptr;
    }
    return entries;
}

// Refuses the list unless every entry of it can be added: each kernel's
// name, precision and function.
void CheckList(const TCatalogue& catalogue, const std::string& path, const std::vector<r2p_kernel>& entries)
{
    std::set<std::pair<int, std::string>> seen;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const r2p_kernel& k = entries[i];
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

// Adds every kernel of a checked list to its precision's list, and its
// array entry to those of the loaded kernels.
void AddKernels(TCatalogue& catalogue, const std::string& path, const std::vector<r2p_kernel>& entries)
{
    const std::string& source = path;
    for (const r2p_kernel& k : entries) {
        const TPrecision precision = PrecisionOf(k.precision);
        const bool array = k.array_function.extended != nullptr;
        switch (precision) {
        case TPrecision::Extended:
            catalogue.Add(k.name, AsKernel<TRectToPolExtendedFunction>(k.function.extended), source, '\0', array);
            break;
        case TPrecision::Double:
            catalogue.Add(k.name, AsKernel<TRectToPolDoubleFunction>(k.function.double_precision), source, '\0', array);
            break;
        case TPrecision::Single:
            catalogue.Add(k.name, AsKernel<TRectToPolSingleFunction>(k.function.single), source, '\0', array);
            break;
        }
        // A name loaded before (its entries since removed) keeps no array entry of its own.
        ArrayEntries().erase({precision, k.name});
        if (array)
            ArrayEntries()[{precision, k.name}] = AsKernel<TArrayKernel>(k.array_function.extended);
    }
}
} // namespace

std::size_t LoadKernelLibrary(TCatalogue& catalogue, const std::string& file, const std::string& shownAs)
{
    const std::string& path = shownAs.empty() ? file : shownAs;
    const std::vector<r2p_kernel> entries = EntriesOf(path, OpenLibrary(file, path));
    // Every entry is checked before any is added.
    CheckList(catalogue, path, entries);
    AddKernels(catalogue, path, entries);
    return entries.size();
}

TArrayKernel LoadedArrayEntry(TPrecision precision, const std::string& name)
{
    const auto found = ArrayEntries().find({precision, name});
    return found == ArrayEntries().end() ? nullptr : found->second;
}

} // namespace r2p
