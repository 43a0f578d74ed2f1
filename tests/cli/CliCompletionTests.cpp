// The bash completion as the build tree makes it (build/cli/completions/),
// sourced from there: --kernel completes with the kernel names of the build
// tree's program also where rect2polar-cli is not on PATH.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {
const std::string Script = R2P_COMPLETION;

// What the completion offers for the words after the program's name (the
// last word is the one completed), under a PATH without the program.
std::string Complete(const std::string& program, const std::string& words)
{
    const std::string command = "env PATH=/usr/bin:/bin bash -c '. " + Script +
                                "; COMP_WORDS=(" + program + " " + words +
                                "); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); _rect2polar_cli; "
                                "printf \"%s\\n\" \"${COMPREPLY[@]}\"'";
    FILE* pipe = popen(command.c_str(), "r");
    std::string out;
    char buffer[4096];
    for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        out.append(buffer, n);
    pclose(pipe);
    return out;
}

TEST(CliCompletion, KernelNamesComeFromTheBuildTreesProgramOffPath)
{
    struct TCase {
        const char* Program;
        std::string Words;
        std::vector<std::string> Has, HasNot;
    };
    for (const TCase& c : {
             TCase{"rect2polar-cli", "validate --precision double --kernel \"\"",
                   {"RegtToPolMQSPas1\n", "RectToPol_WEV_PAS\n"}, {"RegtToPolMQSIA32_2\n"}},
             TCase{"rect2polar-cli", "convert --precision double --kernel RectToPol_WEV_I",
                   {"RectToPol_WEV_IA32\n", "RectToPol_WEV_IA32_2\n"}, {"RegtToPolMQSPas1\n"}},
             TCase{"/nonexistent/rect2polar-cli", "check --precision extended --kernel Regt",
                   {"RegtToPolMQSPas1\n"}, {"RectToPol_WEV_PAS\n"}},
             // A file option completes file names: here the script's own.
             TCase{"rect2polar-cli", "compare --base-kernels " + Script.substr(0, Script.size() - 3),
                   {Script + "\n"}, {"RegtToPolMQSPas1\n"}},
         }) {
        const std::string got = Complete(c.Program, c.Words);
        for (const std::string& word : c.Has)
            EXPECT_NE(got.find(word), std::string::npos) << c.Words << " -> " << got;
        for (const std::string& word : c.HasNot)
            EXPECT_EQ(got.find(word), std::string::npos) << c.Words << " -> " << got;
    }
}
} // namespace
