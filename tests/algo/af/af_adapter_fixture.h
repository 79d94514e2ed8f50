// An AF adapter context created over the test world (af_world.h), with its
// device table, notify table, stand-in core and state machine.
#pragma once
#include <cstring>

#include <gtest/gtest.h>

#include "algo/af/af_adapter.h"
#include "algo/af/af_fakes.h"
#include "algo/af/af_world.h"

class AfAdapterTest : public ::testing::Test {
protected:
    void SetUp() override { af_fakes::reset(); }
    void TearDown() override
    {
        if (ctx != nullptr) {
            EXPECT_EQ(af_adapter_deinit(ctx), 0);
        }
        EXPECT_EQ(core_fakes::live_blocks(), 0);
        EXPECT_EQ(af_fakes::mutexes().alive, 0);
    }
    // Creates the context for instance 0 (and 1 when dual) and prepares it.
    void create(bool dual = false)
    {
        if (dual)
            w.dual();
        ASSERT_EQ(af_adapter_init(&ctx, 0, &w.inst[0]), 0);
        if (dual) {
            ASSERT_EQ(af_adapter_init(&ctx, 1, &w.inst[1]), 0);
        }
        ASSERT_EQ(af_adapter_prepare(ctx, nullptr, 0, &w.af_handle), 0);
    }
    ZelAFDeviceImpl *dev() { return ctx->afDeviceImpl; }
    AFNotifyImpl *notify() { return ctx->afNotifyImpl; }

    af_world::World w;
    af_adapter_context_t *ctx = nullptr;
};
