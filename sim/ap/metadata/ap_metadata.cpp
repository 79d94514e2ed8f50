// Application-processor model of metadata buffers (see ap_metadata.h).
#include "ap_metadata.h"

#include <cstring>
#include <map>
#include <sstream>
#include <stdexcept>

namespace ap_meta {
namespace {

// Standard sections: "id name slots: tag TYPE[max count], ..." in index order;
// "(no name)" marks a slot without name.
static const char kStandardSections[] = R"(
0x0000 android.colorCorrection 5: mode BYTE[1], transform RATIONAL[9], gains FLOAT[4], aberrationMode
    BYTE[1], availableAberrationModes BYTE[4]
0x0001 android.control 41: aeAntibandingMode BYTE[1], aeExposureCompensation INT32[1], aeLock BYTE[1],
    aeMode BYTE[1], aeRegions INT32[20], aeTargetFpsRange INT32[2], aePrecaptureTrigger BYTE[1], afMode
    BYTE[1], afRegions INT32[20], afTrigger BYTE[1], awbLock BYTE[1], awbMode BYTE[1], awbRegions INT32[20],
    captureIntent BYTE[1], effectMode BYTE[1], mode BYTE[1], sceneMode BYTE[1], videoStabilizationMode
    BYTE[1], aeAvailableAntibandingModes BYTE[5], aeAvailableModes BYTE[5], aeAvailableTargetFpsRanges
    INT32[6], aeCompensationRange INT32[2], aeCompensationStep RATIONAL[1], afAvailableModes BYTE[5],
    availableEffects BYTE[9], availableSceneModes BYTE[19], availableVideoStabilizationModes BYTE[2],
    awbAvailableModes BYTE[9], maxRegions INT32[3], sceneModeOverrides BYTE[57], aePrecaptureId INT32[1],
    aeState BYTE[1], afState BYTE[1], afTriggerId INT32[1], awbState BYTE[1],
    availableHighSpeedVideoConfigurations INT32[4], (no name) BYTE[0], (no name) BYTE[0], (no name) BYTE[0],
    (no name) BYTE[0], (no name) BYTE[0]
0x0002 android.demosaic 1: mode BYTE[1]
0x0003 android.edge 3: mode BYTE[1], strength BYTE[1], availableEdgeModes BYTE[3]
0x0004 android.flash 6: firingPower BYTE[1], firingTime INT64[1], mode BYTE[1], colorTemperature
    BYTE[1], maxEnergy BYTE[1], state BYTE[1]
0x0005 android.flash.info 2: available BYTE[1], chargeDuration INT64[1]
0x0006 android.hotPixel 2: mode BYTE[1], availableHotPixelModes BYTE[3]
0x0007 android.jpeg 10: gpsCoordinates DOUBLE[3], gpsProcessingMethod BYTE[3], gpsTimestamp INT64[1],
    orientation INT32[1], quality BYTE[1], thumbnailQuality BYTE[1], thumbnailSize INT32[2],
    availableThumbnailSizes INT32[2], maxSize INT32[1], size INT32[1]
0x0008 android.lens 12: aperture FLOAT[1], filterDensity FLOAT[1], focalLength FLOAT[1], focusDistance
    FLOAT[1], opticalStabilizationMode BYTE[1], facing BYTE[1], opticalAxisAngle FLOAT[2], position
    FLOAT[3], focusRange FLOAT[2], state BYTE[1], (no name) BYTE[0], (no name) BYTE[0]
0x0009 android.lens.info 8: availableApertures FLOAT[1], availableFilterDensities FLOAT[1],
    availableFocalLengths FLOAT[1], availableOpticalStabilization BYTE[2], hyperfocalDistance FLOAT[1],
    minimumFocusDistance FLOAT[1], shadingMapSize INT32[2], focusDistanceCalibration BYTE[1]
0x000a android.noiseReduction 3: mode BYTE[1], strength BYTE[1], availableNoiseReductionModes BYTE[3]
0x000b android.quirks 5: meteringCropRegion BYTE[1], triggerAfWithAuto BYTE[1], useZslFormat BYTE[1],
    usePartialResult BYTE[1], partialResult BYTE[1]
0x000c android.request 16: frameCount INT32[1], (no name) INT32[1], inputStreams INT32[1], metadataMode
    BYTE[1], outputStreams INT32[1], type BYTE[1], maxNumOutputStreams INT32[3], maxNumReprocessStreams
    INT32[1], maxNumInputStreams INT32[1], pipelineDepth BYTE[1], pipelineMaxDepth BYTE[1],
    partialResultCount INT32[1], availableCapabilities BYTE[5], availableRequestKeys INT32[1],
    availableResultKeys INT32[1], availableCharacteristicsKeys INT32[1]
0x000d android.scaler 14: cropRegion INT32[4], availableFormats INT32[1], availableJpegMinDurations
    INT64[1], availableJpegSizes INT32[24], availableMaxDigitalZoom FLOAT[1], availableProcessedMinDurations
    INT64[1], availableProcessedSizes INT32[32], availableRawMinDurations INT64[1], availableRawSizes
    INT32[2], availableInputOutputFormatsMap INT32[7], availableStreamConfigurations INT32[4],
    availableMinFrameDurations INT64[4], availableStallDurations INT64[4], croppingType BYTE[1]
0x000e android.sensor 31: exposureTime INT64[1], frameDuration INT64[1], sensitivity INT32[1],
    referenceIlluminant1 BYTE[1], referenceIlluminant2 BYTE[1], calibrationTransform1 RATIONAL[9],
    calibrationTransform2 RATIONAL[9], colorTransform1 RATIONAL[9], colorTransform2 RATIONAL[9],
    forwardMatrix1 RATIONAL[9], forwardMatrix2 RATIONAL[9], baseGainFactor RATIONAL[1], blackLevelPattern
    INT32[4], maxAnalogSensitivity INT32[1], orientation INT32[1], profileHueSatMapDimensions INT32[3],
    timestamp INT64[1], temperature FLOAT[1], neutralColorPoint RATIONAL[3], noiseProfile DOUBLE[8],
    profileHueSatMap FLOAT[3], profileToneCurve FLOAT[2], greenSplit FLOAT[1], testPatternData INT32[4],
    testPatternMode INT32[1], availableTestPatternModes INT32[6], rollingShutterSkew INT64[1], (no name)
    BYTE[0], (no name) BYTE[0], (no name) BYTE[0], (no name) BYTE[0]
0x000f android.sensor.info 11: activeArraySize INT32[2], sensitivityRange INT32[2],
    colorFilterArrangement BYTE[1], exposureTimeRange INT64[2], maxFrameDuration INT64[1], physicalSize
    FLOAT[2], pixelArraySize INT32[2], whiteLevel INT32[1], timestampSource BYTE[1], (no name) BYTE[0], (no
    name) BYTE[0]
0x0010 android.shading 3: mode BYTE[1], strength BYTE[1], (no name) BYTE[0]
0x0011 android.statistics 17: faceDetectMode BYTE[1], histogramMode BYTE[1], sharpnessMapMode BYTE[1],
    hotPixelMapMode BYTE[1], faceIds INT32[35], faceLandmarks INT32[210], faceRectangles INT32[140],
    faceScores BYTE[35], histogram INT32[256], sharpnessMap INT32[3072], lensShadingCorrectionMap
    BYTE[4096], lensShadingMap FLOAT[4096], predictedColorGains FLOAT[4], predictedColorTransform
    RATIONAL[9], sceneFlicker BYTE[1], hotPixelMap INT32[2], lensShadingMapMode BYTE[1]
0x0012 android.statistics.info 8: availableFaceDetectModes BYTE[3], histogramBucketCount INT32[1],
    maxFaceCount INT32[1], maxHistogramCount INT32[1], maxSharpnessMapValue INT32[1], sharpnessMapSize
    INT32[2], availableHotPixelMapModes BYTE[2], (no name) BYTE[0]
0x0013 android.tonemap 8: curveBlue FLOAT[514], curveGreen FLOAT[514], curveRed FLOAT[514], mode
    BYTE[1], maxCurvePoints INT32[1], availableToneMapModes BYTE[3], (no name) BYTE[0], (no name) BYTE[0]
0x0014 android.led 2: transmit BYTE[1], availableLeds BYTE[2]
0x0015 android.info 1: supportedHardwareLevel BYTE[1]
0x0016 android.blackLevel 1: lock BYTE[1]
0x0017 android.sync 2: frameNumber INT64[1], maxLatency INT32[1]
0x0018 android.reprocess 2: effectiveExposureFactor FLOAT[1], maxCaptureStall INT32[1]
0x0019 android.depth 5: maxDepthSamples INT32[1], availableDepthStreamConfigurations INT32[1],
    availableDepthMinFrameDurations INT64[1], availableDepthStallDurations INT64[1], depthIsExclusive
    BYTE[1]
)";

// Named vendor tags: "tag name TYPE max-count". Every other slot of sections
// 0x8000 and 0x8002 has no name (BYTE, maximum count 0).
static const char kVendorTags[] = R"(
0x80000001 android.vx.device.sensor.position INT32 1
0x80000002 vx-video-fps-supported INT32 32
0x80000004 android.vx.supported.iso.values BYTE 8
0x80000005 android.vx.supported.contrast BYTE 32
0x80000006 android.vx.supported.saturation BYTE 32
0x80000007 android.vx.supported.brightness BYTE 32
0x80000008 android.vx.supported.sharpness BYTE 32
0x80000009 android.vx.supported.metering BYTE 32
0x80000013 android.vx.capture.mirror.supported BYTE 1
0x80000016 android.vx.manual.vcm.start.value INT32 1
0x80000017 android.vx.manual.vcm.end.value INT32 1
0x80000018 android.vx.burst.support.count INT32 1
0x80000019 android.vx.burst.jpeg.quality INT32 1
0x8000001a android.vx.burst.yuv.buffer.count INT32 1
0x8000001b android.vx.burst.raw.buffer.count INT32 1
0x8000001d android.vx.equivalent.focus INT32 1
0x80000042 android.vx.expowure.comp.supported BYTE 1
0x80000043 android.vx.expowure.comp.step FLOAT 1
0x80000044 android.vx.available.video.stabilization.modes BYTE 1
0x80000071 android.vx.professional.raw12.supported INT32 1
0x80020006 android.quorel.ae.setCaptureIso INT32 1
0x8002000d android.quorel.ae.setMeteringMode INT32 1
0x80020024 android.vx.deviceTargetTracking BYTE 1
0x8002002f android.vx.manual.focusMode BYTE 1
0x80020030 android.vx.manual.focusStepValue INT32 1
0x80020037 android.quorel.ae.setExposureTime INT32 1
0x8002004b android.vx.zoomIn FLOAT 1
0x80020050 android.vx.dualCameraVerificationMode BYTE 1
0x8002005e android.quorel.ae.getMaxExposureTime INT32 1
0x8002005f android.quorel.ae.getMinExposureTime INT32 1
0x80020060 android.quorel.ae.getMaxGain INT32 1
0x80020061 android.quorel.ae.getMinGain INT32 1
0x80020062 android.quorel.ae.getLumMax INT32 1
0x80020063 android.quorel.ae.getLumMin INT32 1
0x80020064 android.quorel.ae.getExposure INT32 1
0x80020065 android.quorel.ae.getExposureTime INT32 1
0x80020066 android.quorel.ae.getGain INT32 1
0x80020067 android.quorel.ae.getIso INT32 1
0x80020068 android.quorel.ae.getMeanY INT32 1
0x80020069 android.quorel.ae.getAecStableState INT32 1
0x8002006f android.quorel.ae.getIsoState INT32 1
0x80020073 android.quorel.ae.getTargetLow INT32 1
0x80020074 android.quorel.ae.getTargetHigh INT32 1
0x80020078 android.vx.fastShotMode BYTE 1
0x80020088 android.quorel.ae.setMeteringArea INT32 5
0x800200c4 android.vx.mmi7CmafTestEnable BYTE 1
0x800200d0 android.quorel.ae.setExposureCompensation INT32 1
0x800200d1 android.quorel.ae.setManualIso INT32 1
0x800200d2 android.quorel.ae.setManualExpoTime INT32 1
0x80020113 android.pelvar.common.sensorInfo INT32 4
0x80020114 android.pelvar.common.sensorResolution INT32 2
0x80020115 android.pelvar.common.otpInfo BYTE 1219
0x80020116 android.pelvar.common.stat3a INT32 14976
0x80020119 android.pelvar.common.saveraw INT32 1
0x8002011a android.pelvar.common.saveyuv INT32 1
0x8002011b android.pelvar.common.faceDetection INT32 111
0x8002011c android.pelvar.blc.setValue INT32 4
0x8002011d android.pelvar.dgamma.enable INT32 1
0x8002011e android.pelvar.dgamma.set INT32 288
0x8002011f android.pelvar.dgamma.get INT32 288
0x80020120 android.pelvar.dgamma.setLutsclFactor INT32 1
0x80020121 android.pelvar.lsc.enable INT32 1
0x80020122 android.pelvar.lsc.manual INT32 1
0x80020123 android.pelvar.lsc.manualGain INT32 1
0x80020124 android.pelvar.lsc.manualAWB INT32 2
0x80020125 android.pelvar.lsc.setIntensity INT32 1
0x80020126 android.pelvar.lsc.getIntensity INT32 1
0x80020127 android.pelvar.lsc.setChromatix INT32 15159
0x80020128 android.pelvar.lsc.getAutoGain INT32 1
0x80020129 android.pelvar.lsc.getAutoAWB INT32 2
0x8002012a android.pelvar.awb.enable INT32 1
0x8002012b android.pelvar.awb.getGain INT32 4
0x8002012c android.pelvar.awb.setLight INT32 1
0x8002012d android.pelvar.awb.setGain INT32 4
0x8002012e android.pelvar.awb.dampingEnable INT32 1
0x8002012f android.pelvar.awb.setDampingParam INT32 1
0x80020130 android.pelvar.awb.getWhitepoint INT32 2
0x80020131 android.pelvar.awb.setWhitepoint INT32 2
0x80020132 android.pelvar.gamma.enable INT32 1
0x80020133 android.pelvar.gamma.manual INT32 1
0x80020134 android.pelvar.gamma.getAutoParams INT32 1028
0x80020135 android.pelvar.gamma.setManualParams INT32 257
0x80020136 android.pelvar.gamma.setAutoParams INT32 771
0x80020137 android.pelvar.ae.setTargetY INT32 1
0x80020138 android.pelvar.ae.setMeterMode INT32 1
0x80020139 android.pelvar.ae.setMeterArea INT32 4
0x8002013a android.pelvar.ae.setTolerance INT32 2
0x8002013b android.pelvar.ae.setGain INT32 1
0x8002013c android.pelvar.ae.setExpoTime INT32 1
0x8002013d android.pelvar.ae.getCurrentY INT32 1
0x8002013e android.pelvar.ae.getGain INT32 1
0x8002013f android.pelvar.ae.getExpoTime INT32 1
0x80020140 android.pelvar.ae.getStableStatus INT32 1
0x80020141 android.pelvar.ae.getLockStatus INT32 1
0x80020142 android.pelvar.ae.setManual INT32 1
0x80020143 android.pelvar.ae.gainRange INT32 2
0x80020146 android.pelvar.vstab.mode BYTE 1
0x8002019c android.pelvar.raw2yuv INT32 38150
)";

