// The transcript comparison's failure text: where it says the first
// difference is, and which lines it shows around it.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/golden.h"

namespace {

using Lines = std::vector<std::string>;

// One row of the table below: two transcripts and the exact failure text expected from
// lines_match().
struct DiffCase {
    const char *name;
    Lines golden;
    Lines actual;
    std::string message;   // "" when they match
};

// GoogleTest finds this overload by argument type and prints the case name instead of the whole
// struct.
void PrintTo(const DiffCase &c, std::ostream *os)
{
    *os << c.name;
}

// The seven lines all differ, so the two sides can agree again only at the intended place.
const Lines kTrace = {"w 0x100 = 0x1", "w 0x104 = 0x2", "r 0x108 -> 0x0", "w 0x10c = 0x3",
                      "w 0x110 = 0x4", "w 0x114 = 0x5", "w 0x118 = 0x6"};

Lines with(Lines l, size_t at, const std::string &line)
{
    l[at] = line;
    return l;
}

// Here at may also equal l.size(), which appends.
Lines inserted(Lines l, size_t at, const std::string &line)
{
    l.insert(l.begin() + long(at), line);
    return l;
}

Lines erased(Lines l, size_t at)
{
    l.erase(l.begin() + long(at));
    return l;
}

// Counts from 1, so numbered("g", 12) runs from g1 to g12.
Lines numbered(const std::string &prefix, size_t n)
{
    Lines l;
    for (size_t i = 1; i <= n; i++)
        l.push_back(prefix + std::to_string(i));
    return l;
}

class GoldenDiff : public ::testing::TestWithParam<DiffCase> {};

// Passes a context of 2, not the default 3, so the expected texts show at most two equal lines on
// each side.
TEST_P(GoldenDiff, ShowsTheFirstDifferenceWithContext)
{
    const DiffCase &c = GetParam();
    ::testing::AssertionResult r = lines_match(c.golden, c.actual, 2);
    if (c.message.empty()) {
        EXPECT_TRUE(r) << r.message();
    } else {
        ASSERT_FALSE(r);
        // The whole text is compared, so a change to the spacing or numbering in put() breaks
        // these cases.
        EXPECT_EQ(c.message, r.message());
    }
}

// ExtraLineInTheMiddle agrees again after skipping 0 golden and 1 actual lines, so the number 2
// appears twice. ActualStopsEarly skips the golden's last 2 lines, where both lists are at their
// end and no context follows. DifferentToTheEnd likewise skips 3 and 4 lines to reach both ends.
// NothingAgreesAgainNearby has 12 lines a side, beyond the 8-line search, so it shows 2 from each
// and then "...". Case names become part of the test names, so they must be unique and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Transcripts, GoldenDiff,
    ::testing::Values(
        DiffCase{"Equal", kTrace, kTrace, ""},
        DiffCase{"BothEmpty", {}, {}, ""},
        DiffCase{"ChangedLine", kTrace, with(kTrace, 3, "w 0x10c = 0x7"),
                 "differs from the golden at line 4 (golden 7 lines, actual 7 lines)\n"
                 "      2  w 0x104 = 0x2\n"
                 "      3  r 0x108 -> 0x0\n"
                 "-     4  w 0x10c = 0x3\n"
                 "+     4  w 0x10c = 0x7\n"
                 "      5  w 0x110 = 0x4\n"
                 "      6  w 0x114 = 0x5"},
        DiffCase{"ExtraLineInTheMiddle", kTrace, inserted(kTrace, 1, "w 0x1fc = 0x9"),
                 "differs from the golden at line 2 (golden 7 lines, actual 8 lines)\n"
                 "      1  w 0x100 = 0x1\n"
                 "+     2  w 0x1fc = 0x9\n"
                 "      2  w 0x104 = 0x2\n"
                 "      3  r 0x108 -> 0x0"},
        DiffCase{"MissingLineAtTheStart", kTrace, erased(kTrace, 0),
                 "differs from the golden at line 1 (golden 7 lines, actual 6 lines)\n"
                 "-     1  w 0x100 = 0x1\n"
                 "      2  w 0x104 = 0x2\n"
                 "      3  r 0x108 -> 0x0"},
        DiffCase{"ActualStopsEarly", kTrace, Lines(kTrace.begin(), kTrace.begin() + 5),
                 "differs from the golden at line 6 (golden 7 lines, actual 5 lines)\n"
                 "      4  w 0x10c = 0x3\n"
                 "      5  w 0x110 = 0x4\n"
                 "-     6  w 0x114 = 0x5\n"
                 "-     7  w 0x118 = 0x6"},
        DiffCase{"DifferentToTheEnd", {"a", "b", "c", "d"}, {"a", "w", "x", "y", "z"},
                 "differs from the golden at line 2 (golden 4 lines, actual 5 lines)\n"
                 "      1  a\n"
                 "-     2  b\n"
                 "-     3  c\n"
                 "-     4  d\n"
                 "+     2  w\n"
                 "+     3  x\n"
                 "+     4  y\n"
                 "+     5  z"},
        DiffCase{"NothingAgreesAgainNearby", numbered("g", 12), numbered("a", 12),
                 "differs from the golden at line 1 (golden 12 lines, actual 12 lines)\n"
                 "-     1  g1\n"
                 "-     2  g2\n"
                 "+     1  a1\n"
                 "+     2  a2\n"
                 "..."}),
    [](const ::testing::TestParamInfo<DiffCase> &i) { return std::string(i.param.name); });

TEST(GoldenText, SplitsLinesDroppingCarriageReturnsAndTheFinalNewline)
{
    // Mixes both line endings and keeps the blank line in the middle. The extra parentheses stop
    // the macro from splitting the list at its commas.
    EXPECT_EQ((Lines{"one", "two", "", "four"}), split_lines("one\r\ntwo\n\nfour\n"));
    EXPECT_EQ((Lines{"no newline"}), split_lines("no newline"));
    EXPECT_EQ(Lines{}, split_lines(""));
}

// Relies on the path not existing under the tests directory: the open then fails before {"x"} is
// compared with anything.
TEST(GoldenText, AMissingGoldenFileIsAFailureNamingIt)
{
    ::testing::AssertionResult r = matches_golden_file("support/no_such_golden.txt", {"x"});
    ASSERT_FALSE(r);
    EXPECT_NE(std::string::npos, std::string(r.message()).find("support/no_such_golden.txt")) << r.message();
}

}  // namespace
