// The health-report log library against stand-in devices. Each test runs in a
// child process with its own mount namespace and a fresh tmpfs on /dev, so the
// library's process-wide device state starts closed every time.
#include <fcntl.h>
#include <regex>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "healthlog/healthlog_standin.h"
#include "qimlog/qimlog.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace fs = std::filesystem;

namespace {

// Exercises line writing through __qim_printLog and exception reporting through __qim_exception
// against devices made by healthlog_device_create. Each test body runs through Isolated, which
// forks a child with an empty /dev and its standard error sent to a log file. The body creates the
// devices it needs, calls the library, then reads back the device files, the recorded ioctls and
// the warnings. Only the child's exit status returns to the parent, which turns it into the test
// result. The position in kPaths is the device index given to the library, so the order matters.
const char* const kPaths[] = {"/dev/qimKmsgPlat", "/dev/qimAppWifi", "/dev/qimAppGnss", "/dev/qimAppBt",
                              "/dev/qimAppFm",    "/dev/qimAppNfc",  "/dev/qimAppIr"};

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Newlines are dropped and an unterminated last piece counts as a line too, so tests that care
// about the final newline look at the raw text instead.
std::vector<std::string> LinesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        lines.push_back(line);
    }
    return lines;
}

// Descriptors of this process that refer to path.
std::vector<int> OpenDescriptors(const std::string& path)
{
    std::vector<int> fds;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        // With the error code a link that cannot be read gives an empty path instead of throwing,
        // and no caller looks for an empty path.
        if (fs::read_symlink(entry.path(), ec).string() == path) {
            fds.push_back(std::stoi(entry.path().filename().string()));
        }
    }
    return fds;
}

// The warning file is created in the parent before the fork, so both processes know its name. The
// child leaves through _exit and never reaches TearDown, which leaves the removal to the parent.
class Qimlog : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/qimlog_warn.XXXXXX";
        int fd = mkstemp(tmpl);
        ASSERT_GE(fd, 0);
        close(fd);
        logPath_ = tmpl;
    }
    void TearDown() override { unlink(logPath_.c_str()); }

    // Runs body in a child with a private, empty /dev and the library's
    // warnings captured; the child's failures fail the test.
    void Isolated(const std::function<void()>& body)
    {
        // Text still buffered here would be copied into the child and printed a second time when
        // the child flushes.
        fflush(stdout);
        fflush(stderr);
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            int log = open(logPath_.c_str(), O_WRONLY | O_APPEND);
            // The order matters: the namespace is split off first, then propagation is made
            // private, and only then is /dev covered. Otherwise the tmpfs could appear in the
            // parent's /dev as well. These calls need the privilege to mount; a failure ends in
            // exit status 90, which the parent tells apart from the 1 of a failed expectation.
            if (log < 0 || dup2(log, 2) < 0 || unshare(CLONE_NEWNS) != 0 ||
                mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                mount("qimtest", "/dev", "tmpfs", 0, "mode=0755") != 0) {
                _exit(90);
            }
            body();
            fflush(stdout);
            // A failed ASSERT returns only from body, so control still gets here and HasFailure
            // carries the result out. _exit skips the exit handlers inherited from the parent and
            // does not flush stdio, hence the flush before it.
            _exit(::testing::Test::HasFailure() ? 1 : 0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        // A child ended by a signal has no exit status to compare, so this check is the one that
        // catches a crash inside the library.
        EXPECT_TRUE(WIFEXITED(status)) << "child died, status " << status;
        EXPECT_EQ(WEXITSTATUS(status), 0) << (WEXITSTATUS(status) == 90 ? "no private /dev" : "see failures above");
    }

    // What the library has logged so far (read inside the child).
    std::string Warnings() const { return ReadFile(logPath_); }

    static void CreateDevices(std::initializer_list<int> indexes)
    {
        for (int i : indexes) {
            ASSERT_EQ(healthlog_device_create(kPaths[i], HEALTHLOG_FILE), 0) << kPaths[i];
        }
    }

    std::string logPath_;
};


