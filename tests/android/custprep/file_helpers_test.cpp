// File helpers and run log, run inside a private root (they log to /log/cust.log).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "custprep/cust_file.h"
#include "test_root.h"

namespace custprep_test {
namespace {

// As the checks below show, 0755 goes to created directories, 0644 to copied files, and 1023 is
// both owner and group.
const FileOwnerModes kCopyModes = {0755, 0644, 1023, 1023};

// GoogleTest builds a new fixture for each test, so each starts with its own root_ and its own run
// log. A skip in SetUp also keeps the test body from running.
class FileHelpersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!RunningAsRoot()) GTEST_SKIP() << "needs root (chroot, chown)";
  }
  // The helper's int travels back as decimal text because RunInRoot hands back a string; that is
  // why results are compared with "0" and "-1".
  std::string Run(const std::function<int()>& fn) {
    return root_.RunInRoot([&] { return std::to_string(fn()); });
  }
  TestRoot root_;
};

TEST_F(FileHelpersTest, MakeParentDirsCreatesAllButTheLastComponent) {
  EXPECT_EQ(Run([] { return make_parent_dirs("/data/new/a/Music", &kCopyModes); }), "0");
  for (const char* dir : {"/data/new", "/data/new/a"}) {
    struct stat st = root_.Stat(dir);
    EXPECT_TRUE(S_ISDIR(st.st_mode)) << dir;
    // The mask keeps the permission, set-id and sticky bits and drops the file type, so a stray
    // special bit would fail the comparison too.
    EXPECT_EQ(st.st_mode & 07777, 0755u) << dir;
    EXPECT_EQ(st.st_uid, 1023u) << dir;
    EXPECT_EQ(st.st_gid, 1023u) << dir;
  }
  EXPECT_FALSE(root_.Exists("/data/new/a/Music"));

  // A path without a leading '/' is refused outright, with an error return and a log line.
  EXPECT_EQ(Run([] { return make_parent_dirs("data/rel/x", &kCopyModes); }), "-1");
  EXPECT_NE(root_.Log().find("E:path is incorrect!\n"), std::string::npos);
}

// Covers a link inside a deleted tree and a link given as the path itself. Both point at /outside,
// whose file must survive, and a path that does not exist counts as deleted.
TEST_F(FileHelpersTest, DeletePathRemovesTreesAndLinksButNothingBehindLinks) {
  root_.WriteFile("/outside/keep.txt", "keep");
  root_.WriteFile("/data/facapp/a/b/c.txt", "x");
  root_.WriteFile("/data/facapp/top.txt", "y");
  root_.Symlink("/outside", "/data/facapp/a/to_outside");
  root_.Symlink("/outside/keep.txt", "/data/lnk");

  EXPECT_EQ(Run([] { return delete_path("/data/facapp"); }), "0");
  EXPECT_EQ(Run([] { return delete_path("/data/lnk"); }), "0");
  EXPECT_EQ(Run([] { return delete_path("/data/missing/x"); }), "0");
  EXPECT_FALSE(root_.Exists("/data/facapp"));
  EXPECT_FALSE(root_.Exists("/data/lnk"));
  EXPECT_EQ(root_.ReadFile("/outside/keep.txt"), "keep");
}

