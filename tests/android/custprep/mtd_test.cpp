// Bootloader message writer and the MTD layer, on a simulated NAND and a file as eMMC.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "custprep/bootloader_msg.h"
#include "custprep/mtd.h"
#include "fake_nand.h"

namespace custprep_test {
namespace {

// Drives the MTD layer and write_misc_message on FakeNand, which is told which blocks are bad,
// spoil writes or fail ECC, and whose contents are compared afterwards. The block tests load the
// partition table, look up a partition, then open, transfer and close. The message tests instead
// put one record into the global g_volume_table, whose fs_type selects the MTD or the eMMC way of
// writing. The last two tests check find_volume, the lookup by mount point, on its own. Messages
// printed to stdout and stderr are captured, since some outcomes differ only there.
constexpr uint32_t kErase = 4096;
constexpr uint32_t kPage = 512;

std::string Pattern(char c, size_t n) { return std::string(n, c); }

class MtdTest : public ::testing::Test {
 protected:
  // The table is a global that outlives a test; a zero count empties it, so no test finds the
  // record of another.
  void SetUp() override { g_volume_table.count = 0; }
  void TearDown() override { g_volume_table.count = 0; }

  // Loads the table and writes `data` from the start of the "misc" partition of the
  // NAND in use.
  int WriteAll(const std::string& data) {
    // The setup steps have codes of their own, so a failure shows whether loading, lookup or
    // opening went wrong; -1 is left for the write and the close.
    if (mtd_load_partitions() < 1) return -100;
    const MtdPartitionRecord* p = mtd_partition_by_name("misc");
    if (p == nullptr) return -101;
    MtdWriteContext* ctx = mtd_open_write(p);
    if (ctx == nullptr) return -102;
    ssize_t n = mtd_write(ctx, data.data(), data.size());
    // Closed even after a short write, and the result counts: a last partial block is padded and
    // written only here, so mtd_write may take all the bytes before a failure shows.
    int closed = mtd_close_write(ctx);
    return n == static_cast<ssize_t>(data.size()) && closed == 0 ? 0 : -1;
  }