TEST_F(Qimlog, LineHasHeaderLevelLetterMessageAndNewline)
{
    Isolated([&] {
        CreateDevices({1});
        // Groups 1 to 7 are the date and time down to milliseconds, group 8 is the level letter
        // and group 9 the message. The stamp takes 23 characters, so the first bracket is at
        // offset 23, the letter at 24, the second bracket at 25, and the message starts at 26, the
        // offset other tests cut at.
        const std::regex header(R"((\d{4})\.(\d{2})\.(\d{2}):(\d{2})\.(\d{2})\.(\d{2}):(\d{3})\]([DIWE])\](.*))");
        const char letters[] = {'D', 'I', 'W', 'E'};
        for (uint32_t level = 0; level < 4; ++level) {
            time_t before = time(nullptr);
            ASSERT_EQ(__qim_printLog(level, 1, "rssi %d on %s", -42, "wlan0"), 0);
            time_t after = time(nullptr);
            std::vector<std::string> lines = LinesOf(ReadFile(kPaths[1]));
            // The device file keeps earlier lines, so it holds one line after level 0 and four
            // after level 3.
            ASSERT_EQ(lines.size(), level + 1);
            std::smatch m;
            ASSERT_TRUE(std::regex_match(lines.back(), m, header)) << lines.back();
            EXPECT_EQ(m[8].str()[0], letters[level]);
            EXPECT_EQ(m[9].str(), "rssi -42 on wlan0");
            EXPECT_EQ(lines.back().find("]"), 23u);
            struct tm got = {};
            got.tm_year = std::stoi(m[1]) - 1900;
            got.tm_mon = std::stoi(m[2]) - 1;
            got.tm_mday = std::stoi(m[3]);
            got.tm_hour = std::stoi(m[4]);
            got.tm_min = std::stoi(m[5]);
            got.tm_sec = std::stoi(m[6]);
            // The stamp is read as local time; -1 lets mktime work out whether daylight saving
            // applies.
            got.tm_isdst = -1;
            time_t stamp = mktime(&got);
            EXPECT_GE(stamp, before);
            EXPECT_LE(stamp, after);
            EXPECT_LT(std::stoi(m[7]), 1000);
        }
        std::string raw = ReadFile(kPaths[1]);
        EXPECT_EQ(raw.back(), '\n');
        EXPECT_EQ(raw.find('\0'), std::string::npos) << "terminator written";
    });
}

TEST_F(Qimlog, LongMessagesAreCutTo227Characters)
{
    Isolated([&] {
        CreateDevices({2});
        // The written size is the 26-character header, the message cut to 227 characters, and the
        // newline. A message of 226 gives 26 + 226 + 1 = 253, while 227, 228 and 1000 all give
        // 254.
        struct {
            size_t length;
            size_t written;
        } cases[] = {{0, 27}, {1, 28}, {226, 253}, {227, 254}, {228, 254}, {1000, 254}};
        // The file grows with each case, so offset marks where the newest line begins: 0, then 27,
        // then 27 + 28 = 55.
        size_t offset = 0;
        for (const auto& c : cases) {
            std::string message(c.length, 'x');
            ASSERT_EQ(__qim_printLog(0, 2, "%s", message.c_str()), 0);
            std::string raw = ReadFile(kPaths[2]);
            ASSERT_EQ(raw.size() - offset, c.written) << c.length;
            EXPECT_EQ(raw.back(), '\n');
            EXPECT_EQ(raw.substr(offset + 26, c.written - 27), std::string(c.written - 27, 'x'));
            offset = raw.size();
        }
    });
}

