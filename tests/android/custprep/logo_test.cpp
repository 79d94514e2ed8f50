// Boot logo update: logo file formats, bounds, and where the files are found.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "custprep/cust_logo.h"
#include "oeminfo_peer.h"
#include "test_root.h"

namespace custprep_test {
namespace {

using oeminfo_peer::OeminfoPeer;

void PutU32(std::string& s, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>((v >> (8 * i)) & 0xff);
}

// A logo image as the new format carries it: its own small header (the second word minus
// the third is its length) and a body.
std::string LogoImage(char fill, size_t len) {
  // The header words overwrite the fill in bytes 0 to 11, so len has to be at least 12.
  std::string img(len, fill);
  PutU32(img, 0, 0x4f474f4c);
  PutU32(img, 4, static_cast<uint32_t>(len));
  PutU32(img, 8, 0);
  return img;
}

struct LogoEntry {
  uint32_t item;
  std::string data;
};

// A new-format logo file ("ver 2.01") holding the logos one after the other.
// `count` is the count word; by default the number of logos.
std::string NewFormatFile(const std::vector<LogoEntry>& logos, std::optional<int> count = std::nullopt) {
  // The header is four tables of 20 words, at 0 (file offset), 80 and 160 (their difference is the
  // length) and 240 (item number), then the count at 320 and the version text at 324 to 331. Slots
  // without a logo stay zero.
  std::string file(332, '\0');
  PutU32(file, 320, static_cast<uint32_t>(count.value_or(static_cast<int>(logos.size()))));
  memcpy(&file[324], "ver 2.01", 8);
  // A 21st entry would put its offset at byte 80, over the first word of the next table.
  for (size_t i = 0; i < logos.size() && i < 20; ++i) {
    // The size before the append is where this logo starts: two 64-byte logos land at 332 and 396.
    PutU32(file, 4 * i, static_cast<uint32_t>(file.size()));
    // A 64-byte logo gets 164 here and 100 below, so code that took this word alone as the length
    // would read too far.
    PutU32(file, 80 + 4 * i, static_cast<uint32_t>(logos[i].data.size()) + 100);
    PutU32(file, 160 + 4 * i, 100);
    PutU32(file, 240 + 4 * i, logos[i].item);
    file += logos[i].data;
  }
  return file;
}

std::vector<uint8_t> Bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

class LogoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!RunningAsRoot()) GTEST_SKIP() << "needs root (chroot)";
    ASSERT_TRUE(peer_.Start());
  }
  int Update(const std::string& path) {
    std::string r = root_.RunInRoot([&] { return std::to_string(do_update_logo(path.c_str())); });
    // std::stoi would throw on the crash text, and 1000 matches neither result the tests expect, 0
    // or -1.
    return r == "<crashed>" ? 1000 : std::stoi(r);
  }
  std::string Item(uint32_t item) {
    std::vector<uint8_t> d;
    // A missing item must not look like an empty one: the zero-length logo below is stored as "".
    return peer_.GetItem(item, &d) ? std::string(d.begin(), d.end()) : "<none>";
  }
  int Writes() {
    int n = 0;
    for (const auto& r : peer_.Requests()) n += r.operation == 1;
    return n;
  }
  TestRoot root_;
  // Has to stay after root_, whose directory it takes: members are constructed in this order and
  // destroyed in reverse.
  OeminfoPeer peer_{root_.root()};
};

TEST_F(LogoTest, OldFormatIsWrittenOnceAsItem351) {
  std::string logo(200, 'L');  // shorter than a new-format header: the whole file is one logo
  root_.WriteFile("/logo.mbn", logo);
  peer_.SetItem(351, Bytes(std::string(200, 'o')));
  EXPECT_EQ(Update("/logo.mbn"), 0);
  EXPECT_EQ(Item(351), logo);
  EXPECT_EQ(Update("/logo.mbn"), 0);
  // The first update writes because the stored bytes differ; the second finds the result of the
  // first and adds no write.
  EXPECT_EQ(Writes(), 1);
  EXPECT_NE(root_.Log().find("I:logo type is 351, the logo is the same.\n"), std::string::npos);
}

