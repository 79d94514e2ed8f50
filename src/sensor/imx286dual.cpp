// imx286dual sensor driver (first family): the operations both families
// share, and this family's own: the mode table from the application
// processor (init and image-quality lists as rows 7 and 8), the sensor
// version with the phase-detection variant, and the ten objects.
#include "sensor/imx286dual.h"

#include <cstring>

#include "drivers/csi2if.h"
#include "drivers/flash.h"
#include "drivers/i2c.h"
#include "platform/init_levels.h"
#include "platform/isp_log.h"
#include "platform/os.h"

// The tag for messages logged while no object is at hand. With an object, tag_of asks cis_tag for
// the family's tag instead.
#define IMX286DUAL_TAG "CIS_IMX286DUAL"
#define IMX286DUAL_ADDR 0x1Au
// The EEPROM sits on the sensor's bus at its own address, so imx286dual_get_chip_id reaches it
// through a copy of the sensor's client with only the address changed.
#define IMX286DUAL_EEPROM_ADDR 0x50u
#define IMX286DUAL_CHIP_ID 0x0286u
#define IMX286DUAL_CHIP_ID_TRIES 5u
#define IMX286DUAL_LANES 4u
// Lines the frame length must keep above the exposure. An exposure of 3100 lines therefore needs a
// frame of at least 3110.
#define IMX286DUAL_VTS_MARGIN 10u
// The longest exposure in lines that still leaves room for the margin in the 16-bit frame length:
// 65524 + 10 = 65534. Raising this or the margin without lowering the other would wrap the two
// bytes written to 0x0340.
#define IMX286DUAL_MAX_LINES 0xFFF4u
// The most halvings an exposure may go through. With 7, the longest exposure that is not cut short
// is about 65524 * 128 = 8387072 lines.
#define IMX286DUAL_MAX_SHIFT 7u
// Gains come in as fixed point with 256 for 1x, so 4096 is 16x, the point above which digital gain
// takes over.
#define IMX286DUAL_GAIN_1X 256u
#define IMX286DUAL_GAIN_16X 4096u
// The analogue code for 16x, the result of the formula in imx286dual_set_expo_gain at its upper
// end: 512 - 131072 / 4096 = 512 - 32 = 480.
#define IMX286DUAL_AGAIN_16X 480u
// A limit for the log only: a reading above it is reported as odd but still handed to the caller.
#define IMX286DUAL_TEMP_MAX 80u
#define IMX286DUAL_MAKER_BYTE 4u
#define MAKER_LITEON 3u
#define MAKER_SHARP 8u
// These two are compared with a row's `mode` field, not used as an index, so last_row_of_mode
// finds the lists wherever they lie in the supplied table.
#define MODE_INIT_LIST 7u
#define MODE_IQ_LIST 8u
// The one i2c error that the chip id, temperature and version reads single out. Where only this
// value is tested, any other error lets the function go on with the byte as it stands.
#define I2C_ERR_NOACK (-121)

#define REG_CHIP_ID_H 0x0016u
#define REG_CHIP_ID_L 0x0017u
#define REG_CUT 0x0018u
#define REG_STREAM 0x0100u
#define REG_GROUP_HOLD 0x0104u
#define REG_TEMP_ENABLE 0x0138u
#define REG_TEMP_READ 0x013Au
// Exposure and analogue gain are neighbours, two bytes each from 0x0202 to 0x0205, so one
// four-byte block write carries both.
#define REG_EXPO 0x0202u
#define REG_AGAIN 0x0204u
// The first of eight bytes, 0x020E to 0x0215, which take the same integer and fraction pair four
// times.
#define REG_DGAIN 0x020Eu
#define REG_FRAME_LENGTH 0x0340u
#define REG_TEST_PATTERN 0x0601u
#define REG_OTP_START 0x0A00u
#define REG_OTP_STATUS 0x0A01u
#define REG_OTP_PAGE 0x0A02u
#define REG_OTP_PDAF 0x0A2Au
#define REG_SHIFT 0x3004u
#define REG_SETTING_VERSION 0x3A7Fu
#define REG_PD_TABLE_1 0x7D4Cu
#define REG_PD_TABLE_2 0x7D80u
// Offsets into the EEPROM image. The two tables touch there (0x387A + 48 = 0x38AA), but their
// register ranges do not (0x7D4C + 48 = 0x7D7C, while the second starts at 0x7D80), so they need
// two block writes.
#define EEP_PD_TABLE_1 0x387Au
#define EEP_PD_TABLE_2 0x38AAu
#define PD_TABLE_LEN 48u
#define IMX286DUAL_MASTER_SLAVE_SEL_REG 0x30A0u
#define IMX286DUAL_XVS_IO_CTRL_REG 0x30A1u
#define IMX286DUAL_EXTOUT_EN_REG 0x5A5Du
#define IMX286DUAL_MC_MODE_REG 0x3029u

// Shared by cur_row's message and the family templates, so that a bad row index reads the same in
// the log from either side.
#define IDX_TEXT "idx >= cnt"

// The position's letter for the log: SENSOR_A gives 'A' and the id after it 'B'.
static char letter(const cis_dev_t *cis)
{
    return (char)('A' + (int)(cis->i2c_c.dev.id - SENSOR_A));
}

// The object's family tag; a missing object (an argument check's failure)
// logs under the driver's own.
static const char *tag_of(const cis_dev_t *cis)
{
    return cis == nullptr ? IMX286DUAL_TAG : cis_tag(cis);
}

// Returns CIS_EINVAL from the function it stands in, so it belongs at the top, before anything has
// been taken. The condition must test `cis` for null before it reads a field through it; tag_of
// copes with the null that a failed test leaves.
#define CHECK_ARGS(cis, cond)                                   \
    do {                                                        \
        if (!(cond)) {                                          \
            CIS_LOGE(tag_of(cis), "invalid arguments\n");       \
            return CIS_EINVAL;                                  \
        }                                                       \
    } while (0)

// ---- rows and lists ----------------------------------------------------------------------------------

// Writes a supplied row's register list; a list that cannot be read
// (outside the application processor's memory) writes nothing.
static void write_row_list(cis_dev_t *cis, const cis_info_t *row, bool track_vts, const char *text, const char *func)
{
    uint32_t count = 0;
    // A null list is passed on as it is, because imx286dual_write_list tests the pointer before it
    // touches the first entry.
    const cis_reg_cfg_t *list = cis_drv_cfgs(row, &count);
    imx286dual_write_list(cis, list, count, track_vts, text, func);
}

// Writes the entries in list order and returns nothing: a write that fails is logged under `func`
// and the rest of the list still goes out. With `track_vts` it also picks the frame length out of
// the list and records it in the object's private data, where the exposure code needs it.
void imx286dual_write_list(cis_dev_t *cis, const cis_reg_cfg_t *list, uint32_t count, bool track_vts, const char *text,
                           const char *func)
{
    cis_priv_t *priv = cis_priv(cis);
    for (uint32_t i = 0; list != nullptr && i < count; i++) {
        // The frame length is two entries, the high byte at 0x0340 and the low byte in the entry
        // right after it. That next entry is taken without a look at its address, so a mode list
        // must keep the pair together and in this order. Values 0x0C and 0x1E give 0x0C1E, 3102
        // lines. A high byte that ends the list is ignored, since there is no entry to read after
        // it.
        if (track_vts && list[i].addr == REG_FRAME_LENGTH && i + 1 < count) {
            priv->vts = (uint32_t)(list[i].val & 0xFFu) << 8 | (list[i + 1].val & 0xFFu);
        }
        // A list may program exposure and gain itself: a cache entry left
        // standing for another value would let the next update skip a write
        // the sensor needs and still report success.
        cis_drv_cache_list_entry(priv, list[i].addr, (uint8_t)list[i].val, priv->drv->cache_dgain_len);
        if (i2c_write_reg(&cis->i2c_c, list[i].addr, (uint8_t)list[i].val) != 0) {
            CIS_LOG_FAILED_FN(tag_of(cis), cis_fn(func), text);
        }
    }
}

// The row at `idx`; NULL (logged under the operation `func`) when the index
// is not below the count.
static const cis_info_t *cur_row(cis_dev_t *cis, const char *func)
{
    cis_priv_t *priv = cis_priv(cis);
    // The objects start without a table, so this fails until set_sensor_info has supplied one. The
    // index is checked at each use because a later, shorter table can leave it past the end.
    if (cis->info == nullptr || priv->idx >= cis->info_cnt) {
        CIS_LOG_FAILED_FN(tag_of(cis), cis_fn(func), IDX_TEXT);
        return nullptr;
    }
    return &cis->info[priv->idx];
}

// ---- chip id, version, maker ---------------------------------------------------------------------------

