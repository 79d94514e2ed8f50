// The mount service end to end: a real client on the command socket, the
// service in a private root and mount namespace, a fake mount.cifs.
#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "service_root.h"

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::UnorderedElementsAre;

namespace fs = std::filesystem;

namespace {

// The tests compare whole option strings, so the order of the options here matters as much as
// their values.
const char kFixed[] = "uid=1023,gid=1023,dir_mode=0775,file_mode=0775,forcegid,forceuid,noperm";
// Expected for a mount without a user, and, with a security mode appended, for a user without a
// password.
const std::string kGuest = std::string("sec=none,guest,iocharset=utf8,") + kFixed;
// The middle part of the expected string: domain and user go before it, the security mode after
// it.
const std::string kWithCredentials = std::string("iocharset=utf8,") + kFixed;

// Scripted fake answers.
std::string Ok() { return "0 1 0"; }
// Fields of an answer are the exit status, whether the run really mounts, a delay, and the text to
// print. Says(kDenied) gives "32 0 0 mount error(13): Permission denied".
std::string Says(const std::string& text, int code = 32) { return std::to_string(code) + " 0 0 " + text; }

// lstat does not follow links, so a planted link counts as existing even when its target is a path
// that has a meaning only inside the service's root.
bool Exists(const std::string& p)
{
    struct stat st;
    return lstat(p.c_str(), &st) == 0;
}

// Works only for children of the test process. If the child has ended, this call reaps it, and a
// later WaitSignal can no longer learn how it ended.
bool Alive(pid_t pid)
{
    int status;
    return waitpid(pid, &status, WNOHANG) == 0;
}

// Blocks until the child ends, so something must already have ended it or be sure to. A child that
// exited by itself gives 0, which is no signal number.
int WaitSignal(pid_t pid)
{
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
}

// Random, because the service is forked from the test program and shares its constants: a fixed
// password would be found in its memory anyway. The result has 2 + 8 + 8 + 2 = 20 characters, none
// of them a separator used in options or call records.
std::string RandomSecret()
{
    std::random_device rd;
    char buf[40];
    snprintf(buf, sizeof(buf), "Pw%08x%08xQz", rd(), rd());
    return buf;
}

// Each test gets a fresh root. The fixture does not start the service, since many tests first
// change the tree or script the answers.
class SmbmountService : public ::testing::Test {
protected:
    // Runs before the root member is destroyed, so the log file can still be read.
    void TearDown() override
    {
        if (HasFailure()) {
            std::cout << "service log:\n" << root.Log();
        }
    }
    ServiceRoot root;
};

// ---------------------------------------------------------------------------
// Start-up

TEST_F(SmbmountService, StartCreatesGroupSocketAndRemovesEmptyLeftoverMountPoints)
{
    // Both directories have names the service uses for mount points, but only cifs7 is empty. The
    // file in cifs8 and the plain file show that the clean-up at start does not take anything with
    // content or of another kind.
    ASSERT_EQ(mkdir(root.Host("/data/samba/cifs7").c_str(), 0700), 0);
    ASSERT_EQ(mkdir(root.Host("/data/samba/cifs8").c_str(), 0700), 0);
    std::ofstream(root.Host("/data/samba/cifs8/kept")).close();
    std::ofstream(root.Host("/data/samba/plainfile")).close();
    root.Start();
    // Served only once the start-up is complete.
    ASSERT_EQ(root.Send(MakeRequest(SMBMOUNT_CMD_GET_ROOT_DIR)).received, (ssize_t)sizeof(SmbmountReply));

    struct stat st;
    ASSERT_EQ(stat(root.Host(SMBMOUNT_SOCKET_PATH).c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0660u);
    EXPECT_EQ(st.st_uid, 0u);
    EXPECT_EQ(st.st_gid, 1023u);
    EXPECT_FALSE(Exists(root.Host("/data/samba/cifs7")));
    EXPECT_TRUE(Exists(root.Host("/data/samba/cifs8/kept")));
    EXPECT_TRUE(Exists(root.Host("/data/samba/plainfile")));
}

// A socket node that cannot be made (no socket directory) fails the start at
// the chown step.
TEST_F(SmbmountService, SocketNodeThatCannotBeMadeLogsTheChownFailure)
{
    ASSERT_EQ(rmdir(root.Host("/dev/socket").c_str()), 0);
    // The child ends before the socket node gets its group, which Start reports as an exception.
    // The log file lies in the root and can still be read.
    EXPECT_THROW(root.Start(), std::runtime_error);
    std::string log = root.Log();
    EXPECT_THAT(log, HasSubstr("cmdSocketInit:failed to chown:No such file or directory"));
    EXPECT_THAT(log, HasSubstr("init cmd socket failed"));
    EXPECT_THAT(log, HasSubstr("fatal error: smbmount_service exit now!"));
    EXPECT_THAT(log, Not(HasSubstr("failed to bind")));
}

// An empty handler is enough: the signal then interrupts the blocking call, whereas the default
// action would kill the process and an ignored signal would not interrupt anything.
void NoRestartHandler(int) {}

// The service lives until accept fails, also when a signal interrupts it.
TEST_F(SmbmountService, AcceptFailureEndsTheService)
{
    // Installed inside the service's process, so the test process keeps its own signal handling.
    root.Start([] {
        struct sigaction sa;
        memset(&sa, 0, sizeof(sa));
        sa.sa_handler = NoRestartHandler;  // no SA_RESTART: accept fails with EINTR
        sigaction(SIGUSR1, &sa, nullptr);
    });
    std::string log;
    // At most 300 rounds of 10 ms, about 3 seconds. Signalling an already ended service is
    // harmless, because it stays unreaped, and its process number taken, until Stop.
    for (int i = 0; i < 300 && log.find("fatal error") == std::string::npos; ++i) {
        kill(root.pid(), SIGUSR1);  // again each time: the first may come before accept is reached
        usleep(10000);
        log = root.Log();
    }
    EXPECT_THAT(log, HasSubstr("accept failed:Interrupted system call"));
    EXPECT_THAT(log, HasSubstr("wait client failed"));
    EXPECT_THAT(log, HasSubstr("fatal error: smbmount_service exit now!"));
}

// ---------------------------------------------------------------------------
// Requests

TEST_F(SmbmountService, QueriesAnswerWithText)
{
    root.Start();
    ClientResult r = root.Send(MakeRequest(SMBMOUNT_CMD_GET_ROOT_DIR));
    ASSERT_EQ(r.received, (ssize_t)sizeof(SmbmountReply));
    EXPECT_EQ(r.reply.kind, (uint32_t)SMBMOUNT_REPLY_TEXT);
    EXPECT_STREQ(r.reply.text, "/data/samba/");

    // A share that is not mounted is answered with an empty text, not with an error status; the
    // same holds below for an unknown mount point.
    EXPECT_EQ(root.MountPointOf("srv", "docs"), "");
    ASSERT_EQ(root.Mount("srv", "docs"), 0);
    EXPECT_EQ(root.MountPointOf("srv", "docs"), "/data/samba/cifs0");
    EXPECT_EQ(root.RemotePathOf("/data/samba/cifs0"), "//srv/docs");
    EXPECT_EQ(root.RemotePathOf("/data/samba/cifs1"), "");
}

TEST_F(SmbmountService, UnknownCommandsGetStatusBadRequest)
{
    root.Start();
    // The reply is of the status kind, so a client that expected a text has to look at kind before
    // it reads the rest.
    for (uint32_t command : {0u, 6u, 9u, 0xffffffffu}) {
        ClientResult r = root.Send(MakeRequest(command));
        ASSERT_EQ(r.received, (ssize_t)sizeof(SmbmountReply)) << command;
        EXPECT_EQ(r.reply.kind, (uint32_t)SMBMOUNT_REPLY_STATUS) << command;
        EXPECT_EQ(r.reply.status, SMBMOUNT_ERR_BAD_REQUEST) << command;
    }
}

TEST_F(SmbmountService, ShortRequestGetsNoReply)
{
    root.Start();
    SmbmountRequest req = MakeRequest(SMBMOUNT_CMD_GET_ROOT_DIR);
    // One byte is missing. SendRaw closes its sending side afterwards, so the service meets the
    // end of the stream instead of waiting for that byte.
    ClientResult r = root.SendRaw(&req, sizeof(req) - 1);
    EXPECT_EQ(r.received, 0);
    EXPECT_THAT(root.Log(), HasSubstr("read socket failed"));
    // The service goes on serving.
    EXPECT_EQ(root.Send(req).received, (ssize_t)sizeof(SmbmountReply));
}

TEST_F(SmbmountService, MissingServerOrShareIsBadRequest)
{
    root.Start();
    EXPECT_EQ(root.Mount("", "docs"), SMBMOUNT_ERR_BAD_REQUEST);
    EXPECT_EQ(root.Mount("srv", ""), SMBMOUNT_ERR_BAD_REQUEST);
    // No recorded call means the requests were refused before the mount program was run.
    EXPECT_THAT(root.Calls(), IsEmpty());
}

// ---------------------------------------------------------------------------
// Mount

struct OptionCase {
    // Becomes part of the test name, so it may hold only letters, digits and underscores and must
    // be unique in its suite.
    const char* name;
    const char* domain;
    const char* user;
    const char* password;
    std::string options;               // of the first run
    std::vector<std::string> passwd;   // the PASSWD entries of its environment
};
// Without this gtest would print the parameter as raw bytes. The same goes for the other PrintTo
// functions.
void PrintTo(const OptionCase& c, std::ostream* os) { *os << c.name; }


class MountOptions : public SmbmountService, public ::testing::WithParamInterface<OptionCase> {};

TEST_P(MountOptions, FirstRunGetsTheseArgumentsAndEnvironment)
{
    const OptionCase& c = GetParam();
    // Both entries are put into the service's environment, to be found again in that of the mount
    // program.
    root.Start({}, {"SMBTEST_LEAK=1", "PATH=/evil/bin"});
    ASSERT_EQ(root.Mount("srv", "docs", c.domain, c.user, c.password), 0);
    std::vector<FakeCall> calls = root.Calls();
    ASSERT_EQ(calls.size(), 1u);
    // The option string is the fifth argument, index 4, which is where FakeCall::Options takes it
    // from.
    EXPECT_THAT(calls[0].args, ElementsAre(SMBMOUNT_PROGRAM, "//srv/docs", "/data/samba/cifs0", "-o", c.options));
    // The service's own environment, plus the password of a mount with credentials.
    EXPECT_THAT(calls[0].env, ::testing::IsSupersetOf({"SMBTEST_LEAK=1", "PATH=/evil/bin"}));
    // Collecting all entries in a list catches a password passed twice as well as one passed for a
    // guest mount, where the list must be empty.
    std::vector<std::string> passwd;
    for (const std::string& e : calls[0].env) {
        if (e.rfind("PASSWD=", 0) == 0) {
            passwd.push_back(e);
        }
    }
    EXPECT_EQ(passwd, c.passwd);
    EXPECT_THAT(calls[0].env, Not(::testing::Contains("USER=bob")));
    // The mount program's stderr has to be a terminal, which the service gets through the pts
    // instance bound into the root.
    EXPECT_TRUE(calls[0].stderrIsTty);
    EXPECT_TRUE(root.MountedInService("/data/samba/cifs0"));
}

// A domain without a user changes nothing. A user without a password falls back to the guest
// options: domain and name are dropped, no PASSWD is set, and only the appended ",sec=ntlm"
// differs from a plain guest mount.
INSTANTIATE_TEST_SUITE_P(
    Smb, MountOptions,
    ::testing::Values(
        OptionCase{"guest", "", "", "", kGuest, {}},
        OptionCase{"guest_domain_ignored", "WORK", "", "", kGuest, {}},
        OptionCase{"user", "", "bob", "pw1", "user=bob," + kWithCredentials + ",sec=ntlm", {"PASSWD=pw1"}},
        OptionCase{"user_domain", "WORK", "bob", "pw1", "dom=WORK,user=bob," + kWithCredentials + ",sec=ntlm",
                   {"PASSWD=pw1"}},
        OptionCase{"user_without_password", "WORK", "bob", "", kGuest + ",sec=ntlm", {}}),
    [](const ::testing::TestParamInfo<OptionCase>& info) { return std::string(info.param.name); });

// When there are more runs than answers the last answer is repeated: all_denied scripts a single
// line and still expects six refused runs.
struct RetryCase {
    const char* name;
    std::vector<std::string> answers;
    int status;
    std::vector<std::string> modes;  // security modes tried, in order
    bool gaveUp;                     // "no available secure mode"
};
void PrintTo(const RetryCase& c, std::ostream* os) { *os << c.name; }


class SecurityModeRetries : public SmbmountService, public ::testing::WithParamInterface<RetryCase> {};

TEST_P(SecurityModeRetries, TriesModesWhileRefused)
{
    const RetryCase& c = GetParam();
    root.SetAnswers(c.answers);
    root.Start();
    // User and password are both given, because a guest mount is not retried with other modes.
    EXPECT_EQ(root.Mount("srv", "docs", "", "bob", "pw"), c.status);
    std::vector<std::string> modes;
    for (const FakeCall& call : root.Calls()) {
        std::string o = call.Options();
        // The mode is what follows the last ",sec=", and 5 is the length of that marker:
        // "...,noperm,sec=ntlmv2" gives "ntlmv2".
        modes.push_back(o.substr(o.rfind(",sec=") + 5));
        // Retries stay on the same mount point instead of taking a new number for each try.
        EXPECT_EQ(call.args[2], "/data/samba/cifs0");
    }
    EXPECT_EQ(modes, c.modes);
    EXPECT_EQ(root.Log().find("no available secure mode") != std::string::npos, c.gaveUp);
    bool mounted = c.status == 0;
    // After the last refusal neither the directory nor the list entry may remain; after a success
    // both must be there.
    EXPECT_EQ(Exists(root.Host("/data/samba/cifs0")), mounted);
    EXPECT_EQ(root.MountPointOf("srv", "docs"), mounted ? "/data/samba/cifs0" : "");
}

const char kDenied[] = "mount error(13): Permission denied";
const char kNotSupported[] = "mount error(95): Operation not supported";

// Errors 13, 95 and 22 lead to the next mode, any mix of them included. In third_mode two denials
// use up ntlm and ntlmi, and the third run succeeds with ntlmv2. Error 101 is no refusal of a
// mode, so the first run is also the last and nothing is logged about giving up.
INSTANTIATE_TEST_SUITE_P(
    Smb, SecurityModeRetries,
    ::testing::Values(
        RetryCase{"first_mode", {Ok()}, 0, {"ntlm"}, false},
        RetryCase{"third_mode", {Says(kDenied), Says(kDenied), Ok()}, 0, {"ntlm", "ntlmi", "ntlmv2"}, false},
        RetryCase{"mixed_refusals",
                  {Says(kNotSupported), Says(kDenied), Says("mount error(22): Invalid argument"), Ok()},
                  0,
                  {"ntlm", "ntlmi", "ntlmv2", "ntlmv2i"},
                  false},
        RetryCase{"all_denied",
                  {Says(kDenied)},
                  SMBMOUNT_ERR_PERMISSION,
                  {"ntlm", "ntlmi", "ntlmv2", "ntlmv2i", "ntlmssp", "ntlmsspi"},
                  true},
        RetryCase{"all_not_supported",
                  {Says(kNotSupported)},
                  SMBMOUNT_ERR_NOT_SUPPORTED,
                  {"ntlm", "ntlmi", "ntlmv2", "ntlmv2i", "ntlmssp", "ntlmsspi"},
                  true},
        RetryCase{"other_error_stops", {Says("mount error(101): Network is unreachable")}, SMBMOUNT_ERR_UNREACHABLE,
                  {"ntlm"}, false}),
    [](const ::testing::TestParamInfo<RetryCase>& info) { return std::string(info.param.name); });

struct StatusCase {
    const char* name;
    std::string answer;
    int status;
};
void PrintTo(const StatusCase& c, std::ostream* os) { *os << c.name; }


// Mounts as guest, so that each scripted answer is used by exactly one run and its text alone
// decides the status.
class MountStatus : public SmbmountService, public ::testing::WithParamInterface<StatusCase> {};

TEST_P(MountStatus, WhatMountCifsSaysGivesTheStatus)
{
    const StatusCase& c = GetParam();
    root.SetAnswers({c.answer});
    root.Start();
    EXPECT_EQ(root.Mount("srv", "docs"), c.status);
    // Also holds for the denied and not supported answers, which would start retries if
    // credentials had been given.
    EXPECT_EQ(root.Calls().size(), 1u);
    if (c.status != 0) {
        EXPECT_FALSE(Exists(root.Host("/data/samba/cifs0")));
        EXPECT_EQ(root.MountPointOf("srv", "docs"), "");
    }
}

// Similar texts can give different results: "failed: Invalid argument" is SMBMOUNT_ERR_INVALID,
// but the same words after "mount error(22)" count as not supported. A failure without any text
// still has to give an error, taken from the exit status.
INSTANTIATE_TEST_SUITE_P(
    Smb, MountStatus,
    ::testing::Values(
        StatusCase{"success", Ok(), 0},
        StatusCase{"upper_case", Says("Retrying with upper case share name\n"), SMBMOUNT_ERR_UPPER_CASE_SHARE},
        StatusCase{"denied", Says("mount error(13): Permission denied\nRefer to the mount.cifs(8) manual page\n"),
                   SMBMOUNT_ERR_PERMISSION},
        StatusCase{"unreachable", Says("mount error(101): Network is unreachable"), SMBMOUNT_ERR_UNREACHABLE},
        StatusCase{"busy16", Says("mount error(16): Device or resource busy"), SMBMOUNT_ERR_BUSY},
        StatusCase{"busy", Says("failed: Device or resource busy"), SMBMOUNT_ERR_BUSY},
        StatusCase{"invalid", Says("failed: Invalid argument"), SMBMOUNT_ERR_INVALID},
        StatusCase{"no_address", Says("Unable to find suitable address."), SMBMOUNT_ERR_NO_ADDRESS},
        StatusCase{"not_supported", Says("mount error(95): Operation not supported"), SMBMOUNT_ERR_NOT_SUPPORTED},
        StatusCase{"invalid22", Says("mount error(22): Invalid argument"), SMBMOUNT_ERR_NOT_SUPPORTED},
        StatusCase{"other", Says("mount error(2): No such file or directory"), SMBMOUNT_ERR_OTHER},
        StatusCase{"silent_failure", "32 0 0", SMBMOUNT_ERR_OTHER}),
    [](const ::testing::TestParamInfo<StatusCase>& info) { return std::string(info.param.name); });

TEST_F(SmbmountService, OtherTextIsLogged)
{
    // Matches none of the known messages, so the log is the only place where the text can be
    // found.
    root.SetAnswers({Says("strange answer 42")});
    root.Start();
    EXPECT_EQ(root.Mount("srv", "docs"), SMBMOUNT_ERR_OTHER);
    EXPECT_THAT(root.Log(), HasSubstr("strange answer 42"));
}

TEST_F(SmbmountService, MountPointsAreNumberedAndRemountReusesAfterUnmounting)
{
    root.Start();
    ASSERT_EQ(root.Mount("srv", "a"), 0);
    ASSERT_EQ(root.Mount("srv", "b"), 0);
    EXPECT_EQ(root.MountPointOf("srv", "a"), "/data/samba/cifs0");
    EXPECT_EQ(root.MountPointOf("srv", "b"), "/data/samba/cifs1");

    // Mounting a listed share again unmounts it first and then runs the program on the same
    // directory. The third record must therefore name cifs0 and show it as not mounted.
    ASSERT_EQ(root.Mount("srv", "a"), 0);
    std::vector<FakeCall> calls = root.Calls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[2].args[2], "/data/samba/cifs0");
    EXPECT_FALSE(calls[2].mountedBefore) << "old mount not unmounted before the new run";
    EXPECT_TRUE(root.MountedInService("/data/samba/cifs0"));
    EXPECT_EQ(root.MountPointOf("srv", "a"), "/data/samba/cifs0");
    EXPECT_EQ(root.MountPointOf("srv", "b"), "/data/samba/cifs1");
}

TEST_F(SmbmountService, FailedRemountRemovesEntryAndDirectory)
{
    // The first run succeeds and the second is denied. Because the old mount is taken down before
    // the new run, the failure leaves the share unmounted altogether.
    root.SetAnswers({Ok(), Says(kDenied)});
    root.Start();
    ASSERT_EQ(root.Mount("srv", "a"), 0);
    EXPECT_EQ(root.Mount("srv", "a"), SMBMOUNT_ERR_PERMISSION);
    EXPECT_FALSE(root.MountedInService("/data/samba/cifs0"));
    EXPECT_FALSE(Exists(root.Host("/data/samba/cifs0")));
    EXPECT_EQ(root.MountPointOf("srv", "a"), "");
}

TEST_F(SmbmountService, LeftoverMountPointDirectoryIsPutRightOrUsedAsItIs)
{
    // cifs0 is kept at start (not empty) with the wrong mode: it gets 0700.
    // cifs1 cannot be changed at all (read-only): that is logged, the mount goes on.
    for (const char* d : {"/data/samba/cifs0", "/data/samba/cifs1"}) {
        ASSERT_EQ(mkdir(root.Host(d).c_str(), 0755), 0);
        // The umask may have removed bits from the mode given to mkdir, so the wrong mode is set
        // explicitly.
        ASSERT_EQ(chmod(root.Host(d).c_str(), 0755), 0);
        std::ofstream(root.Host(std::string(d) + "/kept")).close();
    }
    root.Start([] {
        const char* d = "/data/samba/cifs1";
        // It takes two calls, because the read-only flag has no effect while a bind is being made,
        // only on a remount. The mount exists in the service's namespace alone, so the host can
        // still delete the tree.
        if (mount(d, d, nullptr, MS_BIND, nullptr) != 0 ||
            mount(nullptr, d, nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
            _exit(20);
        }
    });
    ASSERT_EQ(root.Mount("srv", "a"), 0);
    ASSERT_EQ(root.Mount("srv", "b"), 0);
    EXPECT_EQ(root.MountPointOf("srv", "b"), "/data/samba/cifs1");
    struct stat st;
    ASSERT_EQ(stat(root.Host("/data/samba/cifs0").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    std::string log = root.Log();
    // The log prints the mode in decimal: 0700 is 7 * 64 = 448.
    EXPECT_THAT(log, ::testing::ContainsRegex("samba E [^\n]*Failed to chmod\\(/data/samba/cifs1, 448\\): "
                                              "Read-only file system"));
    EXPECT_THAT(log, HasSubstr("Failed to chown(/data/samba/cifs1, 0, 0): Read-only file system"));
    // No such message for cifs0, since changing its mode succeeded.
    EXPECT_THAT(log, Not(HasSubstr("/data/samba/cifs0, 448")));
}

TEST_F(SmbmountService, MountPointNameIsNeverGivenTwice)
{
    // a -> cifs0, b -> cifs1; a failed remount removes a's entry and lowers
    // the counter; d must not land on cifs1, which b still uses.
    root.SetAnswers({Ok(), Ok(), Says(kDenied), Ok()});
    root.Start();
    ASSERT_EQ(root.Mount("srv", "a"), 0);
    ASSERT_EQ(root.Mount("srv", "b"), 0);
    ASSERT_EQ(root.Mount("srv", "a"), SMBMOUNT_ERR_PERMISSION);
    ASSERT_EQ(root.Mount("srv", "d"), 0);
    EXPECT_EQ(root.MountPointOf("srv", "b"), "/data/samba/cifs1");
    // The next name after the one b uses, even though cifs0 has become free.
    EXPECT_EQ(root.MountPointOf("srv", "d"), "/data/samba/cifs2");
    EXPECT_EQ(root.RemotePathOf("/data/samba/cifs1"), "//srv/b");
    EXPECT_FALSE(root.Calls().back().mountedBefore);
}

TEST_F(SmbmountService, ConcurrentClientsGetDistinctMountPoints)
{
    const int kClients = 8;
    root.SetAnswers({"0 1 30"});  // each run takes a while, so the runs overlap
    root.Start();
    // Starts at 1, which is not success, so a thread that never stored a result shows up.
    std::vector<int> status(kClients, 1);
    std::vector<std::thread> threads;
    for (int i = 0; i < kClients; ++i) {
        // i is captured by value because the loop goes on changing it. Each thread writes only its
        // own element, so status needs no lock.
        threads.emplace_back([&, i] { status[i] = root.Mount("srv", "share" + std::to_string(i)); });
    }
    for (std::thread& t : threads) {
        t.join();
    }
    std::set<std::string> mountPoints;
    for (int i = 0; i < kClients; ++i) {
        EXPECT_EQ(status[i], 0) << i;
        mountPoints.insert(root.MountPointOf("srv", "share" + std::to_string(i)));
    }
    // Which share gets which number depends on timing, so only the sets are compared. A name given
    // twice would make the set smaller than eight.
    std::set<std::string> expected;
    for (int i = 0; i < kClients; ++i) {
        expected.insert("/data/samba/cifs" + std::to_string(i));
    }
    EXPECT_EQ(mountPoints, expected);
    EXPECT_EQ(root.Calls().size(), (size_t)kClients);
}

// ---------------------------------------------------------------------------
// Unmount

TEST_F(SmbmountService, UnmountRemovesMountEntryAndDirectory)
{
    root.Start();
    ASSERT_EQ(root.Mount("srv", "docs"), 0);
    ASSERT_TRUE(root.MountedInService("/data/samba/cifs0"));
    EXPECT_EQ(root.Unmount("/data/samba/cifs0"), 0);
    EXPECT_FALSE(root.MountedInService("/data/samba/cifs0"));
    EXPECT_FALSE(Exists(root.Host("/data/samba/cifs0")));
    EXPECT_EQ(root.MountPointOf("srv", "docs"), "");
    // Nothing mounted there any more: still success.
    EXPECT_EQ(root.Unmount("/data/samba/cifs0"), 0);
}

TEST_F(SmbmountService, UnmountOfListedButUnmountedPointSucceeds)
{
    // The service lists the share because the program reported success, although no mount exists.
    // Unmounting must still remove the entry and the directory.
    root.SetAnswers({"0 0 0"});  // says success, mounts nothing
    root.Start();
    ASSERT_EQ(root.Mount("srv", "docs"), 0);
    EXPECT_EQ(root.Unmount("/data/samba/cifs0/"), 0);
    EXPECT_FALSE(Exists(root.Host("/data/samba/cifs0")));
    EXPECT_EQ(root.MountPointOf("srv", "docs"), "");
}

TEST_F(SmbmountService, UnmountTakesTheMountPointHoweverItIsSpelt)
{
    for (const char* path : {"/data/samba/cifs0/", "/data/samba//cifs0", "/data/samba/./cifs0/."}) {
        SCOPED_TRACE(path);
        // A root for each spelling, so that every round starts with cifs0 and an empty log.
        ServiceRoot r;
        r.Start();
        ASSERT_EQ(r.Mount("srv", "docs"), 0);
        pid_t holder = r.StartHolder("cwd", "/data/samba/cifs0");
        EXPECT_EQ(r.Unmount(path), 0);
        kill(holder, SIGKILL);  // ends it, unless the unmount already did
        // The holder is not reaped before this, so the first signal that ended it is still on
        // record. SIGINT means the unmount found it; SIGKILL would mean only the line above did.
        EXPECT_EQ(WaitSignal(holder), SIGINT);
        EXPECT_FALSE(r.MountedInService("/data/samba/cifs0"));
        EXPECT_FALSE(Exists(r.Host("/data/samba/cifs0")));
        EXPECT_EQ(r.MountPointOf("srv", "docs"), "");
        // The line break right after the name shows that the log has the plain path and not the
        // spelling of the request.
        EXPECT_THAT(r.Log(), HasSubstr("has cwd within /data/samba/cifs0\n"));
    }
}

TEST_F(SmbmountService, UnmountOfAShareMountedByAnEarlierLifeUnmountsIt)
{
    // A mount left by the service's previous run is not in its list.
    root.Start([] {
        mkdir("/data/samba/cifs3", 0755);
        mount("leftover", "/data/samba/cifs3", "tmpfs", 0, "size=64k");
    });
    ASSERT_TRUE(root.MountedInService("/data/samba/cifs3"));
    EXPECT_EQ(root.RemotePathOf("/data/samba/cifs3"), "");
    // Succeeds although the service has no entry for this path, so the mount itself has to be
    // found and not just looked up in the list.
    EXPECT_EQ(root.Unmount("/data/samba/cifs3"), 0);
    EXPECT_FALSE(root.MountedInService("/data/samba/cifs3"));
    EXPECT_FALSE(Exists(root.Host("/data/samba/cifs3")));
}

TEST_F(SmbmountService, UnmountInterruptsProcessesUsingTheShare)
{
    root.Start();
    ASSERT_EQ(root.Mount("srv", "docs"), 0);
    // The two ways of keeping a share busy, an open file and a working directory, are found and
    // logged separately. Both holders are running before the request is sent.
    pid_t fileHolder = root.StartHolder("file", "/data/samba/cifs0");
    pid_t cwdHolder = root.StartHolder("cwd", "/data/samba/cifs0");
    EXPECT_EQ(root.Unmount("/data/samba/cifs0"), 0);
    EXPECT_EQ(WaitSignal(fileHolder), SIGINT);
    EXPECT_EQ(WaitSignal(cwdHolder), SIGINT);
    EXPECT_FALSE(root.MountedInService("/data/samba/cifs0"));
    std::string log = root.Log();
    EXPECT_THAT(log, HasSubstr("has open file /data/samba/cifs0/held"));
    EXPECT_THAT(log, HasSubstr("has cwd within /data/samba/cifs0"));
    EXPECT_THAT(log, HasSubstr("Sending SIGINT to process " + std::to_string(fileHolder)));
}

TEST_F(SmbmountService, UnmountGivesUpAfterTenTries)
{
    root.Start();
    ASSERT_EQ(root.Mount("srv", "docs"), 0);
    // This holder ignores SIGINT and so keeps the share busy through all tries.
    pid_t holder = root.StartHolder("file", "/data/samba/cifs0", true);
    EXPECT_EQ(root.Unmount("/data/samba/cifs0"), SMBMOUNT_ERR_BUSY);
    std::string log = root.Log();
    size_t sends = 0;
    for (size_t at = log.find("Sending SIGINT"); at != std::string::npos; at = log.find("Sending SIGINT", at + 1)) {
        sends++;
    }
    // There is one holder and one signal to it in each try, so the count equals the number of
    // tries.
    EXPECT_EQ(sends, 10u);
    EXPECT_TRUE(root.MountedInService("/data/samba/cifs0"));
    // The entry survives a failed unmount, which lets the client ask again once the share is free.
    EXPECT_EQ(root.MountPointOf("srv", "docs"), "/data/samba/cifs0");
    kill(holder, SIGKILL);
    // Waiting makes sure the holder has closed its file before the second attempt.
    WaitSignal(holder);
    EXPECT_EQ(root.Unmount("/data/samba/cifs0"), 0);
}

// ---------------------------------------------------------------------------
// Attacks that must fail

TEST_F(SmbmountService, CredentialsCannotAddMountOptions)
{
    root.Start();
    // The password travels in the environment, where a separator adds nothing.
    ASSERT_EQ(root.Mount("srv", "docs", "", "bob", "pw,setuids,suid"), 0);
    std::vector<FakeCall> calls = root.Calls();
    ASSERT_EQ(calls.size(), 1u);
    // The whole string is compared, so any option slipped in through the password would show.
    EXPECT_EQ(calls[0].Options(), "user=bob," + kWithCredentials + ",sec=ntlm");
    EXPECT_THAT(calls[0].env, ::testing::Contains("PASSWD=pw,setuids,suid"));

    // Domain and user name stay in the option string: a separator in them is refused.
    EXPECT_EQ(root.Mount("srv", "other", "WORK,setuids", "bob", "pw"), SMBMOUNT_ERR_BAD_REQUEST);
    EXPECT_EQ(root.Mount("srv", "other", "", "bob,uid=0,file_mode=4777", "pw"), SMBMOUNT_ERR_BAD_REQUEST);
    // Still only the first mount: both requests were refused before a run and before cifs1 was
    // made.
    EXPECT_EQ(root.Calls().size(), 1u);
    EXPECT_FALSE(Exists(root.Host("/data/samba/cifs1")));
}

TEST_F(SmbmountService, PasswordStaysOutOfArgumentsLogsAndMemory)
{
    // The first mount fails and the second succeeds, so the password is followed through both
    // paths. The failure text is no refusal, so it does not cause a retry.
    root.SetAnswers({Says("weird output"), Ok()});
    root.Start();
    // Made after Start on purpose: the service is a copy of this process, and a secret made
    // earlier would have been copied with it.
    const std::string secret = RandomSecret();
    EXPECT_EQ(root.Mount("srv", "docs", "WORK", "bob", secret), SMBMOUNT_ERR_OTHER);
    EXPECT_EQ(root.Mount("srv", "docs", "WORK", "bob", secret), 0);
    std::vector<FakeCall> calls = root.Calls();
    ASSERT_EQ(calls.size(), 2u);
    for (const FakeCall& c : calls) {
        for (const std::string& a : c.args) {
            EXPECT_THAT(a, Not(HasSubstr(secret)));
        }
        // The environment of the mount program is the one place where the password is expected,
        // which also shows that the searches above look for the right value.
        EXPECT_THAT(c.env, ::testing::Contains("PASSWD=" + secret));
    }
    EXPECT_THAT(root.Log(), Not(HasSubstr(secret)));
    EXPECT_FALSE(root.MemoryContains(secret)) << "password left in the service's memory";
}

TEST_F(SmbmountService, UnmountOutsideItsOwnMountPointsIsRefused)
{
    root.Start();
    ASSERT_EQ(root.Mount("srv", "docs"), 0);
    ASSERT_EQ(mkdir(root.Host("/data/samba/victim").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(root.Host("/keep").c_str(), 0755), 0);
    // The holders sit in directories that must not be touched. If the service went looking for
    // users of a wrong path, they would get a SIGINT and end.
    pid_t victimHolder = root.StartHolder("cwd", "/data/samba/victim");
    pid_t keepHolder = root.StartHolder("cwd", "/keep");

    // Paths that leave the root, name the root itself or go below a mount point are refused.
    // "/data/sambaX" shares the leading text but is not under the directory, and "cifs00" must not
    // be taken for cifs0. A direct entry with nothing mounted on it counts as success.
    struct {
        const char* path;
        int status;
    } cases[] = {
        {"/keep", SMBMOUNT_ERR_BAD_REQUEST},
        {"/data/sambaX", SMBMOUNT_ERR_BAD_REQUEST},
        {"/data/samba/../../keep", SMBMOUNT_ERR_BAD_REQUEST},
        {"/data/samba/cifs0/../../../keep", SMBMOUNT_ERR_BAD_REQUEST},
        {"/data/samba/cifs0/sub", SMBMOUNT_ERR_BAD_REQUEST},
        {"/data/samba/./cifs0/sub", SMBMOUNT_ERR_BAD_REQUEST},
        {"/data/samba/", SMBMOUNT_ERR_BAD_REQUEST},
        {"/data/samba/.", SMBMOUNT_ERR_BAD_REQUEST},
        {"/data/samba/..", SMBMOUNT_ERR_BAD_REQUEST},
        {"/data/samba/victim", 0},  // under its root, not mounted: nothing to unmount
        {"/data/samba/./victim", 0},
        {"/data/samba//victim", 0},
        {"/data/samba/cifs00", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(root.Unmount(c.path), c.status) << c.path;
    }
    EXPECT_TRUE(Alive(victimHolder));
    EXPECT_TRUE(Alive(keepHolder));
    EXPECT_TRUE(Exists(root.Host("/keep")));
    EXPECT_TRUE(root.MountedInService("/data/samba/cifs0"));
    EXPECT_EQ(root.MountPointOf("srv", "docs"), "/data/samba/cifs0");
    EXPECT_THAT(root.Log(), Not(HasSubstr("Sending")));
    // Holders do not end with the service, and while they run they keep its namespace and the bind
    // mounts in it alive.
    for (pid_t p : {victimHolder, keepHolder}) {
        kill(p, SIGKILL);
        WaitSignal(p);
    }
}

TEST_F(SmbmountService, UnmountThroughALinkIsRefused)
{
    // Links planted in the root: to a system mount, to a busy mount outside the
    // root, and to the service's own mount point.
    ASSERT_EQ(mkdir(root.Host("/keep").c_str(), 0755), 0);
    ASSERT_EQ(symlink("/etc", root.Host("/data/samba/lnk").c_str()), 0);
    ASSERT_EQ(symlink("/keep", root.Host("/data/samba/busy").c_str()), 0);
    // A relative link to a name that does not exist until the mount below makes it.
    ASSERT_EQ(symlink("cifs0", root.Host("/data/samba/alias").c_str()), 0);
    root.Start([] {
        if (mount("keep", "/keep", "tmpfs", 0, "size=64k") != 0) {
            _exit(20);
        }
    });
    ASSERT_EQ(root.Mount("srv", "docs"), 0);
    // /etc is bound into the root by the harness, so it is a real mount that an unmount following
    // the link could take away.
    ASSERT_TRUE(root.MountedInService("/etc"));
    ASSERT_TRUE(root.MountedInService("/keep"));
    pid_t busyHolder = root.StartHolder("cwd", "/keep");
    pid_t shareHolder = root.StartHolder("cwd", "/data/samba/cifs0");

    // A trailing slash or "/." makes path lookup follow a final link, so those spellings are tried
    // next to the plain names.
    for (const char* path : {"/data/samba/lnk", "/data/samba/lnk/", "/data/samba/lnk/.", "/data/samba/./lnk//",
                             "/data/samba/busy", "/data/samba/busy/", "/data/samba/alias", "/data/samba/alias/"}) {
        EXPECT_EQ(root.Unmount(path), SMBMOUNT_ERR_BAD_REQUEST) << path;
    }
    EXPECT_TRUE(root.MountedInService("/etc"));
    EXPECT_TRUE(root.MountedInService("/keep"));
    EXPECT_TRUE(root.MountedInService("/data/samba/cifs0"));
    EXPECT_EQ(root.MountPointOf("srv", "docs"), "/data/samba/cifs0");
    EXPECT_TRUE(Alive(busyHolder));
    EXPECT_TRUE(Alive(shareHolder));
    EXPECT_THAT(root.Log(), Not(HasSubstr("Sending")));
    // A refused request must leave the links themselves in place too.
    for (const char* link : {"/data/samba/lnk", "/data/samba/busy", "/data/samba/alias"}) {
        EXPECT_TRUE(Exists(root.Host(link))) << link;
    }
    for (pid_t p : {busyHolder, shareHolder}) {
        kill(p, SIGKILL);
        WaitSignal(p);
    }
}

TEST_F(SmbmountService, ProgramThatCannotStartIsAFailure)
{
    struct {
        const char* name;
        std::function<void(ServiceRoot&)> breakIt;
        const char* error;
    } cases[] = {
        {"missing", [](ServiceRoot& r) { unlink(r.Host(SMBMOUNT_PROGRAM).c_str()); }, "No such file or directory"},
        {"not_executable", [](ServiceRoot& r) { chmod(r.Host(SMBMOUNT_PROGRAM).c_str(), 0644); },
         "Permission denied"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ServiceRoot r;
        // The program is removed or loses its execute bits before the service starts. Without any
        // execute bit even root cannot run a file, so the second case fails as well.
        c.breakIt(r);
        r.Start();
        // A program that could not be run at all gets another status than one that ran and failed,
        // which would be SMBMOUNT_ERR_OTHER.
        EXPECT_EQ(r.Mount("srv", "docs"), SMBMOUNT_ERR_INTERNAL);
        EXPECT_THAT(r.Log(), HasSubstr(std::string("executing /vendor/bin/mount.cifs failed: ") + c.error));
        EXPECT_FALSE(Exists(r.Host("/data/samba/cifs0")));
        EXPECT_EQ(r.MountPointOf("srv", "docs"), "");
    }
}

// The ids SendAs takes on in a child process before it connects.
struct PeerCase {
    const char* name;
    uid_t uid;
    gid_t gid;
    std::vector<gid_t> groups;
};
void PrintTo(const PeerCase& c, std::ostream* os) { *os << c.name; }


class PeerCredentials : public SmbmountService, public ::testing::WithParamInterface<PeerCase> {};

// Who reaches the service is decided by the socket node's owner, group and
// mode; every peer that reaches it is served.
TEST_P(PeerCredentials, EveryPeerThatReachesTheSocketIsServed)
{
    const PeerCase& c = GetParam();
    root.Start();
    // Opens the node to everyone, because connecting needs write permission on it. With the mode
    // 0660 the service sets, the stranger with uid and gid 2000 would be stopped by the kernel and
    // the test would say nothing about the service.
    ASSERT_EQ(chmod(root.Host(SMBMOUNT_SOCKET_PATH).c_str(), 0666), 0);
    ClientResult r = root.SendAs(c.uid, c.gid, c.groups, MakeRequest(SMBMOUNT_CMD_GET_ROOT_DIR));
    ASSERT_EQ(r.received, (ssize_t)sizeof(SmbmountReply));
    EXPECT_STREQ(r.reply.text, "/data/samba/");
}

// The cases cover root, the socket's group as primary and as supplementary group, a peer without
// any tie to it, and one whose uid merely equals the group's number.
INSTANTIATE_TEST_SUITE_P(Smb, PeerCredentials,
                         ::testing::Values(PeerCase{"root", 0, 0, {}},
                                           PeerCase{"socket_group", 2000, 1023, {}},
                                           PeerCase{"supplementary_socket_group", 2000, 2000, {1023}},
                                           PeerCase{"stranger", 2000, 2000, {}},
                                           PeerCase{"uid_1023_is_no_group", 1023, 2000, {3003}}),
                         [](const ::testing::TestParamInfo<PeerCase>& info) { return std::string(info.param.name); });

TEST_F(SmbmountService, UnterminatedFieldsAreRefused)
{
    root.Start();
    SmbmountRequest mount = MakeRequest(SMBMOUNT_CMD_MOUNT, "srv", "docs");
    // Overwrites the closing zero that MakeRequest leaves, so the field has no end within its own
    // bytes.
    memset(mount.server, 's', sizeof(mount.server));
    ClientResult r = root.Send(mount);
    EXPECT_EQ(r.reply.status, SMBMOUNT_ERR_BAD_REQUEST);

    mount = MakeRequest(SMBMOUNT_CMD_MOUNT, "srv", "docs");
    memset(mount.password, 'p', sizeof(mount.password));
    r = root.Send(mount);
    EXPECT_EQ(r.reply.status, SMBMOUNT_ERR_BAD_REQUEST);
    EXPECT_THAT(root.Calls(), IsEmpty());

    SmbmountRequest unmount = MakeRequest(SMBMOUNT_CMD_UNMOUNT);
    memset(unmount.path, 'a', sizeof(unmount.path));
    // Puts a valid beginning in place, 12 characters without a terminator, so that the path is not
    // refused merely for lying elsewhere.
    memcpy(unmount.path, "/data/samba/", 12);
    r = root.Send(unmount);
    EXPECT_EQ(r.reply.status, SMBMOUNT_ERR_BAD_REQUEST);

    SmbmountRequest query = MakeRequest(SMBMOUNT_CMD_GET_MOUNT_POINT, "srv", "docs");
    memset(query.server, 's', sizeof(query.server));
    r = root.Send(query);
    // A query with a bad field is answered like one that finds nothing: an empty text and no error
    // status.
    EXPECT_EQ(r.reply.kind, (uint32_t)SMBMOUNT_REPLY_TEXT);
    EXPECT_STREQ(r.reply.text, "");
}

TEST_F(SmbmountService, OnlyItsOwnChildIsReaped)
{
    // A child of the service's process that has already ended: waiting for any
    // child would collect it instead of mount.cifs and read no answer.
    root.SetAnswers({"32 0 200 mount error(13): Permission denied"});
    std::string pidFile = "/rec/sibling.pid";
    root.Start([pidFile] {
        // Forked by the process that goes on to become the service, so the sibling is a child of
        // the service and not of the test.
        pid_t sibling = fork();
        if (sibling == 0) {
            _exit(0);
        }
        std::ofstream(pidFile) << sibling;
    });
    EXPECT_EQ(root.Mount("srv", "docs"), SMBMOUNT_ERR_PERMISSION);
    std::string sibling = ReadFile(root.Host(pidFile));
    ASSERT_FALSE(sibling.empty());
    // An ended process keeps its /proc entry until its parent waits for it, so an entry that can
    // still be read means nobody did.
    std::string stat = ReadFile("/proc/" + sibling + "/stat");
    ASSERT_FALSE(stat.empty()) << "the other child was reaped";
    // The state letter follows the program name, which stands in parentheses and may itself
    // contain one, hence the search from the end. In "12 (name) Z 1" the letter is two characters
    // after the last parenthesis; Z is a process ended but not reaped.
    EXPECT_EQ(stat[stat.rfind(')') + 2], 'Z');
}

}  // namespace
