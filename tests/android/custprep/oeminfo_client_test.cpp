// OEM information client against the stand-in service, the client running chrooted in
// the service's root.
#include <gtest/gtest.h>
#include <unistd.h>

#include <regex>
#include <string>
#include <vector>

#include "custprep/oeminfo_client.h"
#include "oeminfo_peer.h"
#include "test_root.h"

namespace custprep_test {
namespace {

using oeminfo_peer::Fault;
using oeminfo_peer::OeminfoPeer;

// The messages of the log lines in a child's output, one per line.
std::string LoggedMessages(const std::string& output) {
  static const std::regex line(R"([^\n]* [VDIWEF] \d\d-\d\d \d\d:\d\d:\d\d +\d+ +\d+ ([^\n]*))");
  std::string messages;
  for (std::sregex_iterator it(output.begin(), output.end(), line), end; it != end; ++it) {
    messages += (*it)[1].str() + "\n";
  }
  return messages;
}

class OeminfoClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!RunningAsRoot()) GTEST_SKIP() << "needs root (chroot)";
  }
  void StartPeer() { ASSERT_TRUE(peer_.Start()); }

  // Reads `size` bytes of `item` in the root; "rc:<bytes>" where the bytes are the buffer
  // afterwards (pre-filled with 'Z').
  std::string Read(uint32_t item, uint32_t size) {
    return root_.RunInRoot([=] {
      std::string buf(size, 'Z');
      int rc = rmt_oeminfo_read(item, size, buf.data());
      return std::to_string(rc) + ":" + buf;
    });
  }
  std::string Write(uint32_t item, const std::string& data) {
    return root_.RunInRoot([=] {
      return std::to_string(rmt_oeminfo_write(item, static_cast<uint32_t>(data.size()), data.data()));
    });
  }

  TestRoot root_;
  OeminfoPeer peer_{root_.root()};
};

TEST_F(OeminfoClientTest, ReadAndWriteRoundTrip) {
  StartPeer();
  peer_.SetTextItem(18, "vx/cn", 8);
  EXPECT_EQ(Read(18, 8), std::string("0:vx/cn\0\0\0", 10));
  EXPECT_TRUE(root_.List("/dev/oinv").empty()) << "the client removes the service's data file";

  EXPECT_EQ(Write(600, "logo bytes"), "0");
  EXPECT_EQ(Write(600, "logo bytes 2"), "0");
  std::vector<uint8_t> stored;
  ASSERT_TRUE(peer_.GetItem(600, &stored));
  EXPECT_EQ(std::string(stored.begin(), stored.end()), "logo bytes 2");

  // The client's data files: regular, read-only for the owner, named by the time of day
  // and the process id.
  std::vector<std::string> names;
  for (const auto& r : peer_.Requests()) {
    if (r.operation != 1) continue;
    EXPECT_TRUE(r.data_regular);
    EXPECT_EQ(r.data_mode, 0400u);
    EXPECT_TRUE(std::regex_match(r.data_path, std::regex(R"(/dev/oinv/\d+\.\d+\.\d+)"))) << r.data_path;
    names.push_back(r.data_path);
  }
  ASSERT_EQ(names.size(), 2u);
  EXPECT_NE(names[0], names[1]);
}

TEST_F(OeminfoClientTest, ReadFailuresLeaveTheBufferUntouched) {
  StartPeer();
  peer_.SetTextItem(18, "vx/cn", 8);
  struct Case {
    Fault fault;
    const char* what;
  } cases[] = {
      {Fault::kReadReplyDone, "done instead of data"},
      {Fault::kReadReplyFailed, "failed"},
      {Fault::kWrongSize, "data file of another size"},
      {Fault::kCloseAtOnce, "closed after the command"},
      {Fault::kShortMessage, "half a message"},
      {Fault::kUnknownKind, "unknown kind"},
  };
  for (const auto& c : cases) {
    peer_.SetFault(c.fault);
    EXPECT_EQ(Read(18, 8), "-1:ZZZZZZZZ") << c.what;
    EXPECT_TRUE(root_.List("/dev/oinv").empty()) << c.what;
  }
  peer_.SetFault(Fault::kNone);
  EXPECT_EQ(Read(99, 8), "-1:ZZZZZZZZ") << "missing item";
}