int imx286dual_get_chip_id(cis_dev_t *cis, uint32_t *chip_id)
{
    CHECK_ARGS(cis, cis != nullptr && chip_id != nullptr);
    const char *tag = tag_of(cis);
    // The family decides whether the module is named from its EEPROM further down.
    const imx286dual_family_t *fam = imx286dual_family(cis);
    CIS_LOGI(tag, "%s enter++++\n", __func__);
    bool found = false;
    // Up to five attempts, each followed by a 1 ms wait, ending at the first match. Only a missing
    // acknowledge ends the probe at once, and then before the module is named, so the object keeps
    // the name it had. After any other read error the attempt goes on and the comparison decides.
    for (uint32_t attempt = 0; attempt < IMX286DUAL_CHIP_ID_TRIES && !found; attempt++) {
        uint8_t val_0 = 0, val_1 = 0;
        if (i2c_read_reg(&cis->i2c_c, REG_CHIP_ID_H, &val_0) == I2C_ERR_NOACK) {
            CIS_LOG_FAILED(tag, "(-ISP_EREMOTEIO) == i2c_read_reg(&cis->i2c_c, 0x0016, &val_0)");
            return 1;
        }
        if (i2c_read_reg(&cis->i2c_c, REG_CHIP_ID_L, &val_1) == I2C_ERR_NOACK) {
            CIS_LOG_FAILED(tag, "(-ISP_EREMOTEIO) == i2c_read_reg(&cis->i2c_c, 0x0017, &val_1)");
            return 1;
        }
        *chip_id = (uint32_t)val_0 << 8 | val_1;
        (void)os_mdelay(1);
        // The high byte is read first: 0x02 and 0x86 make 0x0286, the id looked for.
        CIS_LOGI(tag, "%s chip_id 0x%x, 0x%x\n", cis->name, val_0, val_1);
        found = *chip_id == IMX286DUAL_CHIP_ID;
    }
    // A family without module names, such as the legacy one, skips the EEPROM and keeps its
    // object's name. The naming runs before the id's result is returned, so it also happens when
    // five attempts found no match.
    if (fam->name_sunny != nullptr) {
        // A copy, so that the changed address is gone after this one read and the object's own
        // client keeps talking to the sensor.
        i2c_client_t i2c_c = cis->i2c_c;
        i2c_c.addr = IMX286DUAL_EEPROM_ADDR;
        // A maker byte that fails to read names the module as the byte an
        // earlier probe of the position read (0 before any): its 0 would
        // rename a LITEON or SHARP module, and the camera match would report
        // that name.
        imx286dual_priv_t *priv = imx286dual_priv(cis);
        uint8_t module_index = priv->maker >= 0 ? (uint8_t)priv->maker : 0;
        // The byte is remembered only after a good read. The record is shared by the objects of
        // one position, so a later probe through another object can fall back on it.
        if (i2c_read_reg(&i2c_c, IMX286DUAL_MAKER_BYTE, &module_index) == 0) {
            priv->maker = module_index;
        }
        // 3 selects LITEON and 8 selects SHARP. Every other value, the 0 of a byte never read
        // included, selects SUNNY.
        cis->name = module_index == MAKER_LITEON  ? fam->name_liteon
                    : module_index == MAKER_SHARP ? fam->name_sharp
                                                  : fam->name_sunny;
        CIS_LOGI(tag, "module_name=%s module_index 0x%x\n", cis->name, module_index);
    }
    if (found) {
        return 0;
    }
    CIS_LOGE(tag, "imx286dual_get_chip_id try 5 times ,but failed\n");
    CIS_LOG_FAILED(tag, "0x0286 != *chip_id");
    return 1;
}

// Hands back the read's own result and logs nothing, so that the caller can decide whether a
// failed cut matters.
int imx286dual_read_cut(cis_dev_t *cis, uint8_t *cut)
{
    return i2c_read_reg(&cis->i2c_c, REG_CUT, cut);
}

// The phase-detection byte into *pdaf (0 when the OTP is not ready); the
// error of a read the byte rests on, else 0.
static int imx286dual_get_pdaf_info(cis_dev_t *cis, uint8_t *pdaf)
{
    const char *tag = tag_of(cis);
    *pdaf = 0;
    // The order is fixed: choose the page, start the transfer, wait 1 ms, check the status, then
    // read the data byte. A failed write here is only logged; the status read that follows decides
    // whether the function goes on.
    if (i2c_write_reg(&cis->i2c_c, REG_OTP_PAGE, 0x13) != 0) {
        CIS_LOG_FAILED(tag, "i2c_write_reg(&cis->i2c_c, 0x0A02, 0x13)");
    }
    if (i2c_write_reg(&cis->i2c_c, REG_OTP_START, 0x01) != 0) {
        CIS_LOG_FAILED(tag, "i2c_write_reg(&cis->i2c_c, 0x0A00, 0x01)");
    }
    (void)os_mdelay(1);
    uint8_t val = 0;
    int ret = i2c_read_reg(&cis->i2c_c, REG_OTP_STATUS, &val);
    if (ret != 0) {
        CIS_LOG_FAILED(tag, "i2c_read_reg(&cis->i2c_c, 0x0A01, &val)");
        return ret;
    }
    // Bit 0 of the status says the page is ready. When it is clear the function still answers 0
    // and leaves *pdaf at 0, which the version measurement takes as a sensor without the extra
    // data.
    if ((val & 0x01u) != 0) {
        ret = i2c_read_reg(&cis->i2c_c, REG_OTP_PDAF, pdaf);
        if (ret != 0) {
            CIS_LOG_FAILED(tag, "i2c_read_reg(&cis->i2c_c, 0x0A2A, pdaf)");
        }
    }
    return ret;
}

// The cut version, or 4 for the sensor whose module carries the extra
// phase-detection data (bits 5 and 4 of its OTP byte). 0 with the version
// in *version; the error of a read that failed leaves *version untouched:
// the 0 such a read leaves would make a cut-0.9 sensor (or a plain cut of a
// version-4 one) out of the sensor an earlier measurement found.
static int imx286dual_measure_version(cis_dev_t *cis, uint32_t *version)
{
    uint8_t cut = 0;
    // The cut's result is held back rather than tested here: a sensor recognised by its
    // phase-detection byte gets version 4 without needing the cut, so a failed cut read must not
    // end the measurement yet.
    int cut_read = imx286dual_read_cut(cis, &cut);
    uint8_t pdaf = 0;
    int pdaf_read = imx286dual_get_pdaf_info(cis, &pdaf);
    if (pdaf_read != 0) {
        return pdaf_read;
    }
    // Both bits have to be set. A byte of 0x35 masks to 0x30 and means version 4; 0x15 masks to
    // 0x10 and falls through to the cut.
    if ((pdaf & 0x30u) == 0x30u) {
        *version = IMX286DUAL_VERSION_PDAF;
        return 0;
    }
    // Only now does the version rest on the cut, so only now does its read error count.
    if (cut_read != 0) {
        return cut_read;
    }
    *version = cut;
    return 0;
}

// Measures over the bus on each call and does not store the result; imx286dual_open is where the
// private data's version is set.
static int imx286dual_get_version(cis_dev_t *cis, uint32_t *version)
{
    CHECK_ARGS(cis, cis != nullptr && version != nullptr);
    // A measurement that failed answers its error with the version the last
    // open measured: the camera match reports what it finds here.
    int ret = imx286dual_measure_version(cis, version);
    // The caller gets an error and a filled *version together, so the value may be used even when
    // the return is not 0.
    if (ret != 0) {
        *version = imx286dual_priv(cis)->version;
    }
    return ret;
}

// Decided by position alone, without touching the sensor: the object on SENSOR_A answers 1 and any
// other answers 0.
int imx286dual_get_mono_mode(cis_dev_t *cis, uint32_t *mono)
{
    CHECK_ARGS(cis, cis != nullptr && mono != nullptr);
    *mono = cis->i2c_c.dev.id == SENSOR_A ? 1u : 0u;
    CIS_LOGI(tag_of(cis), "i2c_if_ids %d, *mono %d\n", (int)(cis->i2c_c.dev.id - SENSOR_A), (int)*mono);
    return 0;
}

// The power switch behind the operations table: imx286dual_open_hw calls it with 1 as its last
// step and imx286dual_release with 0 as its last. The power layer takes the position counted from
// 0, hence the subtraction of SENSOR_A.
int imx286dual_power_on_off(cis_dev_t *cis, uint32_t on_off)
{
    CHECK_ARGS(cis, cis != nullptr);
    int ret = __do_cis_power(cis->i2c_c.dev.id - SENSOR_A, on_off);
    if (ret != 0) {
        CIS_LOG_FAILED(tag_of(cis), "__do_cis_power(cis->i2c_c.dev.id - SENSOR_A, on_off)");
    }
    return ret;
}

// ---- stream, test pattern -----------------------------------------------------------------------------

int imx286dual_stream_on_off(cis_dev_t *cis, uint32_t on_off)
{
    CHECK_ARGS(cis, cis != nullptr);
    // The log says "on" for exactly 1 and "off" for any other value, while the template below
    // receives `on_off` unchanged.
    CIS_LOGI(tag_of(cis), "%s SENSOR-%c %s\n", cis->name, letter(cis), on_off == 1 ? "on" : "off");
    return cis_tmpl_stream_on_off(cis, on_off);
}

