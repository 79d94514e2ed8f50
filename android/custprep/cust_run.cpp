// The customisation run.
#include "cust_run.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "bootloader_msg.h"
#include "cust_logo.h"
#include "cutils_props/properties.h"
#include "oeminfo_client.h"

// Applies the carrier and country customisation in one pass, driven by custprep_main. Two texts
// from the OEM store, the vendor/country and the product, choose which trees the links point to;
// logos and sample files are then taken through those links, and three record files in /data
// remember what was applied. On a later run the vendor/country is compared with its record, and a
// change leads to a factory-reset request instead of the remaining steps. The links must come
// first, since copy sources and the version property file lie under /data/cust, and the old
// version record must be compared before it is rewritten.
const CustCopyEntry cust_copy_table[CUST_COPY_TABLE_SIZE] = {
    {"/cust/Samples/Music", "/data/media/0/Music"},
    {"/cust/Samples/Movies", "/data/media/0/Movies"},
    {"/cust/Samples/Pictures", "/data/media/0/Pictures"},
    {"/data/cust/filemanager", "/data/media/0"},
    {"/data/cust/media/video/movies", "/data/media/0/Movies"},
    {"/data/cust/media/audio/Music", "/data/media/0/Music"},
    {"/data/cust/media/audio/musics", "/data/media/0/musics"},
    {"/data/cust/media/Pictures", "/data/media/0/Pictures"},
    {"/data/cust/apks", "/data/media/0/app"},
};

const FileOwnerModes cust_link_modes = {0755, 0644, 0, 0};
const FileOwnerModes cust_copy_modes = {0755, 0644, 1023, 1023};

// Links made only when their source directory exists: {source, link}.
static const char* const kOptionalLinks[][2] = {
    {"/data/vx_init/cust/preinstalled/public/app", "/cust/preinstalled/public/app"},
    {"/cust/preinstalled/public/app", "/data/dataapp"},
    {"/cust/preinstalled/public/lib", "/data/datalib"},
    {"/cust/preinstalled/public/lib64", "/data/datalib64"},
};

// Splits the text at each '/' and at the terminator, and tests each part for being exactly two
// dots. "vx/.." gives 1, because the last part is tested before the terminator ends the loop;
// "a..b", "..." and an empty text give 0.
int cust_text_climbs_out(const char* text) {
  const char* part = text;
  for (const char* p = text;; ++p) {
    if (*p != '/' && *p != '\0') {
      continue;
    }
    if (p - part == 2 && part[0] == '.' && part[1] == '.') {
      return 1;
    }
    if (*p == '\0') {
      return 0;
    }
    part = p + 1;
  }
}

static int is_factory_mode(const char* run_mode) {
  return strcmp(run_mode, "factory") == 0;
}

// Both properties must be present: with one missing the result is empty and the call fails, so
// callers never see half a version. The file lies under /data/cust, so that link has to exist
// before this is called.
int get_cust_version(char* version) {
  CUST_LOG("I:get cust version from prop\n");
  char c_version[CUST_PROP_VALUE_MAX];
  char d_version[CUST_PROP_VALUE_MAX];
  memset(c_version, 0, sizeof(c_version));
  memset(d_version, 0, sizeof(d_version));
  (void)get_prop_from_file(CUST_LOCAL_PROP, "ro.product.CustCVersion", c_version);
  (void)get_prop_from_file(CUST_LOCAL_PROP, "ro.product.CustDVersion", d_version);
  if (c_version[0] == '\0' || d_version[0] == '\0') {
    version[0] = '\0';
    return -1;
  }
  // "CUST" + C + D, cut to the field.
  char text[CUST_VERSION_SIZE];
  memset(text, 0, sizeof(text));
  size_t used = 0;
  const char* parts[] = {"CUST", c_version, d_version};
  for (const char* part : parts) {
    size_t len = strlen(part);
    // One byte is kept back for the terminator, leaving 91 characters. With C and D of 60
    // characters each, "CUST" and C use 64, and D is cut to 27.
    if (len > sizeof(text) - 1 - used) {
      len = sizeof(text) - 1 - used;
    }
    memcpy(text + used, part, len);
    used += len;
  }
  // Copies the whole zero-filled field, not just the text, so the caller's buffer must have all
  // CUST_VERSION_SIZE bytes.
  memcpy(version, text, sizeof(text));
  CUST_LOG("I:the cust version prop value = %s\n", version);
  return 0;
}

