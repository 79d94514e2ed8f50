// The customisation run: carrier/country customisation applied once at boot.
#ifndef CUSTPREP_CUST_RUN_H
#define CUSTPREP_CUST_RUN_H

#include <stddef.h>

#include "cust_file.h"

#define CUST_VENDOR_COUNTRY_SIZE 256
#define CUST_PRODUCT_INFO_SIZE 256
#define CUST_RUN_MODE_SIZE 92
#define CUST_VERSION_SIZE 92
#define CUST_DEFAULT_VENDOR_COUNTRY "vx/default"

#define CUST_CUSTOM_BIN "/data/custom.bin"
#define CUST_PRODUCT_BIN "/data/product.bin"
#define CUST_VERSION_BIN "/data/cust_ver.bin"
#define CUST_TEST_NV_BIN "/data/test_nv.bin"
#define CUST_FACAPP_DIR "/data/facapp"
#define CUST_LOCAL_PROP "/data/cust/prop/local.prop"

struct CustCopyEntry {
  const char* src;
  const char* dst;
};
#define CUST_COPY_TABLE_SIZE 9
extern const CustCopyEntry cust_copy_table[CUST_COPY_TABLE_SIZE];
extern const FileOwnerModes cust_link_modes;
extern const FileOwnerModes cust_copy_modes;

// The whole run; the program's exit status: 0 normal end (also "nothing to do" and the
// factory-reset request), -1 when a step failed.
int custprep_main(void);

// "CUST" + C version + D version from the property file into `version`
// (CUST_VERSION_SIZE bytes): 0, or -1 with an empty result.
int get_cust_version(char* version);

// 1 when `text` has a ".." part ('/'-separated), which would lead a link target built
// from it out of the tree its prefix names; else 0.
int cust_text_climbs_out(const char* text);

#endif