// Vendor sections: number, slots, whether the section has tag information.
struct VendorSection {
    // Upper 16 bits of the section's tags.
    uint32_t number;
    // Counts the unnamed slots too, since each takes a place in the index.
    uint32_t slots;
    // When false, find_slot() hides the section's slots, though they still take up index
    // positions.
    bool has_info;
};
// The order of the rows fixes the index positions: the standard sections fill 0 to 218, 0x8000
// starts at 219, 0x8001 is 397 and 0x8002 starts at 398. Moving a row or changing a slot count
// shifts the entries of the sections behind it.
const VendorSection kVendorSections[] = {
    {0x8000, 178, true}, {0x8001, 1, false}, {0x8002, 413, true}, {0x8003, 8, false}, {0x8004, 1, false},
};

// An unknown name means a mistake in the tables above, not bad input, hence the logic_error. It
// surfaces at the first use of the catalogue.
uint32_t type_code(const std::string &name)
{
    static const std::map<std::string, uint32_t> codes = {
        {"BYTE", Byte}, {"INT32", Int32}, {"FLOAT", Float}, {"INT64", Int64}, {"DOUBLE", Double}, {"RATIONAL", Rational},
    };
    auto it = codes.find(name);
    if (it == codes.end()) {
        throw std::logic_error("unknown type " + name);
    }
    return it->second;
}