// A path whose own status cannot be read is gone (success, nothing touched); a directory
// named with a trailing '/' is deleted like one without. A link on the way is followed
// like any directory of the path; a link at its end is removed, not followed.
TEST_F(FileHelpersTest, DeletePathTakesUnreadablePathsAsGoneAndTrailingSlashes) {
  root_.WriteFile("/data/plainfile", "plain");
  root_.WriteFile("/data/tree/a/b.txt", "b");
  root_.WriteFile("/data/tree/c.txt", "c");
  root_.WriteFile("/outside/x", "keep");
  root_.Symlink("/outside", "/data/lnkdir");
  root_.Symlink("/data/plainfile", "/data/lnkfile");
  // The cases share one tree and run in order: /data/lnkfile/x has to come before /data/lnkfile,
  // which removes the link the earlier case goes through.
  struct Case {
    const char* path;
    const char* want;
  } cases[] = {
      {"/data/plainfile/x", "0"},     // not a directory on the way
      {"/data/plainfile/", "0"},      // a file named as a directory
      {"/data/missing/", "0"},
      {"/data/lnkfile/x", "0"},       // through a link to a file: nothing there
      {"/data/lnkdir/missing", "0"},  // through a link, nothing there
      {"/data/lnkdir/x", "0"},        // through a link: deleted
      {"/data/lnkfile", "0"},         // the link itself
      {"/data/tree/", "0"},
  };
  for (const auto& c : cases) {
    std::string path = c.path;
    EXPECT_EQ(Run([&] { return delete_path(path.c_str()); }), c.want) << c.path;
  }
  // This file was named as a directory twice and was the target of the deleted link; none of these
  // may remove or change it.
  EXPECT_EQ(root_.ReadFile("/data/plainfile"), "plain");
  // Here the link was a middle component, so the file behind it is deleted while /outside and the
  // link itself stay.
  EXPECT_FALSE(root_.Exists("/outside/x"));
  EXPECT_TRUE(root_.Exists("/outside"));
  EXPECT_TRUE(root_.IsLink("/data/lnkdir"));
  EXPECT_FALSE(root_.Exists("/data/lnkfile"));
  EXPECT_FALSE(root_.Exists("/data/tree"));
}

// Links and empty directories in the source are passed over without failing the copy. An empty
// source also succeeds and leaves no destination directory behind, whereas a source that cannot be
// opened returns -1.
TEST_F(FileHelpersTest, CopyDirCopiesFilesAndDirectoriesOnly) {
  root_.WriteFile("/src/f1", "one");
  root_.WriteFile("/src/sub/f2", "two", 0600);
  root_.MakeDir("/src/empty");
  root_.WriteFile("/secret", "secret", 0600);
  root_.Symlink("/secret", "/src/link");
  root_.MakeDir("/src_empty");

  EXPECT_EQ(Run([] { return copy_dir("/src", "/data/media/0/dst", &kCopyModes); }), "0");
  EXPECT_EQ(Run([] { return copy_dir("/src_empty", "/data/media/0/none", &kCopyModes); }), "0");
  EXPECT_EQ(Run([] { return copy_dir("/no_such_dir", "/data/media/0/x", &kCopyModes); }), "-1");

  EXPECT_EQ(root_.ReadFile("/data/media/0/dst/f1"), "one");
  EXPECT_EQ(root_.ReadFile("/data/media/0/dst/sub/f2"), "two");
  for (const char* f : {"/data/media/0/dst/f1", "/data/media/0/dst/sub/f2"}) {
    struct stat st = root_.Stat(f);
    EXPECT_TRUE(S_ISREG(st.st_mode)) << f;
    // f2 has mode 0600 in the source, so 0644 here shows that the mode comes from kCopyModes and
    // not from the source file.
    EXPECT_EQ(st.st_mode & 07777, 0644u) << f;
    EXPECT_EQ(st.st_uid, 1023u) << f;
    EXPECT_EQ(st.st_gid, 1023u) << f;
  }
  EXPECT_FALSE(root_.Exists("/data/media/0/dst/empty"));
  EXPECT_FALSE(root_.Exists("/data/media/0/dst/link"));
  EXPECT_FALSE(root_.Exists("/data/media/0/none"));
  // The match stops at the comma, leaving the rest of the message free to vary.
  EXPECT_NE(root_.Log().find("E:open source dir /no_such_dir failed,"), std::string::npos);
}

