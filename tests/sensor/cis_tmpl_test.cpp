// The driver template on a small driver of the test's own over the generic
// sensor model: both selection scans with their fallbacks, the init list
// once per run, frame length and vts, the OTP cache, the binding of actuator
// and OIS controller at open and what a failed open hands back, the error
// bits, and an empty slot.
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "drivers/i2c.h"
#include "sensor/cis_dev.h"
#include "sensor/cis_tmpl.h"
#include "sensor/hi843.h"
#include "sensor/imx179.h"
#include "sensor/imx179_4l.h"
#include "sensor/imx214dual.h"
#include "sensor/imx219/imx219.h"
#include "sensor/imx219_kov.h"
#include "sensor/imx278/imx278.h"
#include "sensor/imx286dual.h"
#include "sensor/imx286dual_pim.h"
#include "sensor/imx298.h"
#include "sensor/ov7251/ov7251.h"
#include "sensor/ov8856/ov8856.h"
#include "sensor/ov8858/ov8858.h"
#include "sensor/ov8865/ov8865.h"
#include "sensor/ov8865_2l/ov8865_2l.h"
#include "sensor/sensor_fixture.h"
#include "sim/i2c/i2c_bus.h"
#include "sim/i2c/sensor/sensor_model.h"
#include "support/golden.h"

