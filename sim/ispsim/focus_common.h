// What ispsim's focus scenarios share: the AF module's extended commands, the
// AF words of a request's algorithm metadata, and scene presets.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "../ap/metadata/ap_metadata.h"

namespace ispsim {

// Extended commands of the AF module and the block's AF words.
constexpr uint32_t CMD_AF_MODE = 16, CMD_AF_TRIGGER = 18, CMD_MOTION_SENSOR = 63, CMD_USECASE_INITIAL = 100;
constexpr uint32_t MODE_AUTO = 1, MODE_CONTINUOUS_VIDEO = 3, MODE_CONTINUOUS_PICTURE = 4;
constexpr uint32_t TRIGGER_START = 1;
constexpr uint32_t MD_RESULT_VALID = 99880, MD_LENS_CODE = 100232;
// Android AF states.
constexpr uint32_t PASSIVE_FOCUSED = 2, FOCUSED_LOCKED = 4;

// The name of an AF state ("?" for one the framework does not report).
const char *af_state_name(uint32_t state);

// The AF words of a request's algorithm metadata.
struct AfWords {
    bool valid = false;    // the AF module reported a state with this frame
    uint32_t state = 0;
    int32_t code = 0;      // lens code the framework holds
};
std::optional<AfWords> af_words(const ap_meta::Buffer &md);

// A scene a scenario line names: the subject and an optional second one
// behind; optionally the light (0: the scene's own) and the statistics' noise
// (0: the optics' own).
struct Preset {
    const char *name;
    uint32_t distance_mm;
    double contrast;
    uint32_t background_mm;
    double background_contrast;
    double luminance = 0.0;
    double noise = 0.0;
};

// The runs of a scenario whose subject moves to several distances in turn:
// a line per run, the tally at the end.
class RunTally {
public:
    // The next run: refocused after `frames` with the lens `error` codes
    // from c* (and the secondary's when `secondary_error` >= 0), or not.
    void run(FILE *out, bool refocused, uint32_t frames, int32_t error, int32_t secondary_error = -1);
    void summary(FILE *out) const;
    bool all() const { return refocused_ == runs_; }

private:
    uint32_t runs_ = 0, refocused_ = 0;
};

// The subject of a scenario where it moves: brighter than the wall behind it,
// covering a tenth of the AF histogram window at 1 m (all of it from about
// 30 cm), so that its histogram changes with every move between 30 cm and
// 3 m, and finely detailed (a fifth of the optics' peak width), so that a
// move of a few tens of codes takes most of its focus value, as the scene
// detectors need to see it. Where it stands still the focus tests' subject
// is used: smaller (4 % at 1 m) and of coarse detail.
constexpr double SUBJECT_REFLECTANCE = 1.6;
constexpr double SUBJECT_SHARE_AT_1M = 0.04, MOVING_SUBJECT_SHARE_AT_1M = 0.1;
constexpr double MOVING_SUBJECT_DETAIL_WIDTH = 0.2;

// The most subject distances a scenario line may give.
constexpr size_t MAX_MOVES = 8;
// Parses "D1,D2,..." (mm, 50..100000, at most MAX_MOVES); false when malformed.
bool parse_moves(const char *text, std::vector<uint32_t> *moves);

// The subject of `preset` moves to `mm` once `still` frames have shown the
// settled lens; a TAF run is started by the next trigger (CAF must see the
// move by itself).
template <class Session, class Run>
void move_subject(Session &s, Run &run, const Preset &preset, uint32_t mm, uint32_t still, bool caf,
                  uint32_t *trigger_id)
{
    run.stream(still, false, true);
    Preset moved = preset;
    moved.distance_mm = mm;
    run.set_scene(moved);
    s.line("  ", "the subject moves to " + std::to_string(mm) + " mm");
    if (!caf) {
        ++*trigger_id;
        run.command(CMD_AF_TRIGGER, {TRIGGER_START, *trigger_id}, "AF trigger start, id " + std::to_string(*trigger_id));
    }
}

template <size_t N>
const Preset *find_preset(const Preset (&table)[N], const std::string &name)
{
    for (const Preset &p : table)
        if (name == p.name)
            return &p;
    return nullptr;
}

}  // namespace ispsim
