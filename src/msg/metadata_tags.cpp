// The tag tables: 26 standard sections (219 slots) and 5 vendor sections
// (601 slots, of which sections 0x8000 and 0x8002 carry tag information).
#include "msg/metadata_tags.h"

#include <cstddef>

#include "msg/metadata_log.h"

// Turns a 32-bit tag into its name, value type and maximum count, using constant tables indexed
// first by section and then by slot. A lookup takes the section number from the tag, compares the
// whole tag with that section's exclusive end, and only then indexes the section's slot table, so
// the bounds and the slot tables must agree. Standard and vendor tags have separate sets of
// tables, and isp_metadata_get_taginfo() chooses between them. The other functions derive names,
// counts and slot offsets from the vendor bounds. Only constant data is read, so no setup call is
// needed here.
#define B TYPE_BYTE
#define I32 TYPE_INT32
#define F TYPE_FLOAT
#define I64 TYPE_INT64
#define D TYPE_DOUBLE
#define R TYPE_RATIONAL
// Fills a slot that has a number but no named tag. Its maximum count of 0 leaves no room for
// values, but the slot still takes up a position, so the tags after it keep their index. Lookups
// return a pointer to such a slot rather than NULL, so a caller has to be ready for a NULL name
// and a count of 0.
#define NONAME {NULL, TYPE_BYTE, 0}

// The position of a row is the tag's index within its section, so rows must not be reordered, and
// a new tag takes its own slot. The array length comes from the section limits: an extra row fails
// to compile, while a missing one silently shifts later rows and leaves a zeroed slot at the end.
// The third field is the maximum count and sets the size of a record: "mode" takes 4 + 1 = 5 bytes
// in the data area. "transform" is a 3 x 3 matrix, hence 9 rationals.
static const tag_info_t color_correction_tags[ANDROID_COLOR_CORRECTION_END - ANDROID_COLOR_CORRECTION_START] = {
    {"mode", B, 1},
    {"transform", R, 9},
    {"gains", F, 4},
    {"aberrationMode", B, 1},
    {"availableAberrationModes", B, 4},
};

// List tags are sized for their longest list. The region tags hold 20 integers, which is 4 regions
// of 5 values (four corner coordinates and a weight). "aeAvailableTargetFpsRanges" holds 6, which
// is 3 ranges of 2. "sceneModeOverrides" needs 3 bytes for each scene mode, so its 57 goes with
// the 19 of "availableSceneModes", and the two have to change together. The unnamed rows at the
// end fill the section up to its limit.
static const tag_info_t control_tags[ANDROID_CONTROL_END - ANDROID_CONTROL_START] = {
    {"aeAntibandingMode", B, 1},
    {"aeExposureCompensation", I32, 1},
    {"aeLock", B, 1},
    {"aeMode", B, 1},
    {"aeRegions", I32, 20},
    {"aeTargetFpsRange", I32, 2},
    {"aePrecaptureTrigger", B, 1},
    {"afMode", B, 1},
    {"afRegions", I32, 20},
    {"afTrigger", B, 1},
    {"awbLock", B, 1},
    {"awbMode", B, 1},
    {"awbRegions", I32, 20},
    {"captureIntent", B, 1},
    {"effectMode", B, 1},
    {"mode", B, 1},
    {"sceneMode", B, 1},
    {"videoStabilizationMode", B, 1},
    {"aeAvailableAntibandingModes", B, 5},
    {"aeAvailableModes", B, 5},
    {"aeAvailableTargetFpsRanges", I32, 6},
    {"aeCompensationRange", I32, 2},
    {"aeCompensationStep", R, 1},
    {"afAvailableModes", B, 5},
    {"availableEffects", B, 9},
    {"availableSceneModes", B, 19},
    {"availableVideoStabilizationModes", B, 2},
    {"awbAvailableModes", B, 9},
    {"maxRegions", I32, 3},
    {"sceneModeOverrides", B, 57},
    {"aePrecaptureId", I32, 1},
    {"aeState", B, 1},
    {"afState", B, 1},
    {"afTriggerId", I32, 1},
    {"awbState", B, 1},
    {"availableHighSpeedVideoConfigurations", I32, 4},
    NONAME,
    NONAME,
    NONAME,
    NONAME,
    NONAME,
};

static const tag_info_t demosaic_tags[ANDROID_DEMOSAIC_END - ANDROID_DEMOSAIC_START] = {
    {"mode", B, 1},
};

static const tag_info_t edge_tags[ANDROID_EDGE_END - ANDROID_EDGE_START] = {
    {"mode", B, 1},
    {"strength", B, 1},
    {"availableEdgeModes", B, 3},
};

static const tag_info_t flash_tags[ANDROID_FLASH_END - ANDROID_FLASH_START] = {
    {"firingPower", B, 1},
    {"firingTime", I64, 1},
    {"mode", B, 1},
    {"colorTemperature", B, 1},
    {"maxEnergy", B, 1},
    {"state", B, 1},
};

static const tag_info_t flash_info_tags[ANDROID_FLASH_INFO_END - ANDROID_FLASH_INFO_START] = {
    {"available", B, 1},
    {"chargeDuration", I64, 1},
};

static const tag_info_t hot_pixel_tags[ANDROID_HOT_PIXEL_END - ANDROID_HOT_PIXEL_START] = {
    {"mode", B, 1},
    {"availableHotPixelModes", B, 3},
};

