// imx286dual_pim sensor driver (second family): the three compiled-in
// setting sets chosen by the sensor's cut, the compiled-in module EEPROM
// image, the fixed AF calibration, and the OIS pass-throughs of camera A.
// Everything else is the family's (imx286dual.h).
#include "sensor/imx286dual_pim.h"

#include <cstring>

#include "drivers/csi2if.h"
#include "drivers/i2c.h"
#include "platform/init_levels.h"
#include "platform/isp_log.h"
#include "platform/os.h"
#include "sensor/cis_tmpl.h"
#include "sensor/imx286dual.h"

#define PIM_TAG "CIS_IMX286DUAL_PIM"
#define PIM_ADDR 0x1Au
#define PIM_LANES 4u
// Each setting set has this many rows. PIM_TABLE and PIM_LISTS must both hold that many entries in
// the same order, because one index, priv->head.idx, picks from both.
#define PIM_ROWS 10u
#define PIM_ACTIVE_W 3968u
#define PIM_ACTIVE_H 2976u
#define PIM_FL_REG 0x0340u

// Returns from the calling function, so it fits only functions that return an int code. A
// condition joined with && stops at the first false part, which lets a null test guard a
// dereference that follows it. The do/while makes the macro a single statement, so it can stand
// under an if without braces.
#define CHECK_ARGS(cond)                                  \
    do {                                                  \
        if (!(cond)) {                                    \
            ISP_LOGE(PIM_TAG, "invalid arguments\n");     \
            return CIS_EINVAL;                            \
        }                                                 \
    } while (0)

// ---- setting sets ----------------------------------------------------------------------------------

#define PIM_ROW(w, h, ll, fl, asp, use, nbits, min_fi, min_vb, scen, bayer_code, list)                      \
    {                                                                                                      \
        .width = (w), .height = (h), .line_length = (ll), .frame_length = (fl), .bayer = (bayer_code),      \
        .aspect = (asp), .mode = (use), .bits = (nbits), .min_frame_interval = (min_fi), .min_vblank = (min_vb), \
        .scenario_id = (scen), .hdr = 0, .out_width = (w), .out_height = (h), .cfgs = 0, .cfgs_reserved = 0, \
        .count = (uint32_t)(sizeof(list) / sizeof(list[0])), .count_reserved = 0                            \
    }

