// System-property stand-in: gets from the store, sets recorded and seen by later gets.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "cutils_props/properties.h"

namespace {

// Checks property reads and writes against a store file and a record file in a temporary directory
// made for each test. SetUp fills the store and points the property functions at both paths. An
// accepted set shows up twice: as a line in the record, read back through Record, and as the value
// a later get returns. TearDown withdraws the paths before the directory is deleted.
class PropertiesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/props_test.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    store_ = dir_ + "/store";
    record_ = dir_ + "/record";
    // The temporary stream closes at the end of this statement, so the store is complete on disk
    // before the library is pointed at it.
    std::ofstream(store_) << "ro.runmode=normal\n"
                          << "ro.long=" << std::string(120, 'v') << "\n"
                          << "sys.x=first\nsys.x=second\n";
    android_props_use_files(store_.c_str(), record_.c_str());
  }
  void TearDown() override {
    android_props_use_files(nullptr, nullptr);
    std::filesystem::remove_all(dir_);
  }
  std::string Record() {
    std::ifstream in(record_);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  std::string dir_, store_, record_;
};

TEST_F(PropertiesTest, GetFromStoreWithDefaults) {
  struct Case {
    const char* key;
    const char* def;
    std::string want;
  } cases[] = {
      {"ro.runmode", nullptr, "normal"},
      {"ro.runmode", "x", "normal"},
      {"ro.run", "dflt", "dflt"},      // a prefix of a key is another key
      {"ro.runmodex", nullptr, ""},
      {"sys.x", nullptr, "second"},    // the last line wins
      {"ro.long", nullptr, std::string(PROPERTY_VALUE_MAX - 1, 'v')},
      {"", "d", "d"},
  };
  for (const auto& c : cases) {
    char value[PROPERTY_VALUE_MAX];
    // The fill leaves no terminator in the buffer, so a get that wrote nothing could not pass for
    // an empty value.
    memset(value, 0x5a, sizeof(value));
    int len = property_get(c.key, value, c.def);
    EXPECT_EQ(value, c.want) << c.key;
    EXPECT_EQ(len, static_cast<int>(c.want.size())) << c.key;
  }
}

TEST_F(PropertiesTest, SetIsRecordedAndSeenByGet) {
  ASSERT_EQ(property_set("sys.powerctl", "reboot,resetfactory"), 0);
  // The store already holds ro.runmode=normal; the set is still accepted and overrides it for
  // later gets.
  ASSERT_EQ(property_set("ro.runmode", "factory"), 0);
  EXPECT_EQ(Record(), "sys.powerctl=reboot,resetfactory\nro.runmode=factory\n");
  char value[PROPERTY_VALUE_MAX];
  property_get("ro.runmode", value, nullptr);
  EXPECT_STREQ(value, "factory");
  property_get("sys.powerctl", value, nullptr);
  EXPECT_STREQ(value, "reboot,resetfactory");
}

TEST_F(PropertiesTest, SetRefusesMalformedKeysAndValues) {
  struct Case {
    const char* key;
    std::string value;
  } cases[] = {
      {"", "v"},
      {nullptr, "v"},
      {"a=b", "v"},
      {"a b", "v"},
      {"a\nb", "v"},
      {"k", std::string(PROPERTY_VALUE_MAX, 'x')},
      {"k", "two\nlines"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(property_set(c.key, c.value.c_str()), -1) << (c.key ? c.key : "(null)");
  }
  EXPECT_EQ(property_set("k", std::string(PROPERTY_VALUE_MAX - 1, 'x').c_str()), 0);
  // The record holds only the accepted set, so the seven refused ones left no trace.
  EXPECT_EQ(Record(), "k=" + std::string(PROPERTY_VALUE_MAX - 1, 'x') + "\n");
}

}  // namespace
