// Comparison of a transcript (register trace, I2C transcript, log lines) with
// a golden copy, one entry per line. On a mismatch the failure shows the first
// difference in the manner of a unified diff: a few equal lines before it, the
// golden's lines (-) and the actual lines (+) up to where both agree again, and
// a few equal lines after.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

#include <gtest/gtest.h>

// Splits text at "\n" (a "\r" before it is dropped); a final newline ends the
// last line rather than starting an empty one.
std::vector<std::string> split_lines(const std::string &text);

// Succeeds when actual equals golden line for line.
::testing::AssertionResult lines_match(const std::vector<std::string> &golden, const std::vector<std::string> &actual,
                                       size_t context = 3);

// Path of a golden file given relative to the tests/ source directory.
std::string golden_path(const std::string &relative);
// Compares actual with the golden file at `relative` (see golden_path()).
// With ISP_WRITE_GOLDEN set in the environment the file is first rewritten
// from actual (after a deliberate change of what the test records).
::testing::AssertionResult matches_golden_file(const std::string &relative, const std::vector<std::string> &actual,
                                               size_t context = 3);
