/*
 * Programs the ISP's routing selectors, small bit fields in memory-mapped registers. A settings
 * row holds a field, a port and a register selector: vpm_select turns the selector into an offset,
 * set_isp_vpm picks the setter by field number, and the setter checks the port and adds the base
 * of its own block. The default rows for each type sit in tables at the end. Calls must not
 * overlap, because each update is a separate read and write and the no-register switch is shared
 * by the whole file.
 */
#include "dataflow/df_vpm.h"

#include "dataflow/dataflow_memmap.h"
#include "platform/isp_log.h"
#include "rtos/arch/hw_io.h"

#define DF_TAG "dataflow"

// Offsets only; the setter supplies the base. The first two go with the control block's fields,
// the last with the front-end and back-end blocks.
#define VPM_OFF_PIPE_1 0x94u
#define VPM_OFF_PIPE_2 0x98u
#define VPM_OFF_BLOCK 0x10u

// Set while a field is selected without a register: the setters answer as
// they would and leave every register alone.
static bool s_vpm_no_register;

// Read-modify-write of the bits `mask` of the register at `addr` to `bits`.
static void vpm_write(uint32_t addr, uint32_t mask, uint32_t bits)
{
    // Tested here, after the port check in the setter, so a refused port still answers -1 when
    // nothing is to be written.
    if (s_vpm_no_register) {
        return;
    }
    // Several fields share one word (bits 0 to 10, 18 and 19 of the control registers), so the
    // bits outside the mask must be kept. The new bits must come already shifted and inside the
    // mask, as they are not masked here.
    hw_reg_write32(addr, (hw_reg_read32(addr) & ~mask) | bits);
}

// One-bit field: `clear_port` clears the bit, `set_port` sets it; any other
// port is refused and nothing is written.
static int vpm_bit(const char *name, uint32_t addr, uint32_t bit, uint32_t clear_port, uint32_t set_port,
                   uint32_t from_port)
{
    if (from_port != clear_port && from_port != set_port) {
        ISP_LOGI_AT(DF_TAG, name, "[%s] no effical from_port\n", name);
        return -1;
    }
    vpm_write(addr, 1u << bit, from_port == set_port ? 1u << bit : 0u);
    return 0;
}

int set_isp_fe_bypass(uint32_t from_port, uint32_t offset)
{
    return vpm_bit(__func__, DF_ISPSS_CTRL_BASE + offset, 0, 0, 1, from_port);
}

// Ports are not numbered from 0 for each field, so a port that belongs to another field is
// refused: this one takes 2 and 3 only.
int set_isp_be_scaler_1(uint32_t from_port, uint32_t offset)
{
    return vpm_bit(__func__, DF_ISPSS_CTRL_BASE + offset, 1, 2, 3, from_port);
}

int set_isp_be_scaler_2(uint32_t from_port, uint32_t offset)
{
    return vpm_bit(__func__, DF_ISPSS_CTRL_BASE + offset, 2, 4, 5, from_port);
}

int set_isp_fbcraw_sel_1(uint32_t from_port, uint32_t offset)
{
    return vpm_bit(__func__, DF_ISPSS_CTRL_BASE + offset, 4, 6, 7, from_port);
}

int set_isp_fbcraw_sel_2(uint32_t from_port, uint32_t offset)
{
    // The range check must come before the subtraction, which would wrap for a port below 8. The
    // field spans bits 5 and 6: port 8 writes 0, port 9 writes 0x20 and port 10 writes 0x40.
    if (from_port < 8 || from_port > 10) {
        ISP_LOGI(DF_TAG, "[%s] no effical from_port\n", __func__);
        return -1;
    }
    vpm_write(DF_ISPSS_CTRL_BASE + offset, 3u << 5, (from_port - 8) << 5);
    return 0;
}

int set_isp_fbcraw_sel_3(uint32_t from_port, uint32_t offset)
{
    return vpm_bit(__func__, DF_ISPSS_CTRL_BASE + offset, 7, 11, 12, from_port);
}

int set_isp_fbdraw_sel_1(uint32_t from_port, uint32_t offset)
{
    return vpm_bit(__func__, DF_ISPSS_CTRL_BASE + offset, 8, 13, 14, from_port);
}

int set_isp_fbdraw_sel_2(uint32_t from_port, uint32_t offset)
{
    return vpm_bit(__func__, DF_ISPSS_CTRL_BASE + offset, 9, 15, 16, from_port);
}

int set_isp_fbdraw_sel_3(uint32_t from_port, uint32_t offset)
{
    return vpm_bit(__func__, DF_ISPSS_CTRL_BASE + offset, 10, 17, 18, from_port);
}

