// The installed custprep program run inside a private root that looks like the device:
// the OEM information service is the stand-in peer, properties the stand-in store.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <memory>
#include <string>
#include <vector>

#include "oeminfo_peer.h"
#include "test_root.h"

namespace custprep_test {
namespace {

using oeminfo_peer::OeminfoPeer;

const std::string kLogo(150, 'L');  // an old-format boot logo

struct Device {
  TestRoot root;
  OeminfoPeer peer{root.root()};

  Device() {
    root.SetProperty("ro.runmode", "normal");
    root.WriteFile("/cust/vx/cn/prop/local.prop", "ro.product.CustCVersion=C10\nro.product.CustDVersion=D20\n");
    root.WriteFile("/cust/vx/cn/filemanager/readme.txt", "read me");
    root.WriteFile("/cust/Samples/Music/song.mp3", "song");
    root.WriteFile("/system/media/logo/oemlogo.mbn", kLogo);
    root.WriteFile("/data/facapp/app.apk", "apk");
    peer.SetTextItem(18, "vx/cn", 256);
    peer.SetTextItem(97, "PRODX", 256);
    peer.SetItem(351, std::vector<uint8_t>(150, 'o'));
  }
  bool Start() { return peer.Start(); }
  int Run() { return root.RunProgram(CUSTPREP_BINARY); }
  bool Logged(const std::string& line) const { return root.Log().find(line) != std::string::npos; }
  bool ResetRequested() const {
    return root.PropertySets().find("sys.powerctl=reboot,resetfactory\n") != std::string::npos;
  }
};

class RunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!RunningAsRoot()) GTEST_SKIP() << "needs root (chroot, chown)";
    dev_ = std::make_unique<Device>();
    ASSERT_TRUE(dev_->Start());
  }
  std::unique_ptr<Device> dev_;
};

TEST_F(RunTest, FirstBootAppliesTheSetting) {
  TestRoot& r = dev_->root;
  ASSERT_EQ(dev_->Run(), 0) << r.ChildOutput();

  EXPECT_EQ(r.LinkTarget("/data/cust"), "/cust/vx/cn");
  EXPECT_EQ(r.LinkTarget("/cust_spec"), "/cust/special_cust/PRODX/vx/cn");
  EXPECT_EQ(r.LinkTarget("/cust_comm"), "/cust/vx/cn");
  EXPECT_EQ(r.LinkTarget("/vx_oem"), "/system/vx_oem/PRODX");

  EXPECT_EQ(r.ReadFile("/data/custom.bin"), "vx/cn");
  EXPECT_EQ(r.ReadFile("/data/product.bin"), "PRODX");
  EXPECT_EQ(r.ReadFile("/data/cust_ver.bin"), "CUSTC10D20");
  EXPECT_EQ(r.Stat("/data/custom.bin").st_mode & 07777, 0755u);

  EXPECT_EQ(r.ReadFile("/data/media/0/Music/song.mp3"), "song");
  EXPECT_EQ(r.ReadFile("/data/media/0/readme.txt"), "read me");  // through the /data/cust link
  struct stat st = r.Stat("/data/media/0/Music/song.mp3");
  EXPECT_EQ(st.st_uid, 1023u);
  EXPECT_EQ(st.st_gid, 1023u);
  EXPECT_EQ(st.st_mode & 07777, 0644u);

  std::vector<uint8_t> logo;
  ASSERT_TRUE(dev_->peer.GetItem(351, &logo));
  EXPECT_EQ(std::string(logo.begin(), logo.end()), kLogo);

  EXPECT_FALSE(r.Exists("/data/facapp"));
  EXPECT_FALSE(dev_->ResetRequested());
  std::string log = r.Log();
  EXPECT_EQ(log.rfind("I:--------------CUST PROCESS START-----------------\n", 0), 0u);
  EXPECT_NE(log.find("I:custom.bin not exsit, no need do factory reset\n"), std::string::npos);
  const std::string end = "I:---------------CUST PROCESS END------------------\n";
  ASSERT_GE(log.size(), end.size());
  EXPECT_EQ(log.substr(log.size() - end.size()), end);
}

TEST_F(RunTest, SecondRunWithTheSameSettingChangesNothing) {
  ASSERT_EQ(dev_->Run(), 0);
  dev_->root.WriteFile("/data/facapp/again.apk", "apk");
  ASSERT_EQ(dev_->Run(), 0);
  EXPECT_TRUE(dev_->Logged("I:the two vendor/country is equal, no need do factory reset\n"));
  EXPECT_EQ(dev_->peer.WriteCount(351), 1) << "the logo is written on the first run only";
  EXPECT_FALSE(dev_->ResetRequested());
  EXPECT_FALSE(dev_->root.Exists("/data/facapp"));
}