TEST_F(Qimlog, DevicesAndLevelsOutsideTheTablesAreRefused)
{
    Isolated([&] {
        // All seven devices exist, so a refusal below comes from the index and not from a failed
        // open.
        CreateDevices({0, 1, 2, 3, 4, 5, 6});
        for (uint32_t device : {0u, 4u, 5u, 6u, 7u, 0xffffffffu}) {
            EXPECT_EQ(__qim_printLog(3, device, "x"), -1) << device;
            // The warning shows the index as a signed number, so 0xffffffff appears as -1.
            std::string expected = "[__qim_printLog:274]libqimlog.so write log fail, dev_index " +
                                   std::to_string((int)device) + " is not available";
            EXPECT_THAT(Warnings(), HasSubstr(expected));
        }
        // A level outside the table is refused where its letter is needed, after the
        // device was opened, without a warning of its own.
        std::string before = Warnings();
        for (uint32_t level : {4u, 5u, 0x80000000u, 0xffffffffu}) {
            EXPECT_EQ(__qim_printLog(level, 2, "x"), -1) << level;
        }
        EXPECT_EQ(Warnings(), before);
        for (int i = 0; i < 7; ++i) {
            EXPECT_EQ(ReadFile(kPaths[i]), "") << kPaths[i];
            // Only index 2 was used in the level loop, so it alone has an open descriptor, though
            // nothing was written to it. The refused indexes never got as far as an open.
            EXPECT_EQ(OpenDescriptors(kPaths[i]).empty(), i != 2) << kPaths[i];
        }
        EXPECT_THAT(Warnings(), HasSubstr("TX52R_QIM"));
    });
}

TEST_F(Qimlog, LinesGoToTheDeviceOfTheirIndex)
{
    Isolated([&] {
        CreateDevices({1, 2, 3});
        // The calls switch between devices and come back to index 3, so a descriptor shared by all
        // indexes would put lines into the wrong file.
        ASSERT_EQ(__qim_printLog(1, 3, "bt"), 0);
        ASSERT_EQ(__qim_printLog(1, 1, "wifi"), 0);
        ASSERT_EQ(__qim_printLog(1, 2, "gnss"), 0);
        ASSERT_EQ(__qim_printLog(1, 3, "bt again"), 0);
        const std::map<int, std::vector<std::string>> expected = {
            {1, {"wifi"}}, {2, {"gnss"}}, {3, {"bt", "bt again"}}};
        for (const auto& [index, messages] : expected) {
            std::vector<std::string> lines = LinesOf(ReadFile(kPaths[index]));
            ASSERT_EQ(lines.size(), messages.size()) << kPaths[index];
            for (size_t i = 0; i < lines.size(); ++i) {
                EXPECT_EQ(lines[i].substr(26), messages[i]);
            }
        }
    });
}

TEST_F(Qimlog, ExceptionsAreRoutedBySubsystemBits)
{
    Isolated([&] {
        CreateDevices({1, 2, 3});
        // The device follows from code & 0xF80000, so the lower 19 bits and those above bit 23
        // play no part. 0x17ffff and 0xff100001 both mask to 0x100000 and go to index 1; 0x27ffff
        // masks to 0x200000 and goes to index 3; 0x07ffff masks to 0 and is refused.
        struct {
            uint32_t code;
            int device;  // -1: refused
        } cases[] = {
            {0x100000, 1}, {0x17ffff, 1}, {0xff100001, 1}, {0x180000, 2}, {0x18abcd, 2}, {0x200000, 3},
            {0x27ffff, 3}, {0x080000, -1}, {0x000000, -1}, {0x280000, -1}, {0xf80000, -1}, {0x07ffff, -1},
        };
        size_t records = 0;
        for (const auto& c : cases) {
            int ret = __qim_exception(c.code);
            if (c.device < 0) {
                EXPECT_EQ(ret, -1) << std::hex << c.code;
                // A refused code must not reach a driver, so the number of recorded ioctls stays
                // where it was.
                EXPECT_EQ(healthlog_ioctl_count(), records) << std::hex << c.code;
                char expected[96];
                snprintf(expected, sizeof(expected), "[__qim_exception:229]libqimlog.so no support sub_system = 0x%x",
                         c.code & 0xF80000u);
                EXPECT_THAT(Warnings(), HasSubstr(expected));
                continue;
            }
            EXPECT_EQ(ret, 0) << std::hex << c.code;
            ASSERT_EQ(healthlog_ioctl_count(), ++records);
            healthlog_ioctl_record r;
            ASSERT_EQ(healthlog_ioctl_get(records - 1, &r), 0);
            EXPECT_STREQ(r.device, kPaths[c.device]);
            EXPECT_EQ(r.request, 0u);
            // The driver gets the whole code and not just the masked bits: 0x18abcd arrives as
            // 0x18abcd.
            EXPECT_EQ(r.value, c.code);
        }
    });
}