// One register write (a block write) whose failure is logged with `text`
// under the operation `func`.
static int write_logged(cis_dev_t *cis, uint16_t reg, uint8_t val, const char *text, const char *func)
{
    int ret = i2c_write_reg(&cis->i2c_c, reg, val);
    if (ret != 0) {
        CIS_LOG_FAILED_FN(tag_of(cis), cis_fn(func), text);
    }
    return ret;
}

// For values that span several registers: the bytes go out in one transfer starting at `reg`, so a
// two-byte value is not sent as two separate writes. The error comes back unchanged and lets the
// caller stop before it records the value as written.
static int block_logged(cis_dev_t *cis, uint16_t reg, const uint8_t *data, uint32_t len, const char *text,
                        const char *func)
{
    int ret = i2c_block_write_reg(&cis->i2c_c, reg, data, len);
    if (ret != 0) {
        CIS_LOG_FAILED_FN(tag_of(cis), cis_fn(func), text);
    }
    return ret;
}

// Switches the test pattern inside a group hold: set the hold, write the pattern register, release
// the hold. If setting the hold fails, nothing else is written; if the pattern write fails, the
// hold is given up and the pattern's error is returned.
int imx286dual_color_bar_on_off(cis_dev_t *cis, uint32_t on)
{
    CHECK_ARGS(cis, cis != nullptr);
    int ret = write_logged(cis, REG_GROUP_HOLD, 1, "i2c_write_reg(&cis->i2c_c, 0x0104, 1)", __func__);
    if (ret != 0) {
        return ret;
    }
    ret = write_logged(cis, REG_TEST_PATTERN, on != 0 ? 0x02 : 0x00, "i2c_write_reg(&cis->i2c_c, 0x0601, val)",
                       __func__);
    // Left set, the hold would keep set_expo_gain, which holds nothing, from
    // taking effect.
    if (ret != 0) {
        return cis_drv_hold_abandon(cis, REG_GROUP_HOLD, ret);
    }
    return write_logged(cis, REG_GROUP_HOLD, 0, "i2c_write_reg(&cis->i2c_c, 0x0104, 0)", __func__);
}

// ---- mode selection ------------------------------------------------------------------------------------

int imx286dual_set_fmt(cis_dev_t *cis, uint32_t bits, uint32_t width, uint32_t height, uint32_t mode)
{
    (void)mode;
    // Only 8 and 10 bits are accepted here, while imx286dual_select_fmt also takes 12. Anything
    // else is refused before the chosen row changes.
    CHECK_ARGS(cis, cis != nullptr && (bits == 8 || bits == 10));
    uint32_t ratio = cis_get_resolution_ratio(width, height);
    (void)ratio;
    cis_priv_t *priv = cis_priv(cis);
    // Without a table the count is 0, so no scan result can pass the test below and row 0 is
    // chosen without the table being read.
    uint32_t cnt = cis->info == nullptr ? 0 : cis->info_cnt;
    // The first row large enough, whatever its use case; else row 0.
    uint32_t i = cis_tmpl_fmt_scan(cis->info, cnt, bits, width, height, 0, 0, mode, CIS_FMT_ANY_MODE);
    if (i < cnt) {
        // The choice is only recorded. Registers are written when imx286dual_init_i2c_regs runs
        // and reads this index.
        priv->idx = i;
        CIS_LOGD(tag_of(cis), "fmt idx = %d\n", (int)i);
        return 0;
    }
    // Finding no row is not an error: the caller gets 0 and can learn what was chosen from
    // imx286dual_get_cur_fmt.
    priv->idx = 0;
    return 0;
}

// Picks a row in up to three steps: a scan limited to the size range and bit depth, a looser scan,
// and at last row 0. As in imx286dual_set_fmt only the index changes, and with valid arguments the
// answer is 0 whichever step settled it.
int imx286dual_select_fmt(cis_dev_t *cis, uint32_t bits, uint32_t max_w, uint32_t max_h, uint32_t min_w,
                          uint32_t min_h, uint32_t mode)
{
    CHECK_ARGS(cis, cis != nullptr && (bits == 8 || bits == 10 || bits == 12));
    const char *tag = tag_of(cis);
    // Needed only for the log line below; the scans receive the sizes themselves.
    uint32_t ratio = cis_get_resolution_ratio(min_w, min_h);
    cis_priv_t *priv = cis_priv(cis);
    uint32_t cnt = cis->info == nullptr ? 0 : cis->info_cnt;
    uint32_t i = cis_tmpl_fmt_scan(cis->info, cnt, bits, max_w, max_h, min_w, min_h, mode,
                                   CIS_FMT_RANGE | CIS_FMT_BITS);
    CIS_LOGI(tag, "fmt maxW=%d, maxH=%d, minW=%d, minH=%d, mode=%d, ratio=%d, idx=%u\n", (int)max_w, (int)max_h,
             (int)min_w, (int)min_h, (int)mode, (int)ratio, i);
    if (i < cnt) {
        priv->idx = i;
        return 0;
    }
    // The second scan keeps the range and bit-depth flags and adds CIS_FMT_RESERVED and
    // CIS_FMT_NO_ASPECT. It must come second, or its looser choice could win over a row that meets
    // the first scan's terms.
    i = cis_tmpl_fmt_scan(cis->info, cnt, bits, max_w, max_h, min_w, min_h, mode,
                          CIS_FMT_RANGE | CIS_FMT_RESERVED | CIS_FMT_NO_ASPECT | CIS_FMT_BITS);
    if (i < cnt) {
        priv->idx = i;
        CIS_LOGI(tag, "using reserved setting: idx=%d, sw=%d, sh=%d\n", (int)i, (int)cis->info[i].width,
                 (int)cis->info[i].height);
        return 0;
    }
    // Row 0 is recorded even when there is no table yet; cur_row catches that case when the row is
    // used.
    priv->idx = 0;
    CIS_LOGI(tag, "using defalut setting: idx=0\n");
    return 0;
}

int imx286dual_get_cur_fmt(cis_dev_t *cis, uint32_t *bits, uint32_t *width, uint32_t *height, uint32_t *spare)
{
    CHECK_ARGS(cis, cis != nullptr && bits != nullptr && width != nullptr && height != nullptr && spare != nullptr);
    // The outputs are filled only once the row is known, so a bad index answers 1 and leaves all
    // four untouched.
    const cis_info_t *r = cur_row(cis, __func__);
    if (r == nullptr) {
        return 1;
    }
    *bits = r->bits;
    *width = r->width;
    *height = r->height;
    *spare = r->hdr;
    return 0;
}

int imx286dual_get_scenario_id(cis_dev_t *cis, uint32_t *id)
{
    if (cis == nullptr || id == nullptr) {
        // This check sits outside CHECK_ARGS only because its message differs; the answer,
        // CIS_EINVAL, is the same.
        CIS_LOGE(tag_of(cis), "invalid cis\n");
        return CIS_EINVAL;
    }
    // Only the low byte of the row's scenario id is reported, so 0x0103 would come out as 3.
    const cis_info_t *r = cur_row(cis, __func__);
    if (r == nullptr) {
        return 1;
    }
    *id = r->scenario_id & 0xFFu;
    return 0;
}

// ---- exposure, gain, frame length ------------------------------------------------------------------------