// Same length, other characters: the device reboots into a factory reset and the run
// stops there, keeping the stored setting.
TEST_F(RunTest, ChangedSettingRequestsAFactoryReset) {
  TestRoot& r = dev_->root;
  r.WriteFile("/data/custom.bin", "vx/uk", 0755);
  ASSERT_EQ(dev_->Run(), 0);
  EXPECT_TRUE(dev_->ResetRequested());
  EXPECT_EQ(r.ReadFile("/data/custom.bin"), "vx/uk");
  EXPECT_FALSE(r.Exists("/data/cust"));
  EXPECT_TRUE(r.Exists("/data/facapp"));
  EXPECT_TRUE(dev_->Logged("E:finish_recovery:set bootloader message fail.\n"));
  EXPECT_TRUE(dev_->Logged("I:goto factory reset\n"));
  EXPECT_FALSE(dev_->Logged("CUST PROCESS END"));
  EXPECT_EQ(dev_->peer.WriteCount(351), 0);
}

TEST_F(RunTest, StoredSettingThatIsEmptyOrASlashDoesNotReset) {
  for (const char* stored : {"", "/vx/uk"}) {
    Device dev;
    ASSERT_TRUE(dev.Start());
    dev.root.WriteFile("/data/custom.bin", stored);
    EXPECT_EQ(dev.Run(), 0) << stored;
    EXPECT_TRUE(dev.Logged("I:custom.bin is empty, no need do factory reset\n")) << stored;
    EXPECT_FALSE(dev.ResetRequested()) << stored;
    EXPECT_EQ(dev.root.ReadFile("/data/custom.bin"), "vx/cn") << stored;
  }
}

TEST_F(RunTest, NoCurrentSettingEndsTheRunEarly) {
  struct Case {
    const char* what;
    const char* item18;  // null: the service has no such item
  } cases[] = {{"empty", ""}, {"slash", "/vx/cn"}, {"unreadable", nullptr}};
  for (const auto& c : cases) {
    Device dev;
    if (c.item18 != nullptr) {
      dev.peer.SetTextItem(18, c.item18, 256);
    } else {
      dev.peer.RemoveItem(18);
    }
    dev.root.WriteFile("/data/custom.bin", "vx/uk");
    ASSERT_TRUE(dev.Start());
    EXPECT_EQ(dev.Run(), 0) << c.what;
    EXPECT_TRUE(dev.Logged("E:current_vendor_country is empty, no need do cust.\n")) << c.what;
    EXPECT_FALSE(dev.root.Exists("/data/cust")) << c.what;
    EXPECT_FALSE(dev.ResetRequested()) << c.what;
    EXPECT_EQ(dev.root.ReadFile("/data/custom.bin"), "vx/uk") << c.what;
  }
}

TEST_F(RunTest, FactoryRunModeUsesTheDefaultAndKeepsFactoryApps) {
  TestRoot& r = dev_->root;
  r.SetProperty("ro.runmode", "factory");
  dev_->peer.RemoveItem(18);
  ASSERT_EQ(dev_->Run(), 0);
  EXPECT_TRUE(dev_->Logged("I:read vendor/country from oeminfo null!\n"));
  EXPECT_EQ(r.LinkTarget("/data/cust"), "/product/vx/default");
  EXPECT_EQ(r.ReadFile("/data/custom.bin"), "vx/default");
  EXPECT_EQ(r.ReadFile("/data/cust_ver.bin"), "");  // no property file under /product
  EXPECT_TRUE(r.Exists("/data/facapp/app.apk"));
  EXPECT_TRUE(dev_->Logged("E:is_factory_version!!\n"));
}

TEST_F(RunTest, TestFileIsDeletedOnlyWhenTheVersionChanged) {
  struct Case {
    const char* stored;  // /data/cust_ver.bin
    bool deleted;
  } cases[] = {
      {"CUSTC10D20", false},
      {"CUSTC10", false},  // a prefix counts as equal
      {"", false},
      {"CUSTC11D20", true},
  };
  for (const auto& c : cases) {
    Device dev;
    ASSERT_TRUE(dev.Start());
    dev.root.WriteFile("/data/cust_ver.bin", c.stored);
    dev.root.WriteFile("/data/test_nv.bin", "nv");
    EXPECT_EQ(dev.Run(), 0) << c.stored;
    EXPECT_EQ(dev.root.Exists("/data/test_nv.bin"), !c.deleted) << c.stored;
    EXPECT_EQ(dev.root.ReadFile("/data/cust_ver.bin"), "CUSTC10D20") << c.stored;
  }
}

