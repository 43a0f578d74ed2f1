// The facts of the machine from given CPUID answers and /proc/cpuinfo text,
// and from this machine against what the system says.
#include "platform/MachineFacts.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <unistd.h>

using namespace r2p;

namespace {
// CPUID answers of a modelled processor, leaf by leaf.
std::map<uint32_t, TCpuIdResult> Leaves;
bool HasCpuId() { return true; }
TCpuIdResult Answer(uint32_t leaf)
{
    const auto it = Leaves.find(leaf);
    return it == Leaves.end() ? TCpuIdResult{0, 0, 0, 0} : it->second;
}
const TCpuIdSource Modelled{HasCpuId, Answer};

// Four characters as CPUID returns them in a register, first in the low byte.
uint32_t Chars(const char* four)
{
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = v << 8 | static_cast<unsigned char>(four[i]);
    return v;
}

TEST(MachineFacts, SignatureFoldsInTheExtendedFields)
{
    const struct {
        uint32_t Eax;
        int Family, Model, Stepping;
    } cases[] = {
        {0x00A00F11, 0x19, 0x01, 1}, // AMD Zen 3: family 0xF + 0xA, model 0x0 + 0x1
        {0x00830F10, 0x17, 0x31, 0}, // AMD Zen 2
        {0x000906EA, 0x06, 0x9E, 10}, // Intel family 6 takes the extended model
        {0x00000543, 0x05, 0x04, 3},  // no extended fields below family 6
    };
    for (const auto& c : cases) {
        const TCpuSignature s = CpuSignatureOf(c.Eax);
        EXPECT_EQ(s.Family, c.Family) << std::hex << c.Eax;
        EXPECT_EQ(s.Model, c.Model) << std::hex << c.Eax;
        EXPECT_EQ(s.Stepping, c.Stepping) << std::hex << c.Eax;
    }
}

TEST(MachineFacts, BrandStringAndHypervisorFromCpuId)
{
    Leaves = {{0, {1, 0, 0, 0}}, {1, {0x00A00F11, 0, 1u << 31, 0}}, {0x80000000u, {0x80000004u, 0, 0, 0}},
              {0x80000002u, {Chars("  AM"), Chars("D EP"), Chars("YC 7"), Chars("B13 ")}},
              {0x80000003u, {Chars("64-C"), Chars("ore "), Chars("Proc"), Chars("esso")}},
              {0x80000004u, {Chars("r   "), 0, 0, 0}},
              {0x40000000u, {0x40000001u, Chars("KVMK"), Chars("VMKV"), Chars("M\0\0\0")}}};
    EXPECT_EQ(CpuBrandString(Modelled), "AMD EPYC 7B13 64-Core Processor");
    EXPECT_TRUE(HypervisorPresent(Modelled));
    EXPECT_EQ(HypervisorVendorOf(Modelled), "KVMKVMKVM");
    // Bare metal, and a processor without the brand leaves.
    Leaves[1].Ecx = 0;
    Leaves[0x80000000u].Eax = 0x80000001u;
    EXPECT_FALSE(HypervisorPresent(Modelled));
    EXPECT_EQ(HypervisorVendorOf(Modelled), "");
    EXPECT_EQ(CpuBrandString(Modelled), "");
}

TEST(MachineFacts, CpuInfoFieldsOfOneProcessor)
{
    const std::string cpuinfo = "processor\t: 0\nvendor_id\t: AuthenticAMD\nmodel name\t: AMD EPYC\nmicrocode\t: 0x1000065\n\n"
                                "processor\t: 1\nmodel name\t: AMD EPYC 2\nmicrocode\t: 0x1000066\ncpu MHz\t\t: 2450.000\n\n";
    EXPECT_EQ(CpuInfoField(cpuinfo, 0, "model name"), "AMD EPYC");
    EXPECT_EQ(CpuInfoField(cpuinfo, 1, "model name"), "AMD EPYC 2");
    EXPECT_EQ(CpuInfoField(cpuinfo, 1, "microcode"), "0x1000066");
    EXPECT_EQ(CpuInfoField(cpuinfo, 0, "cpu MHz"), "");
    EXPECT_EQ(CpuInfoField(cpuinfo, 2, "microcode"), "");
    EXPECT_EQ(CpuInfoField("", 0, "microcode"), "");
}

std::string FirstLineOf(const std::string& path)
{
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

TEST(MachineFacts, ThisMachineAsTheSystemTellsIt)
{
    const TMachineFacts f = ReadMachineFacts(0);
    char host[256] = {};
    ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
    EXPECT_EQ(f.HostName, host);
    EXPECT_EQ(f.Cpu, 0);
    EXPECT_EQ(f.LogicalCpus, sysconf(_SC_NPROCESSORS_ONLN));
    EXPECT_FALSE(f.CpuModel.empty());
    EXPECT_NE(f.KernelRelease, UnknownFact);
    const std::string governor = FirstLineOf("/sys/devices/system/cpu/cpu0/cpufreq/scaling_governor");
    EXPECT_EQ(f.Governor, governor.empty() ? UnknownFact : governor);
    EXPECT_EQ(f.Megahertz.has_value(), !FirstLineOf("/sys/devices/system/cpu/cpu0/cpufreq/scaling_cur_freq").empty());
    ASSERT_TRUE(f.LoadAverage.has_value());
    for (double load : *f.LoadAverage)
        EXPECT_GE(load, 0);
    EXPECT_EQ(f.Hypervisor, HypervisorPresent(TCpuIdSource{ProcessorHasCpuId, ProcessorCpuId}));
}
} // namespace