// An entry whose destination path does not fit its 256-byte buffer is not copied to the
// cut path (another file); the copy fails as any failed entry copy does.
TEST_F(FileHelpersTest, CopyDirFailsOnAnEntryWhoseDestinationPathDoesNotFit) {
  const std::string name(200, 'n');                                 // "/s/<name>": 203 characters
  const std::string dst = "/data/media/0/" + std::string(60, 'd');  // "<dst>/<name>": 275 characters
  struct Case {
    const char* what;
    bool directory;
    const char* log;
  } cases[] = {
      {"file", false, "E:copy file fail, /s/"},
      {"directory", true, "E:copy dir fail, /s/"},
  };
  for (const auto& c : cases) {
    // A new root for each case, so that the log and destination of one cannot satisfy the checks
    // of the other.
    TestRoot root;
    if (c.directory) {
      // The long name is the directory here and the file inside it is short, so the failure arises
      // at the directory entry.
      root.WriteFile("/s/" + name + "/f", "payload");
    } else {
      root.WriteFile("/s/" + name, "payload");
    }
    root.MakeDir(dst);
    std::string got = root.RunInRoot([&] { return std::to_string(copy_dir("/s", dst.c_str(), &kCopyModes)); });
    EXPECT_EQ(got, "-1") << c.what;
    // A path cut to fit would keep 255 characters: 75 for the destination and its slash, then 180
    // of the 200 letters. An empty listing rules out a file or directory under such a shortened
    // name.
    EXPECT_TRUE(root.List(dst).empty()) << c.what;
    std::string log = root.Log();
    EXPECT_NE(log.find(std::string(c.log) + name + " -> " + dst + "/"), std::string::npos) << c.what << log;
    // The entry has to be reported as a failure, in line with the -1, and not as something passed
    // over.
    EXPECT_EQ(log.find("skip"), std::string::npos) << c.what << log;
  }
}

// Applications can write /data/media/0: links planted there must not let the copy write,
// chown or create anything elsewhere.
TEST_F(FileHelpersTest, CopyIntoAppStorageNeverFollowsPlantedLinks) {
  root_.WriteFile("/src/song.mp3", "new song");
  root_.WriteFile("/src/sub/clip.mp4", "clip");
  root_.WriteFile("/system_file", "system", 0600);
  root_.MakeDir("/system_dir", 0700);
  root_.MakeDir("/data/media/0/Music");
  root_.Symlink("/system_file", "/data/media/0/Music/song.mp3");  // file replaced by a link
  root_.Symlink("/system_dir", "/data/media/0/Music/sub");        // directory replaced by a link
  root_.Symlink("/system_dir", "/data/media/0/Movies");           // destination root is a link

  // A link at the final component is replaced by a regular file, so this copy succeeds. A link
  // standing for a parent directory or for the destination root makes the next two copies fail
  // instead.
  EXPECT_EQ(Run([] { return copy_file("/src/song.mp3", "/data/media/0/Music/song.mp3", &kCopyModes); }), "0");
  EXPECT_EQ(Run([] { return copy_file("/src/sub/clip.mp4", "/data/media/0/Music/sub/clip.mp4", &kCopyModes); }),
            "-1");
  EXPECT_EQ(Run([] { return copy_dir("/src", "/data/media/0/Movies", &kCopyModes); }), "-1");

  EXPECT_EQ(root_.ReadFile("/system_file"), "system");
  // Owner and mode are checked as well as contents, since a chown or chmod that followed the link
  // would change the target without touching its data.
  struct stat sys = root_.Stat("/system_file");
  EXPECT_EQ(sys.st_uid, 0u);
  EXPECT_EQ(sys.st_mode & 07777, 0600u);
  EXPECT_TRUE(root_.List("/system_dir").empty());
  EXPECT_FALSE(root_.IsLink("/data/media/0/Music/song.mp3"));
  EXPECT_EQ(root_.ReadFile("/data/media/0/Music/song.mp3"), "new song");
  // The failure comes from creating the parents: the link at Music/sub is not accepted as the
  // directory that the clip needs.
  EXPECT_NE(root_.Log().find("E:mkdir /data/media/0/Music/sub fail"), std::string::npos);
}