// The slots stand in index order, so a slot's place in the vector equals its position. by_tag
// holds places rather than pointers, which stay right while the vector grows and when the
// catalogue is moved. section_names covers the standard sections only.
struct Catalogue {
    std::vector<Slot> slots;
    std::map<uint32_t, size_t> by_tag;
    std::map<uint32_t, std::string> section_names;
};

// Parses the standard table word by word, then lays out the vendor sections slot by slot, filling
// unnamed places from the section's own row. Positions are handed out in the order the slots are
// appended, so the standard part has to come first.
Catalogue build_catalogue()
{
    Catalogue c;
    // Standard sections: words "0x0000 name N:" open a section, then pairs
    // "tag TYPE[max]," (or "(no name) TYPE[max],").
    std::istringstream in(kStandardSections);
    // Splitting at white space makes line breaks in the table meaningless; one even falls inside a
    // "(no name)".
    std::vector<std::string> words;
    for (std::string w; in >> w;) {
        words.push_back(w);
    }
    uint32_t section = 0, index = 0, declared = 0;
    bool open = false;
    // A missing or extra slot would shift the position of every slot after it, so the parsed
    // number must equal the declared one. Before the first section there is nothing to compare.
    auto close_section = [&]() {
        if (open && index != declared) {
            throw std::logic_error("slot count of section " + std::to_string(section));
        }
    };
    for (size_t i = 0; i < words.size();) {
        // A word starting with 0x opens a section, so no tag name in the table may start that way.
        if (words[i].rfind("0x", 0) == 0) {
            close_section();
            section = uint32_t(std::stoul(words[i], nullptr, 16));
            c.section_names[section] = words[i + 1];
            // The word is "41:" for android.control; stoul stops at the colon.
            declared = uint32_t(std::stoul(words[i + 2]));
            index = 0;
            open = true;
            i += 3;
            continue;
        }
        Slot s;
        // "(no" and "name)" arrive as two words; both are skipped and the name stays empty.
        if (words[i] == "(no") {
            i += 2;
        } else {
            s.name = words[i++];
        }
        // at() throws if the table ends right after a name, instead of reading past the words.
        std::string type = words.at(i++);
        // The last slot of a section has no comma behind it.
        if (!type.empty() && type.back() == ',') {
            type.pop_back();
        }
        size_t bracket = type.find('[');
        if (bracket == std::string::npos || type.back() != ']') {
            throw std::logic_error("bad slot " + type);
        }
        // Section 0x0001 with index 3 gives tag 0x00010003 (aeMode). Its position is 8, as the
        // five slots of section 0x0000 come before it.
        s.tag = section << 16 | index;
        s.position = uint32_t(c.slots.size());
        s.has_info = true;
        s.type = type_code(type.substr(0, bracket));
        // For "INT32[20]" the type is the part before the bracket, and stoul reads 20 and stops at
        // the closing bracket.
        s.max_count = uint32_t(std::stoul(type.substr(bracket + 1)));
        c.slots.push_back(s);
        index++;
    }
    // The last section has no header after it to trigger this check.
    close_section();

    // Vendor sections.
    std::map<uint32_t, Slot> named;
    std::istringstream rows(kVendorTags);
    for (std::string line; std::getline(rows, line);) {
        std::istringstream row(line);
        std::string tag, name, type;
        uint32_t max = 0;
        // Skips the empty line that the raw string starts with. A row lacking a field is skipped
        // the same way, without an error, and its slot then counts as unnamed.
        if (!(row >> tag >> name >> type >> max)) {
            continue;
        }
        Slot s;
        s.tag = uint32_t(std::stoul(tag, nullptr, 16));
        s.has_info = true;
        s.name = name;
        s.type = type_code(type);
        s.max_count = max;
        named[s.tag] = s;
    }
    // Goes by the slot counts, not by the named tags: a named tag beyond its section's count would
    // never reach the catalogue. The highest one, 0x8002019c, is index 412, the last of the 413
    // slots of 0x8002.
    for (const VendorSection &vs : kVendorSections) {
        for (uint32_t i = 0; i < vs.slots; i++) {
            uint32_t tag = vs.number << 16 | i;
            Slot s;
            auto it = named.find(tag);
            if (it != named.end()) {
                s = it->second;
            } else {
                s.tag = tag;
                // In 0x8000 and 0x8002 an unnamed slot is still found by find_slot(), but its
                // maximum of 0 lets set() store only an empty value.
                s.has_info = vs.has_info;
                s.type = Byte;
                s.max_count = 0;
            }
            s.position = uint32_t(c.slots.size());
            c.slots.push_back(s);
        }
    }
    // Done last, when the slots of both kinds are in place.
    for (size_t i = 0; i < c.slots.size(); i++) {
        c.by_tag[c.slots[i].tag] = i;
    }
    return c;
}