  void UseVolume(const char* device, const char* fs_type) {
    // Record 0 is rebuilt from zeros and becomes the whole table. For "mtd" the device is a
    // partition name, for "emmc" a path.
    VolumeRecord& v = g_volume_table.records[0];
    memset(&v, 0, sizeof(v));
    snprintf(v.blk_device, sizeof(v.blk_device), "%s", device);
    snprintf(v.mount_point, sizeof(v.mount_point), "/misc");
    snprintf(v.fs_type, sizeof(v.fs_type), "%s", fs_type);
    g_volume_table.count = 1;
  }
};

TEST_F(MtdTest, PartitionTableFromProcMtd) {
  FakeNand nand(3, 4 * kErase, kErase, kPage);
  // Sizes are hexadecimal, and a name is all that stands between the quotes, spaces included. Of
  // the five entries mtd40 and mtd-1 are refused for their numbers and not counted, which leaves
  // 3.
  nand.SetProcMtd(
      "dev:    size   erasesize  name\n"
      "mtd0: 00100000 00020000 \"boot\"\n"
      "mtd3: 00004000 00001000 \"misc area\"\n"
      "mtd40: 00100000 00020000 \"beyond\"\n"
      "mtd-1: 00100000 00020000 \"negative\"\n"
      "mtd5: 00100000 00020000 \"" + std::string(70, 'n') + "\"\n");
  EXPECT_EQ(mtd_load_partitions(), 3);
  const MtdPartitionRecord* misc = mtd_partition_by_name("misc area");
  ASSERT_NE(misc, nullptr);
  EXPECT_EQ(misc->device_index, 3);
  EXPECT_EQ(misc->size, 0x4000u);
  EXPECT_EQ(misc->erase_size, 0x1000u);
  ASSERT_NE(mtd_partition_by_name("boot"), nullptr);
  EXPECT_EQ(mtd_partition_by_name("boot")->device_index, 0);
  // The 70-character name is found by its first 63 characters.
  EXPECT_NE(mtd_partition_by_name(std::string(63, 'n').c_str()), nullptr);
  // Free slots and refused numbers never match.
  for (const char* name : {"beyond", "negative", "", "dev:", "nothing"}) {
    EXPECT_EQ(mtd_partition_by_name(name), nullptr) << name;
  }

  nand.SetProcMtd("dev:    size   erasesize  name\nmtd1: 00004000 00001000 \"other\"\n");
  // A second load replaces the table instead of adding to it: the count is 1, not 4, and the old
  // names are gone.
  EXPECT_EQ(mtd_load_partitions(), 1);
  EXPECT_EQ(mtd_partition_by_name("boot"), nullptr);
  EXPECT_NE(mtd_partition_by_name("other"), nullptr);
}

TEST_F(MtdTest, WriteSkipsBadAndFailingBlocks) {
  // `corrupt` says how many writes a block spoils. After one, a retry in the same block succeeds;
  // after two, the block is given up and the data goes to the next. In the last case blocks 0 and
  // 1 are bad and 2 fails twice, so the data lands in 3, and the skipped address is 2 * 4096 =
  // 0x2000. If the NAND cannot answer the bad-block query, the block is used as a good one.
  struct Case {
    const char* what;
    std::set<uint32_t> bad;
    std::map<uint32_t, int> corrupt;
    bool unsupported;
    uint32_t landed_in;  // block holding the data
    const char* output;
  } cases[] = {
      {"good", {}, {}, false, 0, "mtd: successfully wrote block at 0\n"},
      {"bad block", {0}, {}, false, 1, "mtd: successfully wrote block at 1000\n"},
      {"verify fails once", {}, {{0, 1}}, false, 0, "mtd: wrote block after 1 retries\n"},
      {"verify fails twice", {}, {{0, 2}}, false, 1, "mtd: skipping write block at 0x00000000\n"},
      {"bad query unsupported", {}, {}, true, 0, "mtd: successfully wrote block at 0\n"},
      {"two bad, one failing", {0, 1}, {{2, 2}}, false, 3, "mtd: skipping write block at 0x00002000\n"},
  };
  // Exactly one erase block, so no padding takes part in the comparison.
  std::string data = Pattern('D', kErase);
  for (const auto& c : cases) {
    FakeNand nand(2, 4 * kErase, kErase, kPage);
    nand.bad_blocks = c.bad;
    nand.corrupt_writes = c.corrupt;
    nand.bad_block_query_unsupported = c.unsupported;
    nand.Fill(0, Pattern('o', kErase));  // old content of block 0
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_EQ(WriteAll(data), 0) << c.what;
    std::string out = testing::internal::GetCapturedStdout();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(out.find(c.output), std::string::npos) << c.what << "\n" << out;
    EXPECT_EQ(nand.Contents().substr(c.landed_in * kErase, kErase), data) << c.what;
    for (uint32_t b : c.bad) {
      // A bad block must not even be erased, since an erase can wipe the mark that says it is bad.
      // For block 0 the old content has to be intact as well.
      EXPECT_EQ(nand.erase_count[b], 0) << c.what << ": bad block " << b << " erased";
      if (b == 0) {
        EXPECT_EQ(nand.Contents().substr(0, kErase), Pattern('o', kErase)) << c.what;
      }
      EXPECT_NE(err.find("mtd: not writing bad block"), std::string::npos) << c.what;
    }
  }
}

TEST_F(MtdTest, WriteFailsWhenNoGoodBlockIsLeft) {
  FakeNand nand(2, 2 * kErase, kErase, kPage);
  nand.bad_blocks = {0};
  // Block 0 is bad and block 1 spoils both attempts, so with only two blocks in the partition the
  // data has nowhere to go.
  nand.corrupt_writes = {{1, 2}};
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  EXPECT_EQ(WriteAll(Pattern('D', kErase)), -1);
  testing::internal::GetCapturedStdout();
  testing::internal::GetCapturedStderr();
}

TEST_F(MtdTest, PartialBlockIsPaddedWithZerosAtClose) {
  FakeNand nand(2, 4 * kErase, kErase, kPage);
  testing::internal::CaptureStdout();
  // These 1536 bytes do not fill a block of 4096, so the other 2560 come out as zeros, not as the
  // 0xff of erased flash.
  std::string data = Pattern('p', 3 * kPage);
  EXPECT_EQ(WriteAll(data), 0);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(nand.Contents().substr(0, kErase), data + std::string(kErase - 3 * kPage, '\0'));
}

TEST_F(MtdTest, ReadSkipsBadAndEccFailedBlocks) {
  // Blocks 0 and 1 hold different letters, so the letter read tells which block served the
  // request: 'b' means that block 0 was passed over.
  struct Case {
    const char* what;
    std::set<uint32_t> bad;
    std::set<uint32_t> ecc;
    bool unsupported;
    char want;
  } cases[] = {
      {"good", {}, {}, false, 'a'},
      {"bad block", {0}, {}, false, 'b'},
      {"ecc failure", {}, {0}, false, 'b'},
      {"bad query unsupported", {}, {}, true, 'a'},
  };
  for (const auto& c : cases) {
    FakeNand nand(2, 4 * kErase, kErase, kPage);
    nand.Fill(0, Pattern('a', kErase));
    nand.Fill(kErase, Pattern('b', kErase));
    nand.bad_blocks = c.bad;
    nand.ecc_failed_blocks = c.ecc;
    nand.bad_block_query_unsupported = c.unsupported;
    ASSERT_EQ(mtd_load_partitions(), 1);
    MtdReadContext* ctx = mtd_open_read(mtd_partition_by_name("misc"));
    ASSERT_NE(ctx, nullptr);
    std::string buf(100, '\0');
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    // A skipped block does not shorten the read: the full 100 bytes come from the next one.
    EXPECT_EQ(mtd_read(ctx, &buf[0], buf.size()), 100) << c.what;
    testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    mtd_close_read(ctx);
    EXPECT_EQ(buf, Pattern(c.want, 100)) << c.what;
  }
}

TEST_F(MtdTest, MiscMessageOnMtdGoesIntoTheSecondPage) {
  // Four pages of 2048 bytes make one erase block of 8192. Flash is erased by whole blocks, so
  // what surrounds the message survives only if it is read first and written back with it. That
  // holds for the first three pages; the fourth is not kept and comes out as zeros.
  FakeNand nand(2, 4 * kErase, 2048 * 4, 2048);
  nand.Fill(0, Pattern('1', 2048) + Pattern('2', 2048) + Pattern('3', 2048) + Pattern('4', 2048));
  UseVolume("misc", "mtd");
  BootloaderMessage msg;
  memset(&msg, 0, sizeof(msg));
  strcpy(msg.command, "boot-recovery");
  testing::internal::CaptureStdout();
  EXPECT_EQ(write_misc_message(&msg), 0);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("I:Set boot command \"boot-recovery\"\n"), std::string::npos) << out;
  std::string flash = nand.Contents();
  EXPECT_EQ(flash.substr(0, 2048), Pattern('1', 2048));
  EXPECT_EQ(flash.substr(2048, sizeof(msg)), std::string(reinterpret_cast<char*>(&msg), sizeof(msg)));
  // Within the second page, too, only the message's own bytes change.
  EXPECT_EQ(flash.substr(2048 + sizeof(msg), 2048 - sizeof(msg)), Pattern('2', 2048 - sizeof(msg)));
  EXPECT_EQ(flash.substr(4096, 2048), Pattern('3', 2048));
  EXPECT_EQ(flash.substr(6144, 2048), std::string(2048, '\0')) << "rest of the erase block padded";
}

// The command reported after an MTD write is the message's terminated text, whatever its
// length; erased flash is no command.
TEST_F(MtdTest, MiscMessageOnMtdReportsTheWholeCommand) {
  const std::string long_command = "boot-recovery\n--wipe_data\n--locale=en_US\n" + std::string(60, 'x');
  struct Case {
    const char* what;
    std::string text;  // from the message's first byte, terminated unless it fills it
    std::string reported;
  } cases[] = {
      {"short", "boot-recovery", "boot-recovery"},
      {"exactly 32", std::string(32, 'c'), std::string(32, 'c')},
      {"longer than 32", long_command, long_command},
      {"erased flash", "\xff" + std::string(40, 'x'), ""},
      // No terminator anywhere: the report stops at the message's end.
      {"unterminated", std::string(sizeof(BootloaderMessage), 'u'), std::string(sizeof(BootloaderMessage), 'u')},
  };
  for (const auto& c : cases) {
    FakeNand nand(2, 4 * kErase, 2048 * 4, 2048);
    UseVolume("misc", "mtd");
    BootloaderMessage msg;
    memset(&msg, 0, sizeof(msg));
    // Copied from the message's first byte and not into `command`, since a text may be as long as
    // the whole message. The zeros of the memset terminate the shorter ones.
    memcpy(reinterpret_cast<char*>(&msg), c.text.data(), c.text.size());
    testing::internal::CaptureStdout();
    EXPECT_EQ(write_misc_message(&msg), 0) << c.what;
    std::string out = testing::internal::GetCapturedStdout();
    // The closing quote and the newline belong to the search text, so a command that is cut short
    // or runs on does not match.
    EXPECT_NE(out.find("I:Set boot command \"" + c.reported + "\"\n"), std::string::npos) << c.what << "\n" << out;
  }
}

TEST_F(MtdTest, MiscMessageFitsWithSmallPages) {
  FakeNand nand(2, 4 * kErase, kErase, kPage);
  UseVolume("misc", "mtd");
  BootloaderMessage msg;
  // A nonzero fill, so that padding zeros cannot pass for message bytes. The message starts one
  // page in, which is byte 512 here and 2048 above.
  memset(&msg, 0x42, sizeof(msg));
  testing::internal::CaptureStdout();
  EXPECT_EQ(write_misc_message(&msg), 0);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(nand.Contents().substr(kPage, sizeof(msg)), std::string(sizeof(msg), 0x42));
}

TEST_F(MtdTest, MiscMessageOnEmmcAndLookupFailures) {
  char path[] = "/tmp/misc_emmc.XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  // Only the name is needed from here on: write_misc_message gets the path from the volume record.
  close(fd);
  BootloaderMessage msg;
  memset(&msg, 0, sizeof(msg));
  strcpy(msg.command, "boot-recovery");

  UseVolume(path, "emmc");
  testing::internal::CaptureStdout();
  EXPECT_EQ(write_misc_message(&msg), 0);
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  // On eMMC the message starts at byte 0, without the one-page offset used on MTD, and nothing
  // follows it.
  EXPECT_EQ(ss.str(), std::string(reinterpret_cast<char*>(&msg), sizeof(msg)));

  // An unknown type and a missing volume both give -1, and only their messages tell them apart.
  // The capture has run since the first call, so `out` holds the output of all three.
  UseVolume(path, "ext4");
  EXPECT_EQ(write_misc_message(&msg), -1);
  g_volume_table.count = 0;
  EXPECT_EQ(write_misc_message(&msg), -1);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("unknown misc partition fs_type \"ext4\"\n"), std::string::npos) << out;
  EXPECT_NE(out.find("Cannot load volume /misc!\n"), std::string::npos) << out;
  unlink(path);
}