// "gpsCoordinates" holds latitude, longitude and altitude as doubles. The thumbnail sizes are
// width and height, so "availableThumbnailSizes" has room for one pair.
static const tag_info_t jpeg_tags[ANDROID_JPEG_END - ANDROID_JPEG_START] = {
    {"gpsCoordinates", D, 3},
    {"gpsProcessingMethod", B, 3},
    {"gpsTimestamp", I64, 1},
    {"orientation", I32, 1},
    {"quality", B, 1},
    {"thumbnailQuality", B, 1},
    {"thumbnailSize", I32, 2},
    {"availableThumbnailSizes", I32, 2},
    {"maxSize", I32, 1},
    {"size", I32, 1},
};

static const tag_info_t lens_tags[ANDROID_LENS_END - ANDROID_LENS_START] = {
    {"aperture", F, 1},
    {"filterDensity", F, 1},
    {"focalLength", F, 1},
    {"focusDistance", F, 1},
    {"opticalStabilizationMode", B, 1},
    {"facing", B, 1},
    {"opticalAxisAngle", F, 2},
    {"position", F, 3},
    {"focusRange", F, 2},
    {"state", B, 1},
    NONAME,
    NONAME,
};

static const tag_info_t lens_info_tags[ANDROID_LENS_INFO_END - ANDROID_LENS_INFO_START] = {
    {"availableApertures", F, 1},
    {"availableFilterDensities", F, 1},
    {"availableFocalLengths", F, 1},
    {"availableOpticalStabilization", B, 2},
    {"hyperfocalDistance", F, 1},
    {"minimumFocusDistance", F, 1},
    {"shadingMapSize", I32, 2},
    {"focusDistanceCalibration", B, 1},
};

static const tag_info_t noise_reduction_tags[ANDROID_NOISE_REDUCTION_END - ANDROID_NOISE_REDUCTION_START] = {
    {"mode", B, 1},
    {"strength", B, 1},
    {"availableNoiseReductionModes", B, 3},
};

static const tag_info_t quirks_tags[ANDROID_QUIRKS_END - ANDROID_QUIRKS_START] = {
    {"meteringCropRegion", B, 1},
    {"triggerAfWithAuto", B, 1},
    {"useZslFormat", B, 1},
    {"usePartialResult", B, 1},
    {"partialResult", B, 1},
};

// The second row has no name but does have a type and a count of 1, unlike the unnamed filler
// slots. A NULL name therefore doesn't prove that a slot holds no values; the count does. Code
// that prints names must handle NULL here too.
static const tag_info_t request_tags[ANDROID_REQUEST_END - ANDROID_REQUEST_START] = {
    {"frameCount", I32, 1},
    {NULL, I32, 1},
    {"inputStreams", I32, 1},
    {"metadataMode", B, 1},
    {"outputStreams", I32, 1},
    {"type", B, 1},
    {"maxNumOutputStreams", I32, 3},
    {"maxNumReprocessStreams", I32, 1},
    {"maxNumInputStreams", I32, 1},
    {"pipelineDepth", B, 1},
    {"pipelineMaxDepth", B, 1},
    {"partialResultCount", I32, 1},
    {"availableCapabilities", B, 5},
    {"availableRequestKeys", I32, 1},
    {"availableResultKeys", I32, 1},
    {"availableCharacteristicsKeys", I32, 1},
};

// Sizes are stored as width and height pairs: 24 integers make 12 JPEG sizes and 32 make 16
// processed sizes. The stream configuration and the two duration tags that hold 4 values each have
// room for a single four-value entry.
static const tag_info_t scaler_tags[ANDROID_SCALER_END - ANDROID_SCALER_START] = {
    {"cropRegion", I32, 4},
    {"availableFormats", I32, 1},
    {"availableJpegMinDurations", I64, 1},
    {"availableJpegSizes", I32, 24},
    {"availableMaxDigitalZoom", F, 1},
    {"availableProcessedMinDurations", I64, 1},
    {"availableProcessedSizes", I32, 32},
    {"availableRawMinDurations", I64, 1},
    {"availableRawSizes", I32, 2},
    {"availableInputOutputFormatsMap", I32, 7},
    {"availableStreamConfigurations", I32, 4},
    {"availableMinFrameDurations", I64, 4},
    {"availableStallDurations", I64, 4},
    {"croppingType", B, 1},
};

// The transform and forward matrices are 3 x 3, hence 9 rationals each. "noiseProfile" holds 8
// doubles, two coefficients for each of 4 colour channels. Times are 64-bit because they are in
// nanoseconds.
static const tag_info_t sensor_tags[ANDROID_SENSOR_END - ANDROID_SENSOR_START] = {
    {"exposureTime", I64, 1},
    {"frameDuration", I64, 1},
    {"sensitivity", I32, 1},
    {"referenceIlluminant1", B, 1},
    {"referenceIlluminant2", B, 1},
    {"calibrationTransform1", R, 9},
    {"calibrationTransform2", R, 9},
    {"colorTransform1", R, 9},
    {"colorTransform2", R, 9},
    {"forwardMatrix1", R, 9},
    {"forwardMatrix2", R, 9},
    {"baseGainFactor", R, 1},
    {"blackLevelPattern", I32, 4},
    {"maxAnalogSensitivity", I32, 1},
    {"orientation", I32, 1},
    {"profileHueSatMapDimensions", I32, 3},
    {"timestamp", I64, 1},
    {"temperature", F, 1},
    {"neutralColorPoint", R, 3},
    {"noiseProfile", D, 8},
    {"profileHueSatMap", F, 3},
    {"profileToneCurve", F, 2},
    {"greenSplit", F, 1},
    {"testPatternData", I32, 4},
    {"testPatternMode", I32, 1},
    {"availableTestPatternModes", I32, 6},
    {"rollingShutterSkew", I64, 1},
    NONAME,
    NONAME,
    NONAME,
    NONAME,
};

