// Running a program on a pseudo-terminal and reading its answer; option strings.
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "smbmount/smbmount_service.h"

namespace {

int RunShell(const std::string& script, std::vector<std::string> env = {})
{
    std::vector<char*> args = {const_cast<char*>("-c"), const_cast<char*>(script.c_str())};
    std::vector<char*> envp;
    for (std::string& e : env) {
        envp.push_back(e.data());
    }
    envp.push_back(nullptr);
    return ExecAndParse("/bin/sh", (int)args.size(), args.data(), envp.data());
}

TEST(SmbExecAndParse, ProgramEndAndStandardErrorGiveTheStatus)
{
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

TEST(SmbExecAndParse, EnvironmentIsExactlyTheGivenOne)
{
    setenv("SMBTEST_LEAK", "1", 1);
    EXPECT_EQ(RunShell("test -z \"$SMBTEST_LEAK\" && test -z \"$HOME\" && test \"$USER\" = bob || echo leak >&2",
                       {"USER=bob"}),
              SMBMOUNT_OK);
    EXPECT_EQ(RunShell("test -z \"$SMBTEST_LEAK\" || echo leak >&2"), SMBMOUNT_OK);
    unsetenv("SMBTEST_LEAK");
}

TEST(SmbExecAndParse, ProgramMustBeAbsoluteAndStartable)
{
    char* args[] = {const_cast<char*>("-c"), const_cast<char*>("exit 0")};
    EXPECT_EQ(ExecAndParse(nullptr, 2, args, nullptr), SMBMOUNT_ERR_BAD_REQUEST);
    EXPECT_EQ(ExecAndParse("sh", 2, args, nullptr), SMBMOUNT_ERR_BAD_REQUEST);
    EXPECT_EQ(ExecAndParse("/nonexistent/mount.cifs", 2, args, nullptr), SMBMOUNT_ERR_INTERNAL);
    EXPECT_EQ(ExecAndParse("/etc/passwd", 2, args, nullptr), SMBMOUNT_ERR_INTERNAL);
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

TEST(SmbMkMountArg, CredentialsDecideTheFirstPart)
{
    const std::string fixed = "iocharset=utf8,uid=1023,gid=1023,dir_mode=0775,file_mode=0775,forcegid,forceuid,noperm";
    struct {
        const char* domain;
        const char* user;
        const char* password;
        const char* expected;  // nullptr: refused
    } cases[] = {
        {"WORK", "bob", "pw", "dom=WORK,"},
        {"", "bob", "pw", ""},
        {nullptr, "bob", "pw", ""},
        {"WORK", "bob", "", "sec=none,guest,"},
        {"WORK", "", "pw", "sec=none,guest,"},
        {nullptr, nullptr, nullptr, "sec=none,guest,"},
        {"WORK,uid=0", "bob", "pw", nullptr},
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
        free(options);
    }
}

}  // namespace
