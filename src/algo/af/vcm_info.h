// The AF tuning and lens-range record of a camera instance (604 bytes, one
// little-endian 32-bit word per field, part of the sensor's calibration
// block). The framework keeps a copy per camera and hands it to the core at
// create; both AF variants copy it and never write the framework's. Word
// numbers are what the tuning data and the stage code call "word N".
#pragma once
#include <cstddef>
#include <cstdint>

constexpr uint32_t VCM_INFO_SIZE = 604;

struct vcm_info_t {
    int32_t offsetInit;         // 0: infinity end of the search range, init code
    int32_t fullRange;          // 1: macro end of the search range
    int32_t infiniteDistance;   // 2
    int32_t normalDistanceEnd;  // 3
    int32_t normalStep;         // 4
    int32_t normalStrideRatio;  // 5: sixteenths
    int32_t videoDistanceEnd;   // 6
    int32_t videoStep;          // 7
    int32_t videoStrideRatio;   // 8: sixteenths
    int32_t strideOffset;       // 9
    int32_t coarseStep;         // 10
    int32_t fineStep;           // 11
    int32_t reserved12;
    uint32_t lensMoveTimeMs;  // 13: time a lens move takes
    int32_t reserved14_17[4];
    int32_t flash_trigger_param[3];  // 18..20: flash trigger parameters
    int32_t iSingleFrameAF;  // 21
    int32_t iPDAFEnable;     // 22
    int32_t iRangeMode;      // 23
    int32_t reserved24_26[3];
    int32_t iPointLightTh;  // 27
    int32_t reserved28_29[2];
    int32_t mmiWord30;      // 30
    int32_t isoStartTh;     // 31: ISO above which a run starts at offsetInit
    int32_t mmiWord32;      // 32
    int32_t iEnlargeFvTh;   // 33
    int32_t iThDivLow;      // 34
    int32_t iThDivHigh;     // 35
    int32_t iHighThFvLow;   // 36
    int32_t iHighThFvHigh;  // 37
    int32_t reserved38;
    int32_t lowTopPointCnt;  // 39: point count above which a low top is judged
    int32_t lowTopContrast;  // 40: top contrast below which a curve is low
    int32_t iPosOffsetGain;  // 41
    int32_t iPosOffsetBase;  // 42
    float fSensorElf;        // 43: effective focal length F, mm
    int32_t reserved44;
    int32_t iInfinityDistanceMM;  // 45: far calibration distance Dfar
    int32_t iMacroDistanceMM;     // 46: near calibration distance Dnear
    float f_number;     // 47: F-number N
    float pixel_size;   // 48: pixel size P
    int32_t iPosOffsetEnable;  // 49
    int32_t iPosOffsetMode;    // 50
    int32_t singleWord51;      // 51
    int32_t reserved52;
    uint32_t faceUsableSize;  // 53
    int32_t iFaceBigWinTh;    // 54
    float faceCentreTol;      // 55
    float fFaceWinWidthRatio;   // 56
    float fFaceWinHeightRatio;  // 57
    int32_t iFaceDeltaX;        // 58
    int32_t iFaceDeltaY;        // 59
    uint32_t faceOptionBits;    // 60
    int32_t bFaceQuickMode;     // 61
    int32_t iFacePullDownLow;   // 62
    int32_t iFacePullDownHigh;  // 63
    int32_t lowThFvLow;         // 64
    int32_t lowThFvHigh;        // 65
    int32_t enlargeFvTh[6];     // 66..71
    uint32_t iSceneCompareStartFrame;        // 72
    uint32_t iSceneCompareEndFrame;          // 73
    int32_t iSceneCompareStartFrameLowLight; // 74
    int32_t iSceneCompareEndFrameLowLight;   // 75
    int32_t reserved76;
    int32_t iStillSampleTh;  // 77
    int32_t reserved78;
    uint32_t iContinuousSampleTh;  // 79
    float fChangeAngleTh;          // 80
    float fSlowMotionTh;           // 81
    float fFastMotionTh;           // 82
    float fBigAngleTh;             // 83
    uint32_t uiLowLightExpoTh;     // 84
    uint32_t uiMidLowLightExpoTh;  // 85
    uint32_t uiVeryLowLightExpoTh; // 86
    uint32_t uiDarkExpoTh;         // 87
    int32_t iSceneAeStableLumTh;   // 88
    int32_t iSceneAeStableFrames;  // 89
    uint32_t darkLowFpsExpoTh;     // 90
    uint32_t iSceneStableCntTh;    // 91
    int32_t bGyroMotionEnable;     // 92
    uint32_t iGsenStillFrameTh;    // 93
    uint32_t gdiff_hold_th;        // 94
    uint32_t gdiff_mean_motion_th;     // 95
    uint32_t gdiff_compare_motion_th;  // 96
    int32_t iGdiffTh;                  // 97
    int32_t iSceneAeSettleFrames;      // 98
    int32_t iSceneContrastStableTh;    // 99
    int32_t iMeanToCompHistThVeryLowLight;  // 100
    int32_t iMeanToCompHistThLowLight;      // 101
    int32_t iMeanToCompHistThDimLight;      // 102
    int32_t iMeanToCompHistTh;              // 103
    int32_t iCurrToOldHistThVeryLowLight;   // 104
    int32_t iCurrToOldHistThLowLight;       // 105
    int32_t iCurrToOldHistThDimLight;       // 106
    int32_t iCurrToOldHistTh;               // 107
    float pointLightRatio[3];   // 108..110: levels 4, 2, 1
    float curveRatio[3];        // 111..113: levels 4, 2, 1
    float curveRatioFewPoints;  // 114
    uint32_t iZoneTopMinFv;     // 115
    uint32_t iZoneTopRatio;     // 116
    uint32_t iZoneTopRatioTaf;  // 117
    uint32_t contrastTh;        // 118
    uint32_t strongTopContrast; // 119
    float slopeTh[3];           // 120..122: strong top, weak top, few points
    uint32_t multiPeakRatio;    // 123: percent
    uint32_t enlargeFirstLimit; // 124
    uint32_t enlargeLastLimit;  // 125
    uint32_t iZoneFlatRatio1;   // 126: 1/256
    uint32_t iZoneFlatRatio2;   // 127: 1/256
    uint32_t iZoneTopMinContrast;  // 128
    int32_t minMoveIntervalMs;     // 129
    int32_t iRangeOption;          // 130
    int32_t reserved131_143[13];
    int32_t iLaserEnable;    // 144
    int32_t iDCameraEnable;  // 145
    int32_t reserved146_147[2];
    int32_t mmiWords148[3];  // 148..150
};
static_assert(sizeof(vcm_info_t) == VCM_INFO_SIZE, "tuning record size");
static_assert(offsetof(vcm_info_t, lensMoveTimeMs) == 52, "tuning word 13");
static_assert(offsetof(vcm_info_t, flash_trigger_param) == 72, "tuning words 18-20");
static_assert(offsetof(vcm_info_t, iSingleFrameAF) == 84, "tuning word 21");
static_assert(offsetof(vcm_info_t, iPointLightTh) == 108, "tuning word 27");
static_assert(offsetof(vcm_info_t, iEnlargeFvTh) == 132, "tuning word 33");
static_assert(offsetof(vcm_info_t, iThDivLow) == 136, "tuning word 34");
static_assert(offsetof(vcm_info_t, iHighThFvHigh) == 148, "tuning word 37");
static_assert(offsetof(vcm_info_t, fSensorElf) == 172, "tuning word 43");
static_assert(offsetof(vcm_info_t, iInfinityDistanceMM) == 180 && offsetof(vcm_info_t, pixel_size) == 192,
              "tuning words 45-48");
static_assert(offsetof(vcm_info_t, iFaceBigWinTh) == 216, "tuning word 54");
static_assert(offsetof(vcm_info_t, iSceneCompareStartFrame) == 288, "tuning word 72");
static_assert(offsetof(vcm_info_t, fChangeAngleTh) == 320, "tuning word 80");
static_assert(offsetof(vcm_info_t, pointLightRatio) == 432, "tuning word 108");
static_assert(offsetof(vcm_info_t, iZoneTopMinFv) == 460, "tuning word 115");
static_assert(offsetof(vcm_info_t, iRangeOption) == 520, "tuning word 130");
static_assert(offsetof(vcm_info_t, iLaserEnable) == 576, "tuning word 144");
static_assert(offsetof(vcm_info_t, iDCameraEnable) == 580, "tuning word 145");
static_assert(offsetof(vcm_info_t, mmiWords148) == 592, "tuning word 148");