static const tag_info_t sensor_info_tags[ANDROID_SENSOR_INFO_END - ANDROID_SENSOR_INFO_START] = {
    {"activeArraySize", I32, 2},
    {"sensitivityRange", I32, 2},
    {"colorFilterArrangement", B, 1},
    {"exposureTimeRange", I64, 2},
    {"maxFrameDuration", I64, 1},
    {"physicalSize", F, 2},
    {"pixelArraySize", I32, 2},
    {"whiteLevel", I32, 1},
    {"timestampSource", B, 1},
    NONAME,
    NONAME,
};

static const tag_info_t shading_tags[ANDROID_SHADING_END - ANDROID_SHADING_START] = {
    {"mode", B, 1},
    {"strength", B, 1},
    NONAME,
};

// The face arrays share one limit of 35 faces: 35 ids, 35 scores, 35 x 4 = 140 rectangle
// coordinates and 35 x 6 = 210 landmark coordinates (three points per face). Raising the limit
// means changing all four rows. Records are laid out for the maximum count, so "lensShadingMap"
// takes 4096 x 4 = 16384 bytes of values even when fewer are set.
static const tag_info_t statistics_tags[ANDROID_STATISTICS_END - ANDROID_STATISTICS_START] = {
    {"faceDetectMode", B, 1},
    {"histogramMode", B, 1},
    {"sharpnessMapMode", B, 1},
    {"hotPixelMapMode", B, 1},
    {"faceIds", I32, 35},
    {"faceLandmarks", I32, 210},
    {"faceRectangles", I32, 140},
    {"faceScores", B, 35},
    {"histogram", I32, 256},
    {"sharpnessMap", I32, 3072},
    {"lensShadingCorrectionMap", B, 4096},
    {"lensShadingMap", F, 4096},
    {"predictedColorGains", F, 4},
    {"predictedColorTransform", R, 9},
    {"sceneFlicker", B, 1},
    {"hotPixelMap", I32, 2},
    {"lensShadingMapMode", B, 1},
};

static const tag_info_t statistics_info_tags[ANDROID_STATISTICS_INFO_END - ANDROID_STATISTICS_INFO_START] = {
    {"availableFaceDetectModes", B, 3},
    {"histogramBucketCount", I32, 1},
    {"maxFaceCount", I32, 1},
    {"maxHistogramCount", I32, 1},
    {"maxSharpnessMapValue", I32, 1},
    {"sharpnessMapSize", I32, 2},
    {"availableHotPixelMapModes", B, 2},
    NONAME,
};

// Each curve is a list of input and output pairs, so 514 floats give at most 257 points per colour
// channel.
static const tag_info_t tonemap_tags[ANDROID_TONEMAP_END - ANDROID_TONEMAP_START] = {
    {"curveBlue", F, 514},
    {"curveGreen", F, 514},
    {"curveRed", F, 514},
    {"mode", B, 1},
    {"maxCurvePoints", I32, 1},
    {"availableToneMapModes", B, 3},
    NONAME,
    NONAME,
};

static const tag_info_t led_tags[ANDROID_LED_END - ANDROID_LED_START] = {
    {"transmit", B, 1},
    {"availableLeds", B, 2},
};

static const tag_info_t info_tags[ANDROID_INFO_END - ANDROID_INFO_START] = {
    {"supportedHardwareLevel", B, 1},
};

static const tag_info_t black_level_tags[ANDROID_BLACK_LEVEL_END - ANDROID_BLACK_LEVEL_START] = {
    {"lock", B, 1},
};

static const tag_info_t sync_tags[ANDROID_SYNC_END - ANDROID_SYNC_START] = {
    {"frameNumber", I64, 1},
    {"maxLatency", I32, 1},
};

static const tag_info_t reprocess_tags[ANDROID_REPROCESS_END - ANDROID_REPROCESS_START] = {
    {"effectiveExposureFactor", F, 1},
    {"maxCaptureStall", I32, 1},
};

static const tag_info_t depth_tags[ANDROID_DEPTH_END - ANDROID_DEPTH_START] = {
    {"maxDepthSamples", I32, 1},
    {"availableDepthStreamConfigurations", I32, 1},
    {"availableDepthMinFrameDurations", I64, 1},
    {"availableDepthStallDurations", I64, 1},
    {"depthIsExclusive", B, 1},
};

// Indexed by section number, in the same order as the bounds and the slot tables below. Standard
// slot rows hold only the last part of a tag's name, and the section name supplies the rest:
// "android.control" and "aeMode" belong together as android.control.aeMode.
const char *const camera_metadata_section_names[ANDROID_SECTION_COUNT] = {
    "android.colorCorrection",
    "android.control",
    "android.demosaic",
    "android.edge",
    "android.flash",
    "android.flash.info",
    "android.hotPixel",
    "android.jpeg",
    "android.lens",
    "android.lens.info",
    "android.noiseReduction",
    "android.quirks",
    "android.request",
    "android.scaler",
    "android.sensor",
    "android.sensor.info",
    "android.shading",
    "android.statistics",
    "android.statistics.info",
    "android.tonemap",
    "android.led",
    "android.info",
    "android.blackLevel",
    "android.sync",
    "android.reprocess",
    "android.depth",
};