int imx286dual_set_expo_gain(cis_dev_t *cis, uint32_t usecs, uint32_t gain, uint32_t group_hold)
{
    (void)group_hold;
    if (cis == nullptr) {
        ISP_LOG_FAILED(IMX286DUAL_TAG, "NULL == cis");
        return 1;
    }
    // The steps below run in a fixed order: turn the time into lines, halve a count too long for
    // the register, lengthen the frame if needed, then write exposure with analogue gain, digital
    // gain and the shift. Each write that fails ends the call with its error, and the values
    // remembered for later calls change only after their own write succeeded.
    const char *tag = tag_of(cis);
    const cis_info_t *row = cur_row(cis, __func__);
    if (row == nullptr) {
        return 1;
    }
    cis_priv_t *priv = cis_priv(cis);
    // Kept in 64 bits so that a very long exposure can still be compared with the limit and halved
    // before it is narrowed for the registers.
    uint64_t lines64 = cis_drv_interval_lines(row, usecs);
    // The recorded count is the one before halving, so it stands for the whole exposure and not
    // for the register's value.
    priv->expo_lines = (uint32_t)lines64;
    uint32_t shift = 0;
    // A count too big for the register is halved until it fits, and the number of halvings is kept
    // for the shift register. 200000 lines become 100000 and then 50000, with a shift of 2. Bits
    // shifted out are lost, so 200001 gives the same result.
    while (lines64 > IMX286DUAL_MAX_LINES && shift < IMX286DUAL_MAX_SHIFT) {
        lines64 >>= 1;
        shift++;
    }
    // Reached only when seven halvings were not enough: 10000000 lines shift down to 78125, which
    // is then cut to 65524.
    if (lines64 > IMX286DUAL_MAX_LINES) {
        lines64 = IMX286DUAL_MAX_LINES;
    }
    uint32_t lines = (uint32_t)lines64;
    // The frame length starts at 0 and is recorded when the mode list is written during init.
    // Until then there is nothing to compare the exposure with, so the call logs, writes no
    // register and still answers 0.
    if (priv->vts == 0) {
        CIS_LOGE(tag, "SENSOR-%c does not init\n", letter(cis));
        return 0;
    }
    int ret;
    // The frame must outlast the exposure by the margin. With a frame of 3102 and 3100 lines of
    // exposure, 3110 is needed and goes out as 0x0C, 0x26. The frame is only ever lengthened here;
    // a shorter exposure later leaves it as it is.
    if (priv->vts < lines + IMX286DUAL_VTS_MARGIN) {
        uint32_t raised = lines + IMX286DUAL_VTS_MARGIN;
        uint8_t new_vts[2] = {(uint8_t)(raised >> 8), (uint8_t)raised};
        ret = block_logged(cis, REG_FRAME_LENGTH, new_vts, 2, "i2c_block_write_reg(&cis->i2c_c, 0x0340, new_vts, 2)",
                           __func__);
        if (ret != 0) {
            return ret;
        }
        // Kept only once the sensor has it: a refused length taken as written
        // would never be written again, and every later call would answer 0.
        priv->vts = raised;
    }
    uint32_t again;
    uint8_t dgain_int, dgain_frac;
    // Above 16x the analogue gain stays at its top code and digital gain supplies the rest.
    // Dividing by 16 leaves that rest with 256 as 1x: a gain of 8192 (32x) becomes 512, a digital
    // gain of 2x.
    if (gain > IMX286DUAL_GAIN_16X) {
        again = IMX286DUAL_AGAIN_16X;
        cis_drv_dgain_bytes(gain >> 4, &dgain_int, &dgain_frac);
    } else {
        // Below 1x the code formula divides by zero (gain 0) or leaves its
        // 9-bit field: those gains are written as 1x.
        again = gain < IMX286DUAL_GAIN_1X ? 0u : 512u - 131072u / gain;
        // Up to 16x the analogue code does all the work and digital gain stays at 1.0, an integer
        // of 1 and a fraction of 0. By the formula above a gain of 256 gives code 0, 512 gives 512
        // - 256 = 256 and 4096 gives 480.
        dgain_int = 1;
        dgain_frac = 0;
    }
    // Skipped when the sensor already has both values. If either one changed, both go out, because
    // they share the block.
    if (lines != priv->cache_expo || again != priv->cache_again) {
        // The analogue code has nine bits, split with bit 8 alone in the third byte: 480 is 0x1E0
        // and goes out as 0x01, 0xE0.
        uint8_t expo_gain[4] = {(uint8_t)(lines >> 8), (uint8_t)lines, (uint8_t)((again >> 8) & 1u), (uint8_t)again};
        ret = block_logged(cis, REG_EXPO, expo_gain, 4, "i2c_block_write_reg(&cis->i2c_c, 0x0202, expo_gain, 4)",
                           __func__);
        if (ret != 0) {
            return ret;
        }
        // Remembered only after the write went through, so a failed one is tried again on the next
        // call with the same values.
        priv->cache_expo = lines;
        priv->cache_again = again;
    }
    // Compared apart from the exposure, so a change of exposure alone does not resend the eight
    // digital gain bytes.
    if (dgain_int != priv->cache_dgain_h || dgain_frac != priv->cache_dgain_l) {
        uint8_t dgain[8] = {dgain_int, dgain_frac, dgain_int, dgain_frac, dgain_int, dgain_frac, dgain_int, dgain_frac};
        ret = block_logged(cis, REG_DGAIN, dgain, 8, "i2c_block_write_reg(&cis->i2c_c, 0x020E, dgain, 8)", __func__);
        if (ret != 0) {
            return ret;
        }
        priv->cache_dgain_h = dgain_int;
        priv->cache_dgain_l = dgain_frac;
    }
    // Written on every call, with no remembered value to compare: a normal exposure after a long
    // one has to put the shift back to 0.
    ret = write_logged(cis, REG_SHIFT, (uint8_t)shift, "i2c_write_reg(&cis->i2c_c, wr_buf[i].reg, wr_buf[i].val)",
                       __func__);
    if (ret != 0) {
        return ret;
    }
    CIS_LOGI(tag, "SENSOR-%c idx=%u usecs=%u gain=%u lines=%u basic_vts=%u vts=%u, shit=%u\n", letter(cis), priv->idx,
             usecs, gain, lines, row->frame_length, priv->vts, shift);
    return 0;
}

// Accepts the call and changes nothing. Exposure reaches the sensor together with gain through
// imx286dual_set_expo_gain.
int imx286dual_set_expo(cis_dev_t *cis, uint32_t usecs)
{
    (void)usecs;
    if (cis == nullptr) {
        ISP_LOG_FAILED(IMX286DUAL_TAG, "NULL == cis");
        return 1;
    }
    return 0;
}

// Like imx286dual_set_expo, a slot that only checks its object; gain is applied in
// imx286dual_set_expo_gain. A null object gets CIS_EINVAL here, but 1 there.
int imx286dual_set_gain(cis_dev_t *cis, uint32_t gain)
{
    (void)gain;
    if (cis == nullptr) {
        ISP_LOGE(IMX286DUAL_TAG, "invalid arguments\n");
        return CIS_EINVAL;
    }
    return 0;
}

int imx286dual_get_gain(cis_dev_t *cis, uint16_t *again, uint16_t *dgain)
{
    if (cis == nullptr || again == nullptr || dgain == nullptr) {
        CIS_LOGE(tag_of(cis), "get gain invalid arguments\n");
        return CIS_EINVAL;
    }
    // The shared helper does the reading; only the argument check and its message belong to this
    // driver.
    return cis_drv_read_gain(cis, again, dgain);
}

// Sets the frame length from a frame time. An interval shorter than the chosen row allows is
// refused with 1 and not stretched to fit, and the recorded length then stays as it was.
int imx286dual_set_frame_interval(cis_dev_t *cis, uint32_t usecs, uint32_t flag)
{
    (void)flag;
    CHECK_ARGS(cis, cis != nullptr);
    const cis_info_t *row = cur_row(cis, __func__);
    if (row == nullptr) {
        return 1;
    }
    uint32_t new_vts = cis_drv_interval_vts(row, usecs, (int32_t)IMX286DUAL_VTS_MARGIN);
    // The row's own frame length is the floor: for a row of 3102 lines a result of 3000 is refused
    // and 3102 is accepted.
    if (new_vts < row->frame_length) {
        CIS_LOG_FAILED(tag_of(cis), "new_vts < basic_vts");
        return 1;
    }
    // Two bytes of a longer frame would be its low bits, a frame of a few
    // lines: the register takes its top, `vts` the frame asked for.
    uint32_t written = cis_drv_field16(new_vts);
    uint8_t wr_buf[2] = {(uint8_t)(written >> 8), (uint8_t)written};
    int ret = block_logged(cis, REG_FRAME_LENGTH, wr_buf, 2, "i2c_block_write_reg(&cis->i2c_c, 0x0340, wr_buf, wr_len)",
                           __func__);
    if (ret != 0) {
        return ret;
    }
    // Recorded only after the sensor took the write. imx286dual_set_expo_gain compares its next
    // exposure with this value, so a length recorded too early would let it skip a frame extension
    // the sensor needs.
    cis_priv(cis)->vts = new_vts;
    CIS_LOGI(tag_of(cis), "%s SENSOR-%c new_vts:%u\n", cis->name, letter(cis), new_vts);
    return 0;
}

// ---- temperatures, synchronisation -----------------------------------------------------------------------

int imx286dual_get_thermal_meter(cis_dev_t *cis, void *temperature)
{
    // The untyped pointer must lead to an int8_t: exactly one signed byte is stored through it,
    // and only after a read that succeeded.
    CHECK_ARGS(cis, cis != nullptr && temperature != nullptr);
    uint8_t val = 0;
    int ret = i2c_read_reg(&cis->i2c_c, REG_TEMP_READ, &val);
    if (ret == I2C_ERR_NOACK) {
        CIS_LOG_FAILED(tag_of(cis), "(-ISP_EREMOTEIO) == i2c_read_reg(&cis->i2c_c, 0x013A, (unsigned char*)&val)");
        return 1;
    }
    // Any other failed read is answered with its error, not with a reading
    // of 0 degrees reported as read.
    if (ret != 0) {
        return ret;
    }
    // Logged, yet still returned with 0. The comparison uses the unsigned byte while the stored
    // value is signed, so 0xF6 is logged as 246 and reaches the caller as -10.
    if (val > IMX286DUAL_TEMP_MAX) {
        CIS_LOGE(tag_of(cis), "read registor error val 0x%2x[%d]\n", val, (int)val);
    }
    *static_cast<int8_t *>(temperature) = (int8_t)val;
    return 0;
}

int imx286dual_get_vcm_real_code(cis_dev_t *cis, uint32_t *code)
{
    if (cis == nullptr || code == nullptr) {
        CIS_LOGE(tag_of(cis), "vcm invalid arguments\n");
        return CIS_EINVAL;
    }
    // The actuator's answer, never 0 for a read that failed or was not made
    // and left the code unfilled.
    return cis_drv_vcm_real_code(cis, code);
}