// Fields 19 and 18 set their bit for the lower port; other ports leave the
// register alone without failing.
int vpm_field_sel_19(uint32_t from_port, uint32_t offset)
{
    // Filtered first because vpm_bit would answer -1 for a foreign port.
    if (from_port != 21 && from_port != 22) {
        return 0;
    }
    return vpm_bit(__func__, DF_ISPSS_CTRL_BASE + offset, 19, 22, 21, from_port);
}

int vpm_field_sel_18(uint32_t from_port, uint32_t offset)
{
    if (from_port != 23 && from_port != 24) {
        return 0;
    }
    return vpm_bit(__func__, DF_ISPSS_CTRL_BASE + offset, 18, 24, 23, from_port);
}

int set_isp_fe_1_memout(uint32_t from_port, uint32_t offset)
{
    return vpm_bit(__func__, DF_FE_TOP_1_BASE + offset, 0, 19, 20, from_port);
}

int set_isp_fe_2_memout(uint32_t from_port, uint32_t offset)
{
    return vpm_bit(__func__, DF_FE_TOP_2_BASE + offset, 0, 19, 20, from_port);
}

// Fills slot 13 of the setter table, so the fields after it keep their numbers.
int vpm_field_none(uint32_t from_port, uint32_t offset)
{
    (void)from_port;
    (void)offset;
    return 0;
}

// The row {14, 28, 5} ends here and sets bit 11 (0x800) at DF_BE_1_BASE + 0x10.
int set_be_1_select_ispbe_input_src(uint32_t from_port, uint32_t offset)
{
    return vpm_bit(__func__, DF_BE_1_BASE + offset, 11, 27, 28, from_port);
}

int set_be_2_select_ispbe_input_src(uint32_t from_port, uint32_t offset)
{
    return vpm_bit(__func__, DF_BE_2_BASE + offset, 11, 27, 28, from_port);
}

typedef int (*vpm_setter_fn)(uint32_t from_port, uint32_t offset);

// The position is the field number used in the settings rows, so reordering or removing an entry
// reroutes every table below.
static const vpm_setter_fn s_vpm_setters[16] = {
    set_isp_fe_bypass,    set_isp_be_scaler_1,  set_isp_be_scaler_2,  set_isp_fbcraw_sel_1,
    set_isp_fbcraw_sel_2, set_isp_fbcraw_sel_3, set_isp_fbdraw_sel_1, set_isp_fbdraw_sel_2,
    set_isp_fbdraw_sel_3, vpm_field_sel_19,     vpm_field_sel_18,     set_isp_fe_1_memout,
    set_isp_fe_2_memout,  vpm_field_none,       set_be_1_select_ispbe_input_src,
    set_be_2_select_ispbe_input_src,
};

int set_isp_vpm(uint32_t field, uint32_t from_port, uint32_t offset)
{
    if (field >= 16) {
        ISP_LOGI(DF_TAG, "no effical field_name\n");
        return -1;
    }
    return s_vpm_setters[field](from_port, offset);
}

// Example: {4, 10, 2} gives offset 0x98 and setter 4, which writes 0x40 under mask 0x60 and leaves
// the other bits alone.
int vpm_select(uint32_t field, uint32_t from_port, uint32_t reg)
{
    uint32_t offset;
    switch (reg) {
    case 1:
        offset = VPM_OFF_PIPE_1;
        break;
    case 2:
        offset = VPM_OFF_PIPE_2;
        break;
    // These four share an offset because the field, not the selector, chooses the block. Field and
    // selector must therefore match: field 11 with selector 1 would write at 0x94 of the front-end
    // block.
    case 3:
    case 4:
    case 5:
    case 6:
        offset = VPM_OFF_BLOCK;
        break;
    default: {
        // Only the placeholder rows of the unusable types carry selector 0:
        // the field answers as it would, but writing at the block base would
        // change a register nobody asked for.
        ISP_LOGI(DF_TAG, "no effical register_name\n");
        // Raised for this one call and lowered before returning; left set, it would silence every
        // later register write.
        s_vpm_no_register = true;
        const int ret = set_isp_vpm(field, from_port, 0);
        s_vpm_no_register = false;
        return ret;
    }
    }
    return set_isp_vpm(field, from_port, offset);
}