// The vendor/country comes from the OEM store and becomes link targets: a ".." part would
// lead "/data/cust" out of /cust, so no link is made from it and the run fails at the link
// step. The factory-reset check before it only compares the text and still acts on it.
TEST_F(RunTest, VendorCountryThatLeadsOutOfItsTreeIsNotLinked) {
  const char* values[] = {"../../etc", "vx/../../etc", "vx/..", "../x"};
  for (const char* value : values) {
    Device dev;
    dev.peer.SetTextItem(18, value, 256);
    ASSERT_TRUE(dev.Start());
    EXPECT_EQ(dev.Run(), 255) << value;
    EXPECT_TRUE(dev.Logged(std::string("E:symlink /cust/") + value + " to /data/cust fail!\n")) << value;
    EXPECT_TRUE(dev.Logged("E:cust_symlink fail\n")) << value;
    EXPECT_FALSE(dev.root.Exists("/data/cust")) << value;
    EXPECT_FALSE(dev.root.Exists("/cust_comm")) << value;
    EXPECT_FALSE(dev.root.Exists("/data/custom.bin")) << value;
  }
  for (const char* value : {"../x", "vx/.."}) {
    Device changed;
    changed.peer.SetTextItem(18, value, 256);
    changed.root.WriteFile("/data/custom.bin", "vx/uk", 0755);
    ASSERT_TRUE(changed.Start());
    EXPECT_EQ(changed.Run(), 0) << value;
    EXPECT_TRUE(changed.ResetRequested()) << value;
    EXPECT_TRUE(changed.Logged("I:goto factory reset\n")) << value;
    EXPECT_EQ(changed.root.ReadFile("/data/custom.bin"), "vx/uk") << value;
  }
}

// Extra '/' and "." parts keep the targets inside /cust: such a value is linked and
// recorded as it stands.
TEST_F(RunTest, VendorCountryWithMoreSlashesOrDotPartsIsApplied) {
  for (const char* value : {"vx/cn/extra", "vx//cn", "./cn", "vx/."}) {
    Device dev;
    dev.peer.SetTextItem(18, value, 256);
    ASSERT_TRUE(dev.Start());
    EXPECT_EQ(dev.Run(), 0) << value;
    EXPECT_EQ(dev.root.LinkTarget("/data/cust"), std::string("/cust/") + value) << value;
    EXPECT_EQ(dev.root.LinkTarget("/cust_comm"), std::string("/cust/") + value) << value;
    EXPECT_EQ(dev.root.ReadFile("/data/custom.bin"), value) << value;
    EXPECT_FALSE(dev.Logged("is invalid")) << value;
  }
}

// Any other vendor/country is applied as it stands: links, records, and a factory reset
// when it differs from the stored one.
TEST_F(RunTest, OtherVendorCountryValuesAreApplied) {
  const char* values[] = {"vx/c n", "vx/cn+", "vx+1/cn", "vx", "vx/", "vx/cn\n", "vx/..cn", "v.x/c_n-1"};
  for (const char* value : values) {
    Device dev;
    dev.peer.SetTextItem(18, value, 256);
    ASSERT_TRUE(dev.Start());
    EXPECT_EQ(dev.Run(), 0) << value;
    EXPECT_EQ(dev.root.LinkTarget("/data/cust"), std::string("/cust/") + value) << value;
    EXPECT_EQ(dev.root.LinkTarget("/cust_comm"), std::string("/cust/") + value) << value;
    EXPECT_EQ(dev.root.ReadFile("/data/custom.bin"), value) << value;
    EXPECT_FALSE(dev.Logged("is invalid")) << value;

    Device changed;
    changed.peer.SetTextItem(18, value, 256);
    changed.root.WriteFile("/data/custom.bin", "vx/uk");
    ASSERT_TRUE(changed.Start());
    EXPECT_EQ(changed.Run(), 0) << value;
    EXPECT_TRUE(changed.ResetRequested()) << value;
  }
}