int imx286dual_get_vcm_temperature(cis_dev_t *cis, int32_t *temperature)
{
    if (cis == nullptr || temperature == nullptr) {
        CIS_LOGE(tag_of(cis), "vcm invalid arguments\n");
        return CIS_EINVAL;
    }
    // The actuator's answer, as for the position read: never 0 for a read
    // that failed or was not made and left the temperature unfilled.
    return cis_drv_vcm_temperature(cis, temperature);
}

// The actuator layer refuses a missing actuator itself (-22); so does a
// missing table or call here.
#define LENS_CALL(cis, call)                                                                   \
    ((cis)->vcm != nullptr && cis_lens_ops() != nullptr && cis_lens_ops()->call != nullptr     \
         ? cis_lens_ops()->call((cis)->vcm)                                                     \
         : CIS_EINVAL)

// Touches no sensor register: it only suspends the lens actuator, which imx286dual_resume_vcm
// wakes again at the start of init. An object with no actuator gets CIS_EINVAL.
int imx286dual_reset(cis_dev_t *cis)
{
    CHECK_ARGS(cis, cis != nullptr);
    return LENS_CALL(cis, vcm_suspend);
}

// The result is dropped on purpose, so that a module without an actuator can still go through
// init.
void imx286dual_resume_vcm(cis_dev_t *cis)
{
    (void)LENS_CALL(cis, vcm_resume);
}

// Changes bit 0 of four registers and keeps their other bits, by reading all four first and then
// writing back those that could be read. Failures on the bus only show in the log: with a valid
// object the answer is 0.
int imx286dual_set_sync_mode(cis_dev_t *cis, uint32_t mode)
{
    if (cis == nullptr) {
        ISP_LOGE(IMX286DUAL_TAG, "invalid cis\n");
        return CIS_EINVAL;
    }
    const char *tag = tag_of(cis);
    // The order of these rows is also the order of the bit tables below, so moving a row means
    // moving its column in all three.
    static const struct {
        uint16_t reg;
        const char *read_text;
        const char *write_text;
    } regs[4] = {
        {IMX286DUAL_MASTER_SLAVE_SEL_REG, "i2c_read_reg(&cis->i2c_c, IMX286DUAL_MASTER_SLAVE_SEL_REG, &ms_sel)",
         "i2c_write_reg(&cis->i2c_c, IMX286DUAL_MASTER_SLAVE_SEL_REG, ms_sel)"},
        {IMX286DUAL_XVS_IO_CTRL_REG, "i2c_read_reg(&cis->i2c_c, IMX286DUAL_XVS_IO_CTRL_REG, &xvs_io)",
         "i2c_write_reg(&cis->i2c_c, IMX286DUAL_XVS_IO_CTRL_REG, xvs_io)"},
        {IMX286DUAL_EXTOUT_EN_REG, "i2c_read_reg(&cis->i2c_c, IMX286DUAL_EXTOUT_EN_REG, &extout_en)",
         "i2c_write_reg(&cis->i2c_c, IMX286DUAL_EXTOUT_EN_REG, extout_en)"},
        {IMX286DUAL_MC_MODE_REG, "i2c_read_reg(&cis->i2c_c, IMX286DUAL_MC_MODE_REG, &mc_mode)",
         "i2c_write_reg(&cis->i2c_c, IMX286DUAL_MC_MODE_REG, mc_mode)"},
    };
    // Bit 0 of the four registers per mode: master drives its vertical sync
    // out, slave takes it in, none runs free as its own master.
    uint8_t bit0[4];
    const char *word;
    if (mode == SYNC_MASTER) {
        const uint8_t b[4] = {1, 1, 1, 1};
        memcpy(bit0, b, 4);
        word = "master";
    } else if (mode == SYNC_SLAVE) {
        const uint8_t b[4] = {0, 0, 0, 1};
        memcpy(bit0, b, 4);
        word = "slave";
    } else {
        // Any value other than master or slave lands here, not just SYNC_NONE. The driver's own
        // init uses this mode.
        const uint8_t b[4] = {1, 0, 0, 0};
        memcpy(bit0, b, 4);
        word = "none";
    }
    uint8_t val[4] = {0, 0, 0, 0};
    bool read_ok[4] = {false, false, false, false};
    for (uint32_t i = 0; i < 4; i++) {
        // Each register keeps its own result, so one failed read holds back only its own write and
        // not the other three.
        read_ok[i] = i2c_read_reg(&cis->i2c_c, regs[i].reg, &val[i]) == 0;
        if (!read_ok[i]) {
            CIS_LOG_FAILED(tag, regs[i].read_text);
        }
    }
    for (uint32_t i = 0; i < 4; i++) {
        // A register that could not be read is left as it is: writing it
        // back would put zeros over its bits 1-7.
        if (!read_ok[i]) {
            continue;
        }
        // Clears bit 0 and puts in the mode's bit: a register holding 0x5B becomes 0x5A when the
        // mode's bit is 0 and stays 0x5B when it is 1.
        uint8_t v = (uint8_t)((val[i] & 0xFEu) | bit0[i]);
        if (i2c_write_reg(&cis->i2c_c, regs[i].reg, v) != 0) {
            CIS_LOG_FAILED(tag, regs[i].write_text);
        }
    }
    CIS_LOGI(tag, "SENSOR-%c set sync to %s\n", letter(cis), word);
    return 0;
}

// Turns the temperature reading on, after four extra writes for cut 1. Any of these writes that
// fails ends the function with its error, and the enable bit is then not written.
int imx286dual_enable_temperature(cis_dev_t *cis)
{
    const char *tag = tag_of(cis);
    uint8_t setting_version = 0, cut_version = 0;
    // The setting version serves only the log line below, but a missing acknowledge here already
    // ends the function, since the later accesses go to the same device.
    if (i2c_read_reg(&cis->i2c_c, REG_SETTING_VERSION, &setting_version) == I2C_ERR_NOACK) {
        CIS_LOG_FAILED(tag, "(-ISP_EREMOTEIO) == i2c_read_reg(&cis->i2c_c, 0x3A7F, &setting_version)");
        return 1;
    }
    if (i2c_read_reg(&cis->i2c_c, REG_CUT, &cut_version) == I2C_ERR_NOACK) {
        CIS_LOG_FAILED(tag, "(-ISP_EREMOTEIO) == i2c_read_reg(&cis->i2c_c, 0x18, &cut_version)");
        return 1;
    }
    CIS_LOGI(tag, "%s sensor setting version is %d cut version %d\n", cis->name, setting_version, cut_version);
    // Only cut 1 gets these registers, and they have to go out before the enable at the end.
    if (cut_version == 1) {
        static const struct {
            uint16_t reg;
            uint8_t val;
            const char *text;
        } cut1[4] = {
            {0x795C, 0x00, "i2c_write_reg(&cis->i2c_c, 0x795C, 0x00)"},
            {0x795D, 0xC1, "i2c_write_reg(&cis->i2c_c, 0x795D, 0xC1)"},
            {0x795E, 0x01, "i2c_write_reg(&cis->i2c_c, 0x795E, 0x01)"},
            {0x795F, 0x8B, "i2c_write_reg(&cis->i2c_c, 0x795F, 0x8B)"},
        };
        for (const auto &w : cut1) {
            int ret = write_logged(cis, w.reg, w.val, w.text, __func__);
            if (ret != 0) {
                return ret;
            }
        }
    }
    return write_logged(cis, REG_TEMP_ENABLE, 0x01, "i2c_write_reg(&cis->i2c_c, 0x0138, 0x01)", __func__);
}

// The last part of init: temperature reading on, sync mode to none, a 5 ms wait, then one reading
// each from sensor and actuator for the log. It returns nothing, so no failure here can fail the
// init. `func` is the operation the messages are logged under.
void imx286dual_init_tail(cis_dev_t *cis, const char *func)
{
    const char *tag = tag_of(cis);
    (void)imx286dual_enable_temperature(cis);
    if (imx286dual_set_sync_mode(cis, SYNC_NONE) != 0) {
        CIS_LOG_FAILED_FN(tag, cis_fn(func), "imx286dual_set_sync_mode(cis, SYNC_NONE)");
    }
    (void)os_mdelay(5);
    // Read only after the enable and the wait above. The value starts at 0 because it is logged
    // together with `ret` even when the read left it unfilled.
    int8_t temperature = 0;
    int ret = imx286dual_get_thermal_meter(cis, &temperature);
    CIS_LOGI_FN(tag, cis_fn(func), "%s imx286 temperature is %d ret %d\n", cis->name, (int)temperature, ret);
    int32_t vcm_temperature = 0;
    ret = imx286dual_get_vcm_temperature(cis, &vcm_temperature);
    CIS_LOGI_FN(tag, cis_fn(func), "%s imx286 vcm temperature is %d ret %d\n", cis->name, (int)vcm_temperature, ret);
}

// ---- this family's init, sensor info, reset -------------------------------------------------------------