// First tag and one past the last tag of each section, as complete tag values. Row n must describe
// the section whose slots are in tags_info[n], because a lookup checks the tag against this row
// and then indexes that table without another check.
const uint32_t camera_metadata_section_bounds[ANDROID_SECTION_COUNT][2] = {
    {ANDROID_COLOR_CORRECTION_START, ANDROID_COLOR_CORRECTION_END},
    {ANDROID_CONTROL_START, ANDROID_CONTROL_END},
    {ANDROID_DEMOSAIC_START, ANDROID_DEMOSAIC_END},
    {ANDROID_EDGE_START, ANDROID_EDGE_END},
    {ANDROID_FLASH_START, ANDROID_FLASH_END},
    {ANDROID_FLASH_INFO_START, ANDROID_FLASH_INFO_END},
    {ANDROID_HOT_PIXEL_START, ANDROID_HOT_PIXEL_END},
    {ANDROID_JPEG_START, ANDROID_JPEG_END},
    {ANDROID_LENS_START, ANDROID_LENS_END},
    {ANDROID_LENS_INFO_START, ANDROID_LENS_INFO_END},
    {ANDROID_NOISE_REDUCTION_START, ANDROID_NOISE_REDUCTION_END},
    {ANDROID_QUIRKS_START, ANDROID_QUIRKS_END},
    {ANDROID_REQUEST_START, ANDROID_REQUEST_END},
    {ANDROID_SCALER_START, ANDROID_SCALER_END},
    {ANDROID_SENSOR_START, ANDROID_SENSOR_END},
    {ANDROID_SENSOR_INFO_START, ANDROID_SENSOR_INFO_END},
    {ANDROID_SHADING_START, ANDROID_SHADING_END},
    {ANDROID_STATISTICS_START, ANDROID_STATISTICS_END},
    {ANDROID_STATISTICS_INFO_START, ANDROID_STATISTICS_INFO_END},
    {ANDROID_TONEMAP_START, ANDROID_TONEMAP_END},
    {ANDROID_LED_START, ANDROID_LED_END},
    {ANDROID_INFO_START, ANDROID_INFO_END},
    {ANDROID_BLACK_LEVEL_START, ANDROID_BLACK_LEVEL_END},
    {ANDROID_SYNC_START, ANDROID_SYNC_END},
    {ANDROID_REPROCESS_START, ANDROID_REPROCESS_END},
    {ANDROID_DEPTH_START, ANDROID_DEPTH_END},
};

// Slot table of each section. Each array's length is its section's END minus START, the same two
// limits that stand in the bounds table, so a tag below the end always falls inside the array as
// long as both lists keep the same order.
const tag_info_t *const tags_info[ANDROID_SECTION_COUNT] = {
    color_correction_tags,
    control_tags,
    demosaic_tags,
    edge_tags,
    flash_tags,
    flash_info_tags,
    hot_pixel_tags,
    jpeg_tags,
    lens_tags,
    lens_info_tags,
    noise_reduction_tags,
    quirks_tags,
    request_tags,
    scaler_tags,
    sensor_tags,
    sensor_info_tags,
    shading_tags,
    statistics_tags,
    statistics_info_tags,
    tonemap_tags,
    led_tags,
    info_tags,
    black_level_tags,
    sync_tags,
    reprocess_tags,
    depth_tags,
};