TEST_F(FileHelpersTest, LinkPathReplacesWhatStandsThere) {
  root_.WriteFile("/data/cust", "a file in the way");
  // The test never creates the targets, so a link may point at nothing; LinkTarget compares the
  // stored text. The three calls replace a file, replace a link, and create the missing parents
  // /data/deep/er.
  EXPECT_EQ(Run([] { return link_path("/cust/vx/cn", "/data/cust", &kCopyModes); }), "0");
  EXPECT_EQ(root_.LinkTarget("/data/cust"), "/cust/vx/cn");
  EXPECT_EQ(Run([] { return link_path("/cust/vx/uk", "/data/cust", &kCopyModes); }), "0");
  EXPECT_EQ(root_.LinkTarget("/data/cust"), "/cust/vx/uk");
  EXPECT_EQ(Run([] { return link_path("/x", "/data/deep/er/lnk", &kCopyModes); }), "0");
  EXPECT_EQ(root_.LinkTarget("/data/deep/er/lnk"), "/x");
  // Only a file or link is replaced: a directory in the way keeps its contents.
  root_.WriteFile("/data/dataapp/keep.apk", "apk");
  EXPECT_EQ(Run([] { return link_path("/cust/app", "/data/dataapp", &kCopyModes); }), "-1");
  EXPECT_EQ(root_.ReadFile("/data/dataapp/keep.apk"), "apk");
  // An empty target and an empty link path are refused separately, each with its own log line.
  EXPECT_EQ(Run([] { return link_path("", "/data/l", &kCopyModes); }), "-1");
  EXPECT_EQ(Run([] { return link_path("/x", "", &kCopyModes); }), "-1");
  std::string log = root_.Log();
  EXPECT_NE(log.find("E:src is empty!\n"), std::string::npos);
  EXPECT_NE(log.find("E:dst is empty!\n"), std::string::npos);
}

// Relative paths are taken from the working directory, and long paths (256 characters
// or more) are handled like short ones. Only make_parent_dirs wants an absolute path:
// the copy and the link log its refusal and go on in directories that exist.
TEST_F(FileHelpersTest, RelativeAndLongPathsAreHandled) {
  root_.WriteFile("/src/f", "file");
  root_.WriteFile("/data/rel/tree/a/b.txt", "b");
  root_.MakeDir("/data/out");
  // Starts at 10 characters and grows by 17 a turn, so it stops after 18 turns at 316, well past
  // 256 before any leaf name is added.
  std::string deep = "/data/long";
  while (deep.size() < 300) deep += "/0123456789abcdef";
  root_.WriteFile(deep + "/gone.txt", "x");
  struct Case {
    const char* what;
    std::function<int()> call;
    int want;
  } cases[] = {
      {"delete relative", [] { return delete_path("rel/tree"); }, 0},
      {"copy to relative", [] { return copy_file("/src/f", "out/f", &kCopyModes); }, 0},
      {"copy from relative", [] { return copy_file("../src/f", "/data/out/g", &kCopyModes); }, 0},
      {"copy to a relative path with a missing parent",
       [] { return copy_file("/src/f", "none/f", &kCopyModes); }, -1},
      {"link relative", [] { return link_path("/src/f", "out/lnk", &kCopyModes); }, 0},
      {"make parents long", [&] { return make_parent_dirs((deep + "/new/leaf").c_str(), &kCopyModes); }, 0},
      {"copy long", [&] { return copy_file("/src/f", (deep + "/new/copy").c_str(), &kCopyModes); }, 0},
      {"link long", [&] { return link_path("/src/f", (deep + "/new/lnk").c_str(), &kCopyModes); }, 0},
      {"delete long", [&] { return delete_path((deep + "/gone.txt").c_str()); }, 0},
  };
  // The cases build on one another in one root: the parents case creates the "new" directory under
  // the long path, and the copy and link cases then put their entries there.
  for (const auto& c : cases) {
    std::string got = root_.RunInRoot([&] {
      // Relative paths in the table start at /data, so "rel/tree" is /data/rel/tree and "../src/f"
      // is /src/f. The change is made inside the callback so that it applies within the private
      // root.
      if (chdir("/data") != 0) return std::string("no /data");
      return std::to_string(c.call());
    });
    EXPECT_EQ(got, std::to_string(c.want)) << c.what;
  }
  // Deleting a relative path removes the named tree and leaves its parent in place.
  EXPECT_FALSE(root_.Exists("/data/rel/tree"));
  EXPECT_TRUE(root_.Exists("/data/rel"));
  EXPECT_EQ(root_.ReadFile("/data/out/f"), "file");
  EXPECT_EQ(root_.ReadFile("/data/out/g"), "file");
  EXPECT_EQ(root_.LinkTarget("/data/out/lnk"), "/src/f");
  EXPECT_TRUE(S_ISDIR(root_.Stat(deep + "/new").st_mode));
  EXPECT_FALSE(root_.Exists(deep + "/new/leaf"));
  EXPECT_EQ(root_.ReadFile(deep + "/new/copy"), "file");
  EXPECT_EQ(root_.LinkTarget(deep + "/new/lnk"), "/src/f");
  EXPECT_FALSE(root_.Exists(deep + "/gone.txt"));
  std::string log = root_.Log();
  EXPECT_NE(log.find("E:path is incorrect!\n"), std::string::npos);
  // With no /data/none directory the copy still goes on after the refused parent step, and it is
  // the opening of the destination that fails.
  EXPECT_NE(log.find("E:open dst:none/f failed,"), std::string::npos);
}