// The last row of the supplied table with this use-case mode.
static const cis_info_t *last_row_of_mode(const cis_dev_t *cis, uint32_t mode)
{
    const cis_info_t *found = nullptr;
    // The loop does not stop at the first match, so a later row with the same mode wins. With no
    // table or no such row the result is null, and the callers skip that list.
    for (uint32_t i = 0; cis->info != nullptr && i < cis->info_cnt; i++) {
        if (cis->info[i].mode == mode) {
            found = &cis->info[i];
        }
    }
    return found;
}

// Brings the sensor to the chosen mode: wake the actuator, enable the receiver, write the init,
// mode and image-quality lists, run the shared tail and, for version 4, load the phase-detection
// tables. It relies on the version measured at open, the table from set_sensor_info and the row
// chosen by set_fmt or select_fmt. Failures before the last step are only logged, so an error
// returned for a valid object comes from the phase-detection tables.
static int imx286dual_init_i2c_regs(cis_dev_t *cis)
{
    CHECK_ARGS(cis, cis != nullptr);
    const char *tag = tag_of(cis);
    imx286dual_priv_t *priv = imx286dual_priv(cis);
    CIS_LOGI(tag, "%s SENSOR-%c\n", cis->name, letter(cis));
    imx286dual_resume_vcm(cis);
    // The receiver is enabled before any of the sensor's lists are written. A failure is logged
    // and init carries on.
    if (csi2if_enable(cis->csi2if, (uint8_t)priv->head.nr_lane, 1) != 0) {
        CIS_LOG_FAILED(tag, "csi2if_enable(cis->csi2if, priv->nr_lane, 1)");
    }
    CIS_LOGI(tag, "%s imx286dual version is %d\n", cis->name, priv->version);
    const cis_info_t *init = last_row_of_mode(cis, MODE_INIT_LIST);
    if (init != nullptr) {
        write_row_list(cis, init, false, "i2c_write_reg(&cis->i2c_c, pinfo->cfgs[i].addr,pinfo->cfgs[i].val)",
                       __func__);
    }
    // A bad index costs only the mode list; the init and image-quality lists do not depend on it.
    // The frame length then gets no new value from this init.
    if (cis->info == nullptr || priv->head.idx >= cis->info_cnt) {
        CIS_LOGE(tag, "invalid idx = %d,cnt = %d\n", (int)priv->head.idx, (int)cis->info_cnt);
    } else {
        const cis_info_t *row = &cis->info[priv->head.idx];
        // The only list written with frame length tracking on. It gives the exposure code the
        // non-zero length it waits for.
        write_row_list(cis, row, true, "i2c_write_reg(&cis->i2c_c, pinfo->cfgs[i].addr, pinfo->cfgs[i].val)", __func__);
    }
    // Written after the mode list, so where both set the same register the image-quality value is
    // the one that stays.
    const cis_info_t *iq = last_row_of_mode(cis, MODE_IQ_LIST);
    if (iq != nullptr) {
        write_row_list(cis, iq, false, "i2c_write_reg(&cis->i2c_c, pinfo->cfgs[i].addr,pinfo->cfgs[i].val)", __func__);
    }
    imx286dual_init_tail(cis, __func__);
    // The other versions have no tables to load and are done here.
    if (priv->version != IMX286DUAL_VERSION_PDAF) {
        return 0;
    }
    // The tables are taken from the EEPROM image in memory, not read from the module at this
    // point, so the image has to be filled before init reaches this line.
    const uint8_t *otp = imx286dual_family(cis)->tmpl.otp;
    int ret = block_logged(cis, REG_PD_TABLE_1, otp + EEP_PD_TABLE_1, PD_TABLE_LEN,
                           "i2c_block_write_reg(&cis->i2c_c, 0x7d4c, &imx286dual_otp_info[0x387A] , 48)", __func__);
    // The second table is tried only if the first went through, and the first error is the one
    // returned.
    if (ret == 0) {
        ret = block_logged(cis, REG_PD_TABLE_2, otp + EEP_PD_TABLE_2, PD_TABLE_LEN,
                           "i2c_block_write_reg(&cis->i2c_c, 0x7d80, &imx286dual_otp_info[0x38AA] , 48)", __func__);
    }
    return ret;
}

static int imx286dual_set_sensor_info(cis_dev_t *cis, cis_info_t *table, uint32_t count)
{
    // Logs under the driver's own tag because `cis` may be the argument that is missing. An empty
    // table is refused, so after a successful call there is at least row 0 to fall back on.
    if (cis == nullptr || table == nullptr || count == 0) {
        ISP_LOGE(IMX286DUAL_TAG, "invalid arguments\n");
        return CIS_EINVAL;
    }
    // Taken where it lies: a register list is checked where it is written,
    // and each division guards its divisor.
    cis->info = table;
    // Only the pointer and the count are kept, so the caller's table must outlive its use here.
    // The chosen index is not reset, which is why each use of a row checks it against this count.
    cis->info_cnt = count;
    return 0;
}

// ---- open and release --------------------------------------------------------------------------------

int imx286dual_open_hw(cis_dev_t *cis, const char *func)
{
    // Takes the receiver, then the flash, then switches the power on, and stops at the first step
    // that fails. Imx286dual_release gives these back through cis_drv_put_hw and the power
    // operation.
    const char *tag = tag_of(cis);
    const cis_fn_t fn = cis_fn(func);
    uint32_t id;
    // -1 means no override. The receiver then follows the position: SENSOR_A uses ISP_CSI2IF_A,
    // and the next sensor the next interface.
    if (cis->csi2if_override != -1) {
        CIS_LOGI_FN(tag, fn, "dev:%s override csi2 inferface:CSI2-%c\n", cis->name,
                    'A' + (int)cis->csi2if_override - ISP_CSI2IF_A);
        id = (uint32_t)cis->csi2if_override;
    } else {
        id = ISP_CSI2IF_A + (cis->i2c_c.dev.id - SENSOR_A);
    }
    cis->csi2if = csi2if_query(id);
    if (cis->csi2if == nullptr) {
        CIS_LOG_FAILED_FN(tag, fn, "NULL == cis->csi2if");
        return 1;
    }
    int ret = csi2if_get(cis->csi2if);
    if (ret != 0) {
        CIS_LOG_FAILED_FN(tag, fn, "csi2if_get(cis->csi2if)");
        // Cleared because the interface was found but not taken; left set, the pointer would look
        // like something to give back.
        cis->csi2if = nullptr;
        return ret;
    }
    // A failure from here on ends open with what it took still taken.
    cis->flash = flash_dev_query(ISP_FLASH);
    if (cis->flash == nullptr) {
        CIS_LOG_FAILED_FN(tag, fn, "NULL == cis->flash");
        return 1;
    }
    ret = flash_dev_get(cis->flash);
    if (ret != 0) {
        CIS_LOG_FAILED_FN(tag, fn, "flash_dev_get(cis->flash)");
        // As for the receiver above: the pointer must not stay set for a flash device that was not
        // taken.
        cis->flash = nullptr;
        return ret;
    }
    // Goes through the operations table, so an object with another power operation would have its
    // own called.
    ret = cis_dev_call(cis, power_on_off, 1u);
    if (ret != 0) {
        CIS_LOG_FAILED_FN(tag, fn, "cis_dev_call(cis, power_on_off, ON)");
        return ret;
    }
    return 0;
}

// Tries the object's three actuator names in order and keeps the first device that is both found
// and taken. Having none is logged but not reported to the caller, so an open can succeed with
// `vcm` null, and code that uses the actuator has to test for that.
void imx286dual_bind_vcm(cis_dev_t *cis, const char *func)
{
    const cis_lens_ops_t *lens = cis_lens_ops();
    uint32_t index = cis->i2c_c.dev.id - SENSOR_A;
    cis->vcm = nullptr;
    // The lens table is tested in the loop's condition, so a missing table or call simply means no
    // attempt and ends in the message below.
    for (uint32_t i = 0; i < 3 && lens != nullptr && lens->vcm_query != nullptr && lens->vcm_get != nullptr; i++) {
        if (cis->vcm_name[i][0] == '\0') {
            continue;
        }
        vcm_dev_t *vcm = lens->vcm_query(cis->vcm_name[i], index);
        // Finding a device is not enough; if taking it fails, the next name is tried.
        if (vcm != nullptr && lens->vcm_get(vcm) == 0) {
            cis->vcm = vcm;
            // The device's name begins with the name it was found by. The
            // record is shared by the position's objects, each bound to its
            // own actuator: it keeps the device that counts backwards, not a
            // flag another object's open would overwrite.
            if (strstr(cis->vcm_name[i], imx286dual_family(cis)->vcm_reverse) != nullptr) {
                imx286dual_priv(cis)->reverse_vcm = vcm;
            }
            break;
        }
    }
    if (cis->vcm == nullptr) {
        CIS_LOG_FAILED_FN(tag_of(cis), cis_fn(func), "NULL == cis->vcm");
    }
}