// Slots of vendor section 0x8000. The hex number after a row is the index of the first slot on
// that row, so a row of eight marked 0x0a covers 0x0a to 0x11 and the next one starts at 0x12. To
// name an unused slot, split its row and keep the number of slots unchanged, or every later tag
// gets its neighbour's type and count. Unlike the standard rows, these hold the full tag name.
static const tag_info_t quorel_device_capabilities_tags[178] = {
    NONAME, // 0x00
    {"android.vx.device.sensor.position", I32, 1}, // 0x01
    {"vx-video-fps-supported", I32, 32}, // 0x02
    NONAME, // 0x03
    {"android.vx.supported.iso.values", B, 8}, // 0x04
    {"android.vx.supported.contrast", B, 32}, // 0x05
    {"android.vx.supported.saturation", B, 32}, // 0x06
    {"android.vx.supported.brightness", B, 32}, // 0x07
    {"android.vx.supported.sharpness", B, 32}, // 0x08
    {"android.vx.supported.metering", B, 32}, // 0x09
    NONAME, NONAME, NONAME, NONAME, NONAME, NONAME, NONAME, NONAME, // 0x0a
    NONAME, // 0x12
    {"android.vx.capture.mirror.supported", B, 1}, // 0x13
    NONAME, NONAME, // 0x14
    {"android.vx.manual.vcm.start.value", I32, 1}, // 0x16
    {"android.vx.manual.vcm.end.value", I32, 1}, // 0x17
    {"android.vx.burst.support.count", I32, 1}, // 0x18
    {"android.vx.burst.jpeg.quality", I32, 1}, // 0x19
    {"android.vx.burst.yuv.buffer.count", I32, 1}, // 0x1a
    {"android.vx.burst.raw.buffer.count", I32, 1}, // 0x1b
    NONAME, // 0x1c
    {"android.vx.equivalent.focus", I32, 1}, // 0x1d
    NONAME, NONAME, NONAME, NONAME, NONAME, NONAME, NONAME, NONAME, // 0x1e
    NONAME, NONAME, NONAME, NONAME, NONAME, NONAME, NONAME, NONAME, // 0x26
    NONAME, NONAME, NONAME, NONAME, NONAME, NONAME, NONAME, NONAME, // 0x2e
    NONAME, NONAME, NONAME, NONAME, NONAME, NONAME, NONAME, NONAME, // 0x36
    NONAME, NONAME, NONAME, NONAME, // 0x3e
    {"android.vx.expowure.comp.supported", B, 1}, // 0x42
    {"android.vx.expowure.comp.step", F, 1}, // 0x43
    {"android.vx.available.video.stabilization.modes", B, 1}, // 0x44
    NONAME, NONAME, NONAME, NONAME, NONAME, NONAME, NONAME, NONAME, // 0x45
    NONAME, NONAME, NONAME, NONAME, NONAME, NONAME, NONAME, NONAME, // 0x4d
    NONAME, NONAME, NONAME, NONAME, NONAME, NONAME, NONAME, NONAME, // 0x55
    NONAME, NONAME, NONAME, NONAME, NONAME, NONAME, NONAME, NONAME, // 0x5d
    NONAME, NONAME, NONAME, NONAME, NONAME, NONAME, NONAME, NONAME, // 0x65
    NONAME, NONAME, NONAME, NONAME, // 0x6d
    {"android.vx.professional.raw12.supported", I32, 1}, // 0x71
    NONAME, NONAME, NONAME, NONAME, NONAME, NONAME, NONAME, NONAME, // 0x72
    NONAME, NONAME, NONAME, NONAME, NONAME, NONAME, NONAME, NONAME, // 0x7a
    NONAME, NONAME, NONAME, NONAME, NONAME, NONAME, NONAME, NONAME, // 0x82
    NONAME, NONAME, NONAME, NONAME, NONAME, NONAME, NONAME, NONAME, // 0x8a
    NONAME, NONAME, NONAME, NONAME, NONAME, NONAME, NONAME, NONAME, // 0x92
    NONAME, NONAME, NONAME, NONAME, NONAME, NONAME, NONAME, NONAME, // 0x9a
    NONAME, NONAME, NONAME, NONAME, NONAME, NONAME, NONAME, NONAME, // 0xa2
    NONAME, NONAME, NONAME, NONAME, NONAME, NONAME, NONAME, NONAME, // 0xaa
};