// "." and ".." components name what they name on the way, and a copy's source is read
// through a link like any path.
TEST_F(FileHelpersTest, DotComponentsAndSourceLinksAreTakenAsTheyStand) {
  root_.WriteFile("/src/f", "file");
  root_.Symlink("/src/f", "/src/lnk");
  root_.WriteFile("/data/tree/gone.txt", "x");
  root_.MakeDir("/data/out");
  struct Case {
    const char* what;
    std::function<int()> call;
  } cases[] = {
      {"make parents through . and ..", [] { return make_parent_dirs("/data/./x/../y/leaf", &kCopyModes); }},
      {"copy through ..", [] { return copy_file("/src/f", "/data/out/../out2/f", &kCopyModes); }},
      {"copy from a link", [] { return copy_file("/src/lnk", "/data/out/g", &kCopyModes); }},
      {"link through .", [] { return link_path("/t", "/data/./lnk", &kCopyModes); }},
      {"delete through ..", [] { return delete_path("/data/tree/../tree/gone.txt"); }},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Run(c.call), "0") << c.what;
  }
  // /data/x exists only because the path passes through it: the ".." after it can be resolved only
  // once x is there. The last component, leaf, is again left uncreated.
  EXPECT_TRUE(S_ISDIR(root_.Stat("/data/x").st_mode));
  EXPECT_TRUE(S_ISDIR(root_.Stat("/data/y").st_mode));
  EXPECT_FALSE(root_.Exists("/data/y/leaf"));
  EXPECT_EQ(root_.ReadFile("/data/out2/f"), "file");
  // The copy from /src/lnk holds the contents of /src/f, so links are followed for a source named
  // directly, unlike links found inside a directory by copy_dir.
  EXPECT_EQ(root_.ReadFile("/data/out/g"), "file");
  EXPECT_EQ(root_.LinkTarget("/data/lnk"), "/t");
  EXPECT_FALSE(root_.Exists("/data/tree/gone.txt"));
  // Dots in an absolute path must not set off the refusal meant for relative ones.
  EXPECT_EQ(root_.Log().find("E:path is incorrect!\n"), std::string::npos);
}

TEST_F(FileHelpersTest, ReadWholeFileAppendsALineFeed) {
  root_.WriteFile("/data/v.bin", "CUSTC1");
  std::string got = root_.RunInRoot([] {
    size_t len = 0;
    char* text = read_whole_file("/data/v.bin", &len);
    // The length counts the 6 bytes read from the file and not the added line feed, so the text is
    // one character longer than len. Building a string from the pointer relies on the terminating
    // zero.
    std::string r = text ? std::string(text) + "|" + std::to_string(len) : "null";
    // The buffer belongs to the caller. Freeing is harmless when the read failed, because free
    // accepts null.
    free(text);
    char* missing = read_whole_file("/data/none", &len);
    return r + (missing == nullptr ? "|null" : "|text");
  });
  EXPECT_EQ(got, "CUSTC1\n|6|null");
}