TEST_F(Qimlog, ExceptionRefusedByTheDriverFails)
{
    Isolated([&] {
        CreateDevices({2});
        healthlog_ioctl_set_result(kPaths[2], EINVAL);
        EXPECT_EQ(__qim_exception(0x180001), -1);
        healthlog_ioctl_set_result(kPaths[2], 0);
        EXPECT_EQ(__qim_exception(0x180002), 0);
        // Both calls are counted, so the first one did reach the driver, and its refusal did not
        // shut the device off for the second.
        EXPECT_EQ(healthlog_ioctl_count(), 2u);
        EXPECT_EQ(__qim_exception(0x100000), -1) << "missing Wi-Fi device";
    });
}

TEST_F(Qimlog, MissingDeviceIsGivenUpAfterFourFailedOpens)
{
    Isolated([&] {
        // The library keeps the failure count between calls, so the warnings run from "fail
        // times:1" to "fail times:4".
        for (int call = 1; call <= 4; ++call) {
            EXPECT_EQ(__qim_printLog(2, 1, "lost"), -1);
            EXPECT_THAT(Warnings(), HasSubstr("[qim_open_dev:109]libqimlog.so open /dev/qimAppWifi fail, fail times:" +
                                              std::to_string(call) + ": errno:No such file or directory"));
        }
        // The fourth failure is still reported as an ordinary failed open; the message about
        // giving up comes with the next call.
        EXPECT_THAT(Warnings(), Not(HasSubstr("open fail count")));
        // Even once the device appears, it is not tried again.
        CreateDevices({1});
        // The four failures came from line writing, yet the exception is refused as well: both
        // entry points share the count of a device.
        EXPECT_EQ(__qim_exception(0x100000), -1);
        EXPECT_EQ(__qim_printLog(2, 1, "lost"), -1);
        EXPECT_THAT(Warnings(), HasSubstr("[qim_open_dev:100]libqimlog.so open /dev/qimAppWifi fail, open fail count = 4"));
        EXPECT_THAT(Warnings(), Not(HasSubstr("fail times:5")));
        EXPECT_EQ(ReadFile(kPaths[1]), "");
        EXPECT_EQ(healthlog_ioctl_count(), 0u);
        // Other devices are not affected.
        CreateDevices({3});
        EXPECT_EQ(__qim_printLog(2, 3, "fine"), 0);
    });
}

TEST_F(Qimlog, SuccessfulOpenResetsTheFailureCount)
{
    Isolated([&] {
        // Three failures are one short of the four after which a device is given up, so the next
        // call still tries to open it.
        for (int call = 0; call < 3; ++call) {
            EXPECT_EQ(__qim_printLog(2, 2, "lost"), -1);
        }
        CreateDevices({2});
        EXPECT_EQ(__qim_printLog(2, 2, "found"), 0);
        EXPECT_EQ(LinesOf(ReadFile(kPaths[2])).size(), 1u);
    });
}