TEST_F(LogoTest, NewFormatWritesAllLogosWhenOneDiffers) {
  std::string a = LogoImage('a', 64);
  std::string b = LogoImage('b', 64);
  root_.WriteFile("/logo.mbn", NewFormatFile({{351, a}, {352, b}}));
  peer_.SetItem(351, Bytes(a));
  peer_.SetItem(352, Bytes(b));
  EXPECT_EQ(Update("/logo.mbn"), 0);
  EXPECT_EQ(Writes(), 0) << "all equal: nothing written";

  peer_.SetItem(352, Bytes(LogoImage('x', 64)));
  EXPECT_EQ(Update("/logo.mbn"), 0);
  // Only 352 differs, yet 351 is written with it, hence 2 and not 1.
  EXPECT_EQ(Writes(), 2);
  EXPECT_EQ(Item(351), a);
  EXPECT_EQ(Item(352), b);
  EXPECT_NE(root_.Log().find("I:do_update_logo[222] there are 2 logos in oemlogo!\n"), std::string::npos);
}

// A later logo longer than the first that differs from the store only past the first
// logo's length is still a changed logo: it is written, not reported as the same.
TEST_F(LogoTest, EachLogoIsComparedOverItsOwnLength) {
  std::string a = LogoImage('a', 64);
  std::string b = LogoImage('b', 128);
  std::string stored_b = b;
  // Bytes 0 to 63 still match, so a comparison cut to the first logo's 64 bytes would call this
  // one unchanged.
  for (size_t i = 64; i < 128; ++i) stored_b[i] = 'x';
  root_.WriteFile("/logo.mbn", NewFormatFile({{351, a}, {352, b}}));
  peer_.SetItem(351, Bytes(a));
  peer_.SetItem(352, Bytes(stored_b));
  EXPECT_EQ(Update("/logo.mbn"), 0);
  EXPECT_EQ(Item(352), b);
  EXPECT_EQ(root_.Log().find("I:Don't need to update logo!\n"), std::string::npos) << root_.Log();
}

TEST_F(LogoTest, NewFormatLogoCounts) {
  std::vector<LogoEntry> logos;
  // None of these items is in the service, and an unreadable item counts as different, so a logo
  // that the update did reach would show in the write count at the end.
  for (uint32_t i = 0; i < 20; ++i) logos.push_back({400 + i, LogoImage(static_cast<char>('a' + i), 40)});
  // The count is taken as signed: -3 is in the file as 0xfffffffd and still means nothing to do,
  // while 21, one above the table size, is an error.
  struct Case {
    int count;
    int rc;
    const char* log;
  } cases[] = {
      {0, 0, "I:Don't need to update logo!\n"},
      {-3, 0, "I:Don't need to update logo!\n"},
      {21, -1, "E:do_update_logo[225]logo number error!\n"},
  };
  for (const auto& c : cases) {
    root_.WriteFile("/logo.mbn", NewFormatFile(logos, c.count));
    EXPECT_EQ(Update("/logo.mbn"), c.rc) << c.count;
    EXPECT_NE(root_.Log().find(c.log), std::string::npos) << c.count;
  }
  EXPECT_EQ(Writes(), 0);
}

// Offsets and lengths come from the file: none may reach outside it. The logos are
// written in order up to the first one that does; those before it stay written.
TEST_F(LogoTest, MalformedNewFormatFilesStopAtTheBadLogo) {
  std::string a = LogoImage('a', 64);
  std::string b = LogoImage('b', 64);
  std::string good = NewFormatFile({{351, a}, {352, b}});
  // The good file is 460 bytes, with logos at 332 and 396. Word 4 is the second offset; 84 minus
  // 164 is the second length. So 165 - 100 = 65 bytes from 396 end at 461, one past the file; 164
  // - 200 is -36; 164 - 164 is an empty logo, which is stored. Offset 0xfffffff0 plus 64 wraps to
  // 0x30 in 32 bits, so a check of the sum alone would accept it. A first offset of 456 leaves 4
  // bytes, fewer than the 12-byte logo header.
  struct Case {
    const char* what;
    size_t at;
    uint32_t value;
    int rc;
    const char* item351;
    const char* item352;
  } cases[] = {
      {"second offset past the end", 4, static_cast<uint32_t>(good.size()), -1, "a", "<none>"},
      {"second offset wraps", 4, 0xfffffff0u, -1, "a", "<none>"},
      {"second length past the end", 84, 100 + 65, -1, "a", "<none>"},
      {"second length negative", 164, 200, -1, "a", "<none>"},
      {"second length zero", 164, 164, 0, "a", ""},
      {"first offset leaves no logo header", 0, static_cast<uint32_t>(good.size() - 4), -1, "<none>", "<none>"},
  };
  for (const auto& c : cases) {
    std::string file = good;
    PutU32(file, c.at, c.value);
    root_.WriteFile("/logo.mbn", file);
    peer_.RemoveItem(351);  // unreadable: counts as different
    peer_.RemoveItem(352);
    EXPECT_EQ(Update("/logo.mbn"), c.rc) << c.what;
    // "a" in the table stands for the whole first image; other texts are compared as they are.
    EXPECT_EQ(Item(351), std::string(c.item351) == "a" ? a : c.item351) << c.what;
    EXPECT_EQ(Item(352), c.item352) << c.what;
  }
}