// Formats a link target from the OEM texts into a CUST_PATH_MAX field; -1 when the target
// is not to be made. The texts come from the OEM store: a ".." part in one of them would
// point the link out of the tree its fixed prefix names. A target cut to the field could
// end in such a part too, so a target that does not fit is not made either.
static int format_target(char* out, const char* format, const char* a, const char* b) {
  // A null `b` means a format with a single %s. The text is formatted before the checks, so the
  // caller can still log a target that is refused. snprintf returns the length it wanted to write,
  // so a value of CUST_PATH_MAX or more means the text was cut.
  int n = b != nullptr ? snprintf(out, CUST_PATH_MAX, format, a, b) : snprintf(out, CUST_PATH_MAX, format, a);
  if (n < 0 || n >= CUST_PATH_MAX) {
    return -1;
  }
  return cust_text_climbs_out(a) || (b != nullptr && cust_text_climbs_out(b)) ? -1 : 0;
}

// Hands over a zeroed bootloader message, then asks for the reboot through the property even if
// that write failed. Setting the property only makes the request: the function returns, and the
// caller must end the run itself.
static void finish_recovery(void) {
  CUST_LOG("I:current_vendor_country is not equal with original_vendor_country, reboot for factory reset...\n");
  BootloaderMessage message;
  memset(&message, 0, sizeof(message));
  if (write_misc_message(&message) == 0) {
    CUST_LOG("I:finish_recovery:set bootloader message ok.\n");
  } else {
    CUST_LOG("E:finish_recovery:set bootloader message fail.\n");
  }
  sync();
  sleep(5);
  property_set("sys.powerctl", "reboot,resetfactory");
  CUST_LOG("I:goto factory reset\n");
}

// The /data/cust link is required, because later steps read through it. For "abc/us" it points to
// /cust/abc/us, while the default "vx/default" gives /product/vx/default. With product "P1",
// /cust_spec points to /cust/special_cust/P1/abc/us.
static int cust_symlink(const char* vendor_country, const char* product_info) {
  CUST_LOG("I:-------------symlink--------------\n");
  char target[CUST_PATH_MAX];
  const char* format = strcmp(vendor_country, CUST_DEFAULT_VENDOR_COUNTRY) == 0 ? "/product/%s" : "/cust/%s";
  if (format_target(target, format, vendor_country, nullptr) != 0 ||
      link_path(target, "/data/cust", &cust_link_modes) != 0) {
    CUST_LOG("E:symlink %s to %s fail!\n", target, "/data/cust");
    CUST_LOG("E:cust_symlink fail\n");
    return -1;
  }
  CUST_LOG("I:symlink %s to %s success.\n", target, "/data/cust");

  // Made directly: an entry already there stays, and the result is not checked.
  struct {
    const char* link;
    const char* format;
    const char* a;
    const char* b;
  } direct[] = {
      {"/cust_spec", "/cust/special_cust/%s/%s", product_info, vendor_country},
      {"/cust_comm", "/cust/%s", vendor_country, nullptr},
      {"/vx_oem", "/system/vx_oem/%s", product_info, nullptr},
  };
  for (const auto& d : direct) {
    // A refused target skips just this link; the run goes on with the others.
    if (format_target(target, d.format, d.a, d.b) != 0) {
      CUST_LOG("E:symlink %s to %s fail!\n", target, d.link);
      continue;
    }
    (void)symlink(target, d.link);
    CUST_LOG("I:symlink %s to %s success.\n", target, d.link);
  }

  // Row order matters: the link made by the first row is the source tested by the second. A
  // missing source is normal and skipped, but a link that fails ends the run with an error.
  for (const auto& l : kOptionalLinks) {
    if (!is_directory(l[0])) {
      CUST_LOG("I:%s is not exist, no need symlink it.\n", l[0]);
      continue;
    }
    if (link_path(l[0], l[1], &cust_link_modes) != 0) {
      CUST_LOG("E:symlink %s to %s fail!\n", l[0], l[1]);
      CUST_LOG("E:cust_symlink fail\n");
      return -1;
    }
    CUST_LOG("I:symlink %s to %s success.\n", l[0], l[1]);
  }
  return 0;
}

