// The reset state of a front-end part of the per-frame table.
#include "hal/cfg_tab.h"

// Marks the entries of a per-frame table part as having nothing pending, so that a later pass over
// the blocks writes only what was filled in after the reset. Guarded records get their flag
// cleared, and words without a flag get an unset value. Payload arrays are left as they were,
// which keeps the reset cheap but means a writer must fill a record before raising its flag. Both
// functions ignore a null part.
void cfg_tab_fe_reset(cfg_tab_fe_t *fe)
{
    if (fe == nullptr)
        return;
    blc_cfg_t &blc = fe->blc_cfg;
    blc.ctrl = -1;
    blc.samples = -1;
    blc.window[0].to_use = 0;
    blc.window[1].to_use = 0;
    blc.fixed.to_use = 0;

    degamma_cfg_t &dg = fe->degamma_cfg;
    // Mode and active curve use 2 as unset because 0 and 1 are real settings for both.
    dg.mode = DEGAMMA_UNSET;
    dg.active_curve = DEGAMMA_UNSET;
    dg.lutscl = -1;
    dg.lut[0].to_use = 0;
    dg.lut[1].to_use = 0;

    lsc_cfg_t &lsc = fe->lsc_cfg;
    lsc.mode = LSC_MODE_UNSET;
    lsc.second = LSC_MODE_UNSET;
    // The pointer doubles as the pending flag; dropping it cancels the upload and does not free
    // the table.
    lsc.sample_table = nullptr;
    lsc.grad.to_use = 0;

    dpcc_cfg_t &dpcc = fe->dpcc_cfg;
    dpcc.tuning_to_use = 0;
    dpcc.mode = DPCC_MODE_UNSET;
    dpcc.dpcc_output_mode = -1;
    dpcc.set_use = -1;
    for (dpcc_method_set_t &set : dpcc.method_set)
        set.to_use = 0;
    dpcc.bpt_ctrl = -1;
    dpcc.bp_num = -1;
    dpcc.bpt = nullptr;

    rawnf_cfg_t &rawnf = fe->rawnf_cfg;
    rawnf.mode = -1;
    rawnf.spatial.to_use = 0;
    rawnf.noise.to_use = 0;
    rawnf.image_to_use = 0;

    bas_cfg_t &bas = fe->bas_cfg;
    bas.mode = -1;
    bas.size.to_use = 0;
    bas.inc.to_use = 0;
    bas.active_coef = -1;
    for (bas_coef_t &set : bas.coef)
        set.to_use = 0;

    stat3a_cfg_t &s3a = fe->stat3a_cfg;
    s3a.control = -1;
    // Only the outer AF, AE and AWB flags are cleared. Their inner flags, such as af.param.to_use,
    // keep old values, so code that raises an outer flag must set the inner ones too.
    s3a.crop.to_use = 0;
    s3a.af.to_use = 0;
    s3a.ae.to_use = 0;
    s3a.awb.to_use = 0;

    stat_dis_cfg_t &dis = fe->stat_dis_cfg;
    dis.to_use = 0;
    dis.config = 0;
    dis.unused = -1;
    dis.window.to_use = 0;
    dis.h_segment = -1;
    dis.v_segment = -1;

    fe_top_cfg_t &top = fe->fe_top_cfg;
    top.control = -1;
    top.crop.to_use = 0;
    top.acq_window.to_use = 0;
    top.out_window.to_use = 0;
    top.bayer = FE_TOP_BAYER_UNSET;
}

// Clears the outer flag of each block entry and also the flags of its inner groups, unlike the 3A
// entry of the front end. Raising an outer flag later therefore cannot bring back a group left
// pending from earlier use.
void cfg_tab_be_reset(cfg_tab_be_t *be)
{
    if (be == nullptr)
        return;
    be->awbgain_cfg.to_use = 0;

    gcd_cfg_t &gcd = be->gcd_cfg;
    gcd.to_use = 0;
    gcd.bypass.to_use = 0;
    gcd.size.to_use = 0;
    gcd.config.to_use = 0;
    gcd.dynamic.to_use = 0;
    gcd.lsc.to_use = 0;

    cc_cfg_t &cc = be->cc_cfg;
    cc.to_use = 0;
    cc.bypass_cfg.to_use = 0;
    cc.basic_cfg.to_use = 0;
    cc.dynamic_cfg.to_use = 0;

    drc_cfg_t &drc = be->drc_cfg;
    drc.to_use = 0;
    drc.bypass_cfg.to_use = 0;
    drc.static_cfg.to_use = 0;
    drc.dynamic_cfg.to_use = 0;

    gamma_cfg_t &gamma = be->gamma_cfg;
    gamma.to_use = 0;
    gamma.bypass.to_use = 0;
    gamma.lut.to_use = 0;

    ce_cfg_t &ce = be->ce_cfg;
    ce.to_use = 0;
    ce.enable_cfg.to_use = 0;
    ce.basic_cfg.to_use = 0;
    ce.dynamic_cfg.to_use = 0;

    tnr_cfg_t &tnr = be->tnr_cfg;
    tnr.to_use = 0;
    tnr.bypass.to_use = 0;
    tnr.crop_cfg.to_use = 0;
    tnr.dynamic_cfg.to_use = 0;

    yuvnf_cfg_t &yuvnf = be->yuvnf_cfg;
    yuvnf.to_use = 0;
    yuvnf.bypass_cfg.to_use = 0;
    yuvnf.lsc_cfg.to_use = 0;
    yuvnf.basic_cfg.to_use = 0;
    yuvnf.dynamic_cfg.to_use = 0;

    sharpen_cfg_t &sharpen = be->sharpen_cfg;
    sharpen.to_use = 0;
    sharpen.reg_cfg.to_use = 0;
    sharpen.size.to_use = 0;

    be->ie_cfg.to_use = 0;
    be->ie_cfg.mode_cfg.to_use = 0;

    // This entry has no outer flag, so each word and group must be put back to unset by itself.
    be_top_cfg_t &top = be->be_top_cfg;
    top.bayer = BE_TOP_BAYER_UNSET;
    top.tmp_ccir_seq = -1;
    top.tmp_conv_422 = -1;
    top.awb_enable = -1;
    top.uvup_cfg.to_use = 0;
    top.input_source = -1;
    top.crop.to_use = 0;
    top.rgb2yuv.to_use = 0;
}