// Built on the first call and kept until the program ends, so the references and slot pointers
// handed out stay valid. If building throws, the next call tries again.
const Catalogue &catalogue()
{
    static const Catalogue c = build_catalogue();
    return c;
}

}  // namespace

// The table is indexed by type code, so its order must follow the values of the codes. A code
// outside it gives 0.
uint32_t type_size(uint32_t type)
{
    static const uint32_t sizes[] = {1, 4, 4, 8, 8, 8};
    return type < 6 ? sizes[type] : 0;
}

const std::vector<Slot> &slots()
{
    return catalogue().slots;
}

// Returns null both for a tag outside the catalogue and for a slot without tag information, such
// as 0x80010000. The buffer methods below rely on this to refuse such tags.
const Slot *find_slot(uint32_t tag)
{
    const Catalogue &c = catalogue();
    auto it = c.by_tag.find(tag);
    if (it == c.by_tag.end() || !c.slots[it->second].has_info) {
        return nullptr;
    }
    return &c.slots[it->second];
}

// Looks at the upper 16 bits only: 0x00010003 gives "android.control", and so would an index
// beyond that section's slots. Vendor tags give an empty string.
std::string standard_section_name(uint32_t tag)
{
    const Catalogue &c = catalogue();
    auto it = c.section_names.find(tag >> 16);
    return it == c.section_names.end() ? std::string() : it->second;
}