// Slots of vendor section 0x8002, numbered like those of the table above. Some values here are
// very large: "android.pelvar.raw2yuv" holds 38150 integers, or 152600 bytes, and
// "android.pelvar.common.stat3a" holds 14976, or 59904 bytes. A record takes its full maximum size
// in the data area, so a buffer must be sized for the large tags it is to carry. The 1219 bytes of
// "otpInfo" also show why records that follow can start at an unaligned offset.
static const tag_info_t quorel_metadata_tags[413] = {
    NONAME, NONAME, NONAME, NONAME, NONAME, NONAME, // 0x00
    {"android.quorel.ae.setCaptureIso", I32, 1}, // 0x06
    NONAME, NONAME, NONAME, NONAME, NONAME, NONAME, // 0x07
    {"android.quorel.ae.setMeteringMode", I32, 1}, // 0x0d
    NONAME, NONAME, NONAME, NONAME, NONAME, NONAME, NONAME, NONAME, // 0x0e
    NONAME, NONAME, NONAME, NONAME, NONAME, NONAME, NONAME, NONAME, // 0x16
    NONAME, NONAME, NONAME, NONAME, NONAME, NONAME, // 0x1e
    {"android.vx.deviceTargetTracking", B, 1}, // 0x24
    NONAME, NONAME, NONAME, NONAME, NONAME, NONAME, NONAME, NONAME, // 0x25
    NONAME, NONAME, // 0x2d
    {"android.vx.manual.focusMode", B, 1}, // 0x2f
    {"android.vx.manual.focusStepValue", I32, 1}, // 0x30
    NONAME, NONAME, NONAME, NONAME, NONAME, NONAME, // 0x31
    {"android.quorel.ae.setExposureTime", I32, 1}, // 0x37
    NONAME, NONAME, NONAME, NONAME, NONAME, NONAME, NONAME, NONAME, // 0x38
    NONAME, NONAME, NONAME, NONAME, NONAME, NONAME, NONAME, NONAME, // 0x40
    NONAME, NONAME, NONAME, // 0x48
    {"android.vx.zoomIn", F, 1}, // 0x4b
    NONAME, NONAME, NONAME, NONAME, // 0x4c
    {"android.vx.dualCameraVerificationMode", B, 1}, // 0x50
    NONAME, NONAME, NONAME, NONAME, NONAME, NONAME, NONAME, NONAME, // 0x51
    NONAME, NONAME, NONAME, NONAME, NONAME, // 0x59
    {"android.quorel.ae.getMaxExposureTime", I32, 1}, // 0x5e
    {"android.quorel.ae.getMinExposureTime", I32, 1}, // 0x5f
    {"android.quorel.ae.getMaxGain", I32, 1}, // 0x60
    {"android.quorel.ae.getMinGain", I32, 1}, // 0x61
    {"android.quorel.ae.getLumMax", I32, 1}, // 0x62
    {"android.quorel.ae.getLumMin", I32, 1}, // 0x63
    {"android.quorel.ae.getExposure", I32, 1}, // 0x64
    {"android.quorel.ae.getExposureTime", I32, 1}, // 0x65
    {"android.quorel.ae.getGain", I32, 1}, // 0x66
    {"android.quorel.ae.getIso", I32, 1}, // 0x67
    {"android.quorel.ae.getMeanY", I32, 1}, // 0x68
    {"android.quorel.ae.getAecStableState", I32, 1}, // 0x69
    NONAME, NONAME, NONAME, NONAME, NONAME, // 0x6a
    {"android.quorel.ae.getIsoState", I32, 1}, // 0x6f
    NONAME, NONAME, NONAME, // 0x70
    {"android.quorel.ae.getTargetLow", I32, 1}, // 0x73
    {"android.quorel.ae.getTargetHigh", I32, 1}, // 0x74
    NONAME, NONAME, NONAME, // 0x75
    {"android.vx.fastShotMode", B, 1}, // 0x78
    NONAME, NONAME, NONAME, NONAME, NONAME, NONAME, NONAME, NONAME, // 0x79
    NONAME, NONAME, NONAME, NONAME, NONAME, NONAME, NONAME, // 0x81
    {"android.quorel.ae.setMeteringArea", I32, 5}, // 0x88
    NONAME, NONAME, NONAME, NONAME, NONAME, NONAME, NONAME, NONAME, // 0x89
    NONAME, NONAME, NONAME, NONAME, NONAME, NONAME, NONAME, NONAME, // 0x91
    NONAME, NONAME, NONAME, NONAME, NONAME, NONAME, NONAME, NONAME, // 0x99
    NONAME, NONAME, NONAME, NONAME, NONAME, NONAME, NONAME, NONAME, // 0xa1
    NONAME, NONAME, NONAME, NONAME, NONAME, NONAME, NONAME, NONAME, // 0xa9
    NONAME, NONAME, NONAME, NONAME, NONAME, NONAME, NONAME, NONAME, // 0xb1
    NONAME, NONAME, NONAME, NONAME, NONAME, NONAME, NONAME, NONAME, // 0xb9
    NONAME, NONAME, NONAME, // 0xc1
    {"android.vx.mmi7CmafTestEnable", B, 1}, // 0xc4
    NONAME, NONAME, NONAME, NONAME, NONAME, NONAME, NONAME, NONAME, // 0xc5
    NONAME, NONAME, NONAME, // 0xcd
    {"android.quorel.ae.setExposureCompensation", I32, 1}, // 0xd0
    {"android.quorel.ae.setManualIso", I32, 1}, // 0xd1
    {"android.quorel.ae.setManualExpoTime", I32, 1}, // 0xd2
    NONAME, NONAME, NONAME, NONAME, NONAME, NONAME, NONAME, NONAME, // 0xd3
    NONAME, NONAME, NONAME, NONAME, NONAME, NONAME, NONAME, NONAME, // 0xdb
    NONAME, NONAME, NONAME, NONAME, NONAME, NONAME, NONAME, NONAME, // 0xe3
    NONAME, NONAME, NONAME, NONAME, NONAME, NONAME, NONAME, NONAME, // 0xeb
    NONAME, NONAME, NONAME, NONAME, NONAME, NONAME, NONAME, NONAME, // 0xf3
    NONAME, NONAME, NONAME, NONAME, NONAME, NONAME, NONAME, NONAME, // 0xfb
    NONAME, NONAME, NONAME, NONAME, NONAME, NONAME, NONAME, NONAME, // 0x103
    NONAME, NONAME, NONAME, NONAME, NONAME, NONAME, NONAME, NONAME, // 0x10b
    {"android.pelvar.common.sensorInfo", I32, 4}, // 0x113
    {"android.pelvar.common.sensorResolution", I32, 2}, // 0x114
    {"android.pelvar.common.otpInfo", B, 1219}, // 0x115
    {"android.pelvar.common.stat3a", I32, 14976}, // 0x116
    NONAME, NONAME, // 0x117
    {"android.pelvar.common.saveraw", I32, 1}, // 0x119
    {"android.pelvar.common.saveyuv", I32, 1}, // 0x11a
    {"android.pelvar.common.faceDetection", I32, 111}, // 0x11b
    {"android.pelvar.blc.setValue", I32, 4}, // 0x11c
    {"android.pelvar.dgamma.enable", I32, 1}, // 0x11d
    {"android.pelvar.dgamma.set", I32, 288}, // 0x11e
    {"android.pelvar.dgamma.get", I32, 288}, // 0x11f
    {"android.pelvar.dgamma.setLutsclFactor", I32, 1}, // 0x120
    {"android.pelvar.lsc.enable", I32, 1}, // 0x121
    {"android.pelvar.lsc.manual", I32, 1}, // 0x122
    {"android.pelvar.lsc.manualGain", I32, 1}, // 0x123
    {"android.pelvar.lsc.manualAWB", I32, 2}, // 0x124
    {"android.pelvar.lsc.setIntensity", I32, 1}, // 0x125
    {"android.pelvar.lsc.getIntensity", I32, 1}, // 0x126
    {"android.pelvar.lsc.setChromatix", I32, 15159}, // 0x127
    {"android.pelvar.lsc.getAutoGain", I32, 1}, // 0x128
    {"android.pelvar.lsc.getAutoAWB", I32, 2}, // 0x129
    {"android.pelvar.awb.enable", I32, 1}, // 0x12a
    {"android.pelvar.awb.getGain", I32, 4}, // 0x12b
    {"android.pelvar.awb.setLight", I32, 1}, // 0x12c
    {"android.pelvar.awb.setGain", I32, 4}, // 0x12d
    {"android.pelvar.awb.dampingEnable", I32, 1}, // 0x12e
    {"android.pelvar.awb.setDampingParam", I32, 1}, // 0x12f
    {"android.pelvar.awb.getWhitepoint", I32, 2}, // 0x130
    {"android.pelvar.awb.setWhitepoint", I32, 2}, // 0x131
    {"android.pelvar.gamma.enable", I32, 1}, // 0x132
    {"android.pelvar.gamma.manual", I32, 1}, // 0x133
    {"android.pelvar.gamma.getAutoParams", I32, 1028}, // 0x134
    {"android.pelvar.gamma.setManualParams", I32, 257}, // 0x135
    {"android.pelvar.gamma.setAutoParams", I32, 771}, // 0x136
    {"android.pelvar.ae.setTargetY", I32, 1}, // 0x137
    {"android.pelvar.ae.setMeterMode", I32, 1}, // 0x138
    {"android.pelvar.ae.setMeterArea", I32, 4}, // 0x139
    {"android.pelvar.ae.setTolerance", I32, 2}, // 0x13a
    {"android.pelvar.ae.setGain", I32, 1}, // 0x13b
    {"android.pelvar.ae.setExpoTime", I32, 1}, // 0x13c
    {"android.pelvar.ae.getCurrentY", I32, 1}, // 0x13d
    {"android.pelvar.ae.getGain", I32, 1}, // 0x13e
    {"android.pelvar.ae.getExpoTime", I32, 1}, // 0x13f
    {"android.pelvar.ae.getStableStatus", I32, 1}, // 0x140
    {"android.pelvar.ae.getLockStatus", I32, 1}, // 0x141
    {"android.pelvar.ae.setManual", I32, 1}, // 0x142
    {"android.pelvar.ae.gainRange", I32, 2}, // 0x143
    NONAME, NONAME, // 0x144
    {"android.pelvar.vstab.mode", B, 1}, // 0x146
    NONAME, NONAME, NONAME, NONAME, NONAME, NONAME, NONAME, NONAME, // 0x147
    NONAME, NONAME, NONAME, NONAME, NONAME, NONAME, NONAME, NONAME, // 0x14f
    NONAME, NONAME, NONAME, NONAME, NONAME, NONAME, NONAME, NONAME, // 0x157
    NONAME, NONAME, NONAME, NONAME, NONAME, NONAME, NONAME, NONAME, // 0x15f
    NONAME, NONAME, NONAME, NONAME, NONAME, NONAME, NONAME, NONAME, // 0x167
    NONAME, NONAME, NONAME, NONAME, NONAME, NONAME, NONAME, NONAME, // 0x16f
    NONAME, NONAME, NONAME, NONAME, NONAME, NONAME, NONAME, NONAME, // 0x177
    NONAME, NONAME, NONAME, NONAME, NONAME, NONAME, NONAME, NONAME, // 0x17f
    NONAME, NONAME, NONAME, NONAME, NONAME, NONAME, NONAME, NONAME, // 0x187
    NONAME, NONAME, NONAME, NONAME, NONAME, NONAME, NONAME, NONAME, // 0x18f
    NONAME, NONAME, NONAME, NONAME, NONAME, // 0x197
    {"android.pelvar.raw2yuv", I32, 38150}, // 0x19c
};

