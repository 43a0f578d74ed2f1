// Files of input points: the grammar, its refusals with the line and what
// is wrong, the limit on points, and lines written for a point read back
// to the same bits in every precision.
#include "kernels/PointsFile.h"
#include "kernels/PrecisionTraits.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

using namespace r2p;

namespace {
// Copies the bytes into a real record, so no reference to a record is formed on raw storage. The
// vector must hold at least sizeof r bytes.
TComplexRectDouble DoublePoint(const std::vector<unsigned char>& bytes)
{
    TComplexRectDouble r;
    std::memcpy(&r, bytes.data(), sizeof r);
    return r;
}

TEST(PointsFile, XAndYFirstAnythingAfterIgnored)
{
    const auto points = ParsePoints(TPrecision::Double,
                                    "# a regression set\n"
                                    "3 4\n"
                                    "\n"
                                    "0x1.8p+1,-0x1p-1074   RegtToPolMQSPas1 Double 1.5 # found by the search\r\n"
                                    "   -0 inf\n"
                                    "nan\t1e-310\n",
                                    "points.txt");
    // Six lines give four points, as the comment line and the empty line add none. This is an
    // ASSERT because the checks below index up to points[3].
    ASSERT_EQ(points.size(), 4u);
    EXPECT_EQ(DoublePoint(points[0]).X, 3);
    EXPECT_EQ(DoublePoint(points[0]).Y, 4);
    // 0x1.8p+1 is 1.5 * 2 = 3, and -0x1p-1074 is the negative of the smallest Double denormal.
    EXPECT_EQ(DoublePoint(points[1]).X, 3);
    EXPECT_EQ(DoublePoint(points[1]).Y, -std::numeric_limits<double>::denorm_min());
    EXPECT_TRUE(std::signbit(DoublePoint(points[2]).X));
    EXPECT_EQ(DoublePoint(points[2]).Y, std::numeric_limits<double>::infinity());
    EXPECT_TRUE(std::isnan(DoublePoint(points[3]).X));
    EXPECT_EQ(DoublePoint(points[3]).Y, 1e-310);
}

TEST(PointsFile, ALineThatIsNoPointIsNamedWithItsNumber)
{
    const std::pair<const char*, const char*> cases[] = {
        {"1 2\n3\n", "'points.txt' line 2: a point needs X and Y"},
        {"1 2\n\n4x 5\n", "'points.txt' line 3: X is not a number: '4x'"},
        {"1 0x1.g\n", "'points.txt' line 1: Y is not a number: '0x1.g'"},
    };
    for (const auto& [text, message] : cases) {
        try {
            ParsePoints(TPrecision::Single, text, "points.txt");
            ADD_FAILURE() << text;
        } catch (const EPointsFileError& e) {
            EXPECT_EQ(std::string(e.what()), message);
        }
    }
    try {
        ReadPointsFile(TPrecision::Double, "/nonexistent/points.txt");
        ADD_FAILURE();
    } catch (const EPointsFileError& e) {
        EXPECT_EQ(std::string(e.what()), "'/nonexistent/points.txt': cannot be read: No such file or directory");
        EXPECT_EQ(e.Line(), 0u);
    }
}

TEST(PointsFile, TheLimitItselfIsTakenOneMoreIsNot)
{
    EXPECT_EQ(ParsePoints(TPrecision::Double, "1 1\n2 2\n3 3\n", "p", 3).size(), 3u);
    try {
        // The error must name the line of the first point beyond the limit, here the fourth.
        ParsePoints(TPrecision::Double, "1 1\n2 2\n3 3\n4 4\n", "p", 3);
        ADD_FAILURE();
    } catch (const EPointsFileError& e) {
        EXPECT_EQ(std::string(e.what()), "'p' line 4: more than 3 points");
    }
}

template <TPrecision P>
void ExpectLinesReadBack()
{
    using T = typename TPrecisionTraits<P>::TField;
    using L = std::numeric_limits<T>;
    // 1/3 and 0.1 have no finite binary form and so need enough digits written to recover their
    // last bit; the others cover both ends of the range, negative zero and infinity. Every value
    // is paired with every other and itself, giving 49 records.
    const T values[] = {T(1) / T(3), L::denorm_min(), -L::max(), L::min(), -T(0), L::infinity(), T(0.1L)};
    for (T x : values)
        for (T y : values) {
            typename TPrecisionTraits<P>::TRect rect;
            // Clearing the record first, then copying only the value bytes, leaves the Extended
            // gap bytes at zero. Without this the comparison of whole records could fail on bytes
            // that carry no value.
            std::memset(&rect, 0, sizeof rect);
            std::memcpy(&rect.X, &x, FieldValueBytes<T>);
            std::memcpy(&rect.Y, &y, FieldValueBytes<T>);
            // The trailing text stands in for further columns and must be ignored when the line is
            // read back.
            const std::string line = PointLine(P, reinterpret_cast<const unsigned char*>(&rect), "# kernel 1.25");
            const auto back = ParsePoints(P, line, "p");
            ASSERT_EQ(back.size(), 1u) << line;
            // The whole record: value bytes alike, gap bytes zero in both.
            EXPECT_EQ(std::memcmp(back[0].data(), &rect, sizeof rect), 0) << line;
        }
}

TEST(PointsFile, APointsLineReadsBackToTheSameBits)
{
    ExpectLinesReadBack<TPrecision::Extended>();
    ExpectLinesReadBack<TPrecision::Double>();
    ExpectLinesReadBack<TPrecision::Single>();
}
} // namespace
