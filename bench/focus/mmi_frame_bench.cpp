// Host cost of one frame of the factory-test contrast AF core, without a
// board: the core of each variant runs triggered searches on the scripted AF
// device of its unit tests (a focus-value peak at a lens code), logs off.
// Prints frames per search and host microseconds per core call. Not a test.
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "algo/core/core_fakes.h"
#include "mmi_fake.h"

namespace {

constexpr int kRuns = 200;
constexpr int kMaxFrames = 300;

struct Figures {
    int frames = 0;        // frames of the last search
    int calls = 0;
    double us = 0;
    bool focused = false;
};

// Runs one triggered search, a frame per call of `frame` (true once the core
// has a result), and adds its frames and host time to the figures.
template <typename Frame>
void timed_search(Figures &f, Frame frame)
{
    const auto t0 = std::chrono::steady_clock::now();
    int i = 0;
    for (; i < kMaxFrames; i++) {
        if (frame())
            break;
    }
    f.us += std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
    f.calls += i + 1;
    f.frames = i + 1;
}

Figures dual_runs()
{
    Figures f;
    for (int k = 0; k < kRuns; k++) {
        mmi_fake::reset();
        core_fakes::set_log_mask(0);
        auto &d = mmi_fake::dev();
        d.focus_rect = af_rect_t{270, 200, 100, 80};
        d.peak[0] = d.peak2[0] = 400;
        d.peak[1] = d.peak2[1] = 430;
        mmi_fake::Core c = mmi_fake::make_dual(mmi_fake::tuning());
        OruMMIPrepare(&c.core);
        if (OruMMIAFSmartAFInit(&c.core) != 0)
            return f;
        timed_search(f, [&] {
            OruMMIAF(&c.core, TAF);
            const int r = OruMMIAFReturnAFResult(&c.core);
            return r == 0 || r == 1;
        });
        f.focused = c.c->fResult == MMI_RESULT_FOCUSED;
        OruMMISmartAFUninit(&c.core);
        OruMMIDestroy(&c.core);
    }
    return f;
}

Figures single_runs()
{
    Figures f;
    for (int k = 0; k < kRuns; k++) {
        mmi_fake::reset();
        core_fakes::set_log_mask(0);
        auto &d = mmi_fake::dev();
        d.focus_rect = af_rect_t{270, 200, 100, 80};
        d.peak[0] = d.peak2[0] = 520;
        mmi_fake::Single s;
        mmi_fake::make_single(s, mmi_fake::tuning());
        if (s.c == nullptr)
            return f;
        *s.c->sh.mResult[0] = MMI_RESULT_NONE;
        timed_search(f, [&] {
            (void)lumo::LumoMMIAFGetMMIMode(0, &s.core);
            lumo::MMIAF(&s.core, TAF);
            return *s.c->sh.mResult[0] == 0 || *s.c->sh.mResult[0] == 1;
        });
        f.focused = *s.c->sh.mResult[0] == MMI_RESULT_FOCUSED;
    }
    return f;
}

void print(const char *variant, const Figures &f)
{
    printf("%-7s %-8s %7d %12.2f\n", variant, f.focused ? "focused" : "NOT", f.frames,
           f.calls > 0 ? f.us / f.calls : 0.0);
}

}  // namespace

int main()
{
    printf("factory-test contrast AF core, triggered search on the scripted device, %d runs each, logs off\n", kRuns);
    printf("%-7s %-8s %7s %12s\n", "variant", "result", "frames", "host us/frame");
    const Figures s = single_runs();
    print("single", s);
    const Figures d = dual_runs();
    print("dual", d);
    return s.focused && d.focused ? 0 : 1;
}
