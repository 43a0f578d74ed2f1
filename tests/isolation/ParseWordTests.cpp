// ParseWord, the reader of the worker's numeric arguments: one whole number
// and nothing after it, however the junk after it is made.
#include "isolation/WorkerProtocol.h"

#include <gtest/gtest.h>

#include <string>

using namespace r2p;

namespace {
TEST(ParseWord, RefusesTrailingJunk)
{
    struct TCase { std::string Text; bool Parses; unsigned long Value; };
    for (const TCase& c : {TCase{"0x1332", true, 0x1332}, TCase{"4978", true, 4978},
                           TCase{"18446744073709551615", true, 18446744073709551615ul},
                           TCase{"18446744073709551616", false, 0}, TCase{"0x1332\n", false, 0},
                           TCase{"4978\t", false, 0}, TCase{"1.5", false, 0}, TCase{"0x1332g", false, 0},
                           TCase{std::string("4978\0" "12", 7), false, 0}, TCase{std::string("0x13\0", 5), false, 0}}) {
        unsigned long value = 0;
        EXPECT_EQ(ParseWord(c.Text, value), c.Parses) << '"' << c.Text << "\" of " << c.Text.size() << " bytes";
        if (c.Parses) {
            EXPECT_EQ(value, c.Value) << c.Text;
        }
    }
}
} // namespace
