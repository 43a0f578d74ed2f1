/*
 * Collects facts about the host from CPUID, /proc, /sys and a few libc calls. ReadMachineFacts
 * does the live reading; the functions above it work only on the CPUID source or text passed in,
 * so given answers can drive them. Each source may fail on its own: the field then keeps its
 * default or becomes UnknownFact, and the rest is still read.
 */
#include "platform/MachineFacts.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sched.h>
#include <sstream>
#include <sys/utsname.h>
#include <unistd.h>

namespace r2p {

namespace {
constexpr uint32_t SignatureLeaf = 1, FirstExtendedLeaf = 0x80000000u, FirstBrandLeaf = 0x80000002u,
                   LastBrandLeaf = 0x80000004u, HypervisorLeaf = 0x40000000u;
constexpr int HypervisorBit = 31; // ECX of leaf 1
// The family field's value from which the extended family is added, and the
// families whose model takes the extended model.
constexpr int ExtendedFamilyBase = 0xF, IntelExtendedModelFamily = 0x6;

// count must stay below 32, since shifting 1u by the full width is undefined.
uint32_t Bits(uint32_t value, int first, int count) { return (value >> first) & ((1u << count) - 1); }

std::string Trimmed(const std::string& text)
{
    const char* const blanks = " \t\r\n";
    const std::size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos)
        return "";
    // The last non-blank exists here because a first one was found: " a b " gives first 1, last 3,
    // length 3.
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

std::string FileText(const std::string& path)
{
    std::ifstream in(path);
    // Reads to the end of the stream instead of asking for a size, which /proc files report as 0.
    // A file that can't be opened looks the same as an empty one.
    return in ? std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()) : std::string();
}

std::string OrUnknown(const std::string& text) { return text.empty() ? UnknownFact : text; }

const TCpuIdSource Processor{ProcessorHasCpuId, ProcessorCpuId};
} // namespace

TCpuSignature CpuSignatureOf(uint32_t eax)
{
    TCpuSignature s;
    // 0x000906EA has family 6, model 14 and extended model 9: model 14 + (9 << 4) = 158, stepping
    // 10. 0x00A20F12 has family 15 and extended family 10: family 25, model 1 + (2 << 4) = 33.
    const int family = static_cast<int>(Bits(eax, 8, 4)), model = static_cast<int>(Bits(eax, 4, 4));
    s.Family = family == ExtendedFamilyBase ? family + static_cast<int>(Bits(eax, 20, 8)) : family;
    s.Model = family == ExtendedFamilyBase || family == IntelExtendedModelFamily
                  ? model + (static_cast<int>(Bits(eax, 16, 4)) << 4)
                  : model;
    s.Stepping = static_cast<int>(Bits(eax, 0, 4));
    return s;
}

std::string CpuBrandString(const TCpuIdSource& source)
{
    // The first extended leaf answers with the highest one supported, so the brand leaves are read
    // only when all three exist.
    if (!source.HasCpuIdInstruction() || source.CpuId(FirstExtendedLeaf).Eax < LastBrandLeaf)
        return "";
    std::string brand;
    for (uint32_t leaf = FirstBrandLeaf; leaf <= LastBrandLeaf; ++leaf) {
        const TCpuIdResult r = source.CpuId(leaf);
        // Characters lie lowest byte first: an Eax of 0x65746E49 gives "Inte". Three leaves of
        // four registers make 48 bytes.
        for (uint32_t word : {r.Eax, r.Ebx, r.Ecx, r.Edx})
            for (int byte = 0; byte < 4; ++byte)
                brand += static_cast<char>(Bits(word, byte * 8, 8));
    }
    brand.resize(std::strlen(brand.c_str())); // up to the first NUL
    return Trimmed(brand);
}

bool HypervisorPresent(const TCpuIdSource& source)
{
    return source.HasCpuIdInstruction() && source.CpuId(0).Eax >= SignatureLeaf &&
           Bits(source.CpuId(SignatureLeaf).Ecx, HypervisorBit, 1) != 0;
}

std::string HypervisorVendorOf(const TCpuIdSource& source)
{
    if (!HypervisorPresent(source))
        return "";
    // Asked only once the hypervisor bit is known to be set. The text runs EBX, ECX, EDX, unlike
    // leaf 0's vendor order.
    const TCpuIdResult r = source.CpuId(HypervisorLeaf);
    std::string vendor;
    for (uint32_t word : {r.Ebx, r.Ecx, r.Edx})
        for (int byte = 0; byte < 4; ++byte)
            vendor += static_cast<char>(Bits(word, byte * 8, 8));
    vendor.resize(std::strlen(vendor.c_str()));
    return vendor;
}

std::string CpuInfoField(const std::string& cpuinfo, int processor, const std::string& field)
{
    std::istringstream lines(cpuinfo);
    // Fields count only after the "processor" line of their block; before the first one, current
    // matches no real processor.
    int current = -1;
    for (std::string line; std::getline(lines, line);) {
        const std::size_t colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        const std::string key = Trimmed(line.substr(0, colon)), value = Trimmed(line.substr(colon + 1));
        if (key == "processor")
            current = std::atoi(value.c_str());
        else if (key == field && current == processor)
            return value;
    }
    return "";
}

TMachineFacts ReadMachineFacts(int cpu)
{
    TMachineFacts facts;
    // The last byte is never offered to gethostname, so a truncated name still ends in NUL.
    char host[256] = {};
    if (gethostname(host, sizeof host - 1) == 0)
        facts.HostName = OrUnknown(host);
    utsname system{};
    if (uname(&system) == 0)
        facts.KernelRelease = OrUnknown(system.release);
    facts.Cpu = cpu >= 0 ? cpu : sched_getcpu();
    // When the processor is unknown, cpuinfo is searched for processor 0, but the governor and
    // clock are skipped.
    const int infoCpu = facts.Cpu >= 0 ? facts.Cpu : 0;
    const std::string cpuinfo = FileText("/proc/cpuinfo");
    facts.CpuModel = CpuBrandString(Processor);
    if (facts.CpuModel.empty())
        facts.CpuModel = OrUnknown(CpuInfoField(cpuinfo, infoCpu, "model name"));
    if (Processor.HasCpuIdInstruction() && Processor.CpuId(0).Eax >= SignatureLeaf)
        facts.Signature = CpuSignatureOf(Processor.CpuId(SignatureLeaf).Eax);
    facts.Microcode = OrUnknown(CpuInfoField(cpuinfo, infoCpu, "microcode"));
    facts.LogicalCpus = static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN));
    facts.Hypervisor = HypervisorPresent(Processor);
    facts.HypervisorVendor = HypervisorVendorOf(Processor);
    if (facts.Cpu >= 0) {
        const std::string cpufreq = "/sys/devices/system/cpu/cpu" + std::to_string(facts.Cpu) + "/cpufreq/";
        facts.Governor = OrUnknown(Trimmed(FileText(cpufreq + "scaling_governor")));
        const std::string kilohertz = FileText(cpufreq + "scaling_cur_freq");
        char* end = nullptr;
        const double khz = std::strtod(kilohertz.c_str(), &end);
        // Missing or non-numeric text leaves end at the start, so Megahertz stays empty; 3600000
        // gives 3600.
        if (end != kilohertz.c_str() && khz > 0)
            facts.Megahertz = khz / 1000;
    }
    double load[3];
    if (getloadavg(load, 3) == 3)
        facts.LoadAverage = std::array<double, 3>{load[0], load[1], load[2]};
    return facts;
}

} // namespace r2p