// The product info is logged, recorded and used in "/cust_spec" and "/vx_oem" as it
// stands; only a ".." part, which would lead those targets out of their trees, keeps the
// two links from being made (the run goes on, as for any of these direct links).
TEST_F(RunTest, ProductInfoIsUsedUnlessItLeadsOutOfItsTree) {
  struct Case {
    const char* value;
    bool linked;
  } cases[] = {
      {"../../../etc", false}, {"..", false},      {"PRODX/..", false},  {".", true},
      {"PRODX/2", true},       {"PRODX 2", true},  {"PRODX+", true},     {"..PRODX", true},
      {"PRODX.2_a-b", true},   {"/PRODX", true},
  };
  for (const auto& c : cases) {
    Device dev;
    dev.peer.SetTextItem(97, c.value, 256);
    ASSERT_TRUE(dev.Start());
    ASSERT_EQ(dev.Run(), 0) << c.value;
    const std::string value = c.value;
    EXPECT_TRUE(dev.Logged("I:product_info is " + value + ".\n")) << c.value;
    EXPECT_FALSE(dev.Logged("is invalid")) << c.value;
    if (c.linked) {
      EXPECT_EQ(dev.root.LinkTarget("/vx_oem"), "/system/vx_oem/" + value) << c.value;
      EXPECT_EQ(dev.root.LinkTarget("/cust_spec"), "/cust/special_cust/" + value + "/vx/cn") << c.value;
    } else {
      EXPECT_FALSE(dev.root.Exists("/vx_oem")) << c.value;
      EXPECT_FALSE(dev.root.Exists("/cust_spec")) << c.value;
      EXPECT_TRUE(dev.Logged("E:symlink /system/vx_oem/" + value + " to /vx_oem fail!\n")) << c.value;
      EXPECT_EQ(dev.root.LinkTarget("/cust_comm"), "/cust/vx/cn") << c.value;
    }
    EXPECT_EQ(dev.root.ReadFile("/data/product.bin"), value) << c.value;
  }
}

// Other programs of the system write in /data too: a link planted as a record file must
// not turn custprep's root write into a write of the file it names. The write is refused
// with the step's failure line after the line naming the file; the run stops there. The
// stored vendor/country and version are not read through such a link either (their text
// would go into the log, and decide the factory reset).
TEST_F(RunTest, RecordFileThatIsALinkIsRefused) {
  struct Case {
    const char* record;
    const char* naming_line;  // the step's line before the record is opened
  };
  const Case cases[] = {
      {"/data/cust_ver.bin", "I:write cust version to cust_ver.bin\n"},
      {"/data/custom.bin", "I:write vx/cn to custom.bin\n"},
      {"/data/product.bin", "I:write PRODX to product.bin\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.record);
    Device dev;
    ASSERT_TRUE(dev.Start());
    TestRoot& r = dev.root;
    r.WriteFile("/system/secret.txt", "secret", 0600);
    r.Symlink("/system/secret.txt", c.record);
    r.WriteFile("/data/test_nv.bin", "nv");  // the stored version is read before the records
    EXPECT_EQ(dev.Run(), 255) << r.Log();
    EXPECT_TRUE(r.Exists("/data/test_nv.bin"));
    EXPECT_EQ(r.ReadFile("/system/secret.txt"), "secret");
    EXPECT_TRUE(dev.Logged(std::string(c.naming_line) + "E:cust_set_cust_info fail\n")) << r.Log();
    EXPECT_TRUE(r.Exists("/data/facapp")) << "the run stopped at the record";
    EXPECT_FALSE(dev.ResetRequested());
    EXPECT_EQ(r.Log().find("secret"), std::string::npos) << r.Log();
  }
}

// Applications own /data/media/0: a link planted there must not turn the root copy
// into a write (and chown to the media user) of another file.
TEST_F(RunTest, LinksPlantedInMediaStorageAreNotFollowed) {
  TestRoot& r = dev_->root;
  r.WriteFile("/data/system/accounts.db", "accounts", 0600);
  r.MakeDir("/data/media/0/Music");
  r.Symlink("/data/system/accounts.db", "/data/media/0/Music/song.mp3");
  ASSERT_EQ(dev_->Run(), 0);
  EXPECT_EQ(r.ReadFile("/data/system/accounts.db"), "accounts");
  struct stat st = r.Stat("/data/system/accounts.db");
  EXPECT_EQ(st.st_uid, 0u);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_FALSE(r.IsLink("/data/media/0/Music/song.mp3"));
  EXPECT_EQ(r.ReadFile("/data/media/0/Music/song.mp3"), "song");
}

TEST_F(RunTest, LinkedMediaDirectoryStopsTheRun) {
  TestRoot& r = dev_->root;
  r.MakeDir("/data/system", 0700);
  r.Symlink("/data/system", "/data/media/0/Music");
  EXPECT_EQ(dev_->Run(), 255);
  EXPECT_TRUE(r.List("/data/system").empty());
  EXPECT_TRUE(dev_->Logged("E:copy /cust/Samples/Music to /data/media/0/Music fail!\n"));
  EXPECT_TRUE(dev_->Logged("E:cust_copy fail\n"));
  EXPECT_FALSE(r.Exists("/data/custom.bin"));
}

}  // namespace
}  // namespace custprep_test
