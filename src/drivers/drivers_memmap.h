// Register bases of the ISP blocks this directory drives (the ISP core's
// view of the register space). Only the drivers include this header.
#pragma once

#define ISP_CSI2IF_A_BASE 0xE8402000u
#define ISP_CSI2IF_B_BASE 0xE8403000u
#define ISP_CSI2IF_C_BASE 0xE8404000u
#define ISP_LSC_1_BASE 0xE8410000u
#define ISP_LSC_2_BASE 0xE8418000u
#define ISP_BLC_1_BASE 0xE8440000u
#define ISP_BLC_2_BASE 0xE84A0000u
#define ISP_DGAMMA_1_BASE 0xE8441000u
#define ISP_DGAMMA_2_BASE 0xE84A1000u
#define ISP_STATDIS_1_BASE 0xE8442000u
#define ISP_STATDIS_2_BASE 0xE84A2000u
#define ISP_STAT3A_1_BASE 0xE8449000u
#define ISP_STAT3A_2_BASE 0xE84A9000u
#define ISP_BAS_1_BASE 0xE844A000u
#define ISP_BAS_2_BASE 0xE84AA000u
#define ISP_RAWNF_1_BASE 0xE844B000u
#define ISP_RAWNF_2_BASE 0xE84AB000u
#define ISP_DPCC_1_BASE 0xE844C000u
#define ISP_DPCC_2_BASE 0xE84AC000u
#define ISP_FE_TOP_1_BASE 0xE844D000u
#define ISP_FE_TOP_2_BASE 0xE84AD000u