// Works directly on the caller's memory, which must outlive the Buffer. Nothing is written here; a
// fresh buffer needs format() before set().
Buffer::Buffer(void *data, size_t size) : data_(static_cast<uint8_t *>(data)), size_(size)
{
    // At least one byte must lie beyond kDataStart, where the records begin. word() and put_word()
    // do no range check of their own, so their callers have to keep offsets inside the buffer.
    if (size_ <= kDataStart) {
        throw std::invalid_argument("metadata buffer too small");
    }
}

// Reads little-endian one byte at a time, so neither the host's byte order nor the alignment of
// the buffer matters: bytes 78 56 34 12 give 0x12345678.
uint32_t Buffer::word(size_t off) const
{
    uint32_t v = 0;
    for (int i = 3; i >= 0; i--) {
        v = v << 8 | data_[off + size_t(i)];
    }
    return v;
}

// The counterpart of word(): lowest byte first, at any alignment.
void Buffer::put_word(size_t off, uint32_t v)
{
    for (int i = 0; i < 4; i++) {
        data_[off + size_t(i)] = uint8_t(v >> (8 * i));
    }
}

// Clearing the whole buffer marks every index entry as absent, since presence is the top bit of an
// entry's first word. The header then describes an empty record area: the tail at kDataStart and a
// record count of 0.
void Buffer::format()
{
    std::memset(data_, 0, size_);
    // The check word is the tail plus kCheckBase, so it has to change whenever the tail does.
    put_word(0, kDataStart + kCheckBase);
    put_word(4, kMagic);
    put_word(8, kDataStart);
    put_word(12, 0);
}