// Pastes v into the list names and takes each row's count by sizeof of the list itself, so counts
// follow the declared array bounds: the 120fps row gets 90, 92 or 78 entries for v 2, 3 or 4. The
// raw12_2240 list is a separate argument because one set borrows it from another. Rows of equal
// size differ in timing or mode: the 1920x1080 rows have minimum frame intervals 8314, 16660 and
// 32723, which in microseconds is about 120, 60 and 30 frames a second.
#define PIM_TABLE(v, bayer_code, raw12_2240)                                                                  \
    {                                                                                                        \
        PIM_ROW(1920, 1080, 2256, 1592, 0, 2, 10, 8314, 2660, 2, bayer_code, imx286dual_pim_1920x1080_120fps_ver_##v), \
        PIM_ROW(1920, 1080, 2256, 2940, 0, 3, 10, 16660, 10480, 2, bayer_code, imx286dual_pim_1920x1080_60fps_ver_##v), \
        PIM_ROW(1920, 1080, 2256, 5800, 0, 255, 10, 32723, 26610, 2, bayer_code, imx286dual_pim_1920x1080_30fps_ver_##v), \
        PIM_ROW(1984, 1120, 2256, 2188, 0, 0, 10, 32917, 16030, 8, bayer_code, imx286dual_pim_1984x1120_ver_##v), \
        PIM_ROW(1984, 1488, 2256, 2188, 1, 0, 10, 32917, 10500, 7, bayer_code, imx286dual_pim_1984x1488_ver_##v), \
        PIM_ROW(3968, 2240, 4296, 2832, 0, 0, 10, 33190, 6910, 9, bayer_code, imx286dual_pim_3968x2240_ver_##v), \
        PIM_ROW(3968, 2240, 4816, 3156, 0, 0, 12, 41460, 12000, 6, bayer_code, raw12_2240),                    \
        PIM_ROW(3968, 2976, 4296, 3590, 1, 0, 10, 35587, 6090, 0, bayer_code, imx286dual_pim_3968x2976_ver_##v), \
        PIM_ROW(3968, 2976, 4296, 3590, 1, 6, 10, 35587, 6090, 0, bayer_code, imx286dual_pim_3968x2976_ver_##v), \
        PIM_ROW(3968, 2976, 4816, 3732, 1, 0, 12, 41503, 8410, 1, bayer_code, imx286dual_pim_3968x2976_raw12_ver_##v), \
    }

// Chosen for version 0, and also the table each object points at through PIM_OBJ before any open
// has run.
static cis_info_t imx286dual_pim_info_ver_2[PIM_ROWS] = PIM_TABLE(2, 0, imx286dual_pim_3968x2240_raw12_ver_2);
static cis_info_t imx286dual_pim_info_ver_3[PIM_ROWS] = PIM_TABLE(3, 0, imx286dual_pim_3968x2240_raw12_ver_3);
// The fourth set's init list mirrors and flips the image; its RAW12 2240-line
// row uses the third set's list, which is the same.
static cis_info_t imx286dual_pim_info_ver_4[PIM_ROWS] = PIM_TABLE(4, 3, imx286dual_pim_3968x2240_raw12_ver_3);

// The lists in the row order of PIM_TABLE. The 10-bit 3968x2976 list stands twice because rows 7
// and 8 share it and differ only in their mode, 0 and 6. A row added, dropped or moved there needs
// the same change here, or a mode would be programmed with another mode's registers and a count
// that doesn't belong to them.
#define PIM_LISTS(v, raw12_2240)                                                                              \
    {                                                                                                        \
        imx286dual_pim_1920x1080_120fps_ver_##v, imx286dual_pim_1920x1080_60fps_ver_##v,                       \
            imx286dual_pim_1920x1080_30fps_ver_##v, imx286dual_pim_1984x1120_ver_##v,                          \
            imx286dual_pim_1984x1488_ver_##v, imx286dual_pim_3968x2240_ver_##v, raw12_2240,                    \
            imx286dual_pim_3968x2976_ver_##v, imx286dual_pim_3968x2976_ver_##v,                                \
            imx286dual_pim_3968x2976_raw12_ver_##v                                                             \
    }

// Ties together what one sensor cut needs: its mode rows, the register list of each row and the
// init list written before them.
struct pim_set {
    // Handed out as cis->info by pim_take_rows, so callers see this table itself and not a copy.
    cis_info_t *rows;
    // Indexed like rows. The lists are kept here because PIM_ROW leaves the cfgs field of the rows
    // at 0; only the entry count is stored in the row.
    const cis_reg_cfg_t *lists[PIM_ROWS];
    const cis_reg_cfg_t *init;
    // Entered by hand as 23, 56 and 53, so it must be changed together with the array bound in the
    // header. A larger value would read past the end of the list.
    uint32_t init_cnt;
    // Text of the write call for this init list, passed on to imx286dual_write_list together with
    // the list.
    const char *init_text;
};
// The position in this array is what set_of returns for a version: entry 0 uses the ver_2 lists,
// entry 1 the ver_3 lists and entry 2 the ver_4 lists. Reordering the entries would give a sensor
// the settings of another cut.
static const pim_set s_sets[3] = {
    {imx286dual_pim_info_ver_2, PIM_LISTS(2, imx286dual_pim_3968x2240_raw12_ver_2), imx286dual_pim_init_ver_2, 23,
     "i2c_write_reg(&cis->i2c_c, imx286dual_pim_init_ver_2[i].addr,imx286dual_pim_init_ver_2[i].val)"},
    {imx286dual_pim_info_ver_3, PIM_LISTS(3, imx286dual_pim_3968x2240_raw12_ver_3), imx286dual_pim_init_ver_3, 56,
     "i2c_write_reg(&cis->i2c_c, imx286dual_pim_init_ver_3[i].addr,imx286dual_pim_init_ver_3[i].val)"},
    {imx286dual_pim_info_ver_4, PIM_LISTS(4, imx286dual_pim_3968x2240_raw12_ver_3), imx286dual_pim_init_ver_4, 53,
     "i2c_write_reg(&cis->i2c_c, imx286dual_pim_init_ver_4[i].addr,imx286dual_pim_init_ver_4[i].val)"},
};

// Picks the setting set from the version stored in the private data, so the result can change when
// an open reads a new cut. The reference is to static data and stays valid.
static const pim_set &set_of(const cis_dev_t *cis)
{
    // Version 0 gives entry 0, version 1 gives entry 1, and any other value, say 5, gives entry 2.
    // The index therefore stays inside the array whatever was read from the sensor.
    uint8_t v = imx286dual_priv(cis)->version;
    return s_sets[v == 0 ? 0 : v == 1 ? 1 : 2];
}

// ---- the compiled-in module EEPROM -------------------------------------------------------------------

struct pim_image {
    // Must hold at least 14300 bytes, since the last write of pim_make_image, the 20-character
    // marker from 14280 on, ends at byte 14299.
    uint8_t b[IMX286DUAL_EEPROM_SIZE];
};

// One SUNNY module's calibration: identity, sensitivity and white balance
// of both cameras, lens shading, AF points 0-3 and 8-11, dual-camera data.
static constexpr pim_image pim_make_image()
{
    // The empty braces zero the whole image, so the gaps between the blocks below, such as bytes
    // 47 to 59, read as 0.
    pim_image img{};
    // Bytes 0 to 36 count up from 0x30 to 0x54.
    for (uint32_t i = 0; i < 37; i++) {
        img.b[i] = (uint8_t)(0x30 + i);
    }
    // Replaces the 0x34 that the loop has just put at byte 4, so it has to come after the loop.
    img.b[4] = 0x41;
    // Fills bytes 37 to 44, directly after the counted block and directly before the two single
    // bytes at 45 and 46.
    const uint8_t wb1[8] = {0x02, 0x0F, 0x0F, 0xE6, 0x07, 0xE8, 0x0E, 0x56};
    for (uint32_t i = 0; i < 8; i++) {
        img.b[37 + i] = wb1[i];
    }
    img.b[45] = 0x02;
    img.b[46] = 0x01;
    // Bytes 60 to 3481 get a repeating pattern instead of measured data. The remainder is at most
    // 60, so values stay within 0x80 to 0xBC; byte 60 gets 420 % 61 = 54, which makes 0xB6.
    for (uint32_t i = 60; i < 3482; i++) {
        img.b[i] = (uint8_t)(0x80 + (i * 7) % 61);
    }
    // Rows 0 to 3 go to the first group below and rows 4 to 7 to the second, three 16-bit values
    // for each point.
    const uint16_t af[8][3] = {{0xB7C0, 38, 0x7E40}, {0xC6A0, 35, 0x7E80}, {0xE000, 34, 0x7EC0}, {0x14E0, 38, 0x7F00},
                               {0xBA00, 37, 0x7E40}, {0xC800, 35, 0x7E80}, {0xE3A0, 34, 0x7EC0}, {0x1A40, 36, 0x7F00}};
    // Start offsets of the two groups. Each takes 4 points of 6 bytes, so they cover bytes 13550
    // to 13573 and 13609 to 13632 and don't overlap.
    const uint32_t groups[2] = {13550, 13609};
    for (uint32_t g = 0; g < 2; g++) {
        for (uint32_t p = 0; p < 4; p++) {
            for (uint32_t k = 0; k < 3; k++) {
                // Values are stored high byte first. For g = 1, p = 2, k = 0 the value is 0xE3A0
                // and the offset 13609 + 12, so byte 13621 gets 0xE3 and byte 13622 gets 0xA0.
                img.b[groups[g] + 6 * p + 2 * k] = (uint8_t)(af[4 * g + p][k] >> 8);
                img.b[groups[g] + 6 * p + 2 * k + 1] = (uint8_t)af[4 * g + p][k];
            }
        }
    }
    // Another generated block, 600 bytes long. The cast keeps the low 8 bits of the product: for i
    // = 13675 that is 177775, which leaves 0x6F.
    for (uint32_t i = 13675; i < 14275; i++) {
        img.b[i] = (uint8_t)(i * 13);
    }
    const char marker[] = "IMX286DUAL_PIM SUNNY";
    // Copies the text without its terminating zero.
    for (uint32_t i = 0; marker[i] != '\0'; i++) {
        img.b[14280 + i] = (uint8_t)marker[i];
    }
    return img;
}

// One image serves both camera positions, because the single s_pim_family record below points at
// it. Being static, it outlives every use of that pointer.
static pim_image s_pim_otp = pim_make_image();
// Starts at 1 since the image needs no read from hardware before it can be used. Its address goes
// into the family record next to the image.
static uint8_t s_pim_otp_valid = 1;

// The module's AF calibration is fixed for this family.
static void pim_af_fixup(sensor_otp_af_t *af)
{
    // Sixteen points of three values. The row count is tied to IMX286DUAL_AF_POINTS, so a smaller
    // constant fails to compile, while a larger one would leave zero rows at the end.
    static const uint16_t points[IMX286DUAL_AF_POINTS][3] = {
        {267, 38, 37}, {331, 35, 23}, {453, 34, 386}, {731, 38, 39}, {280, 58, 51}, {350, 56, 48},
        {467, 57, 50}, {711, 54, 49}, {276, 37, 35}, {350, 35, 31}, {479, 34, 33}, {742, 36, 36},
        {307, 59, 54}, {385, 59, 54}, {510, 60, 57}, {763, 59, 57},
    };
    // The two end values repeat the first column of points 0 and 3, 267 and 731, and have to be
    // changed together with them.
    af->inf = 267;
    af->mac = 731;
    // Copies the whole table over the points already in the record, so the destination must have
    // the same element type and row layout. Fields other than inf, mac and points are left as they
    // were.
    memcpy(af->points, points, sizeof(points));
}

// ---- operations --------------------------------------------------------------------------------------

// The init list of the sensor's cut, written at every init.
static void imx286dual_cut_ver_init_setting(cis_dev_t *cis)
{
    // The branches below must split the versions just as set_of does, or the log would name a cut
    // other than the one whose list is written.
    uint8_t v = imx286dual_priv(cis)->version;
    if (v == 0) {
        ISP_LOGI(PIM_TAG, "%s sensor setting version cut0.9\n", cis->name);
    } else if (v == 1) {
        ISP_LOGI(PIM_TAG, "%s sensor setting version cut1.0\n", cis->name);
    } else {
        ISP_LOGI(PIM_TAG, "%s sensor setting version cut1.0+\n", cis->name);
    }
    // The list and its count come from the same set entry, so they can't be mixed between cuts.
    const pim_set &set = set_of(cis);
    imx286dual_write_list(cis, set.init, set.init_cnt, false, set.init_text, __func__);
}

// The family's names: this driver keeps them.
static int imx286dual_init_i2c_regs(cis_dev_t *cis)
{
    CHECK_ARGS(cis != nullptr);
    imx286dual_priv_t *priv = imx286dual_priv(cis);
    // SENSOR_A gives 'A', and the id after it gives 'B'.
    char letter = (char)('A' + (int)(cis->i2c_c.dev.id - SENSOR_A));
    ISP_LOGI(PIM_TAG, "%s SENSOR-%c\n", cis->name, letter);
    // The steps from here run in a fixed order: actuator, CSI receiver, init list, mode list,
    // image quality list, tail. Apart from the argument check no step ends the function early, so
    // a return of 0 doesn't prove that every step worked.
    imx286dual_resume_vcm(cis);
    // The receiver is set up with the lane count of the private data, 4 from PIM_LANES, before any
    // register list is written. A failure is logged and the sequence goes on.
    if (csi2if_enable(cis->csi2if, (uint8_t)priv->head.nr_lane, 1) != 0) {
        ISP_LOG_FAILED(PIM_TAG, "csi2if_enable(cis->csi2if, priv->nr_lane, 1)");
    }
    // Written before the mode list, so where both set the same register the value of the mode list
    // is the one that stays.
    imx286dual_cut_ver_init_setting(cis);
    const pim_set &set = set_of(cis);
    // Guards both lookups below. An index of 10 or more skips only the mode list; the lists around
    // it are still written.
    if (priv->head.idx >= PIM_ROWS) {
        ISP_LOGE(PIM_TAG, "invalid idx = %d,cnt = %d\n", (int)priv->head.idx, (int)PIM_ROWS);
    } else {
        // List and count are taken with the same index from the same set. With idx 0, the first
        // set writes 90 entries and the third 78.
        imx286dual_write_list(cis, set.lists[priv->head.idx], set.rows[priv->head.idx].count, true,
                              "i2c_write_reg(&cis->i2c_c, pinfo->cfgs[i].addr, pinfo->cfgs[i].val)", __func__);
    }
    // The same 62 entries for every cut. The count is a literal and must follow the array bound in
    // the header.
    imx286dual_write_list(cis, imx286dual_pim_iq_data, 62, false,
                          "i2c_write_reg(&cis->i2c_c, imx286dual_pim_iq_data[i].addr,imx286dual_pim_iq_data[i].val)",
                          __func__);
    imx286dual_init_tail(cis, __func__);
    return 0;
}

// Declared ahead because its body walks s_objects, which can only be defined after the objects,
// and these need the operations table that holds imx286dual_open.
static void pim_take_rows(const imx286dual_priv_t *priv);

// Reads the cut, selects the matching rows, opens the hardware, then binds the actuator and looks
// for an OIS controller. Only a failed device conversion or a failed hardware open makes it return
// an error; a missing controller is just logged.
static int imx286dual_open(hw_dev *d)
{
    cis_dev_t *cis = to_cis_dev(d);
    if (cis == nullptr) {
        ISP_LOGE(PIM_TAG, "to_cis_dev failed\n");
        return CIS_EINVAL;
    }
    char letter = (char)('A' + (int)(cis->i2c_c.dev.id - SENSOR_A));
    ISP_LOGI(PIM_TAG, "%s +++++ SENSOR-%c\n", cis->name, letter);
    imx286dual_priv_t *priv = imx286dual_priv(cis);
    // A cut read that fails keeps the cut an earlier open read: its 0 would
    // write the cut-0.9 settings to a later sensor.
    (void)imx286dual_read_cut(cis, &priv->version);
    // Has to follow the cut read, since the rows are chosen by priv->version. It comes before the
    // hardware open, so the rows are switched even if that open then fails.
    pim_take_rows(priv);
    // On failure the function leaves before the actuator and OIS steps, so cis->ois keeps its
    // earlier value.
    int ret = imx286dual_open_hw(cis, __func__);
    if (ret != 0) {
        return ret;
    }
    imx286dual_bind_vcm(cis, __func__);
    const cis_ois_ops_t *ois_ops = cis_ois_ops();
    // Position counted from camera A, which is 0; it is passed to each OIS query along with the
    // name.
    uint32_t index = cis->i2c_c.dev.id - SENSOR_A;
    // Release keeps the controller; each open looks it up and takes it again.
    cis->ois = nullptr;
    // Tries the three names in order and stops at the first controller taken. The null tests are
    // part of the loop condition, so without an OIS operations table or with either call missing
    // the body never runs and cis->ois stays null.
    for (uint32_t i = 0; i < 3 && cis->ois == nullptr && ois_ops != nullptr && ois_ops->ois_query != nullptr &&
                         ois_ops->ois_get != nullptr;
         i++) {
        // An empty name marks a slot that isn't in use, as in camera B's first entry. The loop
        // goes on to the next name.
        if (cis->ois_name[i][0] == '\0') {
            continue;
        }
        ois_dev_t *ois = ois_ops->ois_query(cis->ois_name[i], index);
        if (ois != nullptr) {
            ISP_LOGI(PIM_TAG, "lc898123 OIS query ok\n");
            // The device is stored only when taking it returned 0. Otherwise cis->ois stays null
            // and the next name is tried, so a non-null pointer means the controller was taken.
            if (ois_ops->ois_get(ois) == 0) {
                cis->ois = ois;
            }
        }
    }
    // Not an error for the caller: the open still returns 0, and code that needs the controller
    // has to test cis->ois, as pim_get_ois_vibrate_status does.
    if (cis->ois == nullptr) {
        ISP_LOG_FAILED(PIM_TAG, "NULL == cis->ois");
    }
    ISP_LOGI(PIM_TAG, "%s ----- SENSOR-%c  version:%d\n", cis->name, letter, priv->version);
    return 0;
}

static int pim_get_ois_vibrate_status(cis_dev_t *cis, uint32_t *status)
{
    CHECK_ARGS(cis != nullptr && cis->ois != nullptr && status != nullptr);
    return 0;
}

// The controller's vibration counter has no home in this module: always 0.
static int pim_get_ois_vibrate_count(cis_dev_t *cis, uint32_t *count)
{
    CHECK_ARGS(cis != nullptr && count != nullptr);
    *count = 0;
    return 0;
}

// The count is dropped, so a later pim_get_ois_vibrate_count still reports 0.
static int pim_set_ois_vibrate_count(cis_dev_t *cis, uint32_t count)
{
    (void)count;
    CHECK_ARGS(cis != nullptr);
    return 0;
}

// ---- table, records, objects -------------------------------------------------------------------------

static const float s_physical_size[2] = {4.6f, 3.4f};
static const uint32_t s_position = 0;
static const uint8_t s_facing = 1;
static const uint32_t s_raw_sizes[2] = {3968, 2976};
// Fifteen width and height pairs, stored flat; the capability entry counts the single numbers, 30.
static const uint32_t s_processed_sizes[30] = {
    1280, 720, 1280, 960, 1440, 1080, 1920, 1080, 208, 144, 176, 144, 240, 160, 352, 288,
    320,  240, 480,  320, 640,  480,  800,  480,  960, 544, 960, 720, 720, 720,
};
// Seven width and height pairs. The last is the full active size, 3968x2976.
static const uint32_t s_jpeg_sizes[14] = {640, 480, 2048, 1536, 2592, 1952, 2976, 2976, 3264, 1840, 3264, 2448, 3968, 2976};
// Two capability entries point at this one value, so a change here shows up under both ids.
static const uint32_t s_orientation = 90;
static const uint8_t s_flash = 1;
static const uint8_t s_af_modes[4] = {1, 2, 3, 4};
static const float s_aperture = 2.2f;
static const float s_focal_length = 4.5f;
static const uint32_t s_focus = 27;
static const float s_min_focus = 10.0f;
static const uint32_t s_video_fps[2] = {120, 60};

// Each entry gives an id, a pointer to the data, the size of one element in bytes and the number
// of elements. Size and number are literals and must match the array pointed at: s_af_modes is 1
// byte by 4, s_raw_sizes 4 bytes by 2. The entry total, 15, is repeated in PIM_PRIV as caps_cnt.
static const cis_caps_t imx286dual_pim_capability[15] = {
    {0x000F0005u, s_physical_size, 4, 2}, {0x80000001u, &s_position, 4, 1},   {0x00080005u, &s_facing, 1, 1},
    {0x000D0008u, s_raw_sizes, 4, 2},     {0x000D0006u, s_processed_sizes, 4, 30}, {0x000D0003u, s_jpeg_sizes, 4, 14},
    {0x000E000Eu, &s_orientation, 4, 1},  {0x00070003u, &s_orientation, 4, 1}, {0x00050000u, &s_flash, 1, 1},
    {0x00010017u, s_af_modes, 1, 4},      {0x00080000u, &s_aperture, 4, 1},   {0x00090002u, &s_focal_length, 4, 1},
    {0x8000001Du, &s_focus, 4, 1},        {0x00090005u, &s_min_focus, 4, 1},  {0x80000002u, s_video_fps, 4, 2},
};

// The record through which the shared family code gets this driver's data: the compiled-in image,
// the module names, and pim_af_fixup as a hook. The private data points into it through tmpl.drv,
// so both positions share one record.
static const imx286dual_family_t s_pim_family = {
    .tmpl = IMX286DUAL_TMPL(PIM_TAG, "idx >= cnt", s_pim_otp.b, &s_pim_otp_valid, PIM_ACTIVE_W, PIM_ACTIVE_H),
    .name_liteon = "IMX286DUAL_PIM_LITEON",
    .name_sharp = "IMX286DUAL_PIM_SHARP",
    .name_sunny = "IMX286DUAL_PIM_SUNNY",
    .vcm_reverse = "LC898124VCM_REVERSE",
    .pim = true,
    .af_fixup = pim_af_fixup,
};

// State before the first open: row 0 selected, version 0 and so the first setting set, no reverse
// actuator, and maker at -1.
#define PIM_PRIV                                                                                             \
    {                                                                                                        \
        .head = {.idx = 0, .nr_lane = PIM_LANES, .expo_lines = 0, .vts = 0, .caps = imx286dual_pim_capability, \
                 .caps_cnt = 15, CIS_CACHES_NONE,                                                              \
                 .drv = &s_pim_family.tmpl.drv},                                                                  \
        .version = 0, .reverse_vcm = nullptr, .maker = -1                                              \
    }
// There is one private record for each position, not for each object. The four objects of a
// position share it, so a cut or row index stored through one of them is seen by the others.
static imx286dual_priv_t s_pim_priv_a = PIM_PRIV;
static imx286dual_priv_t s_pim_priv_b = PIM_PRIV;

// The shared slots, entered with this driver's tag and names.
CIS_SHARED_ENTRY(imx286dual, PIM_TAG, get_bayer_pattern, cis_drv_get_bayer_pattern)
CIS_SHARED_ENTRY(imx286dual, PIM_TAG, get_otp, cis_tmpl_get_otp)
CIS_SHARED_ENTRY(imx286dual, PIM_TAG, set_otp, cis_tmpl_set_otp)
CIS_SHARED_ENTRY(imx286dual, PIM_TAG, i2c_read, cis_drv_i2c_read)
CIS_SHARED_ENTRY(imx286dual, PIM_TAG, i2c_write, cis_drv_i2c_write)
CIS_SHARED_ENTRY(imx286dual, PIM_TAG, set_vcm_code, cis_drv_set_vcm_code)
CIS_SHARED_ENTRY(imx286dual, PIM_TAG, set_ois_mode, cis_tmpl_set_ois_mode)
CIS_SHARED_ENTRY(imx286dual, PIM_TAG, get_ois_check_result, cis_tmpl_get_ois_check_result)
CIS_SHARED_ENTRY(imx286dual, PIM_TAG, get_ois_aging_result, cis_tmpl_get_ois_aging_result)
CIS_SHARED_ENTRY(imx286dual, PIM_TAG, set_ois_mmi_enable, cis_tmpl_set_ois_mmi_enable)
CIS_SHARED_ENTRY(imx286dual, PIM_TAG, ois_gyro_aging_enable, cis_tmpl_ois_gyro_aging_enable)
CIS_SHARED_ENTRY(imx286dual, PIM_TAG, get_ois_fw_status, cis_tmpl_get_ois_fw_status)
CIS_SHARED_ENTRY(imx286dual, PIM_TAG, ois_fw_update, cis_tmpl_ois_fw_update)
CIS_SHARED_ENTRY(imx286dual, PIM_TAG, get_mag_check_result, cis_tmpl_get_mag_check_result)
CIS_SHARED_ENTRY(imx286dual, PIM_TAG, set_ois_compensate_degree, cis_tmpl_set_ois_compensate_degree)
CIS_SHARED_ENTRY(imx286dual, PIM_TAG, gyro_offset_calib, cis_tmpl_gyro_offset_calib)
CIS_SHARED_ENTRY(imx286dual, PIM_TAG, hall_calib, cis_tmpl_hall_calib)
CIS_SHARED_ENTRY(imx286dual, PIM_TAG, set_gyro_gain, cis_tmpl_set_gyro_gain)
CIS_SHARED_ENTRY(imx286dual, PIM_TAG, hall_check, cis_tmpl_hall_check)
CIS_SHARED_ENTRY(imx286dual, PIM_TAG, csi2if_enable, cis_drv_csi2if_enable)
CIS_SHARED_ENTRY(imx286dual, PIM_TAG, csi2if_disable, cis_drv_csi2if_disable)
CIS_SHARED_ENTRY(imx286dual, PIM_TAG, get_min_frame_interval, cis_drv_get_min_frame_interval)
CIS_SHARED_ENTRY(imx286dual, PIM_TAG, get_active_pixel_size, cis_tmpl_get_active_pixel_size)
CIS_SHARED_ENTRY(imx286dual, PIM_TAG, get_one_line_expo_us, cis_drv_get_one_line_expo_us)
CIS_SHARED_ENTRY(imx286dual, PIM_TAG, get_expo_lines, cis_drv_get_mode_expo_lines)
CIS_SHARED_ENTRY(imx286dual, PIM_TAG, get_min_vblank, cis_drv_get_min_vblank)
CIS_SHARED_ENTRY(imx286dual, PIM_TAG, get_alpha, cis_tmpl_get_alpha)
CIS_SHARED_ENTRY(imx286dual, PIM_TAG, get_scale_ratio, cis_drv_get_scale_ratio)
CIS_SHARED_ENTRY(imx286dual, PIM_TAG, get_vts, cis_drv_get_vts)

static const cis_ops_t imx286dual_pim_ops = {
    .get_chip_id = imx286dual_get_chip_id,
    .query_capability = cis_get_capability,
    .get_info_for_algo = cis_drv_get_info_for_algo,
    .get_bayer_pattern = CIS_ENTRY(imx286dual, get_bayer_pattern),
    .get_mono_mode = imx286dual_get_mono_mode,
    .power_on_off = imx286dual_power_on_off,
    .reset = imx286dual_reset,
    .init_i2c_regs = imx286dual_init_i2c_regs,
    .stream_on_off = imx286dual_stream_on_off,
    .color_bar_on_off = imx286dual_color_bar_on_off,
    .set_fmt = imx286dual_set_fmt,
    .get_cur_fmt = imx286dual_get_cur_fmt,
    .get_otp = CIS_ENTRY(imx286dual, get_otp),
    .set_otp = CIS_ENTRY(imx286dual, set_otp),
    .get_otp_info = imx286dual_get_otp_info,
    .set_expo_iso = imx286dual_set_expo_gain,
    .set_expo_iso2 = imx286dual_set_expo_gain,
    .i2c_read = CIS_ENTRY(imx286dual, i2c_read),
    .i2c_write = CIS_ENTRY(imx286dual, i2c_write),
    .set_vcm_code = CIS_ENTRY(imx286dual, set_vcm_code),
    .set_ois_mode = CIS_ENTRY(imx286dual, set_ois_mode),
    .get_ois_check_result = CIS_ENTRY(imx286dual, get_ois_check_result),
    .get_ois_aging_result = CIS_ENTRY(imx286dual, get_ois_aging_result),
    .vcm_aging_enable = imx286dual_vcm_aging_enable,
    .set_ois_mmi_enable = CIS_ENTRY(imx286dual, set_ois_mmi_enable),
    .ois_gyro_aging_enable = CIS_ENTRY(imx286dual, ois_gyro_aging_enable),
    .get_ois_fw_status = CIS_ENTRY(imx286dual, get_ois_fw_status),
    .ois_fw_update = CIS_ENTRY(imx286dual, ois_fw_update),
    .get_ois_vibrate_status = pim_get_ois_vibrate_status,
    .get_ois_vibrate_count = pim_get_ois_vibrate_count,
    .set_ois_vibrate_count = pim_set_ois_vibrate_count,
    .get_mag_check_result = CIS_ENTRY(imx286dual, get_mag_check_result),
    .get_calibration_data = cis_get_calibration_data,
    .set_calibration_data = cis_set_calibration_data,
    .set_ois_compensate_degree = CIS_ENTRY(imx286dual, set_ois_compensate_degree),
    .gyro_offset_calib = CIS_ENTRY(imx286dual, gyro_offset_calib),
    .hall_calib = CIS_ENTRY(imx286dual, hall_calib),
    .set_gyro_gain = CIS_ENTRY(imx286dual, set_gyro_gain),
    .hall_check = CIS_ENTRY(imx286dual, hall_check),
    .csi2if_enable = CIS_ENTRY(imx286dual, csi2if_enable),
    .csi2if_disable = CIS_ENTRY(imx286dual, csi2if_disable),
    .set_expo = imx286dual_set_expo,
    .set_gain = imx286dual_set_gain,
    .get_gain = imx286dual_get_gain,
    .get_min_frame_interval = CIS_ENTRY(imx286dual, get_min_frame_interval),
    .set_frame_interval = imx286dual_set_frame_interval,
    .get_active_pixel_size = CIS_ENTRY(imx286dual, get_active_pixel_size),
    .get_one_line_expo_us = CIS_ENTRY(imx286dual, get_one_line_expo_us),
    .get_expo_lines = CIS_ENTRY(imx286dual, get_expo_lines),
    .get_thermal_meter = imx286dual_get_thermal_meter,
    .get_vcm_real_code = imx286dual_get_vcm_real_code,
    .get_vcm_temperature = imx286dual_get_vcm_temperature,
    .get_vcm_code = imx286dual_get_vcm_code,
    .get_frame_vblank = cis_get_frame_vblank,
    .get_min_vblank = CIS_ENTRY(imx286dual, get_min_vblank),
    .get_alpha = CIS_ENTRY(imx286dual, get_alpha),
    .select_fmt = imx286dual_select_fmt,
    .get_scale_ratio = CIS_ENTRY(imx286dual, get_scale_ratio),
    .get_vts = CIS_ENTRY(imx286dual, get_vts),
    .set_sync_mode = imx286dual_set_sync_mode,
    .get_scenario_id = imx286dual_get_scenario_id,
    .open = imx286dual_open,
    .release = imx286dual_release,
    .dump = cis_drv_dump,
};

// Camera A's controller: no OIS device of the system is named "LC898124EP1",
// so none is bound and the OIS operations answer -22 (see the objects).
#define PIM_OBJ(obj_name, dev_id, vcm0, ois0, p)                                                             \
    {                                                                                                        \
        .product_id = 0, .product_name = {}, .name = (obj_name), .vcm_name = {vcm0, "RESERV_1", "RESERV_1"}, \
        .ois_name = {ois0, "RESERV_1", "RESERV_1"}, .i2c_override = -1,                                      \
        .i2c_c = {.dev = {.refcount = 0, .id = (dev_id), .name = nullptr, .ops = nullptr, .node = {},        \
                          .mutex = nullptr},                                                                 \
                  .addr = PIM_ADDR, .reserved = 0, .flags = 0, .speed_cfg = I2C_SPEED_FAST_PLUS,             \
                  .adapter = nullptr},                                                                       \
        .chromatix = nullptr, .vcm = nullptr, .ois = nullptr, .csi2if_override = -1, .csi2if = nullptr,      \
        .flash = nullptr, .ops = &imx286dual_pim_ops, .list = {}, .priv = &(p), .error_bits = 0, .cam_id = 0, \
        .info = imx286dual_pim_info_ver_2, .info_cnt = PIM_ROWS                                              \
    }
// The two positions differ in id, actuator name, first OIS name and private record. Everything
// else comes from PIM_OBJ.
#define PIM_OBJ_A(n) PIM_OBJ(n, SENSOR_A, "LC898124VCM", "LC898124EP1", s_pim_priv_a)
#define PIM_OBJ_B(n) PIM_OBJ(n, SENSOR_B, "DW9800", "", s_pim_priv_b)

// Within a position the objects differ only in their name. All of them start on the first setting
// set until pim_take_rows changes it.
cis_dev_t imx286dual_pim_cis_dev_a = PIM_OBJ_A("IMX286DUALPIM");
cis_dev_t imx286dual_pim_cis_dev_b = PIM_OBJ_B("IMX286DUALPIM");
cis_dev_t imx286dual_pim_sunny_cis_dev_a = PIM_OBJ_A("IMX286DUAL_PIM_SUNNY");
cis_dev_t imx286dual_pim_sunny_cis_dev_b = PIM_OBJ_B("IMX286DUAL_PIM_SUNNY");
cis_dev_t imx286dual_pim_liteon_cis_dev_a = PIM_OBJ_A("IMX286DUAL_PIM_LITEON");
cis_dev_t imx286dual_pim_liteon_cis_dev_b = PIM_OBJ_B("IMX286DUAL_PIM_LITEON");
cis_dev_t imx286dual_pim_sharp_cis_dev_a = PIM_OBJ_A("IMX286DUAL_PIM_SHARP");
cis_dev_t imx286dual_pim_sharp_cis_dev_b = PIM_OBJ_B("IMX286DUAL_PIM_SHARP");

// Lists every object with the bus it is registered on: camera A objects on ISP_I2C_1, camera B
// objects on ISP_I2C_2. Registering, unregistering and the row update all walk this table, so a
// new object must be added here to take part.
static const struct {
    cis_dev_t *cis;
    uint32_t i2c_idx;
    // Logged by imx286dual_pim_module_init when registering this object fails.
    const char *text;
} s_objects[8] = {
    {&imx286dual_pim_cis_dev_a, ISP_I2C_1, "_cis_dev_register(&imx286dual_pim_cis_dev_a, ISP_I2C_1)"},
    {&imx286dual_pim_cis_dev_b, ISP_I2C_2, "_cis_dev_register(&imx286dual_pim_cis_dev_b, ISP_I2C_2)"},
    {&imx286dual_pim_sunny_cis_dev_a, ISP_I2C_1, "_cis_dev_register(&imx286dual_pim_sunny_cis_dev_a, ISP_I2C_1)"},
    {&imx286dual_pim_sunny_cis_dev_b, ISP_I2C_2, "_cis_dev_register(&imx286dual_pim_sunny_cis_dev_b, ISP_I2C_2)"},
    {&imx286dual_pim_liteon_cis_dev_a, ISP_I2C_1, "_cis_dev_register(&imx286dual_pim_liteon_cis_dev_a, ISP_I2C_1)"},
    {&imx286dual_pim_liteon_cis_dev_b, ISP_I2C_2, "_cis_dev_register(&imx286dual_pim_liteon_cis_dev_b, ISP_I2C_2)"},
    {&imx286dual_pim_sharp_cis_dev_a, ISP_I2C_1, "_cis_dev_register(&imx286dual_pim_sharp_cis_dev_a, ISP_I2C_1)"},
    {&imx286dual_pim_sharp_cis_dev_b, ISP_I2C_2, "_cis_dev_register(&imx286dual_pim_sharp_cis_dev_b, ISP_I2C_2)"},
};

// The rows are those of the position's version (0, the first set, until an
// open reads the cut): every object of the position reads them.
static void pim_take_rows(const imx286dual_priv_t *priv)
{
    for (const auto &o : s_objects) {
        // Comparing the private pointer finds the objects of one position, four of the eight,
        // whichever of them was opened. The other camera keeps its rows.
        if (o.cis->priv == priv) {
            // Every matching object has the same private record, so set_of gives the same set for
            // all of them.
            o.cis->info = set_of(o.cis).rows;
            o.cis->info_cnt = PIM_ROWS;
        }
    }
}

// Registers the objects in table order. The first failure is logged, ends the loop and is returned
// as it came from _cis_dev_register.
int imx286dual_pim_module_init(void)
{
    for (const auto &o : s_objects) {
        int ret = _cis_dev_register(o.cis, o.i2c_idx);
        if (ret != 0) {
            ISP_LOG_FAILED(PIM_TAG, o.text);
            return ret;
        }
    }
    return 0;
}

void imx286dual_pim_module_exit(void)
{
    // The objects are static, so they are only taken off the registry here and no memory is
    // released.
    for (const auto &o : s_objects) {
        _cis_dev_unregister(o.cis);
    }
}

device_initcall_order(DEVICE_ORDER_SENSOR_IMX286DUAL_PIM, imx286dual_pim_module_init, imx286dual_pim_module_exit);