#undef B
#undef I32
#undef F
#undef I64
#undef D
#undef R
#undef NONAME

// Indexed by the vendor section number counted from 0, not by 0x8000 and up. These are labels for
// a whole section and not prefixes of the tag names, which are already complete in the slot
// tables.
const char *const isp_metadata_vendor_section_names[VENDOR_SECTION_COUNT] = {
    "ANDROID_QUOREL_DEVICE_CAPABILITIES",
    "ANDROID_QUOREL_DEVICE_PARAMETERS",
    "ANDROID_QUOREL_METADATA",
    "ANDROID_QUOREL_STREAM_INFO",
    "ANDROID_QUOREL_STREAM_PARAMETERS",
};

// First tag and exclusive end of each vendor section, which gives 178, 1, 413, 8 and 1 slots. The
// sizes do more than limit lookups: the slot offset of a section is the sum of the sizes before
// it, so enlarging one section moves the slots of all later vendor sections and with them the
// place of their index entries in the shared buffer.
const uint32_t vendor_section_bounds[VENDOR_SECTION_COUNT][2] = {
    {0x80000000u, 0x800000b2u},
    {0x80010000u, 0x80010001u},
    {0x80020000u, 0x8002019du},
    {0x80030000u, 0x80030008u},
    {0x80040000u, 0x80040001u},
};

// A NULL entry marks a section that owns tag numbers and slots but has no information about its
// tags. Lookups in it find nothing, although its slots still count in the totals and offsets.
const tag_info_t *const vendor_tag_infos[VENDOR_SECTION_COUNT] = {
    quorel_device_capabilities_tags,
    NULL,
    quorel_metadata_tags,
    NULL,
    NULL,
};

// Ties the declared length of the table to the end 0x800000b2 in vendor_section_bounds. If the
// bound were larger than the array, get_vendor_tag_info() would return a pointer past its last
// slot.
static_assert(sizeof(quorel_device_capabilities_tags) / sizeof(tag_info_t) == 0xb2, "section 0x8000 slots");
// The same tie for section 0x8002, where the bounds end at 0x8002019d, so 0x19d = 413 slots are
// needed.
static_assert(sizeof(quorel_metadata_tags) / sizeof(tag_info_t) == VENDOR_METADATA_SLOT_COUNT,
              "section 0x8002 slots");

