// What the back-end tail blocks (green channel, YUV noise filter, sharpen,
// image effect, temporal noise) and the compression family do without a
// device or with a missing table pointer: the lock comes first, a pointer is
// looked at only where the setter reads it, and do_config runs its steps up
// to the first setter's lock.
#include <cstring>
#include <functional>
#include <string>

#include "drivers/be_tail_support.h"
#include "drivers/fbcraw.h"
#include "drivers/fbcyuv.h"
#include "drivers/fbdraw.h"
#include "drivers/fbdyuv.h"
#include "drivers/gcd.h"
#include "drivers/ie.h"
#include "drivers/sharpen.h"
#include "drivers/tnr.h"
#include "drivers/yuvnf.h"

using namespace be_tail;

namespace {

using BeTailPointers = DriversBoot;

// Where `head` (tag and function) starts a log line, the line holds `text`.
bool line_has(const std::string &log, const std::string &head, const std::string &text)
{
    for (size_t at = log.find(head); at != std::string::npos; at = log.find(head, at + 1)) {
        const size_t end = log.find('\n', at);
        if (log.substr(at, end == std::string::npos ? end : end - at).find(text) != std::string::npos)
            return true;
    }
    return false;
}

}  // namespace

// A setter given a missing table takes the lock first: with a device whose
// lock fails it answers the lock's error and its line; with a good device it
// refuses the pointer where it would read it (1) and gives the lock back.
TEST_F(BeTailPointers, SettersTakeTheLockBeforeLookingAtTheirTables)
{
    struct Case {
        const char *head;       // tag and setter, as the log shows them
        const char *null_text;  // the refusal of the missing table
        std::function<int(isp_block_dev *)> call;
        isp_block_dev *good;
    };
    static const Case cases[] = {
        {"[E/GCD_DRV] <gcd_set_fcr,", "'NULL == fcr' failed",
         [](isp_block_dev *d) { return ops_of<gcd_ops>(g_gcds[0])->set_fcr(d, nullptr); }, &g_gcds[0]},
        {"[E/GCD_DRV] <gcd_set_geq,", "'NULL == geq' failed",
         [](isp_block_dev *d) { return ops_of<gcd_ops>(g_gcds[0])->set_geq(d, nullptr); }, &g_gcds[0]},
        {"[E/GCD_DRV] <gcd_set_cac,", "'NULL == cac' failed",
         [](isp_block_dev *d) { return ops_of<gcd_ops>(g_gcds[0])->set_cac(d, nullptr); }, &g_gcds[0]},
        {"[E/GCD_DRV] <gcd_set_gcac,", "'NULL == gcac' failed",
         [](isp_block_dev *d) { return ops_of<gcd_ops>(g_gcds[0])->set_gcac(d, nullptr); }, &g_gcds[0]},
        {"[E/GCD_DRV] <gcd_set_lsc_lut,", "'NULL == lut' failed",
         [](isp_block_dev *d) { return ops_of<gcd_ops>(g_gcds[0])->set_lsc_lut(d, 0, nullptr); }, &g_gcds[0]},
        {"[E/YUVNF_DRV] <yuvnf_set_pgassian_lut,", "'NULL == lut' failed",
         [](isp_block_dev *d) { return ops_of<yuvnf_ops>(g_yuvnfs[0])->set_pgassian_lut(d, nullptr); }, &g_yuvnfs[0]},
        {"[E/YUVNF_DRV] <yuvnf_set_pgainlsc,", "'NULL == pgainlsc' failed",
         [](isp_block_dev *d) { return ops_of<yuvnf_ops>(g_yuvnfs[0])->set_pgainlsc(d, 1, nullptr); }, &g_yuvnfs[0]},
        {"[E/YUVNF_DRV] <yuvnf_set_weight,", "'NULL == table' failed",
         [](isp_block_dev *d) { return ops_of<yuvnf_ops>(g_yuvnfs[0])->set_weight(d, nullptr, nullptr); }, &g_yuvnfs[0]},
        {"[E/YUVNF_DRV] <yuvnf_set_blend,", "'NULL == table' failed",
         [](isp_block_dev *d) { return ops_of<yuvnf_ops>(g_yuvnfs[0])->set_blend(d, nullptr, nullptr); }, &g_yuvnfs[0]},
        {"[E/YUVNF_DRV] <yuvnf_set_pgausslut,", "'NULL == table' failed",
         [](isp_block_dev *d) { return ops_of<yuvnf_ops>(g_yuvnfs[0])->set_pgausslut(d, nullptr, nullptr, nullptr); },
         &g_yuvnfs[0]},
        {"[E/SHARPEN_DRV] <sharpen_set_g33,", "'NULL == g33' failed",
         [](isp_block_dev *d) { return ops_of<sharpen_ops>(g_sharpens[0])->set_g33(d, nullptr); }, &g_sharpens[0]},
        {"[E/IE_DRV] <ie_set_emb_coef,", "'NULL == coef' failed",
         [](isp_block_dev *d) { return ops_of<ie_ops>(g_ies[0])->set_emb_coef(d, nullptr); }, &g_ies[0]},
        {"[E/IE_DRV] <ie_set_sket_coef,", "'NULL == coef' failed",
         [](isp_block_dev *d) { return ops_of<ie_ops>(g_ies[0])->set_sket_coef(d, nullptr); }, &g_ies[0]},
        {"[E/IE_DRV] <ie_get_mode,", "'NULL == mode' failed",
         [](isp_block_dev *d) { return ops_of<ie_ops>(g_ies[0])->get_mode(d, nullptr); }, &g_ies[0]},
        {"[E/TNR_DRV] <tnr_set_luma,", "'NULL == lum_tbl' failed",
         [](isp_block_dev *d) { return ops_of<tnr_ops>(g_tnr)->set_luma(d, nullptr); }, &g_tnr},
        {"[E/TNR_DRV] <tnr_set_motion,", "'NULL == yuv_tbl' failed",
         [](isp_block_dev *d) { return ops_of<tnr_ops>(g_tnr)->set_motion(d, nullptr); }, &g_tnr},
        {"[E/FBCRAW_DRV] <fbcraw_set_config,", "'NULL == cfg' failed",
         [](isp_block_dev *d) { return ops_of<fbcraw_ops>(g_fbcraws[0])->set_config(d, nullptr); }, &g_fbcraws[0]},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.head);
        (void)log_text();
        clear_trace();
        static isp_block_dev stray;
        stray = stray_of(*c.good);
        int locked_out = -9, refused = -9, released = -9;
        ASSERT_TRUE(in_task([&] { locked_out = c.call(&stray); }));
        // Another task takes the same lock afterwards: the refusal gave it back.
        ASSERT_TRUE(in_task([&] { refused = c.call(c.good); }));
        ASSERT_TRUE(in_task([&] { released = hw_lock(&c.good->dev) == 0 ? hw_unlock(&c.good->dev) : -1; }, 21, 100));
        EXPECT_EQ(-1, locked_out);
        EXPECT_EQ(1, refused);
        EXPECT_EQ(0, released);
        EXPECT_TRUE(trace().empty());
        const std::string log = log_text();
        EXPECT_TRUE(line_has(log, c.head, "'hw_lock(&dev->dev)' failed")) << log;
        EXPECT_NE(std::string::npos, log.find(c.null_text)) << log;
    }
}

