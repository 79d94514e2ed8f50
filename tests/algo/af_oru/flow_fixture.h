// A dual-camera handle set up for the focus stages: both flows with a lens
// range of 100..700 (coarse step 30, fine step 10, plain step 30, video step 15), OTP range 150..650, the
// lenses at 300, 30 fps, no zoom, two cameras in continuous focus mode.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "af_bench.h"

class FlowBench : public ::testing::Test {
protected:
    void SetUp() override
    {
        bench::reset_core();  // the window, EXIF and lock slots of the core shell's bench
        bench::flow_dev() = bench::FlowDevice();
        bench::stat_dev() = bench::StatDevice();
        reset_handle();
    }
    // Tables call this per case: the handle starts from zero again.
    void reset_handle()
    {
        ZelAFDeviceImpl *dev = h()->afdevice;
        std::memset(h(), 0, sizeof *h());
        h()->afdevice = dev;
        for (int f = 0; f < ORU_FLOWS; f++) {
            std::memset(&core.ctrl[f], 0, sizeof core.ctrl[f]);
            std::memset(&core.vcm[f], 0, sizeof core.vcm[f]);
            core.vcm[f].offsetInit = 100;
            core.vcm[f].fullRange = 700;
            core.vcm[f].coarseStep = 30;
            core.vcm[f].fineStep = 10;
            // Plain and video steps and their large strides (x 32 / 16): the
            // range set-up of a new run refuses a record without them.
            core.vcm[f].normalStep = 30;
            core.vcm[f].normalStrideRatio = 32;
            core.vcm[f].videoStep = 15;
            core.vcm[f].videoStrideRatio = 32;
            core.ctrl[f].vcm_info = &core.vcm[f];
            core.ctrl[f].otp.start = 150;
            core.ctrl[f].otp.end = 650;
            h()->af_ctrl[f] = &core.ctrl[f];
            h()->stFocusBlock[f].uiCurCodeBak = 300;
            h()->stFocusBlock[f].curr_pos.code = 300;
            h()->iVCMStep[f] = 30;
            h()->Camera_Enable[f] = 1;
            // Every statistics window 16 x 16 (raw = preview): a measured FV
            // is the window's sum x 16 >> shift (see stat_fv).
            for (int i = 0; i < 2; i++) {
                h()->stNormalRectCurr[f][i] = kStatWin;
                h()->stZoneRectCurr[f][i] = kStatWin;
                h()->stNightRectCurr[f][i] = kStatWin;
                h()->stEnlargeRectCurr[f][i] = kStatWin;
                h()->stBigEnlargeRectCurr[f][i] = kStatWin;
            }
            h()->face.stNormalFaceLock[f] = kStatWin;
            h()->face.stLargeFaceLock[f] = kStatWin;
            h()->face.stThirdFaceLock[f] = kStatWin;
        }
        h()->vcm_info = core.vcm[0];
        h()->iFps = 30;
        h()->iZoom = 100;
        h()->iSingalOrDualMode = 1;
        h()->eFocusMode = 6;
        bench::dev().trace.clear();
        bench::core_dev().locks.clear();
    }
    // The frame's sum of a statistics window such that the focus process
    // measures `value` in it (shift 4, or 8 for enlarged and large face windows).
    static void stat_fv(int f, int window, uint32_t value, int shift = 4)
    {
        bench::stat_dev().fv[f][window] = (static_cast<uint64_t>(value) * 256u) >> shift;
    }
    static constexpr af_rect_t kStatWin = {0, 0, 16, 16};
    // AE and AWB locks as the core shell's bench records them ("ae 0 1").
    int locked(const std::string &what)
    {
        int n = 0;
        for (const auto &l : bench::core_dev().locks)
            n += l == what ? 1 : 0;
        return n;
    }
    int traced(const std::string &prefix)
    {
        int n = 0;
        for (const auto &t : bench::dev().trace)
            if (t.compare(0, prefix.size(), prefix) == 0)
                n++;
        return n;
    }
    // Index of the first log line holding the text, -1 when none does.
    int line_of(const std::string &text)
    {
        const auto &l = bench::lines();
        for (size_t i = 0; i < l.size(); i++)
            if (l[i].find(text) != std::string::npos)
                return static_cast<int>(i);
        return -1;
    }
    ST_AF_DATA_HANDLE *h() { return core.h.get(); }
    af_focus_block_t &blk(int f) { return h()->stFocusBlock[f]; }
    bench::Core core;
};