// Compares the magic and the check word only. A tail beyond the buffer still passes if the check
// word agrees with it; verify() tests the range.
bool Buffer::header_valid() const
{
    return word(4) == kMagic && word(0) == uint32_t(word(8) + kCheckBase);
}

// Gives the raw index word, top bit included: 0x80003000 stands for a record at offset 0x3000. An
// unknown tag gives 0, just like one that was never set after format().
uint32_t Buffer::entry_location(uint32_t tag) const
{
    const Slot *s = find_slot(tag);
    return s ? word(entry_offset(*s)) : 0;
}

// 0 can mean an unknown tag, an absent one or a record set with no values; the top bit of
// entry_location() tells the last case apart.
uint32_t Buffer::entry_count(uint32_t tag) const
{
    const Slot *s = find_slot(tag);
    return s ? word(entry_offset(*s) + 4) : 0;
}

// Walks the records from kDataStart to the tail, noting where each tag lies, then compares that
// with the index in both directions. Returns the first inconsistency as text, or "" when there is
// none. The header and tail come first because the walk depends on them.
std::string Buffer::verify() const
{
    if (!header_valid()) {
        return "bad header";
    }
    uint32_t t = tail();
    if (t < kDataStart || t > size_) {
        return "tail outside the buffer";
    }
    std::map<uint32_t, uint32_t> record_at;   // tag -> offset of its record
    size_t off = kDataStart;
    uint32_t n = 0;
    while (off < t) {
        // Fewer than four bytes cannot hold a tag, so this is tested before the tag is read.
        if (t - off < 4) {
            return "truncated record";
        }
        // Records carry no length of their own; the slot of the tag supplies it. After an unknown
        // tag the next record cannot be found, so the walk has to end.
        const Slot *s = find_slot(word(off));
        if (!s) {
            return "record of unknown tag at " + std::to_string(off);
        }
        if (off + s->record_size() > t) {
            return "record crosses the tail";
        }
        // The index has one entry per tag, so a second record could not be reached through it.
        if (!record_at.emplace(s->tag, uint32_t(off)).second) {
            return "two records of one tag";
        }
        off += s->record_size();
        n++;
    }
    if (n != record_count()) {
        return "record count " + std::to_string(record_count()) + " != " + std::to_string(n);
    }
    // Slots without tag information are covered too: the walk never notes a record for them, so a
    // set top bit there is reported.
    for (const Slot &s : slots()) {
        uint32_t loc = word(entry_offset(s));
        uint32_t cnt = word(entry_offset(s) + 4);
        auto rec = record_at.find(s.tag);
        // The top bit says that the tag is present, and the other 31 bits must be exactly the
        // offset at which the walk found its record.
        if (loc & 0x80000000u) {
            if (rec == record_at.end() || (loc & 0x7fffffffu) != rec->second) {
                return "index entry of tag " + std::to_string(s.tag) + " points to no record of it";
            }
            if (cnt > s.max_count) {
                return "count above maximum";
            }
        } else if (rec != record_at.end()) {
            return "record without index entry";
        }
    }
    // The index has 1024 entries of 8 bytes from offset 16. The catalogue fills 820 of them, so
    // positions 820 to 1023 must still be zero.
    for (size_t pos = slots().size(); pos < 1024; pos++) {
        if (word(16 + 8 * pos) != 0 || word(16 + 8 * pos + 4) != 0) {
            return "unused index entry not zero";
        }
    }
    return "";
}