static int cust_copy(void) {
  CUST_LOG("I:--------------copy----------------\n");
  // Rows run in table order, and some share a destination, such as the two Movies sources. A
  // source that does not exist is skipped; the first failing copy stops the rest and leaves
  // earlier copies in place.
  for (const auto& row : cust_copy_table) {
    if (!is_directory(row.src)) {
      CUST_LOG("I:%s is not exist, no need copy it.\n", row.src);
      continue;
    }
    if (copy_dir(row.src, row.dst, &cust_copy_modes) != 0) {
      CUST_LOG("E:copy %s to %s fail!\n", row.src, row.dst);
      CUST_LOG("E:cust_copy fail\n");
      return -1;
    }
    CUST_LOG("I:copy %s to %s success.\n", row.src, row.dst);
  }
  return 0;
}

// Removes test_nv.bin when the version recorded by the last run differs from the present one. It
// must run before cust_set_cust_info, which overwrites that record.
static void check_cust_version_for_delete_test_nv(void) {
  CUST_LOG("I:---------- delete test_nv.bin----------\n");
  struct stat st;
  if (stat(CUST_TEST_NV_BIN, &st) != 0) {
    CUST_LOG("I:test_nv.bin not exsit!\n");
    CUST_LOG("E:No need delete test_nv.bin\n");
    return;
  }
  CUST_LOG("I:> enter check_cust_version_for_delete_test_nv() .\n");
  size_t stored_len = 0;
  char* stored = read_whole_file_nofollow(CUST_VERSION_BIN, &stored_len);
  char version[CUST_VERSION_SIZE];
  memset(version, 0, sizeof(version));
  int have_version = get_cust_version(version) == 0;
  // Without both versions there is nothing to compare, so the file stays. `stored` may be null
  // here, which free accepts.
  if (stored == nullptr || !have_version) {
    CUST_LOG("I:The vendor and country not exist.  no need delete_test_nv. \n");
    CUST_LOG("I:no need delete test_nv.bin\n");
    CUST_LOG("E:No need delete test_nv.bin\n");
    free(stored);
    return;
  }
  size_t version_len = strlen(version);
  CUST_LOG("I:cust_ver.bin = %scust_ver_prop = %s.\n", stored, version);
  CUST_LOG("I:cust_ver.bin length = %d, cust_ver_prop length = %d.\n", (int)stored_len, (int)version_len);
  // Only the shared length is compared, so a version that merely extends the other counts as
  // equal: "CUSTC01" against "CUSTC01D02" compares 7 bytes and keeps the file, while "CUSTC01D01"
  // against "CUSTC01D02" differs in the last byte and deletes it.
  size_t common = stored_len < version_len ? stored_len : version_len;
  if (memcmp(stored, version, common) != 0) {
    CUST_LOG("I:The 'cust_ver.bin'  'cust_ver prop' is different,  need delete_test_nv.\n");
    (void)delete_path(CUST_TEST_NV_BIN);
    CUST_LOG("I:delete test_nv.bin success\n");
  } else {
    CUST_LOG("I:No need delete_test_nv , return.\n");
    CUST_LOG("I:no need delete test_nv.bin\n");
    CUST_LOG("E:No need delete test_nv.bin\n");
  }
  free(stored);
}

// Other programs of the system write in /data: a link planted as a record file would turn
// this root write into a write of the file it names, so a link there is not opened.
static int open_record_file(const char* path) {
  // O_TRUNC empties the old record at once, before any new text is known. O_NOFOLLOW covers the
  // last path component only.
  return open(path, O_WRONLY | O_CREAT | O_TRUNC | O_SYNC | O_NOFOLLOW | O_CLOEXEC, 0755);
}

