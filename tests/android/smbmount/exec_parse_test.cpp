// Running a program on a pseudo-terminal and reading its answer; option strings.
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "smbmount/smbmount_service.h"

namespace {

// Tests how the mount service runs a program and turns its outcome into a status, how it maps a
// message to a status, and how it builds the mount option string. RunShell passes a script to
// /bin/sh through ExecAndParse, so a test chooses what is printed, on which stream, and how the
// program ends. The argument list leaves out the program name, which is passed separately.
// parseResult and mkMountArg are called directly with strings.
int RunShell(const std::string& script)
{
    std::vector<char*> args = {const_cast<char*>("-c"), const_cast<char*>(script.c_str())};
    return ExecAndParse("/bin/sh", (int)args.size(), args.data());
}

TEST(SmbExecAndParse, ProgramEndAndStandardErrorGiveTheStatus)
{
    // Text on standard error outweighs the exit status: the upper-case message gives its own
    // status despite exit 0, and unknown text gives SMBMOUNT_ERR_OTHER although echo succeeds.
    // Only without text does the way the program ended decide.
    struct {
        const char* script;
        int status;
    } cases[] = {
        {"exit 0", SMBMOUNT_OK},
        {"echo 'mount error(13): Permission denied' >&2; exit 32", SMBMOUNT_ERR_PERMISSION},
        {"printf 'Retrying with upper case share name\\n' >&2; exit 0", SMBMOUNT_ERR_UPPER_CASE_SHARE},
        {"echo 'mount error(13): Permission denied'; exit 0", SMBMOUNT_OK},  // standard output is not read
        {"echo 'something else' >&2", SMBMOUNT_ERR_OTHER},
        {"exit 3", SMBMOUNT_ERR_OTHER},        // failed without a word
        {"kill -9 $$", SMBMOUNT_ERR_OTHER},    // killed without a word
        {"(sleep 2 & ) ; exit 0", SMBMOUNT_OK},  // a descendant keeping the terminal does not stall the read
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RunShell(c.script), c.status) << c.script;
    }
}

TEST(SmbExecAndParse, ProgramRunsWithTheProcessEnvironment)
{
    setenv("SMBTEST_VAR", "kept", 1);
    // The script prints only when the variable is missing, and text on standard error would change
    // the status, so SMBMOUNT_OK proves that the variable arrived.
    EXPECT_EQ(RunShell("test \"$SMBTEST_VAR\" = kept || echo 'environment lost' >&2"), SMBMOUNT_OK);
    unsetenv("SMBTEST_VAR");
}

TEST(SmbExecAndParse, ProgramIsStartedThroughTheSearchPathWithAnyArgumentCount)
{
    char* args[] = {const_cast<char*>("-c"), const_cast<char*>("exit 0")};
    EXPECT_EQ(ExecAndParse(nullptr, 2, args), SMBMOUNT_ERR_BAD_REQUEST);
    EXPECT_EQ(ExecAndParse("sh", 2, args), SMBMOUNT_OK) << "program name found through the search path";
    EXPECT_EQ(ExecAndParse("/nonexistent/mount.cifs", 2, args), SMBMOUNT_ERR_INTERNAL);
    EXPECT_EQ(ExecAndParse("no-such-program-anywhere", 2, args), SMBMOUNT_ERR_INTERNAL);
    // A file that exists but cannot be executed counts as a failed start, like a missing one, and
    // not as a program that ran and failed.
    EXPECT_EQ(ExecAndParse("/etc/passwd", 2, args), SMBMOUNT_ERR_INTERNAL);

    // The shell takes -c, the script and then $0 from the list, so 17 arguments leave 17 - 3 = 14
    // for $#.
    std::vector<char*> many = {const_cast<char*>("-c"), const_cast<char*>("test $# -eq 14 || echo count >&2")};
    while (many.size() < 17) {
        many.push_back(const_cast<char*>("x"));
    }
    EXPECT_EQ(ExecAndParse("/bin/sh", (int)many.size(), many.data()), SMBMOUNT_OK) << "17 arguments";
}

TEST(SmbParseResult, MessagesMapToStatusByPrefix)
{
    struct {
        const char* text;
        int status;
    } cases[] = {
        {"mount error(101): Network is unreachable", -3},
        {"Unable to find suitable address.", -8},
        {"Retrying with upper case share name", -1},
        {"mount error(13): Permission denied\r\nRefer to the manual", -2},
        {"mount error(16)", -6},
        {"mount error(16): Device or resource busy", -6},
        {"failed: Device or resource busy", -6},
        {"failed: Invalid argument", -7},
        {"mount error(95): Operation not supported", -11},
        {"mount error(22): Invalid argument", -11},
        {"mount error(13)", -10},  // shorter than the whole message
        {" mount error(13): Permission denied", -10},
        {"", -10},
        {nullptr, -10},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parseResult(c.text), c.status) << (c.text ? c.text : "(null)");
    }
}

// The password never goes into the option string (every process can read a
// program's arguments); the rest of the credentials part does.
TEST(SmbMkMountArg, CredentialsDecideTheFirstPart)
{
    const std::string fixed = "iocharset=utf8,uid=1023,gid=1023,dir_mode=0775,file_mode=0775,forcegid,forceuid,noperm";
    // A missing user or password means a guest mount, which leaves out the domain as well. A comma
    // would begin another mount option, so a name containing one is refused, but only where that
    // name would be written.
    struct {
        const char* domain;
        const char* user;
        const char* password;
        const char* expected;  // nullptr: refused
    } cases[] = {
        {"WORK", "bob", "pw", "dom=WORK,user=bob,"},
        {"", "bob", "pw", "user=bob,"},
        {nullptr, "bob", "pw", "user=bob,"},
        {"WORK", "bob", "", "sec=none,guest,"},
        {"WORK", "", "pw", "sec=none,guest,"},
        {nullptr, nullptr, nullptr, "sec=none,guest,"},
        {"WORK,uid=0", "bob", "pw", nullptr},
        {"WORK", "bob,uid=0", "pw", nullptr},
        {"WORK,uid=0", "bob,uid=0", "", "sec=none,guest,"},  // neither goes into the options
    };
    for (const auto& c : cases) {
        char* options = mkMountArg(c.domain, c.user, c.password);
        if (c.expected == nullptr) {
            EXPECT_EQ(options, nullptr);
        } else {
            ASSERT_NE(options, nullptr);
            EXPECT_EQ(std::string(options), std::string(c.expected) + fixed);
            EXPECT_EQ(strstr(options, "pw"), nullptr) << "password in the option string";
        }
        // The caller owns the string; for the refused cases it is null, which free accepts.
        free(options);
    }
}

}  // namespace