// A size above what the reply count can express still goes to the service; the data reply
// then cannot match it, so the read fails there with its log line and the buffer is not
// touched.
TEST_F(OeminfoClientTest, ReadOfASizeAboveTheReplyRangeFailsAtTheDataReply) {
  StartPeer();
  peer_.SetTextItem(18, "vx/cn", 8);
  const uint32_t size = 0x80000000u;
  std::string rc = root_.RunInRoot([=] {
    char buf[8] = {'Z', 'Z', 'Z', 'Z', 'Z', 'Z', 'Z', 'Z'};
    return std::to_string(rmt_oeminfo_read(18, size, buf)) + ":" + std::string(buf, 8);
  });
  EXPECT_EQ(rc, "-1:ZZZZZZZZ");
  bool sent = false;
  for (int wait = 0; wait < 100 && !sent; ++wait) {  // the service thread records it
    for (const auto& r : peer_.Requests()) {
      sent = sent || (r.operation == 2 && r.item == 18 && r.size == size);
    }
    if (!sent) usleep(10000);
  }
  EXPECT_TRUE(sent) << "the read command {2, 18, 0x80000000} reaches the service";
  EXPECT_EQ(LoggedMessages(root_.ChildOutput()), "rmt_oeminfo_read, get data from server fail\n");
}

TEST_F(OeminfoClientTest, WriteFailures) {
  StartPeer();
  for (Fault f : {Fault::kWriteFailed, Fault::kCloseAtOnce}) {
    peer_.SetFault(f);
    EXPECT_EQ(Write(600, "data"), "-1") << static_cast<int>(f);
  }
  std::vector<uint8_t> stored;
  EXPECT_FALSE(peer_.GetItem(600, &stored));
}

// A missing data or read buffer does not stop the operation before the service: the command
// goes out, and the operation fails where bytes would move through the missing buffer, with
// that step's line. With no bytes to move nothing fails.
TEST_F(OeminfoClientTest, MissingBufferFailsWhereItsBytesWouldMove) {
  StartPeer();
  peer_.SetTextItem(18, "vx/cn", 8);
  struct Case {
    uint32_t operation;
    uint32_t item;
    uint32_t size;
    Fault fault;
    std::string rc;
    std::string log;
  } cases[] = {
      {1, 600, 8, Fault::kNone, "-1", "rmt_oeminfo_write, send data to server fail\n"},
      {2, 18, 8, Fault::kNone, "-1", "rmt_oeminfo_read, get data from server fail\n"},
      {2, 18, 0, Fault::kReadReplyDone, "0", ""},
  };
  for (const auto& c : cases) {
    peer_.SetFault(c.fault);
    std::string rc = root_.RunInRoot([&c] {
      return std::to_string(c.operation == 1 ? rmt_oeminfo_write(c.item, c.size, nullptr)
                                             : rmt_oeminfo_read(c.item, c.size, nullptr));
    });
    EXPECT_EQ(rc, c.rc) << c.operation << " " << c.size;
    EXPECT_EQ(LoggedMessages(root_.ChildOutput()), c.log) << c.operation << " " << c.size;
    bool sent = false;
    for (int wait = 0; wait < 100 && !sent; ++wait) {  // the service thread records it
      for (const auto& r : peer_.Requests()) {
        sent = sent || (r.operation == c.operation && r.item == c.item && r.size == c.size);
      }
      if (!sent) usleep(10000);
    }
    EXPECT_TRUE(sent) << "the command reaches the service: " << c.operation << " " << c.size;
    EXPECT_TRUE(root_.List("/dev/oinv").empty()) << c.operation << " " << c.size;
  }
  std::vector<uint8_t> stored;
  EXPECT_FALSE(peer_.GetItem(600, &stored));
}

