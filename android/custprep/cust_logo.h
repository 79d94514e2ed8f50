// Boot and charging logo update: logo files of the customisation trees brought into the
// OEM information store.
#ifndef CUSTPREP_CUST_LOGO_H
#define CUSTPREP_CUST_LOGO_H

#include <stdint.h>

#define LOGO_MAX_COUNT 20
#define LOGO_HEADER_SIZE 332
#define LOGO_VERSION_OFFSET 324
#define LOGO_VERSION_TEXT "ver 2.01"
#define LOGO_COUNT_OFFSET 320

#define CFG_DIR_MAX 32
#define CUST_POLICY_DIRS_ENV "CUST_POLICY_DIRS"
#define CUST_POLICY_DIRS_DEFAULT \
  "/system/vune:/system/global:/vendor/etc:/product/etc:/vx_oem:/data/cust:/cust_spec:/data/cota"

// One place a logo file may be found when no configuration-policy directory has it.
struct LogoPathEntry {
  char name[64];
  char file_name[64];
  int32_t index;
  char dir[256];
};

#define LOGO_TABLE_ENTRIES 3
extern const LogoPathEntry normal_logo[LOGO_TABLE_ENTRIES];
extern const LogoPathEntry charge_logo[LOGO_TABLE_ENTRIES];

// Configuration-policy directories in priority order (the last has the highest), cut
// from the owned `text`.
struct CfgDirList {
  char* paths[CFG_DIR_MAX];
  char* text;
};

int cust_update_logo(void);
int do_update_logo(const char* path);
CfgDirList* get_cfg_dir_list_type(int type);
CfgDirList* get_cfg_dir_list(void);
void free_cfg_dir_list(CfgDirList* list);
// Fallback source of a configuration variable; this build has none and returns null.
const char* get_environment(const char* name);

int update_normal_and_charge_logo(void);
int find_logo_in_cfg_dirs(const char* name, char* out);
int find_logo_in_logo_table(const LogoPathEntry* table, char* out);
int logo_is_different(uint32_t item, uint32_t length, const uint8_t* data);

#endif