namespace {

constexpr uint16_t ADDR = 0x36;

// Init list of two entries; init_cnt in build_driver must agree with its length.
const cis_reg_cfg_t k_init[] = {{0x0103, 0x01}, {0x3000, 0x12}};
// Each mode list programs its row's frame length, high byte first, at 0x0340: here 0x03E8 = 1000,
// in k_full 0x04B0 = 1200, in k_small 0x01F4 = 500. The third entry gives this list a length of
// its own, which shows up in the chip's log.
const cis_reg_cfg_t k_wide[] = {{0x0340, 0x03}, {0x0341, 0xE8}, {0x0342, 0x0F}};
const cis_reg_cfg_t k_full[] = {{0x0340, 0x04}, {0x0341, 0xB0}};
const cis_reg_cfg_t k_small[] = {{0x0340, 0x01}, {0x0341, 0xF4}};
// Indexed like g_modes, so entry i belongs to row i and the row's count must equal the length of
// its list: 2, 3, 2, 3. Rows 1 and 3 share k_wide.
const cis_reg_cfg_t *const k_lists[] = {k_full, k_wide, k_small, k_wide};

// Makes one mode row, with the output size equal to the sensor size. Line length and bits are the
// same for all rows; n is the number of entries in the row's register list.
cis_info_t mode_row(uint32_t w, uint32_t h, uint32_t fl, uint32_t aspect, uint32_t mode, uint32_t fi, uint32_t n)
{
    cis_info_t r{};
    r.width = w;
    r.height = h;
    r.line_length = 4000;
    r.frame_length = fl;
    r.aspect = aspect;
    r.mode = mode;
    r.bits = 10;
    r.min_frame_interval = fi;
    r.out_width = w;
    r.out_height = h;
    r.count = n;
    return r;
}

// Not const, because a selection writes the requested bits into the row it picks. build_driver
// fills the rows afresh, so such a change does not reach the next test.
cis_info_t g_modes[4];
// Stays 1 while the init list is still due; the template clears it once the list has been written.
uint8_t g_init_pending;
uint8_t g_otp[CIS_OTP_SIZE];
uint8_t g_otp_valid;
int g_otp_reads;

// The module's AF codes sit in sensor registers 0x7000-0x7003.
int fake_read_otp(cis_dev_t *cis, uint8_t *image, cis_fn_t)
{
    // Counted before the transfer, so a failed read shows up in the number too.
    g_otp_reads++;
    // Clears the whole image, so that bytes with no register behind them read as zero. The bus
    // result is returned as it is, which is how the template learns that the cache must not be
    // marked valid.
    std::memset(image, 0, CIS_OTP_SIZE);
    return i2c_block_read_reg(&cis->i2c_c, 0x7000, image + CIS_OTP_AF_INF_OFFSET, 4);
}

cis_tmpl_t g_tmpl;
cis_priv_t g_priv;
cis_ops_t g_ops;
cis_dev_t g_cis;

// Rebuilds template, private data, operation table and object from scratch. Tests change these
// globals freely, for example tflags or single slots, and depend on SetUp calling this again for
// the next test.
void build_driver(uint32_t tflags)
{
    // Aspect 1 marks the 4:3 rows and 0 the 16:9 ones. Row 0 is large and 4:3, row 1 wider than
    // row 0, row 2 the only one of mode 4, and row 3 the reserved one, which an ordinary selection
    // has to pass over.
    g_modes[0] = mode_row(1600, 1200, 1200, 1, 0, 33333, 2);
    g_modes[1] = mode_row(1920, 1080, 1000, 0, 0, 33333, 3);
    g_modes[2] = mode_row(640, 480, 500, 1, 4, 16666, 2);
    g_modes[3] = mode_row(1280, 720, 1000, 0, CIS_MODE_RESERVED, 33333, 3);
    g_init_pending = 1;
    g_otp_valid = 0;
    g_otp_reads = 0;
    // The register addresses match the lists above and the fail texts are what the tests look for
    // in the log. fl_adjust of -1 makes the programmed length one line shorter than the computed
    // one, so 1000 lines go out as 999.
    g_tmpl = cis_tmpl_t{
        .drv = {.tag = "CIS_FAKE", .flags = CIS_DRV_MODE4 | CIS_DRV_WRITE_BITS,
                .bits_mask = CIS_BITS(8) | CIS_BITS(10), .modes = g_modes, .modes_cnt = 4,
                .idx_fail_text = "idx >= array_count(fake_info)", .walk_fail_text = "i == array_count(fake_info)"},
        .tflags = tflags,
        .lists = k_lists,
        .init = k_init,
        .init_cnt = 2,
        .init_pending = &g_init_pending,
        .init_fail_text = "i2c_write_reg(&cis->i2c_c, fake_init[i].addr, fake_init[i].val)",
        .list_fail_text = "i2c_write_reg(&cis->i2c_c, fake_info[idx].cfgs[i].addr, fake_info[idx].cfgs[i].val)",
        .first_init = nullptr,
        .after_list = nullptr,
        .stream_reg = 0x0100,
        .stream_fail_text = "i2c_write_reg(&cis->i2c_c, 0x0100, on_off)",
        .fl_reg = 0x0340,
        .fl_adjust = -1,
        .fl_max = 0,
        .hold_reg = 0x0104,
        .fl_fail_text = "i2c_block_write_reg(&cis->i2c_c, 0x0340, wr_buf, wr_len)",
        .active_w = 1600,
        .active_h = 1200,
        .alpha = 4,
        .power_on_text = "fake_power_on_off(cis, ON)",
        .power_off_text = "fake_power_on_off(cis, OFF)",
        .otp = g_otp,
        .otp_valid = &g_otp_valid,
        .read_otp = fake_read_otp,
        .otp_copied = nullptr,
    };
    g_priv = cis_priv_t{};
    g_priv.nr_lane = 2;
    // Points into g_tmpl itself, not at a copy, so a test that alters g_tmpl after this is seen by
    // the next call.
    g_priv.drv = &g_tmpl.drv;
    // Slots not assigned below stay null and answer CIS_ENOSYS through cis_dev_call. The timing
    // test adds the ones it needs.
    g_ops = cis_ops_t{};
    g_ops.init_i2c_regs = cis_tmpl_init_i2c_regs;
    g_ops.stream_on_off = cis_tmpl_stream_on_off;
    g_ops.set_fmt = cis_tmpl_set_fmt;
    g_ops.select_fmt = cis_tmpl_select_fmt;
    g_ops.get_otp = cis_tmpl_get_otp;
    g_ops.set_otp = cis_tmpl_set_otp;
    g_ops.get_vcm_code = cis_tmpl_get_vcm_code;
    g_ops.set_frame_interval = cis_tmpl_set_frame_interval;
    g_ops.get_vts = cis_drv_get_vts;
    g_ops.get_monitor_result = cis_tmpl_get_monitor_result;
    g_ops.set_monitor_result = cis_tmpl_set_monitor_result;
    g_ops.set_ois_mode = cis_tmpl_set_ois_mode;
    g_ops.open = cis_tmpl_open;
    g_ops.release = cis_tmpl_release;
    g_ops.dump = cis_drv_dump;
    g_cis = cis_dev_t{};
    g_cis.name = "FAKE_MODULE";
    g_cis.i2c_override = -1;
    g_cis.csi2if_override = -1;
    // The object sits at position B, and SetUp registers it on ISP_I2C_2 and attaches the chip to
    // simulated bus 1. The three have to agree, or the driver talks to an empty bus.
    g_cis.i2c_c.dev.id = SENSOR_B;
    g_cis.i2c_c.addr = ADDR;
    g_cis.i2c_c.speed_cfg = I2C_SPEED_FAST;
    g_cis.ops = &g_ops;
    g_cis.priv = &g_priv;
}

// Actuators and OIS controllers of the test's own, found by name prefix.
struct FakeDev {
    std::string name;
    // What the get callback answers; a negative value plays a device that cannot be taken.
    int get_result = 0;
    int gets = 0, puts = 0;
    std::string sensor;
    // Holds 99 until a lookup stores the list number it was given, so a test can tell that the
    // position was passed on.
    uint32_t list = 99;
};
std::vector<FakeDev> g_tmpl_vcms, g_oiss;
// The name asked for has to be a prefix of the device's name: "DW9714" finds "DW9714_X", while
// "LC898122_B" does not find "LC898122". The first match wins and null means none. The result
// points into the vector, so the vector must not be changed while an object bound to one of its
// entries is still in use.
FakeDev *find_fake(std::vector<FakeDev> &devs, const char *name, uint32_t list)
{
    for (auto &d : devs)
        if (d.name.compare(0, std::strlen(name), name) == 0) {
            d.list = list;
            return &d;
        }
    return nullptr;
}
// The driver only carries the pointer around, so a FakeDev can stand behind the opaque type. The
// callbacks below cast it back, and the tests compare it with the address of the vector's entry.
vcm_dev_t *vcm_query(const char *n, uint32_t l) { return reinterpret_cast<vcm_dev_t *>(find_fake(g_tmpl_vcms, n, l)); }
void vcm_name(vcm_dev_t *v, const char *s) { reinterpret_cast<FakeDev *>(v)->sensor = s; }
// A get that fails is counted like one that succeeds, which lets the tests see which devices were
// tried at all.
int vcm_get(vcm_dev_t *v) { auto *d = reinterpret_cast<FakeDev *>(v); d->gets++; return d->get_result; }
int vcm_put(vcm_dev_t *v) { reinterpret_cast<FakeDev *>(v)->puts++; return 0; }
ois_dev_t *ois_query(const char *n, uint32_t l) { return reinterpret_cast<ois_dev_t *>(find_fake(g_oiss, n, l)); }
void ois_name(ois_dev_t *o, const char *s) { reinterpret_cast<FakeDev *>(o)->sensor = s; }
int ois_get(ois_dev_t *o) { auto *d = reinterpret_cast<FakeDev *>(o); d->gets++; return d->get_result; }
void ois_put(ois_dev_t *o) { reinterpret_cast<FakeDev *>(o)->puts++; }
int g_ois_mode = -1;
// Remembers the last mode and refuses mode 7 with -5, which gives the error path something to pass
// on.
int ois_mode(ois_dev_t *, int mode) { g_ois_mode = mode; return mode == 7 ? -5 : 0; }

// Only the callbacks that open and release need are filled in.
const cis_lens_ops_t k_lens = {.vcm_query = vcm_query, .vcm_set_sensor_name = vcm_name, .vcm_get = vcm_get,
                               .vcm_put = vcm_put, .vcm_set_code = nullptr, .vcm_get_real_code = nullptr,
                               .vcm_get_temperature = nullptr, .aging_vcm_enable = nullptr, .ois_query = nullptr};
const cis_ois_ops_t k_ois = {.ois_query = ois_query, .ois_set_sensor_name = ois_name, .ois_get = ois_get,
                             .ois_put = ois_put, .ois_set_mode = ois_mode, .ois_get_check_result = nullptr,
                             .ois_get_aging_result = nullptr, .ois_set_mmi_enable = nullptr,
                             .ois_aging_gyro_enable = nullptr, .ois_get_fw_status = nullptr, .ois_fw_update = nullptr,
                             .ois_get_vibrate_status = nullptr, .ois_get_mag_result = nullptr,
                             .ois_set_compensate_degree = nullptr};

class CisTmplTest : public SensorBoot {
protected:
    // The base fixture comes first, since attaching and registering need a booted system. The
    // driver is rebuilt before it is registered, because build_driver overwrites the whole object,
    // the list links included.
    void SetUp() override
    {
        SensorBoot::SetUp();
        build_driver(CIS_TMPL_CSI_OVERRIDE);
        ASSERT_TRUE(sim_i2c_attach(1, ADDR, &chip));
        int ret = -1;
        task([&] { ret = _cis_dev_register(&g_cis, ISP_I2C_2); });
        ASSERT_EQ(0, ret);
    }
    // Undoes SetUp in reverse. The put must come before the unregister and only after a successful
    // acquire. The callback tables are removed because they hand out pointers to the fakes of this
    // file; the base fixture goes last.
    void TearDown() override
    {
        if (acquired)
            task([&] { cis_dev_put(&g_cis); });
        task([&] { _cis_dev_unregister(&g_cis); });
        cis_lens_ops_register(nullptr);
        cis_ois_ops_register(nullptr);
        SensorBoot::TearDown();
    }
    // Takes the object the way a client would. The assertion leaves the function on failure, so
    // acquired stays false and TearDown makes no unmatched put.
    void acquire()
    {
        int got = -1;
        task([&] { got = cis_dev_get(&g_cis); });
        ASSERT_EQ(0, got);
        acquired = true;
    }
    int call(const std::function<int()> &fn) { return SensorBoot::call(fn, 20000); }
    // Calls the template's open directly instead of through cis_dev_get, so a test sees the open's
    // own code, such as -16. It does not set acquired, so TearDown does not release what was
    // opened this way.
    int open() { return call([] { return cis_tmpl_open(&g_cis.i2c_c.dev); }); }
    int release() { return call([] { return cis_tmpl_release(&g_cis.i2c_c.dev); }); }