// A service that closes the connection, or answers a message of no known kind, where the
// final status is due has not reported a failure: the operation succeeds.
TEST_F(OeminfoClientTest, FinalStatusNotSentIsASuccess) {
  StartPeer();
  peer_.SetTextItem(18, "vx/cn", 8);
  for (Fault f : {Fault::kEarlyClose, Fault::kUnknownStatus}) {
    peer_.SetFault(f);
    EXPECT_EQ(Read(18, 8), std::string("0:vx/cn\0\0\0", 10)) << static_cast<int>(f);
    EXPECT_TRUE(root_.List("/dev/oinv").empty()) << static_cast<int>(f);
    const std::string data = "item " + std::to_string(static_cast<int>(f));
    EXPECT_EQ(Write(600, data), "0") << static_cast<int>(f);
    std::vector<uint8_t> stored;
    ASSERT_TRUE(peer_.GetItem(600, &stored));
    EXPECT_EQ(std::string(stored.begin(), stored.end()), data);
  }
  // Only a data file fills the buffer: a data reply of another kind whose length happens
  // to be the size asked for is no data.
  peer_.SetTextItem(18, "vx/cn", 260);
  peer_.SetFault(Fault::kUnknownKind);
  EXPECT_EQ(Read(18, 260), "-1:" + std::string(260, 'Z'));
  peer_.SetTextItem(18, "vx/cn", 130);
  peer_.SetFault(Fault::kShortMessage);
  EXPECT_EQ(Read(18, 130), "-1:" + std::string(130, 'Z'));
}

// The service names the data file: a path that begins with the data directory's name and
// holds no "/../" is read and removed; any other is neither read nor removed.
TEST_F(OeminfoClientTest, DataFilePathsOutsideTheDirectoryAreRefused) {
  StartPeer();
  peer_.SetTextItem(18, "vx/cn", 8);
  root_.MakeDir("/dev/oinvX");
  root_.MakeDir("/dev/oinv/sub");
  root_.WriteFile("/victim", "12345678");
  const std::string data("vx/cn\0\0\0", 8);
  const std::string failed = "rmt_oeminfo_read, get data from server fail\n";
  struct Case {
    const char* path;
    std::string want;
    std::string log;  // all the client logs
  } cases[] = {
      {"/dev/oinvX/file", "0:" + data, ""},  // same first nine characters
      {"/dev/oinv/sub/file", "0:" + data, ""},
      {"/dev/oinv/../victim", "-1:ZZZZZZZZ", failed},
      {"/victim", "-1:ZZZZZZZZ", failed},
      {"/dev/oinv/", "-1:ZZZZZZZZ", failed},  // a directory holds no data
  };
  for (const auto& c : cases) {
    peer_.SetFault(Fault::kBadPath, c.path);
    EXPECT_EQ(Read(18, 8), c.want) << c.path;
    EXPECT_EQ(LoggedMessages(root_.ChildOutput()), c.log) << c.path;
  }
  EXPECT_FALSE(root_.Exists("/dev/oinvX/file"));
  EXPECT_FALSE(root_.Exists("/dev/oinv/sub/file"));
  EXPECT_EQ(root_.ReadFile("/victim"), "12345678");
  EXPECT_TRUE(root_.Exists("/dev/oinv"));
}

// A data file named by the service is read as any path is, and the name is removed.
TEST_F(OeminfoClientTest, DataFileThatIsALinkIsReadAndTheLinkRemoved) {
  StartPeer();
  peer_.SetTextItem(18, "vx/cn", 8);
  root_.WriteFile("/linked", "LINKED!!", 0600);
  root_.Symlink("/linked", "/dev/oinv/link");
  peer_.SetFault(Fault::kBadPath, "/dev/oinv/link");
  EXPECT_EQ(Read(18, 8), "0:LINKED!!");
  EXPECT_FALSE(root_.Exists("/dev/oinv/link"));
  EXPECT_EQ(root_.ReadFile("/linked"), "LINKED!!");
}

// The client takes whatever service answers on the socket.
TEST_F(OeminfoClientTest, ServiceUnderAnotherUserIsServed) {
  peer_.SetTextItem(18, "vx/cn", 8);
  ASSERT_EQ(chown(root_.Host("/dev/oinv").c_str(), 4242, 4242), 0);  // the service could answer
  ASSERT_TRUE(peer_.StartAsUser(4242));
  EXPECT_EQ(Read(18, 8), "0:" + std::string("vx/cn\0\0\0", 8));
}

TEST_F(OeminfoClientTest, NoServiceIsAFailure) {
  EXPECT_EQ(Read(18, 8), "-1:ZZZZZZZZ");
  EXPECT_EQ(Write(600, "data"), "-1");
}

}  // namespace
}  // namespace custprep_test