// Overwrites the tag's record in place if it has one, otherwise appends one at the tail. Returns
// "" or the reason for refusing; each test comes before the first write, so a refused call leaves
// the buffer unchanged.
std::string Buffer::set(uint32_t tag, const void *values, uint32_t count)
{
    const Slot *s = find_slot(tag);
    if (!s) {
        return "unknown tag";
    }
    // A record's size comes from its slot, not from the count, so a later call with more values,
    // up to this maximum, fits the same record without moving it.
    if (count > s->max_count) {
        return "count above maximum";
    }
    size_t bytes = size_t(count) * type_size(s->type);
    uint32_t loc = word(entry_offset(*s));
    uint32_t rec;
    if (loc & 0x80000000u) {
        rec = loc & 0x7fffffffu;
        uint32_t t = tail();
        // The order matters: rec is known to be at most t before t - rec is formed, which
        // therefore cannot wrap, and the tag is read only once the record is known to lie inside
        // the buffer.
        if (t > size_ || rec < kDataStart || rec > t || s->record_size() > t - rec || word(rec) != tag) {
            return "corrupt record";
        }
    } else {
        rec = tail();
        // As above, rec is compared with the size before the subtraction, so a wild tail ends here
        // instead of wrapping.
        if (rec < kDataStart || rec > size_ || size_ - rec < s->record_size()) {
            return "no room";
        }
        put_word(rec, tag);
        // The count half of the entry is written at the end, in the step shared with existing
        // records.
        put_word(entry_offset(*s), rec | 0x80000000u);
        put_word(8, rec + s->record_size());
        put_word(12, record_count() + 1);
        // Must follow the update of the tail in word 8, because header_valid() compares this word
        // with the new tail.
        put_word(0, tail() + kCheckBase);
    }
    // With a count of 0 values is not touched and may be null. Old bytes beyond a smaller new
    // count stay in the record; readers go by the count.
    if (bytes) {
        std::memcpy(data_ + rec + 4, values, bytes);
    }
    put_word(entry_offset(*s) + 4, count);
    return "";
}