// Measures the version, takes the hardware, binds an actuator and lets the lens layer apply its
// EEPROM data. It writes none of the mode lists; that is left to imx286dual_init_i2c_regs, which
// uses the version stored here to decide on the phase-detection tables.
static int imx286dual_open(hw_dev *d)
{
    cis_dev_t *cis = to_cis_dev(d);
    if (cis == nullptr) {
        ISP_LOGE(IMX286DUAL_TAG, "to_cis_dev failed\n");
        return CIS_EINVAL;
    }
    const char *tag = tag_of(cis);
    CIS_LOGI(tag, "%s +++++ SENSOR-%c\n", cis->name, letter(cis));
    imx286dual_priv_t *priv = imx286dual_priv(cis);
    // A measurement that failed keeps the version an earlier open measured.
    uint32_t version = 0;
    if (imx286dual_measure_version(cis, &version) == 0) {
        priv->version = (uint8_t)version;
    }
    int ret = imx286dual_open_hw(cis, __func__);
    if (ret != 0) {
        return ret;
    }
    imx286dual_bind_vcm(cis, __func__);
    // A lens table without the call has no correction to make.
    if (cis->vcm != nullptr && cis_lens_ops() != nullptr && cis_lens_ops()->vcm_set_eprom != nullptr) {
        // Needs a bound actuator, so it has to follow imx286dual_bind_vcm. Unlike a missing
        // actuator, a failure of this call fails the open.
        ret = cis_lens_ops()->vcm_set_eprom(cis->vcm);
        if (ret != 0) {
            // The actuator, like all open took before it, stays taken.
            CIS_LOG_FAILED(tag, "vcm_set_eprom(cis->vcm)");
            return ret;
        }
    }
    CIS_LOGI(tag, "%s ----- SENSOR-%c  version:%d\n", cis->name, letter(cis), priv->version);
    return 0;
}

// Undoes open in reverse: the actuator first, then the hardware through cis_drv_put_hw, the power
// last. The power operation's result is the one returned.
int imx286dual_release(hw_dev *d)
{
    cis_dev_t *cis = to_cis_dev(d);
    if (cis == nullptr) {
        ISP_LOGE(IMX286DUAL_TAG, "to_cis_dev failed\n");
        return CIS_EINVAL;
    }
    const cis_lens_ops_t *lens = cis_lens_ops();
    if (cis->vcm != nullptr) {
        if (lens != nullptr && lens->vcm_put != nullptr) {
            (void)lens->vcm_put(cis->vcm);
        }
        // Cleared after the device is given back, so a second release does not give it back twice.
        cis->vcm = nullptr;
    }
    cis_drv_put_hw(cis);
    return cis_dev_call(cis, power_on_off, 0u);
}

// ---- table, records, objects -----------------------------------------------------------------------------

static const float s_physical_size[2] = {4.6f, 3.4f};
static const uint32_t s_position = 0;
static const uint8_t s_facing = 1;
static const uint32_t s_raw_sizes[2] = {3968, 2976};
static const uint32_t s_legacy_sizes[2] = {3280, 2448};
// Width and height in turn, so the 30 values are 15 sizes. The size tables after it are laid out
// the same way, 14 values making 7 sizes and 12 making 6.
static const uint32_t s_processed_sizes[30] = {
    1280, 720, 1280, 960, 1440, 1080, 1920, 1080, 208, 144, 176, 144, 240, 160, 352, 288,
    320,  240, 480,  320, 640,  480,  800,  480,  960, 544, 960, 720, 720, 720,
};
static const uint32_t s_jpeg_sizes[14] = {640, 480, 2048, 1536, 2592, 1952, 2976, 2976, 3264, 1840, 3264, 2448, 3968, 2976};
static const uint32_t s_legacy_jpeg_sizes[12] = {640, 480, 2048, 1536, 2448, 2448, 2592, 1952, 3264, 1840, 3264, 2448};
// One value behind two capability keys in both tables below; changing it changes both.
static const uint32_t s_orientation = 90;
static const uint8_t s_flash = 1;
static const uint8_t s_af_modes[4] = {1, 2, 3, 4};
static const float s_aperture = 2.2f;
static const float s_focal_length = 4.5f;
static const uint32_t s_focus = 27;
static const float s_min_focus = 10.0f;
static const uint32_t s_video_fps[2] = {120, 60};

static const cis_caps_t imx286dual_capability[15] = {
    {0x000F0005u, s_physical_size, 4, 2}, {0x80000001u, &s_position, 4, 1},   {0x00080005u, &s_facing, 1, 1},
    {0x000D0008u, s_raw_sizes, 4, 2},     {0x000D0006u, s_processed_sizes, 4, 30}, {0x000D0003u, s_jpeg_sizes, 4, 14},
    {0x000E000Eu, &s_orientation, 4, 1},  {0x00070003u, &s_orientation, 4, 1}, {0x00050000u, &s_flash, 1, 1},
    {0x00010017u, s_af_modes, 1, 4},      {0x00080000u, &s_aperture, 4, 1},   {0x00090002u, &s_focal_length, 4, 1},
    {0x8000001Du, &s_focus, 4, 1},        {0x00090005u, &s_min_focus, 4, 1},  {0x80000002u, s_video_fps, 4, 2},
};
// Compared with the table above, this one has two more keys, 0x000F0006 and 0x000F0000, and gives
// the 3280x2448 size where the other gives 3968x2976. Each entry is a key, the data, the size of
// one element in bytes and the number of elements, and the last two must match the array pointed
// to.
static const cis_caps_t imx286legacydual_capability[17] = {
    {0x000F0005u, s_physical_size, 4, 2}, {0x80000001u, &s_position, 4, 1},       {0x00080005u, &s_facing, 1, 1},
    {0x000F0006u, s_legacy_sizes, 4, 2},  {0x000F0000u, s_legacy_sizes, 4, 2},    {0x000D0008u, s_legacy_sizes, 4, 2},
    {0x000D0006u, s_processed_sizes, 4, 30}, {0x000D0003u, s_legacy_jpeg_sizes, 4, 12},
    {0x000E000Eu, &s_orientation, 4, 1},  {0x00070003u, &s_orientation, 4, 1},    {0x00050000u, &s_flash, 1, 1},
    {0x00010017u, s_af_modes, 1, 4},      {0x00080000u, &s_aperture, 4, 1},       {0x00090002u, &s_focal_length, 4, 1},
    {0x8000001Du, &s_focus, 4, 1},        {0x00090005u, &s_min_focus, 4, 1},      {0x80000002u, s_video_fps, 4, 2},
};

// One image and one valid flag serve both families and both positions, so whatever is loaded for
// one object is what all the others see.
static uint8_t imx286dual_otp_info[IMX286DUAL_EEPROM_SIZE];
static uint8_t s_imx286dual_otp_valid = 0;

// Builds a family's record. The two families differ only in the module names and the full size;
// the tag, the EEPROM image and the reversed actuator's name are the same for both.
#define IMX286DUAL_FAMILY(liteon, sharp, sunny, w, h)                                                          \
    {                                                                                                         \
        .tmpl = IMX286DUAL_TMPL(IMX286DUAL_TAG, IDX_TEXT, imx286dual_otp_info, &s_imx286dual_otp_valid, (w), (h)), \
        .name_liteon = (liteon), .name_sharp = (sharp), .name_sunny = (sunny), .vcm_reverse = "LC898214_REVERSE", \
        .pim = false, .af_fixup = nullptr                                                                     \
    }
static const imx286dual_family_t s_named = IMX286DUAL_FAMILY("IMX286DUAL_LITEON", "IMX286DUAL_SHARP",
                                                             "IMX286DUAL_SUNNY", 3968, 2976);
// The null names make imx286dual_get_chip_id skip the maker byte, so legacy objects keep the name
// they were built with.
static const imx286dual_family_t s_legacy = IMX286DUAL_FAMILY(nullptr, nullptr, nullptr, 3280, 2448);

// The starting values carry meaning: a frame length of 0 holds back the exposure code until init,
// and a maker of -1 marks a byte not read yet. `ncaps` is passed by hand and must equal the length
// of `cap_tab`.
#define IMX286DUAL_PRIV(fam, cap_tab, ncaps)                                                                     \
    {                                                                                                        \
        .head = {.idx = 0, .nr_lane = IMX286DUAL_LANES, .expo_lines = 0, .vts = 0, .caps = (cap_tab),       \
                 .caps_cnt = (ncaps), CIS_CACHES_NONE, .drv = &(fam).tmpl.drv},                             \
        .version = 0, .reverse_vcm = nullptr, .maker = -1                                                \
    }
// One record per position and family. The four named objects on a position share theirs, so the
// chosen row, frame length, version and maker byte found through one are seen by the others.
static imx286dual_priv_t s_priv_a = IMX286DUAL_PRIV(s_named, imx286dual_capability, 15);
static imx286dual_priv_t s_priv_b = IMX286DUAL_PRIV(s_named, imx286dual_capability, 15);
static imx286dual_priv_t s_legacy_priv_a = IMX286DUAL_PRIV(s_legacy, imx286legacydual_capability, 17);
static imx286dual_priv_t s_legacy_priv_b = IMX286DUAL_PRIV(s_legacy, imx286legacydual_capability, 17);

