// ispsim: boots the ISP firmware on the simulated board and prints what it
// wrote on its console and a short summary of the run.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "../ap/ap_model.h"
#include "../ap/cmd_client.h"
#include "focus_common.h"
#include "focus_dual.h"
#include "focus_scenario.h"
#include "fw_view.h"
#include "scenario_ae.h"
#include "scenario_awb.h"
#include "scenario_dis.h"
#include "scenario_factory.h"
#include "scenario_flash.h"
#include "scenario_pdaf.h"
#include "scenario_shading.h"
#include "session.h"
#include "session_core.h"
#include "shell_mode.h"
#include "sim/board.h"
#include "sim/i2c/sensor/profiles.h"
#include "sim/isp/isp_regs.h"
#include "sim/run.h"

namespace {

// parse prints this for --help. The text is written by hand, so the defaults it quotes, such as
// 2000 ms for --time-ms and 10 ms for --idle-ms, repeat the initialisers in options and have to
// change together with them.
const char HELP[] =
    "usage: ispsim [options]\n"
    "\n"
    "Boots the ISP firmware (ispfw) on the simulated board, loaded by the\n"
    "application-processor model (lines marked [ap]: what its loader and rpmsg host\n"
    "see, such as the firmware's channel announcement), runs it until its idle\n"
    "task is reached (or a virtual-time limit), and prints the firmware's console\n"
    "(UART) output followed by a summary: why the run stopped, virtual time, boot\n"
    "stages from the shared parameter block, tick count, the tasks that exist,\n"
    "and the board's reports (unmodelled register accesses and the like).\n"
    "Virtual time only: the run is the same every time.\n"
    "\n"
    "options:\n"
    "  --time-ms N     stop when N ms of virtual time have passed without reaching\n"
    "                  the idle task (default 2000)\n"
    "  --idle-ms N     after the idle task is first reached, run N ms more so the\n"
    "                  tick is seen running (default 10)\n"
    "  --quiet         do not echo the console output; print the summary only\n"
    "  --shell         once the idle task runs, attach the console to this terminal\n"
    "                  (the firmware's debug shell; Ctrl-] ends); from a pipe the\n"
    "                  input is typed line by line\n"
    "  --load FILE     put FILE into scratch board memory and print where it lies\n"
    "  --scenario NAME what the application processor does once the channel is up:\n"
    "                  session (default): a camera session on the fitted module, one\n"
    "                  line per command, response and event, and its summary;\n"
    "                  commands: every command of the protocol once; none: nothing;\n"
    "                  ae: the scene's brightness steps (luminance 200, 50, 800), a\n"
    "                  line per frame (exposure, gain, mean level) and the frames to\n"
    "                  settle per step; awb: the light changes (5000 K, 3000 K,\n"
    "                  7500 K), a line per frame (gains, CCT), the frames to settle\n"
    "                  and the gains against the ideal ones per light; flash: flash\n"
    "                  AUTO, the precapture trigger in a dark scene (preflash, flash\n"
    "                  capture, the LED lighting the scene: light ratio, capture\n"
    "                  luminance expected and measured on the capture frame, white\n"
    "                  balance) and a bright one, then the torch; a\n"
    "                  line per frame and per flash event; dis: preview under a pan\n"
    "                  with jitter, the stabilisation crop per frame and the RMS of\n"
    "                  the raw jitter and of the motion left within the crop;\n"
    "                  factory: a factory station's AF tests on the\n"
    "                  imx298 kit (default), imx179 or imx286dual: the 7 cm test, the equipment\n"
    "                  contrast AF triggered and continuous (a phone move, then a\n"
    "                  scene change), the PDAF test (imx298); a line per test;\n"
    "                  pdaf: the imx298 kit with PD AF, TAF or CAF (--af-mode,\n"
    "                  --start) on a subject at --distance MM (300), --light L (200),\n"
    "                  --dcc, --pd ok|cut|header|records, --pd-af on|off, --move MM;\n"
    "                  a line per frame (PD window, proposal, confidence, lens) and\n"
    "                  the frames to focus;\n"
    "                  shading: a grey wall, its light switched among the three the\n"
    "                  lens shading is calibrated for, a line per frame (colour-\n"
    "                  shading weights, votes, reliability, R/G spread) until the\n"
    "                  estimate names the light\n"
    "  --dcc X         factory, pdaf: the imx298 module's phase calibration: good\n"
    "                  (default), erased or inverted (its slopes' sign inverted)\n"
    "  --otp X         factory: the module's AF OTP codes: good (default) or inverted\n"
    "  --moves D1,D2,...  focus (single and dual), pdaf: run after run, the subject\n"
    "                  moves to each distance (mm, up to 8) once the lens has\n"
    "                  settled on the last; a line per run (refocused after F\n"
    "                  frames, |p - c*|, or NOT refocused) and the runs refocused\n"
    "  --move-interval N  focus (single): the AF tuning's shortest time between two\n"
    "                  lens moves, ms (default 0)\n"
    "  --frames N      preview requests the session streams (default 30; a flush goes\n"
    "                  out when half of them are sent); ae, awb, flash: at most N per\n"
    "                  step (default 40); shading: per light (default 60)\n"
    "\n"
    "board set-up (what the application processor's loader leaves for the core):\n"
    "  --no-blackbox   black box not available: the firmware prints no log lines\n"
    "  --uart-owner N  UART owner field of the system controller (15: another core)\n"
    "  --no-watchdog   the application processor does not agree to the watchdog\n"
    "  --mmu-on        the core starts with its MMU already on\n"
    "  --platform-id N platform id in the shared block (1: low-clock platform)\n"
    "  --perf N        performance switch in the shared block (> 0: boot-time prints)\n"
    "  --log-level X   log-level word in the shared block (hex; bit 31: AP control)\n"
    "  --sensors NAME  camera modules fitted on the I2C buses: none, imx179, imx179-4l,\n"
    "                  imx214dual, hi843, imx219, imx219-c, imx219-kov, imx278,\n"
    "                  imx298-liteon, imx298-lg, imx286dual, ov8856, ov8858, ov8865,\n"
    "                  ov8865-2l, ov7251 (default: none; imx179 for the camera\n"
    "                  scenarios); the session runs camera 0 of the kit\n"
    "  --help          this text\n"
    "\n"
    "exit status: 0 when the idle task was reached (and the session, if one ran,\n"
    "went as expected), 1 otherwise, 2 on bad options\n";

// Filled by parse and then handed read-only to the scenario runners. Some settings have one home
// but several readers: focus holds the mode, start and moves that the pdaf scenario uses too, and
// factory holds its dcc.
struct options {
    uint64_t time_ms = 2000;
    uint64_t idle_ms = 10;
    uint64_t frames = 30;
    bool quiet = false;
    bool shell = false;
    std::string load;
    std::string sensors;
    std::string scenario = "session";
    // Tells a typed --frames 30 from the default 30. The default is meant for the session; the
    // other runners pass the number on only when this is set, so that their own budgets stay in
    // force otherwise.
    bool frames_given = false;
    focus_options focus;
    pdaf_options pdaf;
    factory_options factory;
    std::string scene;  // --scene as given: a focus preset, or the shading scenario's
    sim_board_config board = sim_board_default_config();
};

// The camera scenarios: a session on the fitted module, driven by the
// application processor once the channel is up. Each runs with the options
// and returns whether it went as expected.
struct camera_scenario_entry {
    const char *name;
    const char *default_sensors;  // fitted when --sensors is not given
    bool (*run)(const options &o);
};

bool run_session_scenario(const options &o)
{
    return run_session(stdout, uint32_t(o.frames));
}

bool run_focus_scenario(const options &o)
{
    // Works on a copy because the options are const. Without --frames the copy keeps the focus
    // default of 90 requests rather than the session's 30. The "dual" variant has a runner of its
    // own, and any other variant goes to run_focus.
    focus_options f = o.focus;
    if (o.frames_given)
        f.frames = uint32_t(o.frames);
    return f.af == "dual" ? run_focus_dual(stdout, f) : run_focus(stdout, f);
}

// Passes 0 when --frames was not given. The value cannot clash with a typed one, since parse
// refuses frame counts below 2. The awb, dis, flash and shading runners follow the same
// convention.
bool run_ae(const options &o)
{
    return run_ae_scenario(stdout, o.frames_given ? uint32_t(o.frames) : 0);
}

bool run_awb(const options &o)
{
    return run_awb_scenario(stdout, o.frames_given ? uint32_t(o.frames) : 0);
}

bool run_dis(const options &o)
{
    return run_dis_scenario(stdout, o.frames_given ? uint32_t(o.frames) : 0);
}

bool run_flash(const options &o)
{
    return run_flash_scenario(stdout, o.frames_given ? uint32_t(o.frames) : 0);
}

bool run_pdaf_scenario(const options &o)
{
    // The shared options are parsed into focus and factory, so they are copied over here. The copy
    // is unconditional: the focus defaults, mode "taf" and start "far", replace whatever p held in
    // those fields even when the user typed neither. Only the frame count keeps the pdaf default
    // when not given.
    pdaf_options p = o.pdaf;
    p.mode = o.focus.mode;
    p.start = o.focus.start;
    p.move_mm = o.focus.move_mm;
    p.moves = o.focus.moves;
    p.dcc = o.factory.dcc;
    if (o.frames_given)
        p.frames = uint32_t(o.frames);
    return run_pdaf(stdout, p);
}

bool run_factory(const options &o)
{
    return run_factory_scenario(stdout, o.factory);
}

bool run_shading(const options &o)
{
    return run_shading_scenario(stdout, o.frames_given ? uint32_t(o.frames) : 0, o.scene);
}

// A row here is enough for parse to accept a scenario name and for main to fit its module and run
// it; the list in the error message of --scenario and the help text are separate and need the name
// added by hand. "commands" and "none" have no row because they need no camera.
const camera_scenario_entry kCameraScenarios[] = {
    {"session", "imx179", run_session_scenario},
    {"focus", "imx179", run_focus_scenario},
    {"ae", "imx179", run_ae},
    {"awb", "imx179", run_awb},
    {"flash", "imx179", run_flash},
    {"shading", "imx179", run_shading},
    {"dis", "imx179", run_dis},
    {"pdaf", "imx298-liteon", run_pdaf_scenario},
    {"factory", "imx298-liteon", run_factory},
};

// Serves both as the validity test in parse and as the dispatch in main. Null is a normal result
// for "commands" and "none", and main then runs no camera scenario and fits no default module.
const camera_scenario_entry *camera_scenario(const std::string &name)
{
    for (const camera_scenario_entry &e : kCameraScenarios)
        if (name == e.name)
            return &e;
    return nullptr;
}

// Accepts a whole decimal string and nothing after it, so "12ms" fails. On failure *out is left as
// it was, which lets callers point it at a field that already holds a default.
bool parse_number(const char *s, uint64_t *out)
{
    if (!s || !*s)
        return false;
    char *end = nullptr;
    unsigned long long v = strtoull(s, &end, 10);
    // strtoull takes a minus sign and wraps the value, hence the explicit test for it. An
    // overflowing number comes back as the largest 64-bit value and fails the upper limit, so
    // errno need not be read. The limit also keeps the later conversion to nanoseconds in range:
    // 100000000 ms times 1000000 is 10^14, far below 2^64.
    if (*end || s[0] == '-' || v > 100000000ull)   // at most ~27 hours of virtual time
        return false;
    *out = v;
    return true;
}

// Returns -1 when the run should go on, otherwise the exit status for main to return at once: 0
// after the help text, 2 on a bad option. Arguments are taken from left to right, so a repeated
// option keeps its last value, and a bad option before --help ends the run first. Branches that
// take a value must step i past it, or the value would be read as the next option.
int parse(int argc, char **argv, options *o)
{
    for (int i = 1; i < argc; i++) {
        const char *a = argv[i];
        if (!strcmp(a, "--help") || !strcmp(a, "-h")) {
            fputs(HELP, stdout);
            return 0;
        }
        if (!strcmp(a, "--quiet")) {
            o->quiet = true;
        } else if (!strcmp(a, "--shell")) {
            o->shell = true;
        } else if (!strcmp(a, "--load")) {
            if (i + 1 >= argc || !*argv[i + 1]) {
                fprintf(stderr, "ispsim: --load needs a file\n");
                return 2;
            }
            o->load = argv[++i];
        } else if (!strcmp(a, "--sensors")) {
            const auto &names = sim_sensor_profile_names();
            // The name is checked against the profile list here, before any board exists, which is
            // why main can ignore the result of fitting it.
            if (i + 1 >= argc || std::find(names.begin(), names.end(), argv[i + 1]) == names.end()) {
                std::string all;
                for (const std::string &n : names)
                    all += (all.empty() ? "" : ", ") + n;
                fprintf(stderr, "ispsim: --sensors needs one of %s\n", all.c_str());
                return 2;
            }
            o->sensors = argv[++i];
        } else if (!strcmp(a, "--scenario")) {
            if (i + 1 >= argc ||
                (strcmp(argv[i + 1], "session") && strcmp(argv[i + 1], "commands") && strcmp(argv[i + 1], "none") &&
                 camera_scenario(argv[i + 1]) == nullptr)) {
                fprintf(stderr, "ispsim: --scenario needs one of session, commands, none, focus, ae, awb, flash, "
                                "dis, factory, pdaf, shading\n");
                return 2;
            }
            o->scenario = argv[++i];
        } else if (!strcmp(a, "--scene")) {
            // Checked once the scenario is known: focus and shading have their own presets.
            if (i + 1 >= argc) {
                fprintf(stderr, "ispsim: %s needs a value\n", a);
                return 2;
            }
            o->scene = argv[++i];
        } else if (!strcmp(a, "--af") || !strcmp(a, "--start") || !strcmp(a, "--af-mode")) {
            if (i + 1 >= argc) {
                fprintf(stderr, "ispsim: %s needs a value\n", a);
                return 2;
            }
            // The three options differ only in the field they set. The check covers the whole
            // focus set after each one, but the scene in it is still the default at this point,
            // because --scene is held back until all arguments are read.
            std::string &dst = !strcmp(a, "--af")      ? o->focus.af
                               : !strcmp(a, "--start") ? o->focus.start
                                                       : o->focus.mode;
            dst = argv[++i];
            const std::string wrong = focus_check_options(o->focus);
            if (!wrong.empty()) {
                fprintf(stderr, "ispsim: %s\n", wrong.c_str());
                return 2;
            }
        } else if (!strcmp(a, "--laser")) {
            if (i + 1 >= argc || (strcmp(argv[i + 1], "on") && strcmp(argv[i + 1], "off"))) {
                fprintf(stderr, "ispsim: --laser needs on or off\n");
                return 2;
            }
            o->focus.laser = !strcmp(argv[++i], "on");
        } else if (!strcmp(a, "--move")) {
            uint64_t v = 0;
            // The lower bound also keeps 0 out, which in move_mm means that the subject stays
            // where it is. The number is range-checked in 64 bits before it is narrowed to the
            // 32-bit field.
            if (i + 1 >= argc || !parse_number(argv[i + 1], &v) || v < 50 || v > 100000) {
                fprintf(stderr, "ispsim: --move needs a distance from 50 to 100000 mm\n");
                return 2;
            }
            o->focus.move_mm = uint32_t(v);
            i++;
        } else if (!strcmp(a, "--moves")) {
            if (i + 1 >= argc || !ispsim::parse_moves(argv[i + 1], &o->focus.moves)) {
                fprintf(stderr, "ispsim: --moves needs up to %zu distances from 50 to 100000 mm, D1,D2,...\n",
                        ispsim::MAX_MOVES);
                return 2;
            }
            i++;
        } else if (!strcmp(a, "--move-interval")) {
            uint64_t v = 0;
            if (i + 1 >= argc || !parse_number(argv[i + 1], &v) || v > 1000) {
                fprintf(stderr, "ispsim: --move-interval needs a number of milliseconds up to 1000\n");
                return 2;
            }
            o->focus.move_interval_ms = uint32_t(v);
            i++;
        } else if (pdaf_is_option(a)) {
            // Stands after the focus options in the chain, so a name matched above never gets
            // here. An empty string means the value was taken; anything else is the reason printed
            // after the option's name, including the one made up here for a missing value.
            const std::string wrong = i + 1 < argc ? pdaf_set_option(o->pdaf, a, argv[i + 1]) : "needs a value";
            if (!wrong.empty()) {
                fprintf(stderr, "ispsim: %s: %s\n", a, wrong.c_str());
                return 2;
            }
            i++;
        } else if (!strcmp(a, "--dcc")) {
            o->factory.dcc = i + 1 < argc ? argv[++i] : "";
            const std::string wrong = factory_check_options(o->factory);
            if (!wrong.empty()) {
                fprintf(stderr, "ispsim: %s\n", wrong.c_str());
                return 2;
            }
        } else if (!strcmp(a, "--otp")) {
            if (i + 1 >= argc || (strcmp(argv[i + 1], "good") && strcmp(argv[i + 1], "inverted"))) {
                fprintf(stderr, "ispsim: --otp needs good or inverted\n");
                return 2;
            }
            o->factory.otp_inverted = !strcmp(argv[++i], "inverted");
        } else if (!strcmp(a, "--video")) {
            o->focus.video = true;
        } else if (!strcmp(a, "--no-blackbox")) {
            o->board.blackbox_available = false;
        } else if (!strcmp(a, "--no-watchdog")) {
            o->board.watchdog_allowed = false;
        } else if (!strcmp(a, "--mmu-on")) {
            o->board.mmu_enabled_at_reset = true;
        } else if (!strcmp(a, "--uart-owner") || !strcmp(a, "--platform-id") || !strcmp(a, "--perf")) {
            // parse_number stops at 100000000, so the value fits the 32-bit fields, and the cast
            // to the signed perf_switch cannot turn it negative.
            uint64_t v = 0;
            if (i + 1 >= argc || !parse_number(argv[i + 1], &v) || v > 0xffffffffull) {
                fprintf(stderr, "ispsim: %s needs a number\n", a);
                return 2;
            }
            if (!strcmp(a, "--uart-owner"))
                o->board.sysctrl_uart_owner = uint32_t(v);
            else if (!strcmp(a, "--platform-id"))
                o->board.platform_id = uint32_t(v);
            else
                o->board.perf_switch = int32_t(v);
            i++;
        } else if (!strcmp(a, "--log-level")) {
            char *end = nullptr;
            // Read in base 16 with strtoul rather than parse_number, whose decimal limit would
            // rule out bit 31: 80000000 has to be accepted, with or without a leading 0x. When the
            // value is missing, end stays null, so the argument count must be tested before *end
            // in the condition below.
            unsigned long v = i + 1 < argc ? strtoul(argv[i + 1], &end, 16) : 0;
            if (i + 1 >= argc || !*argv[i + 1] || *end || argv[i + 1][0] == '-' || v > 0xffffffffUL) {
                fprintf(stderr, "ispsim: --log-level needs a hexadecimal word\n");
                return 2;
            }
            o->board.log_level = uint32_t(v);
            i++;
        } else if (!strcmp(a, "--frames")) {
            // parse_number writes straight into o->frames, so an out-of-range number does land
            // there, but the run then ends with status 2 and nobody reads it. Refusing 0 and 1
            // keeps 0 free as the runners' mark for "not given".
            if (i + 1 >= argc || !parse_number(argv[i + 1], &o->frames) || o->frames < 2 || o->frames > 100000) {
                fprintf(stderr, "ispsim: --frames needs a number from 2 to 100000\n");
                return 2;
            }
            o->frames_given = true;
            i++;
        } else if (!strcmp(a, "--time-ms") || !strcmp(a, "--idle-ms")) {
            uint64_t *dst = !strcmp(a, "--time-ms") ? &o->time_ms : &o->idle_ms;
            if (i + 1 >= argc || !parse_number(argv[i + 1], dst)) {
                fprintf(stderr, "ispsim: %s needs a number of milliseconds\n", a);
                return 2;
            }
            i++;
        } else {
            fprintf(stderr, "ispsim: unknown option '%s' (see --help)\n", a);
            return 2;
        }
    }
    // Only now are the scenario and the AF variant both final, whatever the order on the command
    // line. Shading checks the name against its own list; for any other scenario the name goes
    // into the focus options, where the dual variant has to pass a second check against its own
    // presets.
    if (o->scenario == "shading") {
        if (!o->scene.empty() && !shading_scene_known(o->scene)) {
            fprintf(stderr, "ispsim: --scene needs one of %s for the shading scenario\n", shading_scene_names());
            return 2;
        }
    } else if (!o->scene.empty()) {
        o->focus.scene = o->scene;
        std::string wrong = focus_check_options(o->focus);
        if (wrong.empty() && o->focus.af == "dual" && !focus_dual_preset_known(o->scene))
            wrong = "--scene needs one of near, mid, far, flat, two, macro, faint, flatdim";
        if (!wrong.empty()) {
            fprintf(stderr, "ispsim: %s\n", wrong.c_str());
            return 2;
        }
    }
    return -1;
}

void echo(char c, void *)
{
    putchar(c);
}

// The switch has no default, so a compiler that warns about unhandled enumerators points here when
// a stop reason is added. The "?" covers a value outside the enumeration.
const char *stop_text(sim_stop_reason r)
{
    switch (r) {
    case SIM_STOP_CONDITION: return "idle task reached";
    case SIM_STOP_TIME_LIMIT: return "virtual-time limit reached";
    case SIM_STOP_HALTED: return "firmware halted";
    case SIM_STOP_DEADLOCK: return "core waits for an interrupt that nothing will raise";
    }
    return "?";
}

// Bit b of the word stands for names[b], so 0x7 prints "main, KRX_HardBootInit, KRX_HardDrvInit".
// If the shared block cannot be reached the word stays 0 and the line says none. Higher bits show
// up only in the hexadecimal value.
void print_boot_stages()
{
    uint32_t w = 0;
    if (void *p = sim_mem_ptr(SIM_SHARED_PARA_BASE + SIM_SHARED_BOOT_STAGE, 4))
        memcpy(&w, p, 4);
    static const char *const names[4] = {"main", "KRX_HardBootInit", "KRX_HardDrvInit", "KRX_AppInit"};
    std::string reached;
    for (int b = 0; b < 4; b++) {
        if (w & (1u << b)) {
            if (!reached.empty())
                reached += ", ";
            reached += names[b];
        }
    }
    printf("boot stages: 0x%x (%s)\n", w, reached.empty() ? "none" : reached.c_str());
}

}  // namespace