// The copy index decides whether a lens-shading or gain table is read at
// all: copy 2 writes nothing and answers 0 whatever the pointer.
TEST_F(BeTailPointers, CopyTwoReadsNoTable)
{
    int gcd = -9, yuvnf = -9;
    ASSERT_TRUE(in_task([&] {
        gcd = ops_of<gcd_ops>(g_gcds[0])->set_lsc_lut(&g_gcds[0], 2, nullptr);
        yuvnf = ops_of<yuvnf_ops>(g_yuvnfs[1])->set_pgainlsc(&g_yuvnfs[1], 2, nullptr);
    }));
    EXPECT_EQ(0, gcd);
    EXPECT_EQ(0, yuvnf);
    for (const std::string &l : trace())
        EXPECT_EQ('R', l[0]) << l;
    EXPECT_EQ(std::string::npos, log_text().find("failed"));
}

// do_config without a device runs the entry's steps as with one, up to the
// first setter's lock.
TEST_F(BeTailPointers, DoConfigWithoutADeviceFailsAtItsFirstSettersLock)
{
    expect_do_config_without_device("[E/GCD_DRV] <gcd_set_bypass,",
                                    "'dev->ops->set_bypass(dev, config_table->bypass.bypass)' failed",
                                    DO_CONFIG_WITHOUT_DEVICE(gcd_cfg_t, gcd_ops, g_gcds[0], bypass));
    expect_do_config_without_device("[E/YUVNF_DRV] <yuvnf_set_bypass,",
                                    "'dev->ops->set_bypass(dev, bypass_cfg->full_bypass",
                                    DO_CONFIG_WITHOUT_DEVICE(yuvnf_cfg_t, yuvnf_ops, g_yuvnfs[0], bypass_cfg));
    expect_do_config_without_device(
        "[E/SHARPEN_DRV] <sharpen_set_image_size,",
        "'dev->ops->set_image_size(dev, config_table->size.width, config_table->size.height)' failed",
        DO_CONFIG_WITHOUT_DEVICE(sharpen_cfg_t, sharpen_ops, g_sharpens[0], size));
    expect_do_config_without_device("[E/IE_DRV] <ie_set_mode,",
                                    "'dev->ops->set_mode(dev, config_table->mode_cfg.bypass, 0)' failed",
                                    DO_CONFIG_WITHOUT_DEVICE(ie_cfg_t, ie_ops, g_ies[0], mode_cfg));
    expect_do_config_without_device("[E/TNR_DRV] <tnr_set_bypass,",
                                    "'dev->ops->set_bypass(dev, config_table->bypass.bypass)' failed",
                                    DO_CONFIG_WITHOUT_DEVICE(tnr_cfg_t, tnr_ops, g_tnr, bypass));
    // The compression family calls its own setters directly.
    expect_do_config_without_device("[E/FBCRAW_DRV] <fbcraw_set_bypass,",
                                    "'fbcraw_set_bypass(dev, config_table->bypass.bypass)' failed",
                                    DO_CONFIG_WITHOUT_DEVICE(fbcraw_cfg_t, fbcraw_ops, g_fbcraws[0], bypass));
    expect_do_config_without_device("[E/FBDRAW_DRV] <fbdraw_set_bypass,",
                                    "'fbdraw_set_bypass(dev, config_table->bypass.bypass)' failed",
                                    DO_CONFIG_WITHOUT_DEVICE(fbdraw_cfg_t, fbdraw_ops, g_fbdraws[1], bypass));
    expect_do_config_without_device("[E/FBCYUV_DRV] <fbcyuv_set_bypass,",
                                    "'fbcyuv_set_bypass(dev, config_table->bypass.bypass)' failed",
                                    DO_CONFIG_WITHOUT_DEVICE(fbcyuv_cfg_t, fbcyuv_ops, g_fbcyuvs, bypass));
    expect_do_config_without_device("[E/FBDYUV_DRV] <fbdyuv_set_bypass,",
                                    "'fbdyuv_set_bypass(dev, config_table->bypass.bypass)' failed",
                                    DO_CONFIG_WITHOUT_DEVICE(fbdyuv_cfg_t, fbdyuv_ops, g_fbdyuvs, bypass));
}

