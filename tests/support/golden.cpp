/*
 * Walks two lists of lines from the front to their first difference, then searches a small window
 * for the nearest point where they agree again and prints that stretch as a diff.
 * matches_golden_file() feeds it: the file is read whole, cut by split_lines(), and its relative
 * path is put before any failure text. Later differences are not reported.
 */
#include "support/golden.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

// How far past the first difference a resynchronisation is looked for, in
// lines on each side.
constexpr size_t kResyncSearch = 8;

// Running off either end counts as a disagreement, so a caller near the end must shorten n. With n
// == 0 the result is true.
bool same_run(const std::vector<std::string> &g, size_t gi, const std::vector<std::string> &a, size_t ai, size_t n)
{
    for (size_t k = 0; k < n; k++)
        if (gi + k >= g.size() || ai + k >= a.size() || g[gi + k] != a[ai + k])
            return false;
    return true;
}

// The newline comes first, so the message never ends in one. The width applies only to the number.
void put(std::ostringstream &out, char mark, size_t number, const std::string &text)
{
    out << "\n" << mark << ' ';
    out.width(5);
    out << number << "  " << text;
}

}  // namespace

std::vector<std::string> split_lines(const std::string &text)
{
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        size_t len = end - at;
        // Without the len check an empty line would read the character before it.
        if (len > 0 && text[at + len - 1] == '\r')
            len--;
        lines.push_back(text.substr(at, len));
        // After a final newline this equals text.size() and the loop ends without adding an empty
        // line.
        at = end + 1;
    }
    return lines;
}

::testing::AssertionResult lines_match(const std::vector<std::string> &golden, const std::vector<std::string> &actual,
                                       size_t context)
{
    size_t i = 0;
    while (i < golden.size() && i < actual.size() && golden[i] == actual[i])
        i++;
    if (i == golden.size() && i == actual.size())
        return ::testing::AssertionSuccess();

    // The smallest skip on either side after which both agree again for
    // `context` lines (or both end).
    size_t skip_g = 0, skip_a = 0;
    bool resync = false;
    // total counts the lines skipped on both sides together, so the shortest diff wins; on a tie,
    // fewer golden lines are skipped.
    for (size_t total = 1; total <= 2 * kResyncSearch && !resync; total++) {
        for (size_t sg = 0; sg <= total && !resync; sg++) {
            size_t sa = total - sg;
            if (sg > kResyncSearch || sa > kResyncSearch || i + sg > golden.size() || i + sa > actual.size())
                continue;
            size_t left_g = golden.size() - (i + sg), left_a = actual.size() - (i + sa);
            // Taking the larger remainder means a short tail matches only if both lists end
            // together: with context 2, remainders 1 and 3 want 2 lines and fail, while 1 and 1
            // want 1.
            size_t want = std::min(context, std::max(left_g, left_a));
            if ((left_g == 0 && left_a == 0) || (want > 0 && same_run(golden, i + sg, actual, i + sa, want))) {
                skip_g = sg;
                skip_a = sa;
                resync = true;
            }
        }
    }
    if (!resync) {
        skip_g = std::min(context, golden.size() - i);
        skip_a = std::min(context, actual.size() - i);
    }

    std::ostringstream out;
    out << "differs from the golden at line " << (i + 1) << " (golden " << golden.size() << " lines, actual "
        << actual.size() << " lines)";
    // The test keeps the unsigned subtraction from wrapping.
    for (size_t k = i > context ? i - context : 0; k < i; k++)
        put(out, ' ', k + 1, golden[k]);
    for (size_t k = 0; k < skip_g; k++)
        put(out, '-', i + k + 1, golden[i + k]);
    for (size_t k = 0; k < skip_a; k++)
        put(out, '+', i + k + 1, actual[i + k]);
    if (resync) {
        // Numbered by the golden, so a number can repeat after an added line.
        for (size_t k = 0; k < context && i + skip_g + k < golden.size() && i + skip_a + k < actual.size(); k++)
            put(out, ' ', i + skip_g + k + 1, golden[i + skip_g + k]);
    } else {
        out << "\n...";
    }
    return ::testing::AssertionFailure() << out.str();
}

std::string golden_path(const std::string &relative)
{
    return std::string(TESTS_SOURCE_DIR) + "/" + relative;
}

::testing::AssertionResult matches_golden_file(const std::string &relative, const std::vector<std::string> &actual,
                                               size_t context)
{
    // The comparison below still runs, on the file just written.
    if (std::getenv("ISP_WRITE_GOLDEN") != nullptr) {
        std::ofstream out(golden_path(relative), std::ios::binary);
        for (const std::string &l : actual)
            out << l << "\n";
    }
    std::ifstream in(golden_path(relative), std::ios::binary);
    if (!in)
        return ::testing::AssertionFailure() << "cannot read the golden file " << golden_path(relative);
    std::ostringstream text;
    text << in.rdbuf();
    ::testing::AssertionResult r = lines_match(split_lines(text.str()), actual, context);
    if (!r)
        return ::testing::AssertionFailure() << relative << " " << r.message();
    return r;
}