TEST_F(Qimlog, FailedWriteFails)
{
    Isolated([&] {
        // Writing to a FIFO without a reader raises SIGPIPE, which would end the child. With the
        // signal ignored the write returns an error that the library can pass on.
        signal(SIGPIPE, SIG_IGN);
        ASSERT_EQ(healthlog_device_create(kPaths[3], HEALTHLOG_FIFO), 0);
        // The reader has to be there first, because a blocking write-only open of a FIFO waits for
        // one. O_NONBLOCK lets the reader itself open before any writer exists.
        int reader = open(kPaths[3], O_RDONLY | O_NONBLOCK);
        ASSERT_GE(reader, 0);
        EXPECT_EQ(__qim_printLog(1, 3, "read"), 0);
        char buf[300];
        ssize_t n = read(reader, buf, sizeof(buf));
        ASSERT_GT(n, 26);
        EXPECT_EQ(std::string(buf + 26, n - 26), "read\n");
        close(reader);  // nobody reads any more: the write fails
        EXPECT_EQ(__qim_printLog(1, 3, "lost"), -1);
    });
}

// The line writer and the exception path open their device write-only and
// with no further descriptor flag.
TEST_F(Qimlog, DevicesAreOpenedWriteOnly)
{
    Isolated([&] {
        CreateDevices({1, 2});
        ASSERT_EQ(__qim_printLog(1, 1, "x"), 0);
        ASSERT_EQ(__qim_exception(0x180000), 0);
        for (int i : {1, 2}) {
            std::vector<int> fds = OpenDescriptors(kPaths[i]);
            // The device stays open after the call returns, which is why its descriptor can still
            // be found and inspected here.
            ASSERT_EQ(fds.size(), 1u) << kPaths[i];
            EXPECT_EQ(fcntl(fds[0], F_GETFL) & O_ACCMODE, O_WRONLY) << kPaths[i];
            EXPECT_EQ(fcntl(fds[0], F_GETFD) & FD_CLOEXEC, 0) << kPaths[i];
        }
    });
}

TEST_F(Qimlog, ManyThreadsOpenOnceAndWriteWholeLines)
{
    Isolated([&] {
        CreateDevices({1});
        const int kThreads = 16, kLines = 200;
        std::atomic<bool> go{false};
        std::atomic<int> failures{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t] {
                // The threads spin until all of them have been started, so that their first calls
                // meet while the device is still closed, the moment at which it could be opened
                // twice.
                while (!go.load()) {
                }
                for (int l = 0; l < kLines; ++l) {
                    if (__qim_printLog(l % 4, 1, "thread %d line %d %s", t, l, std::string(100, 'z').c_str()) != 0) {
                        failures++;
                    }
                }
            });
        }
        go = true;
        for (std::thread& th : threads) {
            th.join();
        }
        EXPECT_EQ(failures.load(), 0);

        std::vector<int> fds = OpenDescriptors(kPaths[1]);
        ASSERT_EQ(fds.size(), 1u) << "device opened more than once";
        EXPECT_EQ(fcntl(fds[0], F_GETFD) & FD_CLOEXEC, 0);
        EXPECT_EQ(fcntl(fds[0], F_GETFL) & O_ACCMODE, O_WRONLY);

        // The pattern has to match a whole line, so text from two threads mixed into one line
        // fails.
        const std::regex line(R"(\d{4}\.\d{2}\.\d{2}:\d{2}\.\d{2}\.\d{2}:\d{3}\][DIWE]\]thread (\d+) line (\d+) z{100})");
        std::set<std::pair<int, int>> seen;
        for (const std::string& l : LinesOf(ReadFile(kPaths[1]))) {
            std::smatch m;
            ASSERT_TRUE(std::regex_match(l, m, line)) << l;
            EXPECT_TRUE(seen.insert({std::stoi(m[1]), std::stoi(m[2])}).second) << l;
        }
        // Each thread and line pair was new when inserted, so 16 * 200 = 3200 pairs mean that no
        // line was lost or written twice.
        EXPECT_EQ(seen.size(), (size_t)kThreads * kLines);
    });
}

}  // namespace