// A key matches every name that begins with it (the key's length decides), so an empty
// key matches any name; the first matching line wins.
TEST_F(FileHelpersTest, PropertyFileLookup) {
  // In the prefix case the file's key "ro.product" has 10 characters, so just the first 10 of the
  // requested name are compared and the earlier line wins. Asking for "ro.product" when the file
  // holds the longer key finds nothing. The long value has 121 characters, of which the last 91
  // are returned.
  struct Case {
    const char* what;
    std::string file;
    const char* name;
    std::string want;  // "-1" when not found
  } cases[] = {
      {"blanks around key and value", "  ro.product.CustCVersion \t=  C00B123 \n", "ro.product.CustCVersion",
       "C00B123"},
      {"comment skipped", "# ro.product.CustCVersion=commented\nro.product.CustCVersion=C1\n",
       "ro.product.CustCVersion", "C1"},
      {"first line wins", "ro.product.CustDVersion=D1\nro.product.CustDVersion=D2\n", "ro.product.CustDVersion",
       "D1"},
      {"key a beginning of the name", "ro.product=prefix-of-the-name\nro.product.CustCVersion=C1\n",
       "ro.product.CustCVersion", "prefix-of-the-name"},
      {"key longer than the name", "ro.product.CustCVersion=C1\n", "ro.product", "-1"},
      {"empty key matches any name", "no equals sign here\n=empty-key\nro.x=1\n", "anything", "empty-key"},
      {"other key", "ro.a=1\n", "ro.b", "-1"},
      {"long value keeps its end", "ro.long=" + std::string(30, 'a') + std::string(91, 'b') + "\n", "ro.long",
       std::string(91, 'b')},
      {"last line without newline", "ro.first=1\nro.last=no-newline", "ro.last", "no-newline"},
  };
  for (const auto& c : cases) {
    root_.WriteFile("/data/local.prop", c.file);
    std::string name = c.name;
    std::string got = root_.RunInRoot([&] {
      char value[CUST_PROP_VALUE_MAX];
      memset(value, 0, sizeof(value));
      int rc = get_prop_from_file("/data/local.prop", name.c_str(), value);
      // Value and return code share one string, so a lookup that finds nothing shows up as "-1" in
      // the want column.
      return rc == 0 ? std::string(value) : std::to_string(rc);
    });
    EXPECT_EQ(got, c.want) << c.what;
  }
}

TEST_F(FileHelpersTest, RunLogIsEmptiedOnlyWhenLargerThanTheLimit) {
  struct Case {
    size_t size;
    bool emptied;
  } cases[] = {{MAX_CUST_LOG_FILE_SIZE, false}, {MAX_CUST_LOG_FILE_SIZE + 1, true}};
  for (const auto& c : cases) {
    // Refilled for each case, so the line written by the previous one does not count towards the
    // size.
    root_.WriteFile("/log/cust.log", std::string(c.size, 'x'));
    root_.RunInRoot([] {
      write_logfile(CUST_LOG_NAME, "I:line %d\n", 7);
      return std::string();
    });
    std::string log = root_.Log();
    size_t want = (c.emptied ? 0 : c.size) + strlen("I:line 7\n");
    EXPECT_EQ(log.size(), want) << c.size;
    EXPECT_EQ(log.substr(log.size() - 9), "I:line 7\n");
  }
  EXPECT_EQ(root_.Stat("/log/cust.log").st_mode & 07777, 0644u);
}

// With a link in place of the log the line is dropped, not written to the link's target.
TEST_F(FileHelpersTest, RunLogIsNotWrittenThroughALink) {
  root_.WriteFile("/system_file", "system", 0600);
  root_.Symlink("/system_file", "/log/cust.log");
  root_.RunInRoot([] {
    write_logfile(CUST_LOG_NAME, "I:hello\n");
    return std::string();
  });
  EXPECT_EQ(root_.ReadFile("/system_file"), "system");
  // The log itself cannot take this error, so it is looked for in the output captured from the
  // run.
  EXPECT_NE(root_.ChildOutput().find("save_logfile: open log file fail"), std::string::npos);
}

}  // namespace
}  // namespace custprep_test