// The sharpen block writes its register words at the pipe's base without a
// setter: a missing device has no pipe, so the words flagged in its entry
// are written nowhere and stay pending, and the missing device is the
// answer.
TEST_F(BeTailPointers, SharpenWordsOfAMissingDeviceGoNowhere)
{
    static sharpen_cfg_t e;
    std::memset(&e, 0, sizeof(e));
    e.to_use = 1;
    e.reg_cfg.to_use = 1;
    for (uint32_t i = 0; i < SHARPEN_REG_NUM; i++)
        e.reg_cfg.reg[i] = 0x11111111u * (i + 1);
    int ret = -9;
    ASSERT_TRUE(in_task([&] { ret = ops_of<sharpen_ops>(g_sharpens[0])->do_config(nullptr, &e); }));
    EXPECT_EQ(1, ret);
    EXPECT_EQ(1u, e.to_use);
    EXPECT_EQ(1u, e.reg_cfg.to_use);
    for (const std::string &l : trace())
        EXPECT_EQ('R', l[0]) << l;
    const std::string log = log_text();
    EXPECT_TRUE(line_has(log, "[E/SHARPEN_DRV] <get_sharpen_idx,", "NULL parameters!")) << log;
    EXPECT_TRUE(line_has(log, "[E/SHARPEN_DRV] <sharpen_do_config,", "'NULL == dev' failed")) << log;
}