// Runs in a fixed order: options, board and firmware load, module fitting, boot until the idle
// task, a short stretch of idle time, then the scenario, command sweep or shell, and last the
// summary. Once the firmware is loaded, a failed boot does not return early, so that the summary
// can show how far it got.
int main(int argc, char **argv)
{
    options opt;
    int rc = parse(argc, argv, &opt);
    if (rc >= 0)
        return rc;

    // The application processor's loader builds the board, maps what the
    // image's resource table asks for and sets up the rings; the model then
    // answers the firmware's rpmsg name service and logs what it sees.
    ap::set_log_hook([&opt](const std::string &line) {
        // The hook holds a reference to opt, a local of main, so opt has to outlive every line
        // logged. It is installed before ap::load so that the loader's own lines are printed as
        // well.
        if (!opt.quiet)
            printf("[ap] %s\n", line.c_str());
    });
    std::string load_err;
    if (!ap::load(opt.board, &load_err)) {
        fprintf(stderr, "ispsim: the application processor cannot load the firmware: %s\n", load_err.c_str());
        return 1;
    }
    // The ISP register space's access trace is for driver tests to compare; nothing here reads it.
    sim_isp_trace_enable(false);
    // Set before the firmware first runs, so the echo starts with its first character. Under
    // --quiet no hook is set, yet the summary still counts the characters from sim_uart_output().
    if (!opt.quiet)
        sim_uart_set_tx_hook(echo, nullptr);
    if (!opt.load.empty() && !shell_mode_load(opt.load))
        return 1;
    // Null under --shell, so the default scenario "session" neither runs nor fits its module while
    // the user has the console. The flag session below is true for every scenario in the table,
    // not just the one of that name.
    const camera_scenario_entry *camera = opt.shell ? nullptr : camera_scenario(opt.scenario);
    const bool session = camera != nullptr;
    // Modules are fitted before the firmware's first instruction, so they are present throughout
    // its boot. A kit named by the user is fitted for any scenario and for the shell; the default
    // one comes from the scenario's table row.
    if (!opt.sensors.empty()) {
        (void)sim_sensor_profile_fit(opt.sensors);
        if (opt.scenario == "session")
            (void)ispsim::select_kit(opt.sensors);
    }
    else if (session)
        (void)sim_sensor_profile_fit(camera->default_sensors);

    // The limit is in nanoseconds: the default 2000 ms becomes 2000000000. The condition normally
    // ends the run long before that, and reached_idle records that it did.
    sim_stop_reason why = sim_run_until(fw_idle_running, opt.time_ms * 1000000ull);
    bool reached_idle = why == SIM_STOP_CONDITION;
    uint64_t idle_at = sim_now_ns();
    if (reached_idle && opt.idle_ms) {
        // Reaching the end of this stretch is the expected outcome, so its stop reason is dropped
        // and the summary still says "idle task reached". Only a halt or a deadlock replaces the
        // reason, and either one then also keeps the scenario from starting.
        sim_stop_reason after = sim_run_for(opt.idle_ms * 1000000ull);
        if (after == SIM_STOP_HALTED || after == SIM_STOP_DEADLOCK)
            why = after;
    }
    // The scenario, through the command client (not while the console is the user's).
    const bool can_talk =
        !opt.shell && reached_idle && ap::channel_up() && why != SIM_STOP_HALTED && why != SIM_STOP_DEADLOCK;
    // Stays true when no camera scenario was chosen, so the exit status then rests on the idle
    // task alone. With one chosen, can_talk being false counts as a failed session and the runner
    // is not called.
    bool session_ok = true;
    if (session) {
        fflush(stdout);
        session_ok = can_talk && camera->run(opt);
        fflush(stdout);
    }
    // Only the "commands" scenario sends through this client. In other runs sent() stays 0, which
    // leaves the commands line out of the summary.
    ap::cmd::Client client;
    size_t answered = 0, echoed = 0;
    if (can_talk && opt.scenario == "commands") {
        std::vector<uint32_t> ids;
        for (const ap::IspMsg &m : ap::cmd::all_commands())
            ids.push_back(client.send(m));
        // The condition does work of its own: it polls the client each time it is evaluated and
        // ends the wait as soon as nothing is outstanding. The limit is an absolute time, now plus
        // 500 ms of virtual time. Its result is not needed, since commands still open are counted
        // in the summary.
        sim_run_until(
            [&client] {
                client.poll();
                return client.unanswered() == 0;
            },
            sim_now_ns() + 500000000ull);
        // A response is looked for first, so an id counts as answered or as sent back, not as
        // both. Ids with neither are left to client.unanswered().
        for (uint32_t id : ids) {
            ap::IspMsg r;
            if (client.response(id, &r))
                answered++;
            else if (client.echoed(id))
                echoed++;
        }
    }
    // Opens even when the idle task was not reached, so a stuck boot can be looked into; only a
    // halted core rules it out. --quiet left the console without a hook, and the shell's output
    // would not be seen without setting it here.
    if (opt.shell && why != SIM_STOP_HALTED) {
        if (opt.quiet)
            sim_uart_set_tx_hook(echo, nullptr);
        if (shell_mode_run() != 0)
            why = SIM_STOP_HALTED;
    }
    fflush(stdout);
    // Ends an unfinished console line so that the summary starts in the first column. Under
    // --quiet nothing was echoed, so there is no line to end.
    if (!opt.quiet && !sim_uart_output().empty() && sim_uart_output().back() != '\n')
        putchar('\n');

    uint64_t now = sim_now_ns();
    printf("---- ispsim summary ----\n");
    printf("stopped: %s\n", stop_text(why));
    if (why == SIM_STOP_HALTED && !sim_halt_report().empty())
        printf("halt: %s\n", sim_halt_report().c_str());
    // Whole seconds, then the rest cut to microseconds: 1234567890 ns gives 1 and 234567890 / 1000
    // = 234567, printed as 1.234567. The zero padding matters, since 1000005000 ns must read
    // 1.000005 and not 1.5.
    printf("virtual time: %llu.%06llu s", (unsigned long long)(now / 1000000000ull),
           (unsigned long long)(now % 1000000000ull / 1000));
    if (reached_idle)
        printf(" (idle task first ran at %llu.%06llu s)", (unsigned long long)(idle_at / 1000000000ull),
               (unsigned long long)(idle_at % 1000000000ull / 1000));
    printf("\n");
    print_boot_stages();
    printf("tick count: %llu\n", (unsigned long long)fw_tick_count());
    if (ap::channel_up())
        printf("rpmsg channel: \"rpmsg-kemo\" announced at address %u\n", ap::channel_addr());
    else
        printf("rpmsg channel: not announced\n");
    if (client.sent() != 0)
        printf("commands: %u sent, %zu answered, %zu sent back unhandled, %zu never answered\n", client.sent(),
               answered, echoed, client.unanswered());
    for (const std::string &e : ap::errors())
        printf("application processor saw a firmware fault: %s\n", e.c_str());
    fw_print_tasks(stdout);
    printf("console output: %zu characters\n", sim_uart_output().size());
    printf("interrupts acknowledged: %llu\n", (unsigned long long)sim_gic_ack_count());
    printf("unmodelled accesses: %zu\n", sim_bus_miss_total());
    if (!sim_reports().empty())
        printf("board reports:\n%s", sim_reports().c_str());
    if (session)
        printf("camera session: %s\n", session_ok ? "as expected" : "NOT as expected");
    // Neither the command counts nor the fault lines above enter into the status directly; they
    // are there to be read.
    return reached_idle && session_ok ? 0 : 1;
}