// Vendor section number 0..4 of a tag, or -1.
static int vendor_section_of(uint32_t tag)
{
    uint32_t sec = METADATA_TAG_SECTION(tag);
    // Only the section is checked here, not the slot: 0x800000b2 still gives 0 although it lies
    // past the end of its section. Callers that index a slot table must compare the tag with the
    // bounds themselves. A standard tag, or one from section 0x8005 on, gives -1.
    if (sec < VENDOR_SECTION_START || sec - VENDOR_SECTION_START >= VENDOR_SECTION_COUNT) {
        return -1;
    }
    return (int)(sec - VENDOR_SECTION_START);
}

// Returns the slot of a vendor tag, or NULL when the section is unknown, the tag is past the
// section's end or the section has no table. Tag 0x800000b1 gives the last slot, 177, while
// 0x800000b2 gives NULL, and so does 0x80010000, which is within bounds but has no table. The
// result points into constant storage and must not be freed.
const tag_info_t *get_vendor_tag_info(uint32_t tag)
{
    int sec = vendor_section_of(tag);
    // The sign test must come first, since sec indexes both arrays in the tests after it. The
    // start needs no test because each vendor section begins at index 0.
    if (sec < 0 || tag >= vendor_section_bounds[sec][1] || vendor_tag_infos[sec] == NULL) {
        return NULL;
    }
    return &vendor_tag_infos[sec][METADATA_TAG_INDEX(tag)];
}

// Entry point for tags of either kind. A non-NULL result means that the slot exists, not that the
// tag is named or can hold values: index 0x24 of the control section returns an unnamed slot with
// count 0.
const tag_info_t *isp_metadata_get_taginfo(uint32_t tag)
{
    // 0x19ffff is the highest value a tag of section 0x19 can have, and 0x19 = 25 is the last of
    // the 26 standard sections. Everything above goes to the vendor lookup, which rejects the gap
    // below 0x8000. This test also keeps sec within the standard arrays below, so the constant has
    // to grow with the number of standard sections.
    if (tag > 0x19ffffu) {
        return get_vendor_tag_info(tag);
    }
    uint32_t sec = METADATA_TAG_SECTION(tag);
    // A section uses only the first few of its possible indexes, so a tag can have a valid section
    // and still lie past the slot table. The end itself is already outside.
    if (tag >= camera_metadata_section_bounds[sec][1]) {
        return NULL;
    }
    return &tags_info[sec][METADATA_TAG_INDEX(tag)];
}

// Gives the label of the tag's vendor section, or NULL for a tag outside the vendor sections. The
// slot is not checked, so a name doesn't mean that the tag exists: 0x8000ffff gets the name of
// section 0x8000, and tags of sections without a slot table get one as well.
const char *get_vendor_section_name(uint32_t tag)
{
    int sec = vendor_section_of(tag);
    return sec < 0 ? NULL : isp_metadata_vendor_section_names[sec];
}

const char *isp_metadata_get_vendor_section_name(uint32_t tag)
{
    return get_vendor_section_name(tag);
}

// Counts slots, not named tags: 178 + 1 + 413 + 8 + 1 = 601. Unnamed slots and the sections
// without a table are included.
uint32_t get_vendor_tag_count(void)
{
    uint32_t n = 0;
    for (uint32_t i = 0; i < VENDOR_SECTION_COUNT; i++) {
        n += vendor_section_bounds[i][1] - vendor_section_bounds[i][0];
    }
    return n;
}

uint32_t isp_metadata_get_vendor_tag_count(void)
{
    return get_vendor_tag_count();
}

// Writes the tag numbers of vendor section 0x8002 in ascending order, 0x80020000 to 0x8002019c.
// There is no length argument, so the caller must provide room for 413 entries. Unnamed slots are
// listed too, so look each tag up before using its type or count. Returns 0, or -22 for a NULL
// array, in which case nothing is written.
int get_all_vendor_tags(uint32_t *tag_array)
{
    if (tag_array == NULL) {
        META_LOGE("%s: tag_array buffer is NULL!\n", __func__);
        return -22;
    }
    // The difference of the two section constants is the section's position among the vendor
    // sections, which is how the bounds table is indexed.
    const uint32_t *b = vendor_section_bounds[ANDROID_QUOREL_METADATA - ANDROID_QUOREL_DEVICE_CAPABILITIES];
    for (uint32_t tag = b[0]; tag < b[1]; tag++) {
        *tag_array++ = tag;
    }
    return 0;
}

int isp_metadata_get_all_vendor_tags(uint32_t *tag_array)
{
    return get_all_vendor_tags(tag_array);
}

// Stores in *count the number of vendor slots that come before the tag's section. Adding the tag's
// index gives its position among all vendor slots: for 0x80020006 the offset is 178 + 1 = 179 and
// the position 185. The slots of the standard sections are not included. On failure it returns -1,
// not -22, and leaves *count alone.
int get_section_index_offset_vendor(uint32_t tag, uint32_t *count)
{
    int sec = vendor_section_of(tag);
    // A NULL out-pointer would be written through below.
    if (sec < 0 || count == NULL) {
        META_LOGE("%s: invalid vendor tag, can't find section index offset!\n", __func__);
        return -1;
    }
    uint32_t n = 0;
    // The tag's own section is left out of the sum, so a tag of section 0x8000 gets 0. Sections
    // without a slot table still add their size, which keeps the slot ranges of different sections
    // from overlapping.
    for (int i = 0; i < sec; i++) {
        n += vendor_section_bounds[i][1] - vendor_section_bounds[i][0];
    }
    *count = n;
    return 0;
}