// Takes over `fd` and closes it. The text goes out without a terminator, so a reader has to supply
// its own.
static void write_record(int fd, const char* text, size_t len) {
  (void)!write(fd, text, len);
  close(fd);
}

// Writes the version, vendor/country and product records in that order. A record that can't be
// opened ends the sequence, leaving the earlier ones already updated.
static int cust_set_cust_info(const char* vendor_country, const char* product_info) {
  CUST_LOG("I:----------set cust info-----------\n");
  CUST_LOG("I:write cust version to cust_ver.bin\n");
  int fd = open_record_file(CUST_VERSION_BIN);
  if (fd < 0) {
    CUST_LOG("E:cust_set_cust_info fail\n");
    return -1;
  }
  char version[CUST_VERSION_SIZE];
  memset(version, 0, sizeof(version));
  if (get_cust_version(version) == 0) {
    write_record(fd, version, strnlen(version, sizeof(version)));
  } else {
    // With no version available, cust_ver.bin is left empty by the truncating open, and this does
    // not count as a failure.
    close(fd);
  }

  CUST_LOG("I:write %s to custom.bin\n", vendor_country);
  fd = open_record_file(CUST_CUSTOM_BIN);
  if (fd < 0) {
    CUST_LOG("E:cust_set_cust_info fail\n");
    return -1;
  }
  write_record(fd, vendor_country, strnlen(vendor_country, CUST_VENDOR_COUNTRY_SIZE));

  CUST_LOG("I:write %s to product.bin\n", product_info);
  fd = open_record_file(CUST_PRODUCT_BIN);
  if (fd < 0) {
    CUST_LOG("E:cust_set_cust_info fail\n");
    return -1;
  }
  write_record(fd, product_info, strnlen(product_info, CUST_PRODUCT_INFO_SIZE));
  return 0;
}

static int cust_delete_facapp(void) {
  char run_mode[CUST_RUN_MODE_SIZE];
  memset(run_mode, 0, sizeof(run_mode));
  // The buffer is zeroed and no default is given, so a device without this property is treated as
  // not being in factory mode, and the directory is deleted.
  property_get("ro.runmode", run_mode, nullptr);
  if (is_factory_mode(run_mode)) {
    CUST_LOG("E:is_factory_version!!\n");
    return 0;
  }
  CUST_LOG("I:----------delete facapp-----------\n");
  if (!is_directory(CUST_FACAPP_DIR)) {
    CUST_LOG("I:/data/facapp is not exist, no need delete it.\n");
    return 0;
  }
  if (delete_path(CUST_FACAPP_DIR) != 0) {
    CUST_LOG("E:cust_delete_facapp fail!\n");
    return -1;
  }
  CUST_LOG("I:cust_delete_facapp success.\n");
  return 0;
}