// ---- default settings per type ------------------------------------------------------------------
static const vpm_cfg_t vpm_cfg_s1[] = {
    {11, 20, 3}, {3, 7, 1},  {5, 12, 1}, {4, 10, 1}, {6, 14, 1}, {7, 15, 1}, {8, 18, 1}, {14, 28, 5}, {2, 4, 1},
    {2, 4, 2},   {1, 2, 1},  {9, 21, 1}, {6, 13, 2}, {7, 15, 2}, {8, 17, 2}, {15, 28, 6}, {1, 2, 2},
};
static const vpm_cfg_t vpm_cfg_s2[] = {
    {11, 20, 3}, {3, 6, 1}, {5, 12, 1}, {4, 10, 1}, {6, 13, 1}, {8, 17, 1},
    {7, 15, 1},  {14, 28, 5}, {2, 4, 1}, {2, 4, 2}, {9, 21, 1}, {1, 2, 1},
};
// Port 22 clears bit 19 here, while the s1 and s2 tables set it with port 21.
static const vpm_cfg_t vpm_cfg_s3[] = {
    {11, 20, 3}, {3, 7, 1}, {5, 12, 1}, {4, 8, 1}, {6, 13, 2}, {8, 17, 2},
    {7, 15, 1},  {15, 28, 6}, {1, 2, 2}, {2, 5, 1}, {9, 22, 1},
};
static const vpm_cfg_t vpm_cfg_m1[] = {
    {11, 20, 3}, {3, 7, 1},  {5, 12, 1}, {4, 10, 1}, {12, 20, 4}, {3, 7, 2},  {5, 12, 2},
    {4, 10, 2},  {6, 14, 1}, {8, 18, 1}, {14, 28, 5}, {9, 21, 1}, {2, 4, 1},  {2, 4, 2},
    {1, 3, 1},   {6, 13, 2}, {8, 17, 2}, {7, 15, 1}, {15, 28, 6}, {1, 2, 2},
};
// One placeholder row, since an array cannot be empty. Field 0 accepts port 0, so it answers 0 and
// selector 0 keeps it from writing.
static const vpm_cfg_t vpm_cfg_m2[] = {{0, 0, 0}};
static const vpm_cfg_t vpm_cfg_m3[] = {{0, 0, 0}};
static const vpm_cfg_t vpm_cfg_d1[] = {
    {11, 20, 3}, {3, 7, 1},  {5, 12, 1}, {4, 10, 1},  {12, 20, 4}, {3, 7, 2},  {5, 12, 2},
    {4, 10, 2},  {6, 13, 1}, {8, 17, 1}, {7, 15, 1},  {14, 28, 5}, {2, 4, 1},  {1, 2, 1},
    {6, 13, 2},  {8, 17, 2}, {7, 15, 2}, {15, 28, 6}, {9, 22, 1},  {2, 4, 2},  {1, 2, 2},
};
static const vpm_cfg_t vpm_cfg_d2[] = {{0, 0, 0}};
static const vpm_cfg_t vpm_cfg_d3[] = {{0, 0, 0}};
// Unlike the placeholders, {0, 0, 1} and {0, 0, 2} name real registers and clear bit 0 in both
// control words.
static const vpm_cfg_t vpm_cfg_t2[] = {
    {4, 8, 1},  {6, 13, 1},  {6, 13, 2},  {7, 15, 1}, {7, 15, 2}, {12, 20, 4}, {12, 20, 4}, {0, 0, 1},
    {0, 0, 2},  {14, 27, 5}, {15, 27, 6}, {9, 22, 1}, {1, 2, 1},      {1, 2, 2},   {2, 5, 1},   {2, 5, 2},
};
// A field without a row keeps its earlier value: nothing here touches field 9, so bit 19 stays as
// the previous settings left it.
static const vpm_cfg_t vpm_cfg_t3[] = {
    {4, 8, 1},  {4, 8, 2},   {6, 13, 1},  {6, 13, 2}, {7, 15, 1}, {7, 15, 2}, {0, 0, 1},
    {0, 0, 2},  {14, 27, 5}, {15, 27, 6}, {1, 2, 1},  {1, 2, 2},  {2, 5, 1},  {2, 5, 2},
};

// Needs a true array; given a pointer, the division would yield a wrong count.
#define VPM_ARRAY(a) {a, (uint32_t)(sizeof(a) / sizeof((a)[0]))}

const vpm_cfg_array_t default_vpm_cfg[DF_MAX] = {
    VPM_ARRAY(vpm_cfg_s1), VPM_ARRAY(vpm_cfg_s2), VPM_ARRAY(vpm_cfg_s3), VPM_ARRAY(vpm_cfg_m1),
    VPM_ARRAY(vpm_cfg_m2), VPM_ARRAY(vpm_cfg_m3), VPM_ARRAY(vpm_cfg_d1), VPM_ARRAY(vpm_cfg_d2),
    VPM_ARRAY(vpm_cfg_d3), VPM_ARRAY(vpm_cfg_t2), VPM_ARRAY(vpm_cfg_t3),
};
