// The operation-table contract: aspect class, mode walk, vertical blanking,
// capability export, calibration buffer, the application processor's mode
// table, the binding of the module's actuator at open and what a failed open
// keeps.
#include <cstring>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "drivers/csi2if.h"
#include "drivers/flash.h"
#include "msg/metadata.h"
#include "sensor/cis_dev.h"
#include "sensor/cis_drv.h"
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

namespace {

// Only the fields that tell rows apart are parameters; the frame length and minimum interval are
// the same in each row, and the rest stays zero.
cis_info_t row(uint32_t w, uint32_t h, uint32_t aspect, uint32_t mode, uint32_t bits)
{
    cis_info_t r{};
    r.width = w;
    r.height = h;
    r.aspect = aspect;
    r.mode = mode;
    r.bits = bits;
    r.frame_length = 1000;
    r.min_frame_interval = 33333;
    return r;
}

// A minimal driver whose operations are the shared skeleton functions. Its members point at one
// another (cis to ops and priv, priv to drv), so an object has to stay where it was built: a copy
// would still point into the original.
struct Driver {
    cis_drv_t drv{};
    cis_priv_t priv{};
    cis_ops_t ops{};
    cis_dev_t cis{};
    Driver(uint32_t flags, cis_info_t *modes, uint32_t n)
    {
        // Only 10 and 12 bits are in the mask, which is why the mode walk test gets -22 when it
        // asks for 8. The tag and the two fail texts are what the log checks below search for.
        drv = {.tag = "CIS_FAKE", .flags = flags, .bits_mask = CIS_BITS(10) | CIS_BITS(12), .modes = modes,
               .modes_cnt = n, .idx_fail_text = "idx >= FAKE_ARRAY_SIZE", .walk_fail_text = "i == cis->info_cnt"};
        priv.drv = &drv;
        ops.set_fmt = cis_drv_set_fmt;
        ops.select_fmt = cis_drv_select_fmt;
        ops.open = cis_drv_open;
        ops.release = cis_drv_release;
        ops.dump = cis_drv_dump;
        cis.name = "FAKE_SENSOR";
        cis.ops = &ops;
        cis.priv = &priv;
        cis.i2c_override = -1;
        cis.csi2if_override = -1;
        cis.i2c_c.dev.id = SENSOR_A;
    }
};

class CisCommonTest : public SensorBoot {};

TEST(CisRatio, NearerFourThirdsThanSixteenNinthsIsClassOne)
{
    struct Case { uint32_t w, h, ratio; };
    // 4:3 is about 1.33 and 16:9 about 1.78, so 3264x2448 belongs to class 1 and 2592x1458 to
    // class 0. An empty 0x0 size answers 0.
    const Case cases[] = {{4000, 3000, 1}, {1920, 1080, 0}, {0, 0, 0}, {1280, 960, 1}, {1280, 720, 0},
                          {3264, 2448, 1}, {1600, 1200, 1}, {2592, 1458, 0},
                          // Sizes past the 32-bit products wrap as the core's arithmetic does.
                          {0x70000000, 1, 0}, {0x80000000, 1, 0}, {0, 0x20000000, 1}};
    for (const Case &c : cases)
        EXPECT_EQ(c.ratio, cis_get_resolution_ratio(c.w, c.h)) << c.w << "x" << c.h;
}

// The cases share one driver, so the index chosen by one case is the starting state of the next.
TEST_F(CisCommonTest, ModeWalkTakesTheFirstFitAndFourThirdsSkipsWideRows)
{
    // Row 0 is wide, row 1 is 4:3, row 2 is the only one of mode 4, and row 3 is reserved by mode
    // 255 although it is the largest.
    cis_info_t modes[] = {row(1920, 1080, 0, 0, 10), row(3264, 2448, 1, 0, 10), row(640, 480, 1, 4, 10),
                          row(4000, 3000, 1, 255, 10)};
    Driver d(CIS_DRV_MODE4 | CIS_DRV_WRITE_BITS, modes, 4);
    struct Case { uint32_t bits, w, h, mode; int ret; uint32_t idx; };
    const Case cases[] = {
        {10, 1280, 960, 0, 0, 1},   // 4:3: the wide row is large enough but skipped
        {10, 1280, 720, 0, 0, 0},   // wide: the first row fits
        {12, 4000, 3000, 4, 0, 2},  // mode 4: first row of mode 4, no size test; bits written
        {10, 3264, 2448, 255, 1, 2},  // a reserved row is never walked; index unchanged
        {8, 640, 480, 0, -22, 2},
    };
    // The order matters: the last two cases fail and expect index 2, which the mode 4 case before
    // them left behind. A result of 1 means that no row was found, -22 that the request itself was
    // refused.
    for (const Case &c : cases) {
        int ret = 0;
        task([&] { ret = cis_dev_call(&d.cis, set_fmt, c.bits, c.w, c.h, c.mode); });
        EXPECT_EQ(c.ret, ret) << c.w << "x" << c.h << " mode " << c.mode;
        EXPECT_EQ(c.idx, d.priv.idx) << c.w << "x" << c.h << " mode " << c.mode;
    }
    // Row 2 was built with 10 bits; the mode 4 request for 12 was written into the row because the
    // driver has CIS_DRV_WRITE_BITS.
    EXPECT_EQ(12u, modes[2].bits);
    std::string log = log_text();
    EXPECT_NE(std::string::npos, log.find("fmt w=1280, h=960, mode=0, ratio=1\n"));
    EXPECT_NE(std::string::npos, log.find("fmt idx = 1, sw=3264, sh=2448\n"));
    // The use-case-4 rule takes its row without the walk's size line.
    EXPECT_NE(std::string::npos, log.find("fmt idx = 2\n"));
    EXPECT_EQ(std::string::npos, log.find("fmt idx = 2, sw="));
    EXPECT_NE(std::string::npos, log.find("[E/CIS_FAKE]"));
}

TEST_F(CisCommonTest, SelectFmtBelowEveryRowFailsAndKeepsTheIndex)
{
    cis_info_t modes[] = {row(1920, 1080, 0, 0, 10), row(3264, 2448, 1, 0, 10)};
    Driver d(0, modes, 2);
    // Starting at 1 instead of the default 0 shows that a failed selection leaves the index alone,
    // and that the later success really changes it to 0.
    d.priv.idx = 1;
    int ret = 0;
    // Both rows are larger than 1280x720, so neither can be taken. With 1920x1080 in the same
    // place, the second call finds that row 0 fits.
    task([&] { ret = cis_dev_call(&d.cis, select_fmt, 10, 1280, 720, 640, 480, 0); });
    EXPECT_EQ(1, ret);
    EXPECT_EQ(1u, d.priv.idx);
    EXPECT_NE(std::string::npos, log_text().find("'i == cis->info_cnt' failed\n"));
    task([&] { ret = cis_dev_call(&d.cis, select_fmt, 10, 1920, 1080, 1280, 720, 0); });
    EXPECT_EQ(0, ret);
    EXPECT_EQ(0u, d.priv.idx);
}

// Getters the vblank calculation reads, with values a test sets.
uint32_t g_line, g_lines, g_min_fi, g_min_vblank, g_alpha;
// These getters stand in for a driver's own and always succeed, so the blanking result depends on
// the five globals alone.
int get_line(cis_dev_t *, uint32_t *v) { *v = g_line; return 0; }
int get_lines(cis_dev_t *, uint32_t *v) { *v = g_lines; return 0; }
int get_min_fi(cis_dev_t *, uint32_t *v) { *v = g_min_fi; return 0; }
int get_min_vblank(cis_dev_t *, uint32_t *v) { *v = g_min_vblank; return 0; }
int get_alpha(cis_dev_t *, uint32_t *v) { *v = g_alpha; return 0; }

// The blanking grows by the amount that exposure time plus the alpha margin exceeds the minimum
// frame interval; otherwise it stays at the minimum blanking.
TEST_F(CisCommonTest, VblankStretchesWhenTheExposureNoLongerFits)
{
    Driver d(0, nullptr, 0);
    d.ops.get_one_line_expo_us = get_line;
    d.ops.get_expo_lines = get_lines;
    d.ops.get_min_frame_interval = get_min_fi;
    d.ops.get_min_vblank = get_min_vblank;
    d.ops.get_alpha = get_alpha;
    struct Case { uint32_t line, lines, alpha, min_fi, min_vb, vblank; };
    // The first case exposes for 10 x 3000 = 30000, below 33333 - 10 x 4 = 33293, so the minimum
    // of 1000 stands. The second exposes for 34000, which is 707 over that limit, giving 1707. In
    // the third the margin is 40000, so 33333 - 40000 wraps to a huge unsigned limit that 34000
    // does not exceed, and the result is 1000 again.
    const Case cases[] = {
        {10, 3000, 4, 33333, 1000, 1000},
        {10, 3400, 4, 33333, 1000, 1707},
        // one line x alpha beyond the minimum frame: the subtraction wraps
        {10, 3400, 4000, 33333, 1000, 1000},
    };
    for (const Case &c : cases) {
        g_line = c.line, g_lines = c.lines, g_alpha = c.alpha, g_min_fi = c.min_fi, g_min_vblank = c.min_vb;
        uint32_t vb = 0;
        int ret = -1;
        task([&] { ret = cis_get_frame_vblank(&d.cis, &vb); });
        EXPECT_EQ(0, ret);
        EXPECT_EQ(c.vblank, vb) << c.lines;
    }
    // With one getter missing, the dispatch answers -38 and the calculation gives up. The preset
    // 77 shows that the output is not written on that path.
    d.ops.get_alpha = nullptr;
    uint32_t vb = 77;
    int ret = 0;
    clear_log();
    task([&] { ret = cis_get_frame_vblank(&d.cis, &vb); });
    EXPECT_EQ(-38, ret);
    EXPECT_EQ(77u, vb);
    EXPECT_NE(std::string::npos, log_text().find("'cis_dev_call(cis, get_alpha, &alpha)' failed\n"));
}

// Entries are exported in table order. The one before the rejected entry stays in the metadata,
// and the one after it is never reached.
TEST_F(CisCommonTest, CapabilityExportStopsAtTheFirstRejection)
{
    static const uint32_t position = 1;
    static const float aperture = 2.4f;
    static const uint32_t bad = 5;
    static const uint8_t mirror = 1;
    // Each entry gives a tag, a pointer to the value, the size of one element and the element
    // count. The table refers to the values by address, so they have to outlive the export.
    const cis_caps_t caps[] = {
        {0x80000001u, &position, 4, 1},
        {0x00080000u, &aperture, 4, 1},
        {0x000E000Eu, &bad, 2, 1},   // wrong type size for the tag
        {0x80000013u, &mirror, 1, 1},
    };
    Driver d(0, nullptr, 0);
    d.priv.caps = caps;
    d.priv.caps_cnt = 4;
    std::vector<uint8_t> buf(64 * 1024);
    isp_metadata_t *meta = nullptr;
    int ret = 0;
    // The presets differ from the expected 1 and 0, so a task that ended early cannot pass for a
    // correct result.
    uint32_t got_pos = 0, got_mirror = 0xff;
    task([&] {
        meta = isp_metadata_create(buf.data(), uint32_t(buf.size()));
        // A failed ASSERT leaves only this lambda; the checks after the task still run.
        ASSERT_NE(nullptr, meta);
        ret = cis_get_capability(&d.cis, meta);
        EXPECT_EQ(0, isp_metadata_get(meta, 0x80000001u, &got_pos, 4, 1));
        // Only the presence of the tag is tested, not its value: 0 means that the export never got
        // as far as the mirror entry.
        got_mirror = isp_metadata_get_data_addr(meta, 0x80000013u) == nullptr ? 0 : 1;
        isp_metadata_destroy(&meta);
    });
    EXPECT_NE(0, ret);
    EXPECT_EQ(1u, got_pos);
    EXPECT_EQ(0u, got_mirror);
    EXPECT_NE(std::string::npos, log_text().find("'isp_metadata_set(metadata, priv->caps[i].tag"));
}

// The copy into the calibration buffer needs the whole block in the
// application processor's memory; handing the buffer's address out reads
// nothing and answers whatever the buffer is (none before acquisition).
TEST_F(CisCommonTest, CalibrationBufferMustLieWhollyInMemoryOnlyForTheCopy)
{
    Driver d(0, nullptr, 0);
    std::vector<uint8_t> data(CIS_CHROMATIX_SIZE, 0x5a);
    void *out = nullptr;
    int get_ret = 0, set_ret = 0;

    d.cis.chromatix = ap(AP_CHROMATIX);
    task([&] {
        set_ret = cis_set_calibration_data(&d.cis, data.data());
        get_ret = cis_get_calibration_data(&d.cis, &out);
    });
    EXPECT_EQ(0, set_ret);
    EXPECT_EQ(0, get_ret);
    EXPECT_EQ(ap(AP_CHROMATIX), out);
    // The last byte is checked because it arrives only if the copy covered the full
    // CIS_CHROMATIX_SIZE.
    EXPECT_EQ(0x5a, ap(AP_CHROMATIX)[CIS_CHROMATIX_SIZE - 1]);

    // A buffer that runs past the end of the memory, host memory that is
    // none of the board's, and no buffer: nothing copied, the address given.
    std::vector<uint8_t> host(16);
    for (void *where : {static_cast<void *>(ap(AP_BASE + AP_SIZE - 4096)), static_cast<void *>(host.data()),
                        static_cast<void *>(nullptr)}) {
        d.cis.chromatix = where;
        // The output is preset to an address that is none of the three buffers, so the null case
        // also proves that the getter wrote its answer.
        out = &d;
        task([&] {
            set_ret = cis_set_calibration_data(&d.cis, data.data());
            get_ret = cis_get_calibration_data(&d.cis, &out);
        });
        EXPECT_EQ(-22, set_ret);
        EXPECT_EQ(0, get_ret);
        EXPECT_EQ(where, out);
    }
    // A copy that started before the range check would have left 0x5a here, at the first byte of
    // the buffer that runs past the end.
    EXPECT_EQ(0, ap(AP_BASE + AP_SIZE - 4096)[0]);
    // The refusal is the framework pair's own line.
    EXPECT_TRUE(std::regex_search(log_text(), std::regex("<cis_set_calibration_data,[0-9]+> invalid arguments")));
    EXPECT_FALSE(std::regex_search(log_text(), std::regex("<cis_get_calibration_data,[0-9]+> invalid arguments")));
}

// The drivers with a calibration pair of their own: the same.
TEST_F(CisCommonTest, DriversOwnCalibrationPairsRefuseOnlyACopyOutsideMemory)
{
    std::vector<uint8_t> data(CIS_CHROMATIX_SIZE, 0x5a);
    std::vector<uint8_t> host(16);
    for (cis_dev_t *cis : {&imx214dual_cis_dev_a, &imx219_kov_cis_dev_liteon}) {
        // These device objects are globals shared with other tests, so their buffer pointer is put
        // back after the loop.
        void *const kept = cis->chromatix;
        for (void *where : {static_cast<void *>(host.data()), static_cast<void *>(nullptr)}) {
            cis->chromatix = where;
            void *out = &data;
            // Both results start at values the checks reject, so a call that did not run is
            // noticed.
            int get_ret = 1, set_ret = 0;
            task([&] {
                set_ret = cis_dev_call(cis, set_calibration_data, data.data());
                get_ret = cis_dev_call(cis, get_calibration_data, &out);
            });
            EXPECT_EQ(-22, set_ret) << cis->name;
            EXPECT_EQ(0, get_ret) << cis->name;
            EXPECT_EQ(where, out) << cis->name;
        }
        cis->chromatix = kept;
    }
}

// The application processor's table is taken where it lies, whatever its
// rows hold: only no table or no rows is refused. (A register list is
// checked where a driver writes it, each division guards its divisor.)
TEST_F(CisCommonTest, SensorInfoIsTakenWhereItLiesAndOnlyAnEmptyTableIsRefused)
{
    Driver d(0, nullptr, 0);
    ap_mode good{3264, 2448, 3440, 2480, 0, 1, 0, 10, 33333, 1000, 0, 0, 3264, 2448, {{0x0100, 0}, {0x0340, 9}}};
    ap_mode no_list = good;
    no_list.regs.clear();
    // This row has a register list but no size and no timing, so it shows that zero dimensions are
    // no reason to refuse a table.
    ap_mode init_row{0, 0, 0, 0, 0, 0, 7, 10, 0, 0, 0, 0, 0, 0, {{0x0136, 0x18}}};
    struct Case {
        const char *what;
        std::vector<ap_mode> rows;
        uint32_t far_list;   // non-zero: row 0's list address
    };
    const Case cases[] = {
        {"two rows", {good, good}, 0},
        {"rows without size or timing", {init_row, good, init_row}, 0},
        {"a row without a register list", {good, no_list}, 0},
        {"a register list outside the memory", {good}, 0x00001000u},
        {"more than 64 rows", std::vector<ap_mode>(70, no_list), 0},
    };
    for (const Case &c : cases) {
        auto *table = static_cast<cis_info_t *>(ap_write_modes(c.rows));
        if (c.far_list != 0) {
            // The address is replaced after the rows were written, so only row 0's list pointer is
            // bad while the table itself stays readable.
            table->cfgs = c.far_list;
        }
        int ret = -1;
        task([&] { ret = cis_drv_set_sensor_info(&d.cis, table, uint32_t(c.rows.size())); });
        EXPECT_EQ(0, ret) << c.what;
        // Comparing pointers shows that the device refers to the caller's table itself and not to
        // a copy, so the table has to stay in place while the device uses it.
        EXPECT_EQ(table, d.cis.info) << c.what;
        EXPECT_EQ(c.rows.size(), d.cis.info_cnt) << c.what;
    }
    // The table kept here is the one from the last case, with 70 rows. Both refused calls must
    // leave the pointer and the count as they are.
    cis_info_t *kept = d.cis.info;
    int ret = -1;
    task([&] { ret = cis_drv_set_sensor_info(&d.cis, kept, 0); });
    EXPECT_EQ(-22, ret);
    task([&] { ret = cis_drv_set_sensor_info(&d.cis, nullptr, 1); });
    EXPECT_EQ(-22, ret);
    EXPECT_EQ(kept, d.cis.info);
    EXPECT_EQ(70u, d.cis.info_cnt);
}

// Actuators of the test's own behind the lens table.
struct FakeVcm {
    const char *name;
    uint32_t bus;
    // What taking this actuator answers; a negative value makes it one that can be found but not
    // bound.
    int get_result;
    int gets = 0, puts = 0;
    std::string sensor;
};
// The vcm_dev_t pointers handed out below are really addresses of these elements, so the vector
// must not be refilled or resized while a device still holds one.
std::vector<FakeVcm> g_vcms;
vcm_dev_t *fake_vcm_query(const char *name, uint32_t idx)
{
    // The match is by prefix over the length of the requested name, and the first hit on the bus
    // wins: "DW9714" finds "DW9714_LITEON" before "DW9714_OFILM".
    for (FakeVcm &v : g_vcms)
        if (v.bus == idx && std::strncmp(v.name, name, std::strlen(name)) == 0)
            return reinterpret_cast<vcm_dev_t *>(&v);
    return nullptr;
}
void fake_vcm_set_sensor(vcm_dev_t *vcm, const char *name) { reinterpret_cast<FakeVcm *>(vcm)->sensor = name; }
int fake_vcm_get(vcm_dev_t *vcm) { auto *v = reinterpret_cast<FakeVcm *>(vcm); v->gets++; return v->get_result; }
int fake_vcm_put(vcm_dev_t *vcm) { reinterpret_cast<FakeVcm *>(vcm)->puts++; return 0; }
// Codes up to 1023 are accepted; a larger one such as 2000 gives the tests an actuator error of
// -5.
int fake_vcm_set_code(vcm_dev_t *, uint32_t code) { return code > 1023 ? -5 : 0; }
const cis_lens_ops_t s_fake_lens = {.vcm_query = fake_vcm_query, .vcm_set_sensor_name = fake_vcm_set_sensor,
                                    .vcm_get = fake_vcm_get, .vcm_put = fake_vcm_put,
                                    .vcm_set_code = fake_vcm_set_code,
                                    .vcm_get_real_code = nullptr, .vcm_get_temperature = nullptr,
                                    .aging_vcm_enable = nullptr, .ois_query = nullptr};

int g_power_ret;
// Only switching on can be made to fail, through g_power_ret; switching off always succeeds.
int fake_power(cis_dev_t *, uint32_t on_off) { return on_off != 0 ? g_power_ret : 0; }

// A failed open releases nothing its earlier steps took: without the flash
// block the receiver stays taken (the skeleton's open and the drivers with
// their own), after a refused power-on the receiver and the flash block.
TEST_F(CisCommonTest, AFailedOpenKeepsWhatItTook)
{
    Driver d(CIS_DRV_FLASH | CIS_DRV_POWER_SLOT, nullptr, 0);
    d.ops.power_on_off = fake_power;
    csi2if_dev_t *rx = csi2if_query(ISP_CSI2IF_A);
    ASSERT_NE(nullptr, rx);
    int unregistered = -1;
    // With the flash block gone, an open gets as far as taking the receiver and then fails, which
    // is the state the first loop examines.
    task([&] { unregistered = flash_dev_unregister(&g_flash); });
    ASSERT_EQ(0, unregistered);
    struct Case {
        cis_dev_t *cis;
        int ret;
        std::function<int()> open;
    };
    // The same missing block is reported differently: the skeleton's open answers 1, while the
    // drivers with their own open answer CIS_ENODEV.
    const Case cases[] = {
        {&d.cis, 1, [&] { return cis_drv_open(&d.cis.i2c_c.dev); }},
        {&imx214dual_cis_dev_a, CIS_ENODEV, [] { return cis_dev_get(&imx214dual_cis_dev_a); }},
        {&imx286dual_cis_dev_a, CIS_ENODEV, [] { return cis_dev_get(&imx286dual_cis_dev_a); }},
        {&imx286dual_pim_cis_dev_a, CIS_ENODEV, [] { return cis_dev_get(&imx286dual_pim_cis_dev_a); }},
    };
    for (const Case &c : cases) {
        // The count is read afresh for each case because every failed open leaves one more
        // reference behind; after the four cases it stands four higher than at the start.
        const uint32_t rx_refs = rx->dev.refcount;
        clear_log();
        int ret = 0;
        task([&] { ret = c.open(); });
        EXPECT_EQ(c.ret, ret) << c.cis->name;
        EXPECT_NE(std::string::npos, log_text().find("'NULL == cis->flash' failed\n")) << c.cis->name;
        EXPECT_EQ(rx, c.cis->csi2if) << c.cis->name;
        EXPECT_EQ(rx_refs + 1, rx->dev.refcount) << c.cis->name;
    }

    int registered = -1;
    // Once the flash block is back, the second open of the same device passes that step and
    // reaches the power-on, which is set to refuse with -5.
    task([&] { registered = flash_dev_register(&g_flash); });
    ASSERT_EQ(0, registered);
    // The receiver count already includes the references kept by the loop above, so the checks
    // compare against this new baseline and expect exactly one more on each block.
    const uint32_t rx_refs = rx->dev.refcount, flash_refs = g_flash.dev.refcount;
    g_power_ret = -5;
    int ret = 0;
    task([&] { ret = cis_drv_open(&d.cis.i2c_c.dev); });
    EXPECT_EQ(-5, ret);
    EXPECT_NE(std::string::npos, log_text().find("'cis_dev_call(cis, power_on_off, 1)' failed\n"));
    EXPECT_EQ(rx, d.cis.csi2if);
    EXPECT_EQ(&g_flash, d.cis.flash);
    EXPECT_EQ(rx_refs + 1, rx->dev.refcount);
    EXPECT_EQ(flash_refs + 1, g_flash.dev.refcount);
}

TEST_F(CisCommonTest, OpenBindsTheFirstActuatorThatCanBeTaken)
{
    // The first actuator is found but refuses to be taken with -5. The other two share the prefix
    // that the second name slot asks for.
    g_vcms = {{"LC898214_FRONT", 0, -5}, {"DW9714_LITEON", 0, 0}, {"DW9714_OFILM", 0, 0}};
    cis_lens_ops_register(&s_fake_lens);
    Driver d(CIS_DRV_VCM, nullptr, 0);
    std::strcpy(d.cis.vcm_name[0], "LC898214_FRONT");
    std::strcpy(d.cis.vcm_name[1], "DW9714");
    std::strcpy(d.cis.vcm_name[2], "RESERV_1");
    int ret = -1;
    task([&] { ret = cis_drv_open(&d.cis.i2c_c.dev); });
    EXPECT_EQ(0, ret);
    // Open moved on from the refused LC898214_FRONT to the next name and bound the first match for
    // it, which is element 1.
    EXPECT_EQ(reinterpret_cast<vcm_dev_t *>(&g_vcms[1]), d.cis.vcm);
    EXPECT_EQ("", g_vcms[0].sensor);     // open does not name the sensor to it
    EXPECT_EQ(1, g_vcms[0].gets);
    EXPECT_EQ(1, g_vcms[1].gets);
    EXPECT_NE(nullptr, d.cis.csi2if);
    task([&] { ret = cis_drv_release(&d.cis.i2c_c.dev); });
    EXPECT_EQ(0, ret);
    // The refused actuator was never held, so the single put belongs to the bound one. Release
    // also clears the device's pointers, which lets the same object be opened again below.
    EXPECT_EQ(1, g_vcms[1].puts);
    EXPECT_EQ(nullptr, d.cis.vcm);
    EXPECT_EQ(nullptr, d.cis.csi2if);

    // Filler names only: open succeeds without an actuator, one error line.
    clear_log();
    // Slot 2 still holds RESERV_1 from before, so no slot names a real actuator any more.
    std::strcpy(d.cis.vcm_name[0], "RESERV_0");
    std::strcpy(d.cis.vcm_name[1], "RESERV_1");
    task([&] { ret = cis_drv_open(&d.cis.i2c_c.dev); });
    EXPECT_EQ(0, ret);
    EXPECT_EQ(nullptr, d.cis.vcm);
    EXPECT_EQ(1u, count_of(log_text(), "'NULL == cis->vcm' failed\n"));
    task([&] { (void)cis_drv_release(&d.cis.i2c_c.dev); });
    // The lens table is registered globally, so it is withdrawn to keep the fakes out of later
    // tests.
    cis_lens_ops_register(nullptr);
}

TEST_F(CisCommonTest, AFailedLensCodeIsLoggedUnderTheDriversTagAndReturned)
{
    g_vcms = {{"DW9714_LITEON", 0, 0}};
    cis_lens_ops_register(&s_fake_lens);
    Driver d(CIS_DRV_VCM, nullptr, 0);
    std::strcpy(d.cis.vcm_name[0], "DW9714");
    int ok = -1, bad = 0, unbound = 0;
    task([&] {
        // The open has to come first because it binds the actuator that the next two calls drive.
        ASSERT_EQ(0, cis_drv_open(&d.cis.i2c_c.dev));
        ok = cis_drv_set_vcm_code(&d.cis, 300);
        bad = cis_drv_set_vcm_code(&d.cis, 2000);
        (void)cis_drv_release(&d.cis.i2c_c.dev);
        // Release has cleared the binding, so the driver refuses this code itself with -22 and the
        // actuator is not asked.
        unbound = cis_drv_set_vcm_code(&d.cis, 300);
    });
    EXPECT_EQ(0, ok);
    EXPECT_EQ(-5, bad);
    EXPECT_EQ(-22, unbound);
    const std::string log = log_text();
    // the refusal and the failure, both under the driver's tag
    EXPECT_EQ(2u, count_of(log, "[E/CIS_FAKE] <cis_drv_set_vcm_code,"));
    EXPECT_EQ(1u, count_of(log, "'vcm_set_code(cis->vcm, code)' failed\n"));
    EXPECT_NE(std::string::npos, log.find("invalid arguments\n"));
    cis_lens_ops_register(nullptr);
}

// The lens position and temperature reads of every driver that has them
// answer what the actuator answered: its value on success, its error when
// the read failed, the actuator layer's -22 when none is bound (without a
// line of the driver's); never 0 for a value they did not fill.
int g_read_result = 0;
int fake_vcm_read(vcm_dev_t *, uint32_t *code)
{
    // The output is filled only on success, so a caller that invents a value after a failed read
    // is caught by its preset.
    if (g_read_result == 0)
        *code = 321;
    return g_read_result;
}
int fake_vcm_temperature(vcm_dev_t *, int32_t *temperature)
{
    if (g_read_result == 0)
        *temperature = 321;
    return g_read_result;
}

TEST_F(CisCommonTest, LensReadsAnswerTheActuatorsResult)
{
    // Works on a copy of the shared fake table, which leaves the two read functions null, and
    // fills them in for this test only.
    cis_lens_ops_t lens = s_fake_lens;
    lens.vcm_get_real_code = fake_vcm_read;
    lens.vcm_get_temperature = fake_vcm_temperature;
    cis_lens_ops_register(&lens);
    g_vcms = {{"ANY", 0, 0}};
    vcm_dev_t *const bound = reinterpret_cast<vcm_dev_t *>(&g_vcms[0]);
    const struct {
        const char *read;
        std::vector<cis_dev_t *> objects;
        // One signature serves both reads. The temperature call passes the same 32-bit cell as a
        // signed integer, and 321 reads the same either way.
        std::function<int(cis_dev_t *, uint32_t *)> call;
    } reads[] = {
        {"get_vcm_real_code",
         {&imx179_4l_cis_dev_foxconn, &imx214dual_cis_dev_a, &imx219_kov_cis_dev_liteon, &imx278_cis_dev_SUNNY,
          &imx286dual_cis_dev_a, &imx286dual_pim_cis_dev_a, &imx298_cis_dev_LG, &ov8858_cis_dev_foxconn,
          &ov8865_cis_dev},
         [](cis_dev_t *c, uint32_t *v) { return cis_dev_call(c, get_vcm_real_code, v); }},
        {"get_vcm_temperature", {&imx214dual_cis_dev_a, &imx286dual_cis_dev_a, &imx286dual_pim_cis_dev_a},
         [](cis_dev_t *c, uint32_t *v) { return cis_dev_call(c, get_vcm_temperature, reinterpret_cast<int32_t *>(v)); }},
    };
    const struct {
        const char *what;
        vcm_dev_t *vcm;
        int read;
        int ret;
        // 321 is what the fake fills in; 7 is the preset below and means that the output was left
        // untouched.
        uint32_t value;
    } cases[] = {
        {"read", bound, 0, 0, 321},
        {"failed read", bound, -121, -121, 7},
        {"no actuator", nullptr, 0, CIS_EINVAL, 7},
    };
    for (const auto &r : reads) {
        for (cis_dev_t *c : r.objects) {
            for (const auto &k : cases) {
                SCOPED_TRACE(std::string(r.read) + " " + c->name + ": " + k.what);
                // The actuator is bound by hand instead of through open, so the reads are tested
                // without receiver, flash or power.
                c->vcm = k.vcm;
                g_read_result = k.read;
                uint32_t value = 7;
                int ret = 1;
                clear_log();
                task([&] { ret = r.call(c, &value); });
                EXPECT_EQ(k.ret, ret);
                EXPECT_EQ(k.value, value);
                std::string log = log_text();
                EXPECT_EQ(std::string::npos, log.find("invalid arguments")) << log;
            }
            // The objects are globals; without this they would keep pointing into g_vcms after the
            // test.
            c->vcm = nullptr;
        }
    }
    cis_lens_ops_register(nullptr);
}

// An argument check of the shared skeleton or template, failing on a valid
// object (a missing output, OIS controller or actuator), logs under the
// object's driver tag, never the interface's.
TEST_F(CisCommonTest, ArgumentChecksOnAValidObjectLogUnderTheDriversTag)
{
    cis_dev_t *const objects[] = {&imx219_cis_dev_a,       &imx219_kov_cis_dev_liteon, &imx214dual_cis_dev_a,
                                  &imx286dual_cis_dev_a,   &imx286dual_pim_cis_dev_a,  &imx298_cis_dev_LG,
                                  &ov7251_cis_dev,         &ov8856_cis_dev_a,          &ov8858_cis_dev_foxconn,
                                  &ov8865_cis_dev,         &ov8865_2l_cis_dev};
    for (cis_dev_t *c : objects) {
        const std::string tag = cis_tag(c);
        SCOPED_TRACE(c->name);
        EXPECT_NE("CIS_IF", tag);
        clear_log();
        int refused = 0;
        task([&] {
            // Each call lacks something it needs: an output pointer, an OIS controller or a bound
            // actuator. A driver without one of these operations answers another error, so not
            // every result has to be CIS_EINVAL.
            const int results[] = {
                cis_dev_call(c, get_vts, nullptr),
                cis_dev_call(c, get_min_frame_interval, nullptr),
                cis_dev_call(c, get_expo_lines, nullptr),
                cis_dev_call(c, get_otp, nullptr),
                cis_dev_call(c, set_ois_mode, 1u),
                cis_dev_call(c, get_vcm_real_code, nullptr),
                cis_dev_call(c, set_vcm_code, 100u),
            };
            for (int r : results)
                refused += r == CIS_EINVAL;
        });
        std::string log = log_text();
        // At least one refusal is required, otherwise an object that checked nothing would pass
        // the test for the interface's tag without proving anything.
        EXPECT_GT(refused, 0);
        EXPECT_EQ(std::string::npos, log.find("[E/CIS_IF]")) << log;
        EXPECT_NE(std::string::npos, log.find("[E/" + tag + "]")) << log;
    }
}

}  // namespace
