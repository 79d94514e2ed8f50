// Creates a software interrupt for a test; fails the test when the kernel
// refuses it.
#pragma once
#include <cstring>

#include <gtest/gtest.h>

#include "rtos/krx_swi.h"

inline uint32_t make_swi(const char *name, uint16_t prio, SwiProcFunc fn, uint32_t init = 0)
{
    SwiInitParam p;
    memset(&p, 0, sizeof(p));
    p.pfnHandler = fn;
    p.usPriority = prio;
    p.uwInitValue = init;
    p.pcName = name;
    uint32_t id = 0xffffffffu;
    EXPECT_EQ(0u, KRX_SwiCreate(&id, &p)) << name;
    return id;
}