TEST_F(MtdTest, FindVolumeMatchesWholePathComponents) {
  UseVolume("/dev/block/misc", "emmc");
  // A match has to end at the end of the path or at a slash. "/miscellaneous" begins with all of
  // "/misc" but goes on with 'e', and "/mis" is shorter than the mount point.
  EXPECT_NE(find_volume(&g_volume_table, "/misc"), nullptr);
  EXPECT_NE(find_volume(&g_volume_table, "/misc/sub"), nullptr);
  EXPECT_EQ(find_volume(&g_volume_table, "/miscellaneous"), nullptr);
  EXPECT_EQ(find_volume(&g_volume_table, "/mis"), nullptr);
}

// The first record whose mount point is a whole-component prefix of the path wins, an
// empty mount point (a prefix of every absolute path) included.
TEST_F(MtdTest, FindVolumeTakesTheFirstRecordWhoseMountPointIsAPrefix) {
  static VolumeTable table;
  // Static storage is zeroed only once per process, so this gives an empty table again when the
  // test is repeated in one run.
  memset(&table, 0, sizeof(table));
  table.count = 2;
  strcpy(table.records[0].blk_device, "/dev/block/root");
  strcpy(table.records[0].mount_point, "");
  strcpy(table.records[0].fs_type, "emmc");
  strcpy(table.records[1].blk_device, "/dev/block/misc");
  strcpy(table.records[1].mount_point, "/misc");
  strcpy(table.records[1].fs_type, "emmc");
  // "/misc" in the second record is the longer match, yet the first wins: order decides, not
  // length, so a record with an empty mount point hides those after it for absolute paths.
  EXPECT_EQ(find_volume(&table, "/misc"), &table.records[0]);
  table.records[0].mount_point[0] = 'x';  // "x" is no prefix of "/misc"
  EXPECT_EQ(find_volume(&table, "/misc"), &table.records[1]);
}

}  // namespace
}  // namespace custprep_test