// Returns a copy of the values, so the result does not change with later calls to set(). An
// unknown tag, an absent one and a damaged record all give nullopt; the header is not checked
// here.
std::optional<Buffer::Value> Buffer::get(uint32_t tag) const
{
    const Slot *s = find_slot(tag);
    if (!s) {
        return std::nullopt;
    }
    uint32_t loc = word(entry_offset(*s));
    uint32_t cnt = word(entry_offset(*s) + 4);
    if (!(loc & 0x80000000u)) {
        return std::nullopt;
    }
    uint32_t rec = loc & 0x7fffffffu;
    uint32_t t = tail();
    // The same range tests as in set(), in the same order. The limit on the count also keeps the
    // copy below within the slot's maximum.
    if (t > size_ || rec < kDataStart || rec > t || s->record_size() > t - rec || word(rec) != tag ||
        cnt > s->max_count) {
        return std::nullopt;
    }
    Value v;
    v.count = cnt;
    // The offset of the record's tag word; the values start four bytes further on.
    v.offset = rec;
    // For aeTargetFpsRange with a count of 2 this copies 2 x 4 = 8 bytes.
    v.bytes.assign(data_ + rec + 4, data_ + rec + 4 + size_t(cnt) * type_size(s->type));
    return v;
}

// Lists the tags in the order their records lie in the buffer, which is the order in which they
// were first set; setting a tag again does not move it. Works from the records alone, without the
// index.
std::vector<uint32_t> Buffer::record_tags() const
{
    std::vector<uint32_t> tags;
    uint32_t t = tail();
    // A tail beyond the buffer would lead the walk out of it, so the list stays empty.
    if (t > size_) {
        return tags;
    }
    size_t off = kDataStart;
    while (off + 4 <= t) {
        const Slot *s = find_slot(word(off));
        // Stops quietly at a record it cannot measure and keeps the tags found so far; verify() is
        // the one that names the reason.
        if (!s || off + s->record_size() > t) {
            break;
        }
        tags.push_back(s->tag);
        off += s->record_size();
    }
    return tags;
}

}  // namespace ap_meta