int custprep_main(void) {
  char current[CUST_VENDOR_COUNTRY_SIZE];
  char original[CUST_VENDOR_COUNTRY_SIZE];
  char product[CUST_PRODUCT_INFO_SIZE];
  char run_mode[CUST_RUN_MODE_SIZE];
  memset(current, 0, sizeof(current));
  memset(original, 0, sizeof(original));
  memset(product, 0, sizeof(product));
  memset(run_mode, 0, sizeof(run_mode));

  CUST_LOG("I:--------------CUST PROCESS START-----------------\n");
  // Clears the mask so that files and directories created later get exactly the mode bits asked
  // for, such as 0755 for the records.
  umask(0);

  CUST_LOG("I:--------get current vendor country--------\n");
  property_get("ro.runmode", run_mode, nullptr);
  // Only factory mode falls back to the default vendor/country. In other modes nothing is filled
  // in, and an empty value ends the run at the check further down.
  if (rmt_oeminfo_read(OEMINFO_ITEM_VENDOR_COUNTRY, sizeof(current), current) != 0) {
    if (is_factory_mode(run_mode)) {
      CUST_LOG("I:read vendor/country from oeminfo null!\n");
      snprintf(current, sizeof(current), "%s", CUST_DEFAULT_VENDOR_COUNTRY);
    } else {
      CUST_LOG("I:read vendor/country from oeminfo fail!\n");
    }
  }
  // The stored item may fill all 256 bytes, so the last one is forced to zero before the text is
  // used as a string.
  current[sizeof(current) - 1] = '\0';
  CUST_LOG("I:current_vendor_country is %s.\n", current);

  CUST_LOG("I:--------get original vendor country--------\n");
  struct stat st;
  if (stat(CUST_CUSTOM_BIN, &st) != 0) {
    CUST_LOG("I:custom.bin not exsit!\n");
    // 0xFF in the first byte marks a missing record, apart from an empty or unopened one, which
    // leaves the byte zero. Neither case leads to a reset.
    original[0] = (char)0xFF;
  } else {
    // Not through a link planted in /data: the text read goes into the log.
    int fd = open(CUST_CUSTOM_BIN, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
      CUST_LOG("E:open %s fail!\n", CUST_CUSTOM_BIN);
    } else {
      if (read(fd, original, sizeof(original)) < 0) {
        CUST_LOG("E:read file %s fail.", CUST_CUSTOM_BIN);
      }
      close(fd);
      original[sizeof(original) - 1] = '\0';
      CUST_LOG("I:original_vendor_country is %s.\n", original);
    }
  }

  CUST_LOG("I:--------get product info--------\n");
  if (rmt_oeminfo_read(OEMINFO_ITEM_PRODUCT_INFO, sizeof(product), product) != 0) {
    CUST_LOG("E:read device model form oeminfo fail!\n");
  } else {
    product[sizeof(product) - 1] = '\0';
    CUST_LOG("I:product_info is %s.\n", product);
  }

  // Ends the run before any link or record is touched, and counts as success. A leading '/' is
  // treated like an empty value.
  if (current[0] == '\0' || current[0] == '/') {
    CUST_LOG("E:current_vendor_country is empty, no need do cust.\n");
    return 0;
  }

  CUST_LOG("I:--------check factory reset--------\n");
  // The cast is needed because plain char is signed on some platforms, where the 0xFF marker would
  // read as -1 and never match.
  unsigned char marker = (unsigned char)original[0];
  if (marker == 0 || marker == '/') {
    CUST_LOG("I:custom.bin is empty, no need do factory reset\n");
  } else if (marker == 0xFF) {
    CUST_LOG("I:custom.bin not exsit, no need do factory reset\n");
  } else {
    // Lengths are compared first, so a prefix is not taken for a match: "abc/us" (6) against a
    // recorded "abc/usa" (7) asks for a reset. A trailing newline in the record would count as a
    // difference too.
    size_t cur_len = strnlen(current, sizeof(current));
    size_t orig_len = strnlen(original, sizeof(original));
    if (cur_len != orig_len || memcmp(current, original, cur_len) != 0) {
      finish_recovery();
      // Returns without writing the records, so custom.bin still names the old vendor/country, and
      // a later run that finds it there would ask for the reset again.
      return 0;
    }
    CUST_LOG("I:the two vendor/country is equal, no need do factory reset\n");
  }

  // The links come before the logo and copy steps because their search paths and sources include
  // /data/cust and /cust_spec. The records come after those steps, so a run that fails earlier
  // does not record the new vendor/country as applied.
  if (cust_symlink(current, product) != 0) {
    return -1;
  }
  if (cust_update_logo() != 0) {
    CUST_LOG("E:cust_update_logo fail\n");
    return -1;
  }
  if (cust_copy() != 0) {
    return -1;
  }
  check_cust_version_for_delete_test_nv();
  if (cust_set_cust_info(current, product) != 0) {
    return -1;
  }
  if (cust_delete_facapp() != 0) {
    CUST_LOG("E:cust_delete_facapp fail\n");
    return -1;
  }
  CUST_LOG("I:---------------CUST PROCESS END------------------\n");
  return 0;
}