TEST_F(LogoTest, EmptyOrMissingFileFails) {
  root_.WriteFile("/empty.mbn", "");
  peer_.SetItem(351, Bytes("stored"));
  EXPECT_EQ(Update("/empty.mbn"), -1);
  EXPECT_EQ(Update("/missing.mbn"), -1);
  EXPECT_EQ(Item(351), "stored");
}

TEST_F(LogoTest, ConfigurationDirectoriesWinAndTheLastListedFirst) {
  // The list is searched from its end and a directory without the file is passed over, so
  // "/p1:/p2" with nothing in /p2 gives /p1. A directory that is not listed is not searched, as
  // the last case shows.
  struct Case {
    const char* env;  // CUST_POLICY_DIRS, null for unset
    std::vector<std::string> present;
    std::string want;  // "-1" for none
  } cases[] = {
      {"/p1:/p2:", {"/p1/logo/oemlogo.mbn", "/p2/logo/oemlogo.mbn"}, "/p2/logo/oemlogo.mbn"},
      {"/p1:/p2", {"/p1/logo/oemlogo.mbn", "/data/cust/logo/oemlogo.mbn"}, "/p1/logo/oemlogo.mbn"},
      {nullptr, {"/vendor/etc/logo/oemlogo.mbn", "/cust_spec/logo/oemlogo.mbn"}, "/cust_spec/logo/oemlogo.mbn"},
      {"/p1", {"/p2/logo/oemlogo.mbn"}, "-1"},
  };
  for (const auto& c : cases) {
    // A fresh root for each case keeps the files of one from being found in the next.
    TestRoot root;
    for (const auto& f : c.present) root.WriteFile(f, "logo");
    const char* env = c.env;
    std::string got = root.RunInRoot([env] {
      if (env != nullptr) setenv(CUST_POLICY_DIRS_ENV, env, 1);
      char out[256] = {};
      int rc = find_logo_in_cfg_dirs("oemlogo.mbn", out);
      return rc == 0 ? std::string(out) : std::to_string(rc);
    });
    EXPECT_EQ(got, c.want) << (c.env ? c.env : "(default)");
  }
}

TEST_F(LogoTest, BuiltInTablePriority) {
  // Each later case drops the winner of the one before, which shows the whole order down to -1
  // when no file is left.
  struct Case {
    std::vector<std::string> present;
    std::string want;
  } cases[] = {
      {{"/system/media/logo/oemlogo.mbn", "/cust/preinstalled/public/logo/oemlogo.mbn",
        "/data/cust/logo/oemlogo.mbn"},
       "/data/cust/logo/oemlogo.mbn"},
      {{"/system/media/logo/oemlogo.mbn", "/cust/preinstalled/public/logo/oemlogo.mbn"},
       "/cust/preinstalled/public/logo/oemlogo.mbn"},
      {{"/system/media/logo/oemlogo.mbn"}, "/system/media/logo/oemlogo.mbn"},
      {{}, "-1"},
  };
  for (const auto& c : cases) {
    TestRoot root;
    for (const auto& f : c.present) root.WriteFile(f, "logo");
    std::string got = root.RunInRoot([] {
      char out[256] = {};
      int rc = find_logo_in_logo_table(normal_logo, out);
      return rc == 0 ? std::string(out) : std::to_string(rc);
    });
    EXPECT_EQ(got, c.want);
  }
}

TEST_F(LogoTest, MissingBootLogoFailsMissingChargeLogoDoesNot) {
  std::string run = root_.RunInRoot([] { return std::to_string(cust_update_logo()); });
  EXPECT_NE(run, "0");
  EXPECT_NE(root_.Log().find("I:normal logo path get FAIL!\n"), std::string::npos);

  // 100 bytes are fewer than the 332 of a new-format header, so the file is taken whole as item
  // 351.
  root_.WriteFile("/system/media/logo/oemlogo.mbn", std::string(100, 'n'));
  run = root_.RunInRoot([] { return std::to_string(cust_update_logo()); });
  EXPECT_EQ(run, "0");
  EXPECT_EQ(Item(351), std::string(100, 'n'));
  EXPECT_NE(root_.Log().find("I:charge logo path get FAIL. This is normal"), std::string::npos);
}

}  // namespace
}  // namespace custprep_test