    sim_i2c_sensor chip;
    bool acquired = false;
};

TEST_F(CisTmplTest, SelectionScansAndTheirFallbacks)
{
    struct Case {
        const char *what;
        uint32_t tflags;
        // True sends the case through select_fmt with its minimum size; false goes through
        // set_fmt, which has no minimum, so min_w and min_h are ignored.
        bool range;
        uint32_t bits, max_w, max_h, min_w, min_h, mode;
        int ret;
        uint32_t idx;
    };
    const uint32_t RES = CIS_TMPL_RESERVED_PASS, ROW0 = CIS_TMPL_ROW0_FALLBACK, ASP = CIS_TMPL_RESERVED_ASPECT,
                   KEEP = CIS_TMPL_SEL_KEEPS_BITS;
    // The cases build on each other: a refused request leaves the selected index alone, so the idx
    // of a failing case is that of the case before it. The 1700x1275 request, for instance, still
    // shows row 1 from the 1920x1080 one. Insert or reorder cases with that in mind.
    const Case cases[] = {
        {"16:9 request may take the 4:3 row", 0, false, 10, 1280, 720, 0, 0, 0, 0, 0},
        {"16:9 request past the 4:3 row", 0, false, 10, 1920, 1080, 0, 0, 0, 0, 1},
        {"4:3 request never takes a 16:9 row", 0, false, 10, 1700, 1275, 0, 0, 0, 1, 1},
        {"4:3 request", 0, false, 10, 1200, 900, 0, 0, 0, 0, 0},
        {"mode 4 whatever the size", 0, false, 8, 4000, 3000, 0, 0, 4, 0, 2},
        {"select_fmt: window", 0, true, 10, 2000, 1300, 1500, 1100, 0, 0, 0},
        {"mode 255 is not asked for", 0, false, 10, 1280, 720, 0, 0, CIS_MODE_RESERVED, 1, 0},
        {"select_fmt: no row, no fallback", 0, true, 10, 1300, 800, 1200, 700, 2, 1, 0},
        {"select_fmt: reserved row in the window", RES, true, 10, 1300, 800, 1200, 700, 2, 0, 3},
        {"set_fmt has no reserved pass", RES, false, 10, 1280, 720, 0, 0, 2, 1, 3},
        {"row 0 when nothing matches", ROW0, false, 8, 9000, 9000, 0, 0, 0, 0, 0},
        {"bits 12 refused", ROW0, false, 12, 640, 480, 0, 0, 0, CIS_EINVAL, 0},
        {"a 4:3 window: the reserved pass with the aspect test", RES | ASP, true, 10, 1300, 800, 960, 720, 2, 1, 0},
        {"a 4:3 window: the reserved pass without it", RES, true, 10, 1300, 800, 960, 720, 2, 0, 3},
        {"select_fmt: row 0, its bits kept", ROW0 | KEEP, true, 10, 1300, 800, 1200, 700, 2, 0, 0},
    };
    for (const Case &c : cases) {
        // Changed in place; the next call already works with the new flags, and no new open is
        // needed.
        g_tmpl.tflags = c.tflags;
        int ret = call([&] {
            return c.range ? cis_dev_call(&g_cis, select_fmt, c.bits, c.max_w, c.max_h, c.min_w, c.min_h, c.mode)
                           : cis_dev_call(&g_cis, set_fmt, c.bits, c.max_w, c.max_h, c.mode);
        });
        EXPECT_EQ(c.ret, ret) << c.what;
        EXPECT_EQ(c.idx, g_priv.idx) << c.what;
    }
    // A hit stores the bits into its row; the reserved pass does not.
    EXPECT_EQ(8u, g_modes[2].bits);
    EXPECT_EQ(10u, g_modes[3].bits);
    // The first row 0 fallback asked for 8 bits and stored them. The last case falls back to the
    // same row with a request for 10, but CIS_TMPL_SEL_KEEPS_BITS leaves the 8 in place.
    EXPECT_EQ(8u, g_modes[0].bits);
    EXPECT_NE(std::string::npos, log_text().find("using reserved setting: idx=3, sw=1280, sh=720"));
    EXPECT_NE(std::string::npos, log_text().find("'i == array_count(fake_info)' failed"));
    EXPECT_NE(std::string::npos, log_text().find("can't find appropriate fmt, select default fmt idx = 0\n"));
}

TEST_F(CisTmplTest, InitListOncePerRunThenOnlyTheModeList)
{
    acquire();
    int first_inits = 0;
    // first_init is a plain function pointer, so its lambda cannot capture anything; the static
    // pointer leads it to the local counter. The counter dies with this test, and build_driver
    // clears first_init before the next one.
    static int *counter;
    counter = &first_inits;
    g_tmpl.first_init = [](cis_dev_t *, cis_fn_t) { ++*counter; return 0; };
    // Picks row 1, so k_wide is the list expected after the init list.
    ASSERT_EQ(0, call([] { return cis_dev_call(&g_cis, set_fmt, 10, 1920, 1080, 0); }));
    chip.log.clear();
    ASSERT_EQ(0, call([] { return cis_dev_call(&g_cis, init_i2c_regs); }));
    EXPECT_TRUE(lines_match({"W 0x0103 01", "W 0x3000 12", "W 0x0340 03", "W 0x0341 e8", "W 0x0342 0f"}, chip.log));
    // Writing the mode also sets vts to the row's frame length.
    EXPECT_EQ(1000u, g_priv.vts);
    chip.log.clear();
    ASSERT_EQ(0, call([] { return cis_dev_call(&g_cis, init_i2c_regs); }));
    // The flag is cleared by now, so only the three entries of the mode list go out.
    EXPECT_TRUE(lines_match({"W 0x0340 03", "W 0x0341 e8", "W 0x0342 0f"}, chip.log));
    EXPECT_EQ(1, first_inits);

    // A failed init list stays due.
    g_init_pending = 1;
    // The first entry of the init list still goes through and the second is refused. A
    // half-written list counts as not written: the flag stays set, and first_init, which follows
    // the list, is not called again.
    chip.nack_regs = {0x3000};
    EXPECT_NE(0, call([] { return cis_dev_call(&g_cis, init_i2c_regs); }));
    EXPECT_EQ(1, g_init_pending);
    EXPECT_EQ(1, first_inits);
}

// A driver on the application processor's table: a row whose list cannot
// be read (outside the lent memory, or entries counted without an address)
// still gets the receiver and the init list, and init answers -22 only where
// it would read the list.
TEST_F(CisTmplTest, ASuppliedListThatCannotBeReadIsRefusedWhereItIsWritten)
{
    // With no table in the driver, the rows come from the object's own info, which is filled in
    // below.
    g_tmpl.lists = nullptr;
    g_tmpl.drv.modes = nullptr;
    g_tmpl.drv.modes_cnt = 0;
    acquire();
    // The row has to lie in the memory lent by the application processor, because its cfgs field
    // is a 32-bit address there and not a host pointer. The helper writes a readable list of one
    // entry; each case then replaces its address.
    auto *table = static_cast<cis_info_t *>(
        ap_write_modes({{1600, 1200, 4000, 1200, 0, 1, 0, 10, 33333, 0, 0, 0, 1600, 1200, {{0x0340, 0x04}}}}));
    g_cis.info = table;
    g_cis.info_cnt = 1;
    struct Case { const char *what; uint32_t list; std::vector<std::string> writes; };
    const Case cases[] = {
        {"a list outside the memory", 0x00001000u, {"W 0x0103 01", "W 0x3000 12"}},
        {"entries without a list address", 0, {}},   // the init list went out once
    };
    for (const Case &c : cases) {
        // Only the address is swapped; the row still counts one entry, so the driver has a list to
        // read and cannot skip it as empty.
        table->cfgs = c.list;
        chip.log.clear();
        clear_log();
        EXPECT_EQ(CIS_EINVAL, call([] { return cis_dev_call(&g_cis, init_i2c_regs); })) << c.what;
        EXPECT_EQ(c.writes, chip.log) << c.what;
        EXPECT_NE(std::string::npos, log_text().find("### CFG_CLK_ATTR = ")) << c.what << ": no receiver";
        // The flag is cleared although the call fails, because the init list itself went out in
        // the first case. That is why the second case expects no writes at all.
        EXPECT_EQ(0, g_init_pending) << c.what;
    }
}

TEST_F(CisTmplTest, FrameIntervalProgramsTheFrameLengthInsideTheHold)
{
    acquire();
    ASSERT_EQ(0, call([] { return cis_dev_call(&g_cis, set_fmt, 10, 1920, 1080, 0); }));
    // Row 1 has 1000 lines in 33333 us, so 66666 us makes 2000 lines, less one 1999 = 0x07CF. The
    // third case gives 60000600 lines, less one 60000599, far more than 16 bits hold, so the
    // register stops at 0xFFFF while vts keeps the full number.
    struct Case { uint32_t usecs; int ret; const char *write; uint32_t vts; };
    const Case cases[] = {
        {33333, 0, "W 0x0340 03 e7", 999},          // one line below the row's
        {66666, 0, "W 0x0340 07 cf", 1999},
        // Past the register: it takes its top, never the low bits of the
        // frame; vts keeps the frame asked for.
        {2000000000u, 0, "W 0x0340 ff ff", 60000599},
        {0, 0, "W 0x0340 ff ff", 0xFFFFFFFFu},      // 0 lines - 1, in unsigned arithmetic
    };
    for (const Case &c : cases) {
        chip.log.clear();
        // The three writes have to come in this order: hold on, both length bytes in one transfer,
        // hold off. The sensor then never works with half of a new length.
        EXPECT_EQ(c.ret, call([&] { return cis_dev_call(&g_cis, set_frame_interval, c.usecs, 0); })) << c.usecs;
        if (c.write != nullptr)
            EXPECT_TRUE(lines_match({"W 0x0104 01", c.write, "W 0x0104 00"}, chip.log)) << c.usecs;
        else
            EXPECT_TRUE(chip.log.empty());
        EXPECT_EQ(c.vts, g_priv.vts) << c.usecs;
    }
    // get_vts keeps answering the row's frame length.
    uint32_t vts = 0;
    EXPECT_EQ(0, call([&] { return cis_dev_call(&g_cis, get_vts, &vts); }));
    // The interval changed g_priv.vts, but this query reads the mode row, which still says 1000.
    EXPECT_EQ(1000u, vts);

    // A failed write ends the update, releases the hold and keeps vts.
    chip.nack_regs = {0x0340};
    chip.log.clear();
    EXPECT_NE(0, call([] { return cis_dev_call(&g_cis, set_frame_interval, 33333u, 0u); }));
    EXPECT_EQ(0xFFFFFFFFu, g_priv.vts);     // the last case's
    // Hold, at least one refused write and the release make three entries.
    ASSERT_LE(3u, chip.log.size());
    EXPECT_EQ("W 0x0104 01", chip.log.front());
    EXPECT_EQ("W 0x0104 00", chip.log.back());
    for (size_t i = 1; i + 1 < chip.log.size(); i++)   // the refused transfer and the bus layer's retry
        EXPECT_EQ(0u, chip.log[i].rfind("W 0x0340", 0)) << chip.log[i];
    // The release has really arrived in the chip's register, so later updates are not held back.
    EXPECT_EQ(0u, chip.live(0x0104));
}

// Every timing query answers for the selected mode: -22 for a missing
// pointer, 1 with the bound check's line while the mode is not one of the
// table's, the constants included.
TEST_F(CisTmplTest, TimingQueriesAnswerOnlyForAModeOfTheTable)
{
    // build_driver leaves these slots empty, so they are filled here before the first query.
    g_ops.get_expo_lines = cis_drv_get_mode_expo_lines;
    g_ops.get_alpha = cis_tmpl_get_alpha;
    g_ops.get_active_pixel_size = cis_tmpl_get_active_pixel_size;
    g_ops.get_min_frame_interval = cis_drv_get_min_frame_interval;
    g_ops.get_one_line_expo_us = cis_drv_get_one_line_expo_us;
    acquire();
    // A value found in no mode row, so it can only have come back from the private data.
    g_priv.expo_lines = 777;
    uint32_t v = 0, h = 0;
    // Each entry wraps one query so that the loop can pass either a real pointer or null. The
    // expected values come from different places: 777 from the private data, 4 and 1600 from the
    // template's constants, 1000 and 33333 from row 1, and 33 from 33333 / 1000 with the remainder
    // dropped.
    const struct {
        const char *what;
        std::function<int(uint32_t *)> query;
        uint32_t value;   // in mode 1
    } queries[] = {
        {"get_expo_lines", [](uint32_t *o) { return cis_dev_call(&g_cis, get_expo_lines, o); }, 777},
        {"get_alpha", [](uint32_t *o) { return cis_dev_call(&g_cis, get_alpha, o); }, 4},
        {"get_active_pixel_size", [&](uint32_t *o) { return cis_dev_call(&g_cis, get_active_pixel_size, o, &h); },
         1600},
        {"get_vts", [](uint32_t *o) { return cis_dev_call(&g_cis, get_vts, o); }, 1000},
        {"get_min_frame_interval", [](uint32_t *o) { return cis_dev_call(&g_cis, get_min_frame_interval, o); },
         33333},
        {"get_one_line_expo_us", [](uint32_t *o) { return cis_dev_call(&g_cis, get_one_line_expo_us, o); }, 33},
    };
    for (const auto &q : queries) {
        SCOPED_TRACE(q.what);
        g_priv.idx = 1;
        v = 0;
        EXPECT_EQ(0, call([&] { return q.query(&v); }));
        EXPECT_EQ(q.value, v);
        EXPECT_EQ(CIS_EINVAL, call([&] { return q.query(nullptr); }));
        // The table has four rows, so 4 is the first index outside it.
        g_priv.idx = 4;
        // A marker that has to survive: a refused query must not write to its output.
        v = 0xA5A5;
        clear_log();
        EXPECT_EQ(1, call([&] { return q.query(&v); }));
        EXPECT_EQ(0xA5A5u, v);
        EXPECT_EQ(1u, count_of(log_text(), "'idx >= array_count(fake_info)' failed\n"));
    }
    // The height comes as a second output of the pixel size query and is left from the call that
    // succeeded.
    EXPECT_EQ(1200u, h);
}

TEST_F(CisTmplTest, OtpIsReadOnceAndSetOtpReplacesIt)
{
    acquire();
    // The codes are stored high byte first: 0x012C is 300 and 0x0384 is 900, the two numbers
    // get_vcm_code gives below.
    chip.set_reg(0x7000, 0x01);
    chip.set_reg(0x7001, 0x2C);
    chip.set_reg(0x7002, 0x03);
    chip.set_reg(0x7003, 0x84);
    // Filled with 0xEE so that the zero found at rec[0] shows the whole record was copied, not
    // just the four code bytes at 4101 to 4104.
    std::vector<uint8_t> rec(CIS_OTP_SIZE, 0xEE);
    ASSERT_EQ(0, call([&] { return cis_dev_call(&g_cis, get_otp, rec.data()); }));
    EXPECT_EQ(0x01, rec[4101]);
    EXPECT_EQ(0x84, rec[4104]);
    EXPECT_EQ(0, rec[0]);
    chip.log.clear();
    uint32_t inf = 0, mac = 0;
    ASSERT_EQ(0, call([&] { return cis_dev_call(&g_cis, get_otp, rec.data()); }));
    ASSERT_EQ(0, call([&] { return cis_dev_call(&g_cis, get_vcm_code, &inf, &mac); }));
    // The second get_otp and get_vcm_code are both served from the cache, without a single
    // transfer.
    EXPECT_TRUE(chip.log.empty());
    EXPECT_EQ(1, g_otp_reads);
    EXPECT_EQ(300u, inf);
    EXPECT_EQ(900u, mac);

    std::vector<uint8_t> from_ap(CIS_OTP_SIZE, 0);
    from_ap[4101] = 0x00;
    from_ap[4102] = 0x64;
    from_ap[5633] = 1;
    ASSERT_EQ(0, call([&] { return cis_dev_call(&g_cis, set_otp, from_ap.data()); }));
    ASSERT_EQ(0, call([&] { return cis_dev_call(&g_cis, get_otp, rec.data()); }));
    // The whole record comes back, so the image has been replaced and not merged with the one read
    // earlier. No further read takes place.
    EXPECT_EQ(from_ap, rec);
    EXPECT_EQ(1, g_otp_reads);
    EXPECT_TRUE(chip.log.empty());
}

TEST_F(CisTmplTest, FailedOtpReadIsNotCachedAsValid)
{
    acquire();
    // With the chip off the bus the read gets no acknowledge. Were the flag set all the same, the
    // next get_otp would hand out the zeroed image as if it were the module's.
    sim_i2c_detach(1, ADDR);
    std::vector<uint8_t> rec(CIS_OTP_SIZE, 0);
    EXPECT_NE(0, call([&] { return cis_dev_call(&g_cis, get_otp, rec.data()); }));
    EXPECT_EQ(0, g_otp_valid);
    ASSERT_TRUE(sim_i2c_attach(1, ADDR, &chip));
    EXPECT_EQ(0, call([&] { return cis_dev_call(&g_cis, get_otp, rec.data()); }));
    // One read failed and one succeeded. Only a lower bound is checked, so the number of tries
    // within one get_otp is left open.
    EXPECT_GE(g_otp_reads, 2);
}

TEST_F(CisTmplTest, OpenBindsActuatorAndOisOnThePositionsList)
{
    cis_lens_ops_register(&k_lens);
    cis_ois_ops_register(&k_ois);
    // The fakes have to be in place before the open, which keeps pointers to them. The first
    // actuator is found but refuses its get with -16; the second is found by the prefix "DW9714".
    g_tmpl_vcms = {{"LC898122", -16}, {"DW9714_X", 0}};
    g_oiss = {{"LC898122OIS_SUNNY", 0}};
    std::strcpy(g_cis.vcm_name[0], "LC898122");
    std::strcpy(g_cis.vcm_name[1], "DW9714");
    std::strcpy(g_cis.vcm_name[2], "RESERV_1");
    std::strcpy(g_cis.ois_name[0], "RESERV_0");
    std::strcpy(g_cis.ois_name[1], "LC898122OIS_SUNNY");
    // CIS_TMPL_VCM_NEXT makes the open go on to the next actuator name after a failed get. Without
    // it the -16 would end the open, as the next test shows.
    g_tmpl.tflags = CIS_TMPL_VCM | CIS_TMPL_VCM_NEXT | CIS_TMPL_VCM_SERVE | CIS_TMPL_OIS;
    ASSERT_EQ(0, open());
    EXPECT_EQ(reinterpret_cast<vcm_dev_t *>(&g_tmpl_vcms[1]), g_cis.vcm);
    EXPECT_EQ(reinterpret_cast<ois_dev_t *>(&g_oiss[0]), g_cis.ois);
    // The sensor name is handed over before the get, so the actuator that then refuses has
    // received it too.
    EXPECT_EQ("FAKE_MODULE", g_tmpl_vcms[0].sensor);
    EXPECT_EQ("FAKE_MODULE", g_oiss[0].sensor);
    EXPECT_EQ(1u, g_tmpl_vcms[1].list);   // SENSOR_B
    EXPECT_EQ(1u, g_oiss[0].list);
    EXPECT_EQ(0, call([] { return cis_dev_call(&g_cis, set_ois_mode, 3); }));
    EXPECT_EQ(3, g_ois_mode);
    // The callback's code is passed on unchanged and logged.
    EXPECT_EQ(-5, call([] { return cis_dev_call(&g_cis, set_ois_mode, 7); }));
    EXPECT_NE(std::string::npos, log_text().find("'ois_set_mode(cis->ois, mode)' failed"));
    ASSERT_EQ(0, release());
    EXPECT_EQ(1, g_tmpl_vcms[1].puts);
    EXPECT_EQ(1, g_oiss[0].puts);
    EXPECT_EQ(nullptr, g_cis.vcm);
    EXPECT_EQ(nullptr, g_cis.ois);
    // Release clears all three bindings. With no controller bound, setting an OIS mode is then
    // refused with CIS_EINVAL and does not reach the callback through a stale pointer.
    EXPECT_EQ(nullptr, g_cis.csi2if);
    EXPECT_EQ(CIS_EINVAL, call([] { return cis_dev_call(&g_cis, set_ois_mode, 3); }));
}

// A failed OIS or actuator get fails the open with what it took before still
// taken: the actuator, the receiver.
TEST_F(CisTmplTest, FailedGetFailsTheOpenWithTheRestTaken)
{
    cis_lens_ops_register(&k_lens);
    cis_ois_ops_register(&k_ois);
    g_tmpl_vcms = {{"LC898122", 0}};
    g_oiss = {{"LC898122OIS_SUNNY", -19}};
    std::strcpy(g_cis.vcm_name[0], "LC898122");
    std::strcpy(g_cis.ois_name[0], "LC898122OIS_SUNNY");
    g_tmpl.tflags = CIS_TMPL_VCM | CIS_TMPL_OIS | CIS_TMPL_OIS_PAIRED;
    EXPECT_EQ(-19, open());
    EXPECT_EQ(1, g_tmpl_vcms[0].gets);
    // No put for the actuator: the failed open does not undo it. The refusing OIS controller is
    // not stored, whereas a refusing actuator is, as the second half shows.
    EXPECT_EQ(0, g_tmpl_vcms[0].puts);
    EXPECT_EQ(reinterpret_cast<vcm_dev_t *>(&g_tmpl_vcms[0]), g_cis.vcm);
    EXPECT_EQ(nullptr, g_cis.ois);
    EXPECT_NE(nullptr, g_cis.csi2if);

    // Without VCM_NEXT a failing vcm_get ends the open; the object keeps
    // the actuator it found.
    g_tmpl_vcms = {{"LC898122", -16}, {"LC898122_B", 0}};
    g_oiss = {{"LC898122OIS_SUNNY", 0}};
    std::strcpy(g_cis.vcm_name[1], "LC898122_B");
    EXPECT_EQ(-16, open());
    EXPECT_EQ(0, g_tmpl_vcms[1].gets);
    // The controller comes after the actuator, so the failed actuator get keeps it from being
    // reached.
    EXPECT_EQ(0, g_oiss[0].gets);
    EXPECT_EQ(reinterpret_cast<vcm_dev_t *>(&g_tmpl_vcms[0]), g_cis.vcm);
    EXPECT_NE(nullptr, g_cis.csi2if);
}

TEST_F(CisTmplTest, LensKeptAcrossReleaseAndBoundWhateverItsGetAnswers)
{
    cis_lens_ops_register(&k_lens);
    cis_ois_ops_register(&k_ois);
    g_tmpl_vcms = {{"LC898214_FORWARD", -16}};
    g_oiss = {{"LC898123AXD", -19}};
    std::strcpy(g_cis.vcm_name[0], "LC898214_FORWARD");
    std::strcpy(g_cis.ois_name[0], "LC898123AXD");
    // CIS_TMPL_LENS_GET_ANY lets the open succeed and bind although the gets answer -16 and -19.
    // CIS_TMPL_LENS_KEEP makes release leave both bound without a put.
    g_tmpl.tflags = CIS_TMPL_VCM | CIS_TMPL_VCM_SERVE | CIS_TMPL_OIS | CIS_TMPL_OIS_PAIRED | CIS_TMPL_LENS_KEEP |
                    CIS_TMPL_LENS_GET_ANY;
    ASSERT_EQ(0, open());
    EXPECT_EQ(reinterpret_cast<vcm_dev_t *>(&g_tmpl_vcms[0]), g_cis.vcm);
    EXPECT_EQ(reinterpret_cast<ois_dev_t *>(&g_oiss[0]), g_cis.ois);
    ASSERT_EQ(0, release());
    // Receiver and power go back; actuator and controller stay bound.
    EXPECT_EQ(nullptr, g_cis.csi2if);
    EXPECT_EQ(reinterpret_cast<vcm_dev_t *>(&g_tmpl_vcms[0]), g_cis.vcm);
    EXPECT_EQ(reinterpret_cast<ois_dev_t *>(&g_oiss[0]), g_cis.ois);
    EXPECT_EQ(0, g_tmpl_vcms[0].puts);
    EXPECT_EQ(0, g_oiss[0].puts);
    // The next open looks them up again and takes them again.
    ASSERT_EQ(0, open());
    // Two opens make two gets while the puts stay at zero, so with these flags gets and puts do
    // not balance.
    EXPECT_EQ(2, g_tmpl_vcms[0].gets);
    EXPECT_EQ(2, g_oiss[0].gets);
    EXPECT_EQ(reinterpret_cast<vcm_dev_t *>(&g_tmpl_vcms[0]), g_cis.vcm);
    EXPECT_EQ(reinterpret_cast<ois_dev_t *>(&g_oiss[0]), g_cis.ois);
    ASSERT_EQ(0, release());
}

// An image in the memory's own layout: 8 bytes, the AF codes at 2..5.
uint8_t g_small_image[8];
// Image to record: everything without a source in the image becomes zero, the four AF bytes move
// from 2 to CIS_OTP_AF_INF_OFFSET, and byte 7 becomes the check byte.
void small_to_record(cis_dev_t *, const uint8_t *image, uint8_t *record, cis_fn_t)
{
    std::memset(record, 0, CIS_OTP_SIZE);
    std::memcpy(record + CIS_OTP_AF_INF_OFFSET, image + 2, 4);
    record[CIS_OTP_CHECK_OFFSET] = image[7];
}
// The inverse for the bytes both layouts share. Image bytes 0, 1 and 6 have no counterpart in the
// record and keep their old values.
void small_from_record(cis_dev_t *, uint8_t *image, const uint8_t *record, cis_fn_t)
{
    std::memcpy(image + 2, record + CIS_OTP_AF_INF_OFFSET, 4);
    image[7] = record[CIS_OTP_CHECK_OFFSET];
}
// Byte 7 is set here and not read from the chip, so finding it at the record's check offset shows
// that the translation ran. A failed transfer is returned to the caller, who must not take the
// image as valid.
int small_read(cis_dev_t *cis, uint8_t *image, cis_fn_t)
{
    g_otp_reads++;
    image[7] = 1;
    return i2c_block_read_reg(&cis->i2c_c, 0x7000, image + 2, 4);
}

TEST_F(CisTmplTest, OtpImageInItsOwnLayoutIsTranslatedBothWays)
{
    // Set before the first get_otp, while the cache is still empty. The two translation functions
    // belong together with the small image: without them 8 bytes would be treated as a full
    // record.
    g_tmpl.otp = g_small_image;
    g_tmpl.read_otp = small_read;
    g_tmpl.to_record = small_to_record;
    g_tmpl.from_record = small_from_record;
    g_tmpl.read_otp_fail_text = "__fake_read_otp(cis)";
    acquire();
    sim_i2c_detach(1, ADDR);
    std::vector<uint8_t> rec(CIS_OTP_SIZE, 0xEE);
    EXPECT_NE(0, call([&] { return cis_dev_call(&g_cis, get_otp, rec.data()); }));
    EXPECT_NE(std::string::npos, log_text().find("'__fake_read_otp(cis)' failed"));
    ASSERT_TRUE(sim_i2c_attach(1, ADDR, &chip));
    chip.set_reg(0x7000, 0x01);
    chip.set_reg(0x7001, 0x2C);
    chip.set_reg(0x7002, 0x03);
    chip.set_reg(0x7003, 0x84);
    ASSERT_EQ(0, call([&] { return cis_dev_call(&g_cis, get_otp, rec.data()); }));
    // Image bytes 2 to 5 have moved to 4101 to 4104 of the record, in the same order.
    EXPECT_EQ((std::vector<uint8_t>{0x01, 0x2C, 0x03, 0x84}), std::vector<uint8_t>(rec.begin() + 4101, rec.begin() + 4105));
    EXPECT_EQ(1, rec[CIS_OTP_CHECK_OFFSET]);
    EXPECT_EQ(0, rec[0]);
    // The codes of such an image are the driver's to read.
    uint32_t inf = 0, mac = 0;
    EXPECT_EQ(CIS_ENOSYS, call([&] { return cis_dev_call(&g_cis, get_vcm_code, &inf, &mac); }));
    // A record from the application processor goes back into the image's
    // layout (nothing past its 8 bytes is touched) and is what get_otp gives.
    std::vector<uint8_t> from_ap(CIS_OTP_SIZE, 0x5A);
    ASSERT_EQ(0, call([&] { return cis_dev_call(&g_cis, set_otp, from_ap.data()); }));
    ASSERT_EQ(0, call([&] { return cis_dev_call(&g_cis, get_otp, rec.data()); }));
    EXPECT_EQ((std::vector<uint8_t>{0x5A, 0x5A, 0x5A, 0x5A}), std::vector<uint8_t>(rec.begin() + 4101, rec.begin() + 4105));
    EXPECT_EQ(0x5A, rec[CIS_OTP_CHECK_OFFSET]);
    // One failed and one good read. The get_otp after set_otp was answered from the image and did
    // not overwrite it from the chip.
    EXPECT_EQ(2, g_otp_reads);
}

TEST_F(CisTmplTest, CsiOverrideOnlyWhenTheDriverHonoursIt)
{
    g_cis.csi2if_override = ISP_CSI2IF_C;
    // Without the flag the override is ignored and position B gets its own receiver, B. With the
    // flag the same object is given C. Each open is paired with a release, so the second one
    // starts with no receiver bound.
    g_tmpl.tflags = 0;
    ASSERT_EQ(0, open());
    EXPECT_EQ(csi2if_query(ISP_CSI2IF_B), g_cis.csi2if);
    ASSERT_EQ(0, release());
    g_tmpl.tflags = CIS_TMPL_CSI_OVERRIDE;
    ASSERT_EQ(0, open());
    EXPECT_EQ(csi2if_query(ISP_CSI2IF_C), g_cis.csi2if);
    ASSERT_EQ(0, release());
}

TEST_F(CisTmplTest, ErrorBitsAndEmptySlots)
{
    acquire();
    // Starts with a bit the driver does not know, which shows that get adds its bits to the
    // caller's word instead of replacing it: 0x100 | 0x3 | 0x8 = 0x10B. The two set calls
    // accumulate as well.
    uint32_t bits = 0x100;
    EXPECT_EQ(0, call([] { return cis_dev_call(&g_cis, set_monitor_result, 0x3u); }));
    EXPECT_EQ(0, call([] { return cis_dev_call(&g_cis, set_monitor_result, 0x8u); }));
    EXPECT_EQ(0, call([&] { return cis_dev_call(&g_cis, get_monitor_result, &bits); }));
    EXPECT_EQ(0x10Bu, bits);
    // The first get emptied the stored bits, so the second one has nothing to add.
    bits = 0;
    EXPECT_EQ(0, call([&] { return cis_dev_call(&g_cis, get_monitor_result, &bits); }));
    EXPECT_EQ(0u, bits);
    EXPECT_EQ(CIS_ENOSYS, call([] { return cis_dev_call(&g_cis, set_expo, 1000u); }));
    EXPECT_EQ(CIS_ENOSYS, call([] { return cis_dev_call(&g_cis, get_thermal_meter, nullptr); }));
}

// Every driver's slots without an object: "invalid arguments" (open and
// release: "to_cis_dev failed") and -22, logged under the driver's own tag
// and operation name, shared operations included.
class CisSharedEntryTest : public SensorBoot {};

TEST_F(CisSharedEntryTest, AMissingObjectIsLoggedUnderTheDriversTagAndName)
{
    // One object stands for each driver, since only its operation table is used. Tag and prefix
    // are separate columns because they can differ: the imx286dual_pim driver logs its own tag but
    // the operation names of imx286dual.
    const struct {
        const cis_dev_t *cis;
        const char *tag;
        const char *prefix;
    } drivers[] = {
        {&imx179_cis_dev_SUNNY, "CIS_IMX179", "imx179"},
        {&imx179_4l_cis_dev_foxconn, "CIS_IMX179_4L", "imx179_4l"},
        {&imx214dual_cis_dev_a, "CIS_IMX214DUAL", "imx214dual"},
        {&imx219_cis_dev_a, "CIS_IMX219", "imx219"},
        {&imx219_kov_cis_dev_liteon, "CIS_IMX219_KOV", "imx219_kov"},
        {&imx278_cis_dev_SUNNY, "CIS_IMX278", "imx278"},
        {&imx286dual_cis_dev_a, "CIS_IMX286DUAL", "imx286dual"},
        {&imx286dual_pim_cis_dev_a, "CIS_IMX286DUAL_PIM", "imx286dual"},
        {&imx298_cis_dev_LG, "CIS_IMX298", "imx298"},
        {&hi843_cis_dev_a, "CIS_HI843", "hi843"},
        {&ov7251_cis_dev, "CIS_OV7251", "ov7251"},
        {&ov8856_cis_dev_a, "CIS_OV8856", "ov8856"},
        {&ov8858_cis_dev_foxconn, "CIS_OV8858", "ov8858"},
        {&ov8865_cis_dev, "CIS_OV8865", "ov8865"},
        {&ov8865_2l_cis_dev, "CIS_OV8865_2L", "ov8865_2l"},
    };
    // Valid targets for the output arguments, so that the object is the only thing missing. They
    // are static because the SLOT lambdas capture nothing.
    static std::vector<uint8_t> rec(CIS_OTP_SIZE, 0);
    static uint32_t a, b, c, d;
    using Slot = std::function<int(const cis_ops_t *)>;
    // Name, whether the table has it, the call without an object.
    const struct {
        // The slot's name, made by SLOT from the member's own name, so text and call cannot drift
        // apart. It is used both for the exception list and for the expected log line.
        const char *op;
        bool (*has)(const cis_ops_t *);
        Slot fn;
        const char *text;
    } slots[] = {
#define SLOT(op, ...) \
    {#op, [](const cis_ops_t *o) { return o->op != nullptr; }, [](const cis_ops_t *o) { return o->op(__VA_ARGS__); }, \
     "invalid arguments"}
        SLOT(set_fmt, nullptr, 10, 640, 480, 0),
        SLOT(select_fmt, nullptr, 10, 640, 480, 320, 240, 0),
        SLOT(get_cur_fmt, nullptr, &a, &b, &c, &d),
        SLOT(get_bayer_pattern, nullptr, &a),
        SLOT(get_vts, nullptr, &a),
        SLOT(get_active_pixel_size, nullptr, &a, &b),
        SLOT(set_frame_interval, nullptr, 33333, 0),
        SLOT(get_min_frame_interval, nullptr, &a),
        SLOT(get_one_line_expo_us, nullptr, &a),
        SLOT(get_min_vblank, nullptr, &a),
        SLOT(get_expo_lines, nullptr, &a),
        SLOT(get_alpha, nullptr, &a),
        SLOT(get_otp, nullptr, rec.data()),
        SLOT(set_otp, nullptr, rec.data()),
        SLOT(get_otp_info, nullptr, SENSOR_OTP_AWB, rec.data()),
        SLOT(i2c_read, nullptr, 0x0100, reinterpret_cast<uint8_t *>(&a)),
        SLOT(i2c_write, nullptr, 0x0100, 0),
        SLOT(csi2if_enable, nullptr, 2, 1),
        SLOT(csi2if_disable, nullptr),
        SLOT(set_sensor_info, nullptr, nullptr, 0),
        SLOT(init_i2c_regs, nullptr),
        SLOT(stream_on_off, nullptr, 1),
#undef SLOT
        {"open", [](const cis_ops_t *o) { return o->open != nullptr; },
         [](const cis_ops_t *o) { return o->open(nullptr); }, "to_cis_dev failed"},
        {"release", [](const cis_ops_t *o) { return o->release != nullptr; },
         [](const cis_ops_t *o) { return o->release(nullptr); }, "to_cis_dev failed"},
    };
    // Slots filled with a driver's own operation of another answer, or with
    // a sibling driver's (tested beside those drivers).
    const std::set<std::string> own = {
        "CIS_IMX179 set_otp", "CIS_OV7251 get_otp", "CIS_OV7251 set_otp", "CIS_OV8865_2L set_otp",
        "CIS_IMX179_4L get_active_pixel_size", "CIS_IMX179_4L set_frame_interval", "CIS_IMX179_4L get_alpha",
        "CIS_IMX286DUAL_PIM set_fmt", "CIS_IMX286DUAL_PIM select_fmt", "CIS_IMX286DUAL_PIM get_cur_fmt",
        "CIS_IMX286DUAL_PIM set_frame_interval", "CIS_IMX286DUAL_PIM get_otp_info",
        "CIS_IMX286DUAL_PIM stream_on_off", "CIS_IMX286DUAL_PIM release",
    };
    for (const auto &dr : drivers) {
        const cis_ops_t *o = dr.cis->ops;
        for (const auto &s : slots) {
            const std::string what = std::string(dr.tag) + " " + s.op;
            // A driver may leave a slot empty, and calling it would jump to null. Pairs listed in
            // own are passed over because their answer or name differs.
            if (!s.has(o) || own.count(what) != 0) {
                continue;
            }
            // Each call starts with an empty log, so a line left by another driver cannot satisfy
            // the search.
            clear_log();
            EXPECT_EQ(CIS_EINVAL, call([&] { return s.fn(o); })) << what;
            const std::string log = log_text();
            const size_t at = log.find(s.text);
            EXPECT_NE(std::string::npos, at) << what << ": " << log;
            // Without the text there is no line to take apart, and the failure has already been
            // recorded.
            if (at == std::string::npos) {
                continue;
            }
            // Goes back from the text to the start of its line; with no newline before it the line
            // starts at 0. The expected head for set_fmt of imx219 is "[E/CIS_IMX219]
            // <imx219_set_fmt,". The comma closes the name, so a longer operation name with the
            // same beginning does not match.
            const size_t line = log.rfind('\n', at);
            const std::string head = log.substr(line == std::string::npos ? 0 : line + 1);
            const std::string want = std::string("[E/") + dr.tag + "] <" + dr.prefix + "_" + s.op + ",";
            EXPECT_NE(std::string::npos, head.find(want)) << what << ": " << head.substr(0, head.find('\n'));
        }
    }
}

}  // namespace