// The shared slots, entered with this driver's tag and names.
CIS_SHARED_ENTRY(imx286dual, IMX286DUAL_TAG, get_bayer_pattern, cis_drv_get_bayer_pattern)
CIS_SHARED_ENTRY(imx286dual, IMX286DUAL_TAG, set_otp, cis_tmpl_set_otp)
CIS_SHARED_ENTRY(imx286dual, IMX286DUAL_TAG, i2c_read, cis_drv_i2c_read)
CIS_SHARED_ENTRY(imx286dual, IMX286DUAL_TAG, i2c_write, cis_drv_i2c_write)
CIS_SHARED_ENTRY(imx286dual, IMX286DUAL_TAG, set_vcm_code, cis_drv_set_vcm_code)
CIS_SHARED_ENTRY(imx286dual, IMX286DUAL_TAG, csi2if_enable, cis_drv_csi2if_enable)
CIS_SHARED_ENTRY(imx286dual, IMX286DUAL_TAG, csi2if_disable, cis_drv_csi2if_disable)
CIS_SHARED_ENTRY(imx286dual, IMX286DUAL_TAG, get_min_frame_interval, cis_drv_get_min_frame_interval)
CIS_SHARED_ENTRY(imx286dual, IMX286DUAL_TAG, get_active_pixel_size, cis_tmpl_get_active_pixel_size)
CIS_SHARED_ENTRY(imx286dual, IMX286DUAL_TAG, get_one_line_expo_us, cis_drv_get_one_line_expo_us)
CIS_SHARED_ENTRY(imx286dual, IMX286DUAL_TAG, get_expo_lines, cis_drv_get_mode_expo_lines)
CIS_SHARED_ENTRY(imx286dual, IMX286DUAL_TAG, get_min_vblank, cis_drv_get_min_vblank)
CIS_SHARED_ENTRY(imx286dual, IMX286DUAL_TAG, get_alpha, cis_tmpl_get_alpha)
CIS_SHARED_ENTRY(imx286dual, IMX286DUAL_TAG, get_scale_ratio, cis_drv_get_scale_ratio)
CIS_SHARED_ENTRY(imx286dual, IMX286DUAL_TAG, get_vts, cis_drv_get_vts)
CIS_SHARED_ENTRY(imx286dual, IMX286DUAL_TAG, get_otp, imx286dual_get_otp)

static const cis_ops_t imx286dual_ops = {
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
    .vcm_aging_enable = imx286dual_vcm_aging_enable,
    .get_calibration_data = cis_get_calibration_data,
    .set_calibration_data = cis_set_calibration_data,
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
    .get_version = imx286dual_get_version,
    .set_sensor_info = imx286dual_set_sensor_info,
    .open = imx286dual_open,
    .release = imx286dual_release,
    .dump = cis_drv_dump,
};

// An object starts with no table, receiver, flash or actuator; open and set_sensor_info fill these
// in. `vcm0` is the first actuator name to be tried, with the same reserve name in the two places
// after it.
#define IMX286DUAL_OBJ(obj_name, dev_id, vcm0, p)                                                             \
    {                                                                                                        \
        .product_id = 0, .product_name = {}, .name = (obj_name), .vcm_name = {vcm0, "RESERV_1", "RESERV_1"}, \
        .ois_name = {}, .i2c_override = -1,                                                                  \
        .i2c_c = {.dev = {.refcount = 0, .id = (dev_id), .name = nullptr, .ops = nullptr, .node = {},        \
                          .mutex = nullptr},                                                                 \
                  .addr = IMX286DUAL_ADDR, .reserved = 0, .flags = 0, .speed_cfg = I2C_SPEED_FAST_PLUS,      \
                  .adapter = nullptr},                                                                       \
        .chromatix = nullptr, .vcm = nullptr, .ois = nullptr, .csi2if_override = -1, .csi2if = nullptr,      \
        .flash = nullptr, .ops = &imx286dual_ops, .list = {}, .priv = &(p), .error_bits = 0, .cam_id = 0,    \
        .info = nullptr, .info_cnt = 0                                                                       \
    }

cis_dev_t imx286dual_cis_dev_a = IMX286DUAL_OBJ("IMX286DUAL", SENSOR_A, "LC898214_FORWARD", s_priv_a);
cis_dev_t imx286dual_cis_dev_b = IMX286DUAL_OBJ("IMX286DUAL", SENSOR_B, "LC898214_FORWARD", s_priv_b);
cis_dev_t imx286dual_sunny_cis_dev_a = IMX286DUAL_OBJ("IMX286DUAL_SUNNY", SENSOR_A, "LC898214_FORWARD", s_priv_a);
cis_dev_t imx286dual_sunny_cis_dev_b = IMX286DUAL_OBJ("IMX286DUAL_SUNNY", SENSOR_B, "LC898214_FORWARD", s_priv_b);
// The LITEON objects are the ones that ask for the reversed actuator, the name imx286dual_bind_vcm
// looks for when it records the device that counts backwards.
cis_dev_t imx286dual_liteon_cis_dev_a = IMX286DUAL_OBJ("IMX286DUAL_LITEON", SENSOR_A, "LC898214_REVERSE", s_priv_a);
cis_dev_t imx286dual_liteon_cis_dev_b = IMX286DUAL_OBJ("IMX286DUAL_LITEON", SENSOR_B, "LC898214_REVERSE", s_priv_b);
cis_dev_t imx286dual_sharp_cis_dev_a = IMX286DUAL_OBJ("IMX286DUAL_SHARP", SENSOR_A, "LC898214_FORWARD", s_priv_a);
cis_dev_t imx286dual_sharp_cis_dev_b = IMX286DUAL_OBJ("IMX286DUAL_SHARP", SENSOR_B, "LC898214_FORWARD", s_priv_b);
cis_dev_t imx286legacydual_cis_dev_a =
    IMX286DUAL_OBJ("IMX286LEGACYDUAL", SENSOR_A, "LC898214_FORWARD", s_legacy_priv_a);
cis_dev_t imx286legacydual_cis_dev_b =
    IMX286DUAL_OBJ("IMX286LEGACYDUAL", SENSOR_B, "LC898214_FORWARD", s_legacy_priv_b);

// What to register and on which bus: the objects for SENSOR_A go on ISP_I2C_1 and those for
// SENSOR_B on ISP_I2C_2. The text is what the log shows if that registration fails.
static const struct {
    cis_dev_t *cis;
    uint32_t i2c_idx;
    const char *text;
} s_objects[10] = {
    {&imx286dual_cis_dev_a, ISP_I2C_1, "_cis_dev_register(&imx286dual_cis_dev_a, ISP_I2C_1)"},
    {&imx286dual_cis_dev_b, ISP_I2C_2, "_cis_dev_register(&imx286dual_cis_dev_b, ISP_I2C_2)"},
    {&imx286dual_sunny_cis_dev_a, ISP_I2C_1, "_cis_dev_register(&imx286dual_sunny_cis_dev_a, ISP_I2C_1)"},
    {&imx286dual_sunny_cis_dev_b, ISP_I2C_2, "_cis_dev_register(&imx286dual_sunny_cis_dev_b, ISP_I2C_2)"},
    {&imx286dual_liteon_cis_dev_a, ISP_I2C_1, "_cis_dev_register(&imx286dual_liteon_cis_dev_a, ISP_I2C_1)"},
    {&imx286dual_liteon_cis_dev_b, ISP_I2C_2, "_cis_dev_register(&imx286dual_liteon_cis_dev_b, ISP_I2C_2)"},
    {&imx286dual_sharp_cis_dev_a, ISP_I2C_1, "_cis_dev_register(&imx286dual_sharp_cis_dev_a, ISP_I2C_1)"},
    {&imx286dual_sharp_cis_dev_b, ISP_I2C_2, "_cis_dev_register(&imx286dual_sharp_cis_dev_b, ISP_I2C_2)"},
    {&imx286legacydual_cis_dev_a, ISP_I2C_1, "_cis_dev_register(&imx286legacydual_cis_dev_a, ISP_I2C_1)"},
    {&imx286legacydual_cis_dev_b, ISP_I2C_2, "_cis_dev_register(&imx286legacydual_cis_dev_b, ISP_I2C_2)"},
};

// Registers the objects in table order and stops at the first failure, returning its error; the
// objects after it are then not registered.
int imx286dual_module_init(void)
{
    for (const auto &o : s_objects) {
        int ret = _cis_dev_register(o.cis, o.i2c_idx);
        if (ret != 0) {
            ISP_LOG_FAILED(IMX286DUAL_TAG, o.text);
            return ret;
        }
    }
    return 0;
}

// Walks the same table as the registration, so an object added there is also removed here.
void imx286dual_module_exit(void)
{
    for (const auto &o : s_objects) {
        _cis_dev_unregister(o.cis);
    }
}

device_initcall_order(DEVICE_ORDER_SENSOR_IMX286DUAL, imx286dual_module_init, imx286dual_module_exit);
